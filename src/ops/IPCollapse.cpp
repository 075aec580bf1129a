// Row and column collapse (Binning > X/Y Average, X/Y Median): each row or column becomes a
// band of one value between two limits and 0 elsewhere.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/LibThreads.h"
#include "ops/IPTransform.h"
#include "ops/Progress.h"

namespace {

// Mean or lower median of n = last - first + 1 values of which the ones inside the plane are
// given; the rest (positions outside the plane) read as the outside value o. Counting them
// instead of gathering them keeps a band far larger than the image cheap.
float BandValue(std::vector<float>& inside, int64_t n, float o, bool median) {
  const int64_t nOut = n - static_cast<int64_t>(inside.size());
  for (float& v : inside)
    if (std::isnan(v)) v = 0;  // the next statistics pass makes them 0 anyway
  if (!median) {
    double s = 0;
    for (float v : inside) s += v;
    s += static_cast<double>(nOut) * o;
    return static_cast<float>(s / static_cast<double>(n));
  }
  const int64_t k = (n - 1) / 2;  // rank of the lower median
  int64_t below = 0;
  for (float v : inside) below += v < o;
  int64_t pick;
  if (nOut == 0 || k < below)
    pick = k;
  else if (k < below + nOut)
    return o;
  else
    pick = k - nOut;
  std::nth_element(inside.begin(), inside.begin() + pick, inside.end());
  return inside[static_cast<size_t>(pick)];
}

// A pixel gets its new value blended by the selection weight, once (blending twice, first
// with 0 and then with the band value, would darken partly selected band pixels).
inline void Put(float& p, float v, const uint16_t* w, size_t i) {
  if (!w) {
    p = v;
    return;
  }
  const float f = w[i] / 65535.0f;
  if (f > 0) p = (1 - f) * p + f * v;
}

bool CollapsePlane(TBWImage& p, int64_t first, int64_t last, bool median, bool alongY,
                   const uint16_t* weights) {
  const int W = p.Width, H = p.Height;
  if (!p.Data) return true;
  const int64_t n = last - first + 1;
  const int len = alongY ? H : W;  // pixels along the band direction
  const int a = static_cast<int>(std::clamp<int64_t>(first, 0, len));
  const int b = static_cast<int>(std::clamp<int64_t>(last + 1, a, len));  // inside: [a, b)
  std::vector<float> band;
  band.reserve(static_cast<size_t>(b - a));
  auto inBand = [&](int c) { return c >= first && c <= last; };
  if (!alongY) {
    for (int y = 0; y < H; ++y) {
      float* row = p.Row(y);
      band.assign(row + a, row + b);
      const float v = BandValue(band, n, p.OutsideValue, median);
      for (int x = 0; x < W; ++x)
        Put(row[x], inBand(x) ? v : 0.0f, weights, static_cast<size_t>(y) * W + x);
      if (!ReportPlaneProgress(p, H, y)) return false;
    }
    return true;
  }
  std::vector<float> values(static_cast<size_t>(W));
  for (int x = 0; x < W; ++x) {
    band.clear();
    for (int y = a; y < b; ++y) band.push_back(p.At(x, y));
    values[static_cast<size_t>(x)] = BandValue(band, n, p.OutsideValue, median);
  }
  for (int y = 0; y < H; ++y) {
    float* row = p.Row(y);
    const bool in = inBand(y);
    for (int x = 0; x < W; ++x)
      Put(row[x], in ? values[static_cast<size_t>(x)] : 0.0f, weights,
          static_cast<size_t>(y) * W + x);
    if (!ReportPlaneProgress(p, H, y)) return false;
  }
  return true;
}

}  // namespace

bool BinFilter(TAImage& image, int first, int last, bool median, bool alongY) {
  int64_t lo = std::clamp<int64_t>(std::min(first, last), 0, 100000000);
  int64_t hi = std::clamp<int64_t>(std::max(first, last), 0, 100000000);
  const TAMask& m = image.Mask;
  const uint16_t* weights =
      m.IsActive() && m.Width == image.Width() && m.Height == image.Height() ? m.WeightData()
                                                                             : nullptr;
  std::atomic<bool> ok{true};
  TSyncRGB rgb(image.IsThreadSized());
  rgb.Run([&](int i) {
    TBWImage* p = image.Plane(i);
    if (p && !CollapsePlane(*p, lo, hi, median, alongY, weights)) ok.store(false);
  });
  // Every pixel with a weight has been given a value: its blank mark goes.
  for (int i = 0; i < 3; ++i) {
    TBWImage* p = image.Plane(i);
    if (!p || !p->Blanks) continue;
    if (!weights) {
      p->DropBlanks();
      continue;
    }
    ForEachBlank(*p->Blanks, [&](int64_t k) {
      if (weights[k] > 0) p->Blanks->Reset(k);
    });
    p->PruneBlanks();
  }
  return ok.load();
}
