// Selection mask: one 16-bit weight per pixel, present only while a selection is active.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ImaBW.h"

class TAMask {
 public:
  int32_t Width = 16, Height = 16;
  int32_t Serial = 0;

  // Drops the weights and takes the new size.
  void SetSize(int width, int height);
  bool IsActive() const { return !Weights.empty(); }
  // Creates an all-zero weight buffer (the selection becomes active).
  void Activate();
  void Release();

  uint16_t Weight(int x, int y) const {
    if (Weights.empty() || static_cast<unsigned>(x) >= static_cast<unsigned>(Width) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(Height))
      return 0;
    return Weights[static_cast<size_t>(y) * Width + x];
  }
  // Activates the mask if needed; ignored outside.
  void SetWeight(int x, int y, uint16_t w);
  uint16_t* WeightData() { return Weights.empty() ? nullptr : Weights.data(); }
  const uint16_t* WeightData() const { return Weights.empty() ? nullptr : Weights.data(); }
  // Call after writing through WeightData().
  void Changed() { BoundsValid = false; }

  // Pixels with weight >= 32768.
  int64_t SelectedCount() const;
  // Bounding rectangle of non-zero weights; empty rectangle (X2 < X1) when none.
  TPlaneRect Bounds() const;

  // Copies weights (and activity) from a mask of the same size.
  void CopyFrom(const TAMask& o);

 private:
  std::vector<uint16_t> Weights;
  mutable bool BoundsValid = false;
  mutable TPlaneRect CachedBounds;
};
