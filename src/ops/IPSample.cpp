/*
 * Samples a selection mask at real positions with fixed-point bilinear weights, resamples a whole
 * mask onto another size through that sampler, and runs per-row work over the worker threads with
 * progress reporting. ResampleMask calls MaskAt once per destination pixel, row by row in
 * parallel.
 */
#include "ops/IPSample.h"

#include <algorithm>
#include <cmath>

#include "core/LibThreads.h"
#include "ops/Progress.h"

namespace ipsample {

uint16_t MaskAt(const TAMask& m, float x, float y, bool zeroOutside) {
  const uint16_t* w = m.WeightData();
  if (!w) return 0;
  // Far-off positions would overflow the fixed-point coordinates; the answer there is known.
  const float lim = 1e7f;
  x = std::clamp(x, -lim, lim);
  y = std::clamp(y, -lim, lim);
  // Positions become 1/128-pixel steps: x = 2.3 gives 294, so i = 2 and a = 38.
  const int64_t X = static_cast<int64_t>(std::nearbyint(128.0f * x - 0.5f));
  const int64_t Y = static_cast<int64_t>(std::nearbyint(128.0f * y - 0.5f));
  // Integer division truncates toward zero, so negatives are adjusted to floor: X = −1 gives i =
  // −1, a = 127.
  const int64_t i = X >= 0 ? X / 128 : -((-X + 127) / 128);  // rounded down
  const int64_t j = Y >= 0 ? Y / 128 : -((-Y + 127) / 128);
  const int64_t a = X - 128 * i, b = Y - 128 * j;
  auto M = [&](int64_t u, int64_t v) -> int64_t {
    if (zeroOutside) {
      if (u < 0 || v < 0 || u >= m.Width || v >= m.Height) return 0;
    } else {
      u = std::clamp<int64_t>(u, 0, m.Width - 1);
      v = std::clamp<int64_t>(v, 0, m.Height - 1);
    }
    return w[static_cast<size_t>(v) * m.Width + static_cast<size_t>(u)];
  };
  // Row j + 1 is weighted by b and row j by 128 − b.
  const int64_t top = M(i, j + 1) * (128 - a) + a * M(i + 1, j + 1);
  const int64_t bottom = M(i, j) * (128 - a) + a * M(i + 1, j);
  // The four weights sum to 128 · 128 = 2^14, so the shift normalises the blend back to the weight
  // range.
  return static_cast<uint16_t>((top * b + (128 - b) * bottom) >> 14);
}

void ResampleMask(TAMask& dst, const TAMask& src) {
  if (!src.IsActive()) return;
  dst.Activate();
  uint16_t* d = dst.WeightData();
  if (!d) return;
  if (dst.Width == src.Width && dst.Height == src.Height) {
    dst.CopyFrom(src);
    return;
  }
  // Example: a 200-wide source into 100 columns gives rx = 2, so column 3 samples source x = 6.
  const float rx = static_cast<float>(src.Width) / static_cast<float>(dst.Width);
  const float ry = static_cast<float>(src.Height) / static_cast<float>(dst.Height);
  ParallelRows(dst.Height, [&](int row) {
    uint16_t* out = d + static_cast<size_t>(row) * dst.Width;
    const float y = static_cast<float>(row) * ry;
    for (int col = 0; col < dst.Width; ++col)
      out[col] = MaskAt(src, static_cast<float>(col) * rx, y);
    return true;
  });
  dst.Changed();
}

bool PlaneRows(const TBWImage& progressPlane, int rows, const std::function<void(int)>& row) {
  return ParallelRows(rows, [&](int r) {
    row(r);
    // The row loop stops early when this progress report returns false.
    return ReportPlaneProgress(progressPlane, rows, r);
  });
}

}  // namespace ipsample
