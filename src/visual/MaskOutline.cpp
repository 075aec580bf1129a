/*
 * Draws the outline device pixel by device pixel. Each box column and row maps back to an image
 * column and row through the panel's zoom and scroll, with rows flipped because the image counts
 * from the bottom. A box pixel is drawn when it shows a selected pixel and one of its four box
 * neighbours shows an unselected one, or lies outside the mask.
 */
#include "visual/MaskOutline.h"

#include <algorithm>
#include <vector>

#include "core/ImaMask.h"

namespace {

// Rounds towards minus infinity: -1/48 gives -1, where C++ division gives 0. Column X0 - 1 can be
// negative.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void PaintMaskOutline(const TAMask& mask, const TPanelModel& m, int phase, int dash,
                      const TPaintTarget& t) {
  const uint16_t* weights = mask.WeightData();
  if (!weights || !t.Bits || t.X1 <= t.X0 || t.Y1 <= t.Y0) return;
  const int W = mask.Width, H = mask.Height;
  if (W != m.ImageWidth || H != m.ImageHeight || W <= 0 || H <= 0) return;
  dash = std::max(dash, 1);
  const int Z = m.ZoomFactor();
  // Image column of box columns X0 - 1 ... X1 (the neighbours of the part included).
  const int n = t.X1 - t.X0 + 2;
  // The per-thread buffer is reused between paints, and each thread has its own.
  static thread_local std::vector<int> xs;
  xs.resize(size_t(n));
  // Column k is box column X0 - 1 + k, scaled by 48 over ZoomFactor, floored, then shifted by
  // ScrollX.
  for (int k = 0; k < n; ++k) xs[size_t(k)] = static_cast<int>(FloorDiv(int64_t(t.X0 - 1 + k) * 48, Z)) + m.ScrollX;
  auto rowOf = [&](int j) { return H - (static_cast<int>(FloorDiv(int64_t(j) * 48, Z)) + m.ScrollY) - 1; };
  auto rowPtr = [&](int y) -> const uint16_t* {
    return static_cast<unsigned>(y) < static_cast<unsigned>(H) ? weights + size_t(y) * W : nullptr;
  };
  auto in = [&](const uint16_t* row, int x) {
    // Pixels outside the mask count as unselected, so selected pixels on the image border get
    // outline.
    return row && static_cast<unsigned>(x) < static_cast<unsigned>(W) && row[x] >= 32768;
  };
  const int period = 2 * dash;
  for (int j = t.Y0; j < t.Y1; ++j) {
    const uint16_t* rc = rowPtr(rowOf(j));
    if (!rc) continue;
    const uint16_t* ru = rowPtr(rowOf(j - 1));
    const uint16_t* rd = rowPtr(rowOf(j + 1));
    uint32_t* out = t.Bits + ptrdiff_t(j) * t.Stride;
    for (int i = t.X0; i < t.X1; ++i) {
      const size_t k = size_t(i - t.X0) + 1;  // xs[k] is box column i
      const int xi = xs[k];
      if (static_cast<unsigned>(xi) >= static_cast<unsigned>(W) || rc[xi] < 32768) continue;
      // When zoomed in, neighbouring box pixels share an image pixel, so only box pixels at an
      // image pixel's edge pass this test.
      if (in(rc, xs[k - 1]) && in(rc, xs[k + 1]) && in(ru, xi) && in(rd, xi)) continue;
      // C++ % keeps the sign, so a negative phase is folded into 0..period-1. With dash 4, d 0-3
      // is white and 4-7 black.
      int d = (i + j + phase) % period;
      if (d < 0) d += period;
      out[i] = d < dash ? kOutlineWhite : kOutlineBlack;
    }
  }
}
