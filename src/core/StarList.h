// The measured stars of an image as plain data: one item per star with its measurement, and
// the list a document keeps (the measurement itself is in astro/uPhotom.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A Background of this value asks MeasureStar to measure it.
inline constexpr float kMeasureBackground = -998877.0f;

struct TStarItem {
  int32_t Id = 0;
  int32_t X = 0, Y = 0;  // the pixel where the star was taken
  float FwhmX = 0, FwhmY = 0;
  float SNR = 0;
  float Background = 0;  // sky level per pixel
  float Noise = 0;       // spread of the background ring
  // Observed-minus-computed residuals; -1 means none.
  float ResidualPos = -1, ResidualMag = -1;
  float CentroidX = 0, CentroidY = 0;  // 0 until measured
  double RA = 0, Dec = 0;              // degrees, of the centroid
  // Aperture sum minus background (the star finder keeps the peak here instead).
  double Flux = 0;
  double ApertureSum = 0;
  double Magnitude = 0;
  int32_t Spare1 = 0, Spare2 = 0;
  bool AstroReference = false;  // RA, Dec are a given reference position
  bool PhotoReference = false;  // Magnitude is a given reference magnitude
  bool SkyValid = false;        // RA, Dec known
  bool MagnitudeValid = false;  // Magnitude known
  bool Flagged = false;         // alternative ring colours
  uint8_t R1 = 0, R2 = 0, R3 = 0;  // aperture settings the star is measured with
};

class TStarList {
 public:
  std::vector<TStarItem> Items;
  int32_t NextId = 1;

  int Count() const { return static_cast<int>(Items.size()); }
  bool IsEmpty() const { return Items.empty(); }
  TStarItem& operator[](int i) { return Items[static_cast<size_t>(i)]; }
  const TStarItem& operator[](int i) const { return Items[static_cast<size_t>(i)]; }

  void Clear();
  // Appends a copy numbered with NextId; returns the stored item.
  TStarItem& Add(const TStarItem& item);
  // A new item at (x, y) with the background and the three aperture settings (clamped into
  // 0..255); the residuals start at -1, everything else at 0.
  TStarItem& AddAt(int x, int y, float background, int r3, int r2, int r1);
  void Delete(int i);    // ignored out of range
  void Truncate(int n);  // keeps the first n when 0 <= n < Count
  // Index of the first item whose X and Y both lie within tolerance of (x, y), else -1.
  int FindNear(int x, int y, int tolerance) const;
  // Deletes the item FindNear(x, y, 2) finds; true when one was deleted.
  bool RemoveNear(int x, int y);
  // The rounded centroid when both centroid coordinates are > 0, else (X, Y); false for a
  // bad index.
  bool Position(int i, int& x, int& y) const;
  // Largest Flux first; equal fluxes keep their order.
  void SortByFlux();
  // dst cleared, then every item added in order (so dst numbers them from 1).
  void CopyTo(TStarList& dst) const;
  // Into and from the process-wide saved list (the point tool's restore).
  void SaveShared() const;
  void LoadShared();
};
