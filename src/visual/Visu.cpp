/*
 * Turns an image's view settings into display tables. BuildViewTables fills the 4096-entry byte
 * and level tables for one transfer code, from a sampled histogram of the main plane (equalized,
 * Gaussian), the smoothed user curve, a power law or a circular arc. SetViewRange stores range and
 * code on the image before building, and AutoViewRange feeds it ComputeAutoView's choice.
 * MakeViewScale works out the range part of the display rule; GaussTable is computed once and
 * shared.
 */
#include "visual/Visu.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/ImaBW.h"
#include "core/ImaColor.h"


// ---------------------------------------------------------------------------------------------
// User curve

namespace {

// Writes the straight line between the two points, clamped into the unit square, into entries
// Round(4096 xs) onward, one per 1/4096 of x, stopping past xe or entry 4096; a zero-width segment
// is widened to 1e-6 so the slope stays finite.
void FillSegment(float* t, double xs, double ys, double xe, double ye) {
  xs = std::clamp(xs, 0.0, 1.0);
  ys = std::clamp(ys, 0.0, 1.0);
  xe = std::clamp(xe, 0.0, 1.0);
  ye = std::clamp(ye, 0.0, 1.0);
  if (xe < xs + 1e-6) xe = xs + 1e-6;
  const double slope = (ye - ys) / (xe - xs);
  const int k0 = static_cast<int>(std::nearbyint(4096.0 * xs));
  for (int j = 0;; ++j) {
    const double x = xs + j / 4096.0;
    if (x > xe) break;
    const int k = k0 + j;
    if (k > 4096) break;
    t[k] = static_cast<float>(ys + (x - xs) * slope);
  }
}

}  // namespace

TCurveTable BuildCurveTable(const TCurve& c) {
  TCurveTable table;
  float raw[4097] = {};
  const int count = std::clamp(c.CurvePointCount, 1, 4);
  FillSegment(raw, 0, 0, c.CurveX[0], c.CurveY[0]);
  int m = 0;
  // Points join while their X is not negative and within the count; m ends as the last joined
  // point, from which the final segment runs to (1, 1).
  for (int i = 0; i < 3 && c.CurveX[i + 1] >= 0 && i + 1 < count; ++i) {
    FillSegment(raw, c.CurveX[i], c.CurveY[i], c.CurveX[i + 1], c.CurveY[i + 1]);
    m = i + 1;
  }
  FillSegment(raw, c.CurveX[m], c.CurveY[m], 1, 1);

  // Gaussian weights exp(-i²/3200), tiny ones zeroed, normalised over both sides -150 ... 150 so
  // they sum to 1.
  double w[151], sum = 0;
  for (int i = 0; i <= 150; ++i) {
    w[i] = std::exp(-double(i) * i / 3200.0);
    if (w[i] < 1e-6) w[i] = 0;
    sum += i == 0 ? w[i] : 2 * w[i];
  }
  for (int i = 0; i <= 150; ++i) table.Kernel[i] = static_cast<float>(w[i] / sum);

  // More joined points narrow the smoothing: 1 for at most one, 0.6 for two, 0.6^1.5 for three.
  const double f = m <= 1 ? 1.0 : m == 2 ? 0.6 : 0.6 * std::sqrt(0.6);
  // Smoothing is widest in the middle of the range; the table is mirrored with odd symmetry
  // about (0, 0) and (4095.5, 1) so the ends stay near 0 and 1.
  for (int k = 0; k < 4096; ++k) {
    const double e = 2 * std::fabs(0.5 - k / 4096.0);
    // Spacing of the kernel's samples: 20 f entries in the middle (e = 0), falling to about 3.3 f
    // at the ends (e = 1).
    const double step = (1 - e * e + 0.2) * 20 * f / 1.2;
    double out = table.Kernel[0] * double(raw[k]);
    for (int i = 1; i <= 150; ++i) {
      const long l = std::lrint(k - i * step), r = std::lrint(k + i * step);
      const double L = l >= 0 ? raw[l] : -double(raw[std::min<long>(-l, 4095)]);
      // Reflection past the right end, e.g. r = 4096 reads 2 - raw[4095]; past the left, -raw[-l].
      const double R = r <= 4095 ? raw[r] : 2 - double(raw[std::max<long>(8191 - r, 0)]);
      out += table.Kernel[i] * (L + R);
    }
    table.Values[k] = static_cast<float>(out);
  }
  table.Values[4096] = table.Values[4095];
  return table;
}

float TCurveTable::At(int i) const {
  return std::clamp(Values[std::clamp(i, 0, 4095)], 0.0f, 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Gaussian table

namespace {

double NormalCdf(double z) { return 0.5 * std::erfc(-z / std::numbers::sqrt2); }

std::array<uint8_t, 1024> MakeGaussTable() {
  // Levels of a bell of standard deviation 256/6 around the middle of the level range, cut to
  // the span the levels cover; entry k is where the cumulative fraction (k + 0.5)/1024 of that
  // bell is reached.
  const double mean = 127.5, sd = 256.0 / 6.0, a = -0.5, b = 255.75;
  const double ca = NormalCdf((a - mean) / sd), cb = NormalCdf((b - mean) / sd);
  std::array<uint8_t, 1024> t{};
  for (int k = 0; k < 1024; ++k) {
    const double p = ca + (k + 0.5) / 1024.0 * (cb - ca);
    double lo = a, hi = b;
    for (int it = 0; it < 100; ++it) {
      const double mid = 0.5 * (lo + hi);
      (NormalCdf((mid - mean) / sd) < p ? lo : hi) = mid;
    }
    t[k] = static_cast<uint8_t>(std::clamp(std::floor(0.5 * (lo + hi) + 0.5), 0.0, 255.0));
  }
  return t;
}

}  // namespace

const uint8_t* GaussTable() {
  // The function-local static is initialised once, even with threads.
  static const std::array<uint8_t, 1024> table = MakeGaussTable();
  return table.data();
}

// ---------------------------------------------------------------------------------------------
// Display rule and tables

TViewScale MakeViewScale(float low, float high) {
  TViewScale s;
  s.Low = low;
  // An empty or reversed range gets High one unit above Low and the full scale.
  if (double(low) + 1e-9 >= double(high)) {
    s.Degenerate = true;
    s.High = low + 1.0f;
    s.Scale = 4095.0f;
  } else {
    s.High = high;
    const double k = std::min(4095.0 / (double(high) - double(low)), 1e6);
    // Example: low 0, high 4095 gives Scale 1; NaN bounds make k NaN, which std::min passes
    // through and isfinite turns into 0.
    s.Scale = std::isfinite(k) ? static_cast<float>(k) : 0.0f;
  }
  return s;
}

void BuildViewTables(TVisu& visu, const TBWImage& plane, int32_t code, float high, float low) {
  uint8_t* ByteTable = visu.ByteTable;
  float* LevelTable = visu.LevelTable;
  // The ends are set before any branch, so they hold even when an empty histogram leaves the other
  // entries as they were.
  ByteTable[0] = 0;
  ByteTable[4095] = 255;
  LevelTable[0] = 0.0f;
  LevelTable[4095] = 255.0f;
  auto setLevel = [&](int i, double level) {
    LevelTable[i] = static_cast<float>(level);
    ByteTable[i] = static_cast<uint8_t>(std::nearbyint(LevelTable[i]));
  };

  if (code == 0) {
    visu.SetLinearTables();
    return;
  }
  if (code == kCodeEqualized || code == kCodeGauss) {
    std::vector<int32_t> binStore(4096);
    int32_t* bins = binStore.data();
    plane.HistogramSampled(bins, false, high, low, 20000, 4096);
    int64_t total = 0;
    for (int32_t b : binStore) total += b;
    if (total == 0) return;  // nothing inside the range: the old tables stay
    const uint8_t* gauss = GaussTable();
    int64_t c = 0;
    // Entry i takes the fraction of samples in bins 0 ... i; half of them gives level 127.5, byte
    // 128 (ties to even).
    for (int i = 0; i < 4095; ++i) {
      c += bins[i];
      if (i == 0) continue;
      if (code == kCodeEqualized)
        setLevel(i, double(c) * 255.0 / double(total));
      else
        setLevel(i, gauss[static_cast<int>(std::nearbyint(double(c) * 1023.0 / double(total)))]);
    }
    return;
  }
  if (code == kCodeCurve) {
    const TCurveTable curve = BuildCurveTable(visu.Curve);
    for (int i = 0; i < 4096; ++i) setLevel(i, 255.0 * curve.At(i));
    return;
  }
  // Other codes are clamped into -20 ... 20; positive ones give 255 (i / 4095)^g with g =
  // 2^(t/10), e.g. t = 10 puts entry 2048 near level 63.8.
  const int t = std::clamp(code, -20, 20);
  if (t > 0) {
    const double g = std::exp2(t / 10.0), ln4095 = std::log(4095.0);
    for (int i = 1; i < 4095; ++i) setLevel(i, 255.0 * std::exp((std::log(double(i)) - ln4095) * g));
    return;
  }
  // An arc of the unit circle from angle 135 + a to 135 - a degrees, stretched onto the unit
  // square: the larger a, the stronger the bend.
  const double a = std::nearbyint(-2.2 * t), deg = std::numbers::pi / 180.0;
  // For t from -1 to -20, a runs from 2 to 44 degrees, keeping both angles between 91 and 179
  // degrees, where sine falls: s2 > s1 and the levels rise with i.
  const double t1 = (135.0 + a) * deg, t2 = (135.0 - a) * deg;
  const double c1 = std::cos(t1), c2 = std::cos(t2), s1 = std::sin(t1), s2 = std::sin(t2);
  for (int i = 1; i < 4095; ++i) {
    const double u = c1 + (c2 - c1) * i / 4095.0;
    const double w = std::sqrt(std::max(0.0, 1 - u * u));
    setLevel(i, std::clamp(255.0 * (w - s1) / (s2 - s1), 0.0, 255.0));
  }
}

void SetViewRange(TAImage& image, int32_t code, float high, float low) {
  if (!image.IsFloat) {
    high = RoundIntegral(high);
    low = RoundIntegral(low);
  }
  image.ViewLow = low;
  image.ViewHigh = high;
  image.TransferCode = code;
  BuildViewTables(image.Visu, image.MainPlane, code, high, low);
}

void AutoViewRange(TAImage& image) {
  const TAutoView a = ComputeAutoView(image.MainPlane, image.RedPlane.get(), image.BluePlane.get());
  SetViewRange(image, a.Code, a.High, a.Low);
}
