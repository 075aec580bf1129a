// The automatic view: range and transfer code from at most 9,000 sampled pixels.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/ImaBW.h"
#include "visual/Visu.h"

namespace {

struct TSamples {
  std::vector<float> Values;
  std::vector<int32_t> Positions;  // y * 65536 + x
};

void Sample(const TBWImage& main, const TBWImage* red, const TBWImage* blue, bool borderRule,
            TSamples& s) {
  const int64_t W = main.Width, H = main.Height, N = int64_t(W) * H;
  const int64_t n = std::min<int64_t>(N, 9000);
  const double spacing = double(N) / double(n);
  const bool color = red && blue;
  s.Values.clear();
  s.Positions.clear();
  s.Values.reserve(size_t(n));
  s.Positions.reserve(size_t(n));
  double sum = 0;
  for (int64_t j = 0; j < n; ++j) {
    const int64_t c = static_cast<int64_t>(std::nearbyint(j * spacing));
    if (c > N - 1) continue;
    const int64_t x = c % W, y = c / W;
    // Borders of cameras are often dark or hot; small images keep them.
    if (borderRule && !((W <= 10 || (x > 2 && x < W - 3)) && (H <= 10 || (y > 2 && y < H - 3))))
      continue;
    double v = main.Data[c];
    if (color) {
      const double g = v, r = red->Data[c], b = blue->Data[c];
      v = (g + r + b) * 0.333;
      // Pixels above the running mean count with their brightest channel, so that a star that
      // is bright in one colour still sets the top of the range.
      if (double(s.Values.size()) * v > sum) v = std::max({g, r, b});
      if (!std::isfinite(v)) continue;
      sum += v;
    } else if (!std::isfinite(v)) {
      continue;  // NaN or infinity would poison the sort and the range
    }
    s.Values.push_back(static_cast<float>(v));
    s.Positions.push_back(static_cast<int32_t>(y * 65536 + x));
  }
}

}  // namespace

TAutoView ComputeAutoView(const TBWImage& main, const TBWImage* red, const TBWImage* blue) {
  TAutoView r;
  if (!main.Data || main.Count < 1) return r;
  if (main.Count == 1) {
    r.Low = r.High = main.Data[0];
    return r;
  }
  if (!(red && blue && red->SameSize(main) && blue->SameSize(main) && red->Data && blue->Data))
    red = blue = nullptr;
  TSamples s;
  Sample(main, red, blue, true, s);
  // Shapes where the sampling grid misses the whole interior: sample the border too.
  if (s.Values.empty()) Sample(main, red, blue, false, s);
  const int k = static_cast<int>(s.Values.size());
  if (k == 0) return r;  // nothing finite at all
  QuickSortFloatWithKeys(s.Values.data(), s.Positions.data(), 0, k - 1);
  const std::vector<float>& v = s.Values;

  // Spread of the brightest samples: one bright object, or stars all over the frame.
  r.SpreadClass = 1;
  if (k >= 2) {
    const int nb = std::max(1, static_cast<int>(0.01 * k));
    double d = 0;
    for (int i = k - 1 - nb; i <= k - 2; ++i) {
      const int32_t p = s.Positions[size_t(i)], q = s.Positions[size_t(i) + 1];
      const double dx = double(p % 65536) - double(q % 65536);
      const double dy = double(p / 65536) - double(q / 65536);
      d += dx * dx + dy * dy;
    }
    const double cls = std::nearbyint(std::sqrt(d / nb) / main.Width * 20.0);
    r.SpreadClass = static_cast<int>(std::clamp(cls, 1.0, 4.0));
  }

  const double q1 = v[size_t(0.333 * k)], q2 = v[size_t(0.666 * k)];
  const double d = std::max(q2 - q1, 1.0);
  const double lowA = std::max(q1 - d, double(v[0]));
  const double highA = std::min(q2 + d, double(v[size_t(k) - 1]));
  const double p05 = v[size_t(0.05 * k)], p995 = v[size_t(0.995 * k)];

  if (std::fabs(highA) <= 1e-6) {
    r.Code = 0;
  } else {
    double q = std::clamp(std::nearbyint(p995 / highA - 1), 0.0, 5.0);
    if (!std::isfinite(q)) q = 0;
    if (r.SpreadClass <= 2 && q > 0) q -= 1;
    if (r.SpreadClass <= 1 && q > 0) q -= 1;
    r.Code = -static_cast<int32_t>(q);
  }
  r.Low = static_cast<float>((lowA + p05) / 2);
  double high;
  switch (r.SpreadClass) {
    case 1: high = (9.0 * v[size_t(0.999 * k)] + highA) / 10.0; break;
    case 2: high = (5.0 * v[size_t(0.997 * k)] + highA) / 6.0; break;
    default: high = (3.0 * p995 + highA) / 4.0; break;
  }
  r.High = static_cast<float>(high);
  return r;
}
