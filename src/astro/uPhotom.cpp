#include "astro/uPhotom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "astro/StarOptions.h"
#include "core/Errors.h"
#include "core/ImaColor.h"

TStarOptions& StarOptions() {
  static TStarOptions options;
  return options;
}

TCameraImageOptions& CameraImageOptions() {
  static TCameraImageOptions options;
  return options;
}

// ---------------------------------------------------------------------------------------------
// Reading luminance

namespace {

// Luminance reads with a direct path for pixels inside the image; the results are those of
// TAImage::Luminance / LuminanceMirror.
class TLumReader {
 public:
  explicit TLumReader(const TAImage& im)
      : Im(im), G(im.MainPlane.Data), R(im.IsColor() ? im.RedPlane->Data : nullptr),
        B(im.IsColor() ? im.BluePlane->Data : nullptr), W(im.Width()), H(im.Height()) {}

  bool Inside(int x, int y) const {
    return static_cast<unsigned>(x) < static_cast<unsigned>(W) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(H);
  }
  float AtInside(int x, int y) const {
    const size_t i = static_cast<size_t>(y) * W + x;
    return R ? static_cast<float>(Luma(G[i], R[i], B[i])) : G[i];
  }
  float Mirror(int x, int y) const { return Inside(x, y) ? AtInside(x, y) : Im.LuminanceMirror(x, y); }
  // Whether the pixel Mirror reads is blank (no data in the file).
  bool BlankMirror(int x, int y) const {
    if (!Blanks) return false;
    auto m = [](int c, int n) {
      int64_t a = c < 0 ? -int64_t(c) : int64_t(c);
      if (a >= n) a = 2 * int64_t(n) - a - 2;
      return int(a < 0 ? 0 : a);
    };
    return Im.IsBlank(m(x, W), m(y, H));
  }
  float Plain(int x, int y) const { return Inside(x, y) ? AtInside(x, y) : Im.OutsideValue(); }

 private:
  const TAImage& Im;
  const float *G, *R, *B;
  int W, H;
  bool Blanks = Im.HasBlanks();
};

// Where the half level is crossed between the last pixel above it (inner) and the first
// below it (outer), as a fraction of that step.
float CrossFraction(float h, float outer, float inner) {
  const float step = inner - outer;
  if (step > inner - h && step > 0) return (inner - h) / step;
  return 0.0f;
}

// Sorting with NaN (blank pixels of float images) after every number, the order the
// statistics below are defined in: the numbers first (the plain comparison is a strict weak
// order on them), the NaNs behind. Returns how many numbers there are.
int NumbersFirst(float* s, int n) {
  return static_cast<int>(std::partition(s, s + n, [](float v) { return v == v; }) - s);
}
// Ascending sort of numbers (no NaN) by their bit patterns, a byte at a time: for the few
// hundred sky samples of a measurement several times faster than comparison sorting, which is
// what keeps the pointer readout cheap.
void SortNumbers(float* s, int n) {
  if (n < 64) {
    std::sort(s, s + n);
    return;
  }
  thread_local std::vector<uint32_t> keys, tmp;
  keys.resize(static_cast<size_t>(n));
  tmp.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    uint32_t b;
    std::memcpy(&b, &s[i], 4);
    keys[static_cast<size_t>(i)] = b ^ ((b >> 31) ? 0xFFFFFFFFu : 0x80000000u);
  }
  uint32_t* from = keys.data();
  uint32_t* to = tmp.data();
  for (int shift = 0; shift < 32; shift += 8) {
    int count[257] = {};
    for (int i = 0; i < n; ++i) ++count[((from[i] >> shift) & 0xFF) + 1];
    if (count[((from[0] >> shift) & 0xFF) + 1] == n) continue;  // one value of this byte
    for (int b = 0; b < 256; ++b) count[b + 1] += count[b];
    for (int i = 0; i < n; ++i) to[count[(from[i] >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  for (int i = 0; i < n; ++i) {
    const uint32_t k = from[i];
    const uint32_t b = k ^ ((k >> 31) ? 0x80000000u : 0xFFFFFFFFu);
    std::memcpy(&s[i], &b, 4);
  }
}
void SortNumbersFirst(float* s, int n) { SortNumbers(s, NumbersFirst(s, n)); }

// Ring samples: a few hundred with the usual settings; more than this are not kept.
constexpr int kMaxRingSamples = 20000;

}  // namespace

double DataUnit(const TAImage& image) {
  if (!image.IsFloat) return 1;
  const double range = static_cast<double>(image.DataMax) - image.DataMin;
  if (!(range > 0 && range < 256)) return 1;  // also NaN
  return range / 65535;
}

double GainUnit(const TAImage& image) {
  if (!image.IsFloat || !(image.DataMin >= -1 && image.DataMax <= 1)) return 1;
  const double range = static_cast<double>(image.DataMax) - image.DataMin;
  return range > 0 ? range / 65535 : 1;
}

// ---------------------------------------------------------------------------------------------
// Background ring

void RingBackgroundMedian(float* s, int n, float& level, float& spread) {
  if (n < 1) {
    level = spread = 0;
    return;
  }
  SortNumbersFirst(s, n);
  spread = (s[2 * n / 3] - s[n / 3]) / 2;
  level = s[n / 2];
}

void RingBackgroundIterative(float* s, int n, float& level, float& spread) {
  if (n < 10) {
    RingBackgroundMedian(s, n, level, spread);
    return;
  }
  SortNumbersFirst(s, n);
  const float lo = s[n / 3], hi = s[2 * n / 3], r = hi - lo;
  spread = r / 2;
  // Outliers are replaced alternately by +1e25 and -1e25 (starting with +1e25), so that they
  // move to both ends in equal numbers and the middle third stays centred on the sky. The
  // order after that is known without sorting again: the -1e25s, the rest as sorted, the
  // +1e25s, blank (NaN) samples last.
  int outliers = 0, kept = 0;
  for (int i = 0; i < n; ++i) {
    if (s[i] < lo - r || s[i] > hi + r)
      ++outliers;
    else if (!std::isnan(s[i]))
      s[kept++] = s[i];
  }
  const int up = (outliers + 1) / 2, down = outliers / 2;
  auto at = [&](int i) -> float {
    if (i < down) return -1e25f;
    if (i < down + kept) return s[i - down];
    if (i < down + kept + up) return 1e25f;
    return std::numeric_limits<float>::quiet_NaN();
  };
  double sum = 0;
  int count = 0;
  for (int i = n / 3 + 1; i <= 2 * n / 3 - 1; ++i, ++count) sum += at(i);
  level = count > 0 ? static_cast<float>(sum / count) : 0.0f;
}

// ---------------------------------------------------------------------------------------------
// Widths, centroid, local sky

void EstimateFWHM(const TAImage& image, int x, int y, float background, float& fwX, float& fwY) {
  const int w = image.Width(), h = image.Height();
  if (x <= 0 || y <= 0 || x > w - 2 || y > h - 2) {
    fwX = fwY = 0.5f;
    return;
  }
  TLumReader lum(image);
  const float half = (lum.AtInside(x, y) - background) / 2;
  auto v = [&](int i, int j) { return lum.AtInside(i, j) - background; };

  int r1 = 0;
  for (int j = y; j >= 0; --j)
    if (v(x, j) < half) {
      r1 = j;
      break;
    }
  const float down = static_cast<float>(y - r1 - 1) + CrossFraction(half, v(x, r1), v(x, r1 + 1));
  int r2 = h - 1;
  for (int j = y; j <= h - 1; ++j)
    if (v(x, j) < half) {
      r2 = j;
      break;
    }
  const float up = static_cast<float>(r2 - y - 1) + CrossFraction(half, v(x, r2), v(x, r2 - 1));
  fwY = down + up;

  int c1 = 0;
  for (int i = x; i >= 0; --i)
    if (v(i, y) < half) {
      c1 = i;
      break;
    }
  const float left = static_cast<float>(x - c1 - 1) + CrossFraction(half, v(c1, y), v(c1 + 1, y));
  int c2 = w - 1;
  for (int i = x; i <= w - 1; ++i)
    if (v(i, y) < half) {
      c2 = i;
      break;
    }
  const float right = static_cast<float>(c2 - x - 1) + CrossFraction(half, v(c2, y), v(c2 - 1, y));
  fwX = left + right;
}

double WeightedCentroid(const TAImage& image, int lo, int hi, float radius, float u, float t,
                        float threshold, float& cx, float& cy) {
  TLumReader lum(image);
  const int c0 = static_cast<int>(RoundEven(u - 0.25f)), r0 = static_cast<int>(RoundEven(t - 0.25f));
  double sw = 0, sx = 0, sy = 0;
  for (int j = r0 - lo; j <= r0 + hi; ++j) {
    const float dy = static_cast<float>(j) - t;
    for (int i = c0 - lo; i <= c0 + hi; ++i) {
      const float dx = static_cast<float>(i) - u;
      if (std::sqrt(dx * dx + dy * dy) > radius) continue;
      const float wgt = lum.Mirror(i, j) - threshold;
      if (wgt < 0) continue;
      sw += wgt;
      sx += static_cast<double>(wgt) * i;
      sy += static_cast<double>(wgt) * j;
    }
  }
  if (sw > 0) {
    cx = static_cast<float>(sx / sw);
    cy = static_cast<float>(sy / sw);
  } else {
    cx = static_cast<float>(c0);
    cy = static_cast<float>(r0);
  }
  return sw;
}

double RefinedCentroid(const TAImage& image, float radius, float u, float t, float threshold,
                       float& cx, float& cy) {
  const int half = static_cast<int>(radius) + 1;
  double weight = WeightedCentroid(image, half, half, radius, u, t, threshold, cx, cy);
  if (!(weight > 0)) return weight;
  TLumReader lum(image);
  for (int pass = 0; pass < 10; ++pass) {
    // The same disc, now centred on the light: its edge cuts the star evenly on all sides.
    // Pixels on the edge count with the share of them inside the disc, so the disc's outline
    // does not jump from pixel to pixel as its centre moves.
    const float ox = cx, oy = cy;
    const int c0 = static_cast<int>(RoundEven(ox)), r0 = static_cast<int>(RoundEven(oy));
    double sw = 0, sx = 0, sy = 0;
    for (int j = r0 - half - 1; j <= r0 + half + 1; ++j) {
      const float dy = static_cast<float>(j) - oy;
      for (int i = c0 - half - 1; i <= c0 + half + 1; ++i) {
        const float dx = static_cast<float>(i) - ox;
        const float share = std::clamp(radius + 0.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
        if (share <= 0) continue;
        const float v = lum.Mirror(i, j) - threshold;
        if (v < 0) continue;
        const float w = share * v;
        sw += w;
        sx += static_cast<double>(w) * i;
        sy += static_cast<double>(w) * j;
      }
    }
    if (!(sw > 0)) break;
    const float nx = static_cast<float>(sx / sw), ny = static_cast<float>(sy / sw);
    // A centre that wanders off the star (towards a neighbour) is not followed.
    if (std::hypot(nx - u, ny - t) > radius) break;
    cx = nx, cy = ny;
    weight = sw;
    if (std::fabs(nx - ox) < 1e-3f && std::fabs(ny - oy) < 1e-3f) break;
  }
  return weight;
}

void LocalSkyNoise(const TAImage& image, int x, int y, float& level, float& spread) {
  TLumReader lum(image);
  float s[341];
  int n = 0;
  const bool inside = lum.Inside(x - 15, y - 15) && lum.Inside(x + 15, y + 15);
  for (int j = y - 15; j <= y + 15; j += 3)
    for (int i = x - 15; i <= x + 15; ++i) s[n++] = inside ? lum.AtInside(i, j) : lum.Mirror(i, j);
  // Three order statistics; selecting them is the same as reading a sorted copy.
  SortNumbersFirst(s, n);
  level = s[170];
  spread = static_cast<float>((s[227] - s[114]) / 2 + DataUnit(image));
}

void RefineCornerCentre(const TAImage& image, int& px, int& py) {
  int bx = px, by = py;
  image.BrightestIn(px - 1, px + 1, py - 1, py + 1, bx, by);
  if (bx != px || by != py) return;
  double gx = 0, gy = 0;
  for (int k = -1; k <= 1; ++k) {
    gx += static_cast<double>(image.Luminance(px + 1, py + k)) - image.Luminance(px - 1, py + k);
    gy += static_cast<double>(image.Luminance(px + k, py + 1)) - image.Luminance(px + k, py - 1);
  }
  if (gx < 0) --px;
  if (gy < 0) --py;
}

bool DetectStarNear(const TAImage& image, int x, int y, bool refine, double k, double fwMax,
                    double fwMin, int& fx, int& fy) {
  int px = x, py = y;
  image.BrightestIn(x - 3, x + 3, y - 3, y + 3, px, py);
  if (std::abs(px - x) > 1 || std::abs(py - y) > 1) return false;
  float level, spread;
  LocalSkyNoise(image, px, py, level, spread);
  const double t = k * spread + level;
  TLumReader lum(image);
  if (lum.Plain(px, py) < t) return false;
  // A lone bright pixel is not a star.
  if (lum.Plain(px - 1, py) < t && lum.Plain(px + 1, py) < t) return false;
  if (lum.Plain(px, py - 1) < t && lum.Plain(px, py + 1) < t) return false;
  float fwX, fwY;
  EstimateFWHM(image, px, py, level, fwX, fwY);
  if (fwX < fwMin || fwY < fwMin || fwX > fwMax || fwY > fwMax) return false;
  const double ratio = (fwX + 0.1) / (fwY + 0.1);
  if (ratio < 0.25 || ratio > 4) return false;
  if (refine) RefineCornerCentre(image, px, py);
  fx = px;
  fy = py;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Measurement

void MeasureStar(const TAImage& image, TStarItem& item, bool measureBackground,
                 const TRingCallback& ring, double gain, double variance, bool iterative) {
  const int r1 = item.R1;
  if (r1 == 0 || r1 > 200) throw EImageError("Star R1");
  // An even aperture is centred on the corner up and right of the pixel.
  const float m = static_cast<float>(r1) / 2;
  const bool even = r1 % 2 == 0;
  const float u = static_cast<float>(item.X) + (even ? 0.5f : 0.0f);
  const float t = static_cast<float>(item.Y) + (even ? 0.5f : 0.0f);
  const float gap = item.R2, b = static_cast<float>(item.R3) / 2;
  const float ra = m + 0.25f;
  float ri = gap + ra - 0.05f;
  if (m < 10) ri -= 0.05f;
  if (m <= 6) ri -= 0.05f;
  if (m == 4) ri -= 0.3f;
  const float ro = b + gap + ra;
  int lo = static_cast<int>(m + gap - 0.25f), hi = static_cast<int>(m + gap);
  if (b > 0) {
    const int grow = static_cast<int>(RoundEven(b + 0.25f)) + 1;
    lo += grow;
    hi += grow;
  }

  thread_local std::vector<float> samples;
  samples.clear();
  TLumReader lum(image);
  double sum = 0;
  int n = 0;
  for (int j = item.Y - lo; j <= item.Y + hi; ++j) {
    const float dy = static_cast<float>(j) - t;
    for (int i = item.X - lo; i <= item.X + hi; ++i) {
      const float dx = static_cast<float>(i) - u;
      const float d = std::sqrt(dx * dx + dy * dy);
      if (d <= ra) {
        sum += lum.Mirror(i, j);
        ++n;
      } else if (d <= ri) {
        if (ring) ring(i, j);
      } else if (b != 0) {
        if (d <= ro) {
          // Blank pixels carry no sky.
          const float v = lum.Mirror(i, j);
          if (samples.size() < kMaxRingSamples && !std::isnan(v) && !lum.BlankMirror(i, j))
            samples.push_back(v);
        } else if (d <= ro + 0.95f) {
          if (ring) ring(i, j);
        }
      }
    }
  }

  const bool takeBackground = measureBackground || item.Background == kMeasureBackground;
  float spread = 0;
  if (!samples.empty()) {
    float level;
    if (iterative)
      RingBackgroundIterative(samples.data(), static_cast<int>(samples.size()), level, spread);
    else
      RingBackgroundMedian(samples.data(), static_cast<int>(samples.size()), level, spread);
    if (takeBackground) item.Background = level;
    item.Noise = spread;
  } else {
    if (takeBackground) item.Background = static_cast<float>(sum / n);
    item.Noise = 0;
  }

  item.ApertureSum = sum;
  item.Flux = sum - n * static_cast<double>(item.Background);
  item.SNR = 0;
  if (item.Flux > 0) {
    // In the data's own units, whatever their range: the gain says how many electrons one
    // unit holds, so a rescaled image measures alike once its gain is rescaled too.
    const float g = static_cast<float>(gain), v = static_cast<float>(variance);
    const float flux = static_cast<float>(item.Flux);
    const float q = flux * g + static_cast<float>(n) * (static_cast<float>(item.Background) * g + v);
    if (q > 0) item.SNR = g * flux / std::sqrt(q);
  }
  if (!image.IsFloat) item.Flux = RoundEven(item.Flux);

  EstimateFWHM(image, item.X, item.Y, item.Background, item.FwhmX, item.FwhmY);
  const float threshold = 2 * spread + item.Background;
  const double weight = WeightedCentroid(image, lo, hi, ra, u, t, threshold, item.CentroidX,
                                         item.CentroidY);
  if (weight > 0) RefinedCentroid(image, ra, u, t, threshold, item.CentroidX, item.CentroidY);
  if (image.HasAstrometry) {
    item.SkyValid = true;
    double ra0, dec0;
    image.PixelToSky(item.CentroidX, item.CentroidY, ra0, dec0);
    item.RA = RoundTo(ra0, -6);
    item.Dec = RoundTo(dec0, -6);
  }
  if (image.HasPhotometry) {
    item.MagnitudeValid = true;
    item.Magnitude = image.FluxToMagnitude(item.Flux);
  }
}

bool IsValidStar(const TStarItem& item, double maxSNR, double minSNR) {
  if (!(item.Flux > 0) || item.FwhmX >= 50 || item.FwhmY >= 50) return false;
  return minSNR <= item.SNR && item.SNR <= maxSNR;
}
