// Small image builders and comparisons shared by the operation tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "core/ImaColor.h"

namespace opstest {

constexpr double kDeg = M_PI / 180.0;
constexpr double kArcsec = kDeg / 3600.0;

// Pixel (x, y) of plane i = f(x, y, i).
inline void FillImage(TAImage& im, int w, int h, bool color,
                      const std::function<float(int, int, int)>& f) {
  im.Allocate(w, h, color);
  for (int i = 0; i < 3; ++i)
    if (TBWImage* p = im.Plane(i))
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p->Row(y)[x] = f(x, y, i);
}

// Every pixel different: x + 1000 y + 100000 · plane.
inline void FillDistinct(TAImage& im, int w, int h, bool color) {
  FillImage(im, w, h, color, [](int x, int y, int i) { return float(x + 1000 * y + 100000 * i); });
}

// A solution with a general linear part (rotated, non-square pixels) centred on the image.
inline void SetSolution(TAImage& im) {
  const double a = -1.7 * kArcsec, b = 0.4 * kArcsec, d = 0.3 * kArcsec, e = 1.9 * kArcsec;
  const double px = im.Width() / 2.0, py = im.Height() / 2.0;
  const double s[8] = {150 * kDeg, 35 * kDeg, a, b, -(a * px + b * py), d, e, -(d * px + e * py)};
  std::copy(s, s + 8, im.Astrometry);
  im.HasAstrometry = true;
}

inline bool SameBits(const TAImage& a, const TAImage& b) {
  if (!a.SameSize(b, true)) return false;
  for (int i = 0; i < 3; ++i) {
    const TBWImage* p = a.Plane(i);
    const TBWImage* q = b.Plane(i);
    if (!p) continue;
    if (std::memcmp(p->Data, q->Data, sizeof(float) * size_t(p->Count)) != 0) return false;
  }
  return true;
}

// A Gaussian star of the given peak on a flat background.
inline void AddStar(TAImage& im, double cx, double cy, double sigma, float peak) {
  for (int i = 0; i < 3; ++i)
    if (TBWImage* p = im.Plane(i))
      for (int y = 0; y < im.Height(); ++y)
        for (int x = 0; x < im.Width(); ++x) {
          const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
          p->Row(y)[x] += float(peak * std::exp(-r2 / (2 * sigma * sigma)));
        }
}

}  // namespace opstest
