// Selection mask: weights, selected count and the cached bounding rectangle.
#include "core/ImaMask.h"

#include <algorithm>
#include <new>

void TAMask::SetSize(int width, int height) {
  Release();
  Width = std::max(width, 1);
  Height = std::max(height, 1);
}

void TAMask::Activate() {
  if (IsActive()) return;
  try {
    Weights.assign(size_t(Width) * size_t(Height), 0);
  } catch (const std::bad_alloc&) {
    std::vector<uint16_t>().swap(Weights);  // stays inactive
  }
  BoundsValid = false;
}

void TAMask::Release() {
  std::vector<uint16_t>().swap(Weights);
  BoundsValid = false;
}

void TAMask::SetWeight(int x, int y, uint16_t w) {
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(Width) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(Height))
    return;
  Activate();
  if (!IsActive()) return;
  Weights[size_t(y) * Width + x] = w;
  BoundsValid = false;
}

int64_t TAMask::SelectedCount() const {
  int64_t n = 0;
  for (uint16_t w : Weights) n += w >= 32768;
  return n;
}

TPlaneRect TAMask::Bounds() const {
  if (BoundsValid) return CachedBounds;
  TPlaneRect r;  // empty
  if (!Weights.empty()) {
    int x1 = Width, x2 = -1, y1 = -1, y2 = -1;
    for (int y = 0; y < Height; ++y) {
      const uint16_t* row = Weights.data() + size_t(y) * Width;
      int first = -1, last = -1;
      for (int x = 0; x < Width; ++x)
        if (row[x]) {
          first = x;
          break;
        }
      if (first < 0) continue;
      for (int x = Width - 1; x >= first; --x)
        if (row[x]) {
          last = x;
          break;
        }
      if (y1 < 0) y1 = y;
      y2 = y;
      x1 = std::min(x1, first);
      x2 = std::max(x2, last);
    }
    if (y1 >= 0) {
      r.X1 = x1;
      r.X2 = x2;
      r.Y1 = y1;
      r.Y2 = y2;
    }
  }
  CachedBounds = r;
  BoundsValid = true;
  return r;
}

void TAMask::CopyFrom(const TAMask& o) {
  if (&o == this || o.Width != Width || o.Height != Height) return;
  if (!o.IsActive()) {
    Release();
    return;
  }
  try {
    Weights = o.Weights;
  } catch (const std::bad_alloc&) {
    Release();
    return;
  }
  BoundsValid = false;
}
