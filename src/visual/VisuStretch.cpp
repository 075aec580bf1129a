#include "visual/VisuStretch.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "files/uPng.h"

namespace {

// The equalized tables are steps; ramps between the steps keep 16-bit output smooth.
std::vector<float> RampTable(const uint8_t* table) {
  std::vector<float> f(4097);
  for (int j = 0; j < 4096; ++j) f[size_t(j)] = table[j];
  int l = 0;
  for (int j = 1; j <= 4095; ++j) {
    if (f[size_t(j)] == f[size_t(l)]) continue;
    if (l + 1 < j) {
      const float a = f[size_t(l)], b = f[size_t(j)];
      for (int i = l + 1; i < j; ++i) f[size_t(i)] = a + (b - a) * float(i - l) / float(j - l);
    }
    l = j;
  }
  f[4096] = f[4095];
  return f;
}

}  // namespace

void StretchPlane(TBWImage& plane, int32_t code, const uint8_t* table, const TCurve& curve,
                  float outMax, float high, float low, const TBWImage* saved) {
  if (!plane.Data || plane.Count < 1) return;
  const double X = outMax < 1 ? 1.0 : outMax;
  const double lo = low, hi = high;
  // An inverted range is treated like an empty one, as the display rule does.
  const bool flat = !(hi > lo);
  std::vector<float> F;
  enum { kLinear, kTable, kCurve, kArc, kPower } kind = kLinear;
  double c1 = 0, c2 = 0, s1 = 0, s2 = 1, g = 1;
  if ((code == kCodeEqualized || code == kCodeGauss) && table) {
    kind = kTable;
    F = RampTable(table);
  } else if (code == kCodeCurve) {
    kind = kCurve;
    const TCurveTable smoothed = BuildCurveTable(curve);
    F.resize(4097);
    for (int j = 0; j < 4096; ++j) F[size_t(j)] = static_cast<float>(X * smoothed.At(j));
    F[4096] = F[4095];
  } else if (code >= -20 && code <= -1) {
    kind = kArc;
    const double a = std::nearbyint(-2.2 * code), deg = std::numbers::pi / 180.0;
    c1 = std::cos((135 + a) * deg), c2 = std::cos((135 - a) * deg);
    s1 = std::sin((135 + a) * deg), s2 = std::sin((135 - a) * deg);
  } else if (code >= 1 && code <= 20) {
    kind = kPower;
    g = std::exp2(code / 10.0);
  }
  const double lnX = std::log(X);
  auto stretch = [&](float v) -> float {
    double p;
    if (flat)
      p = v > lo ? X : 0.0;
    else if (!(v > lo))
      p = 0;  // also NaN
    else if (v >= hi)
      p = X;
    else
      p = X * (double(v) - lo) / (hi - lo);
    switch (kind) {
      case kTable: {
        const double t = p * 4095.0 / X;
        const int h = std::clamp(static_cast<int>(t), 0, 4095);
        const double f = t - h;
        return static_cast<float>(((1 - f) * F[size_t(h)] + f * F[size_t(h) + 1]) * X / 255.0);
      }
      case kCurve: {
        const double t = p * 4095.0 / X;
        const int h = std::clamp(static_cast<int>(t), 0, 4095);
        const double f = t - h;
        return static_cast<float>((1 - f) * F[size_t(h)] + f * F[size_t(h) + 1]);
      }
      case kArc: {
        const double u = c1 + (c2 - c1) * p / X;
        const double w = std::sqrt(std::max(0.0, 1 - u * u));
        return static_cast<float>(std::clamp(X * (w - s1) / (s2 - s1), 0.0, X));
      }
      case kPower:
        return static_cast<float>(X * std::exp((std::log(std::max(p, 1.0)) - lnX) * g));
      default:
        return static_cast<float>(p);
    }
  };
  const int w = plane.Width;
  ParallelRows(plane.Height, [&](int y) {
    float* row = plane.Row(y);
    for (int x = 0; x < w; ++x) row[x] = stretch(row[x]);
    return true;
  }, plane.IsThreadSized() ? -1 : 1);
  if (saved) plane.MergeMasked(*saved, 20000);
}

void StretchImage(TAImage& image, float outMax) {
  for (int i = 0; i < 3; ++i)
    if (TBWImage* p = image.Plane(i))
      StretchPlane(*p, image.TransferCode, image.Visu.ByteTable, image.Visu.Curve, outMax,
                   image.ViewHigh, image.ViewLow);
}

TVisualStretch16::TVisualStretch16() = default;
TVisualStretch16::~TVisualStretch16() = default;

void TVisualStretch16::Attach(const TAImage& source) {
  Source = &source;
  StripIndex = -1;
  StripImage.reset();
  try {
    auto strip = std::make_unique<TAImage>();
    strip->Allocate(source.Width(), 64, source.IsColor());
    source.CopyAttributes(*strip, true, true, true);
    for (int i = 0; i < 3; ++i)
      if (TBWImage* p = strip->Plane(i)) p->Fill(0.0f);
    StripImage = std::move(strip);
  } catch (const EImageError&) {
  } catch (const std::bad_alloc&) {
  }
}

void TVisualStretch16::GetValues(int col, int row, float& red, float& green, float& blue) {
  red = green = blue = 0;
  if (!StripImage || !Source || col < 0 || row < 0 || col >= Source->Width() ||
      row >= Source->Height())
    return;
  const int strip = row / 64;
  if (strip != StripIndex) {
    const int w = Source->Width();
    for (int i = 0; i < 64; ++i) {
      const int sy = 64 * strip + i;
      if (sy >= Source->Height()) break;
      for (int j = 0; j < w; ++j) StripImage->CopyPixelFrom(*Source, j, sy, j, i);
    }
    StretchImage(*StripImage, 65535.0f);
    StripIndex = strip;
  }
  const TRGB c = StripImage->GetRGB(col, row % 64);
  if (StripImage->IsColor()) {
    red = c.R, green = c.G, blue = c.B;
  } else {
    red = green = blue = StripImage->MainPlane.At(col, row % 64);
  }
}

bool WritePngStretched16(TAImage& image, const std::string& path, const std::string& headerText,
                         bool withMask) {
  try {
    // Rows are asked for bottom to top, so the stretch loads each 64-row strip once.
    TVisualStretch16 stretch;
    stretch.Attach(image);
    if (!stretch.StripImage) return false;  // no memory for the strip: nothing is written
    const int width = image.Width();
    return WritePngView16(image, path, headerText, withMask,
                          [&](int y, float* r, float* g, float* b) {
                            for (int x = 0; x < width; ++x) stretch.GetValues(x, y, r[x], g[x], b[x]);
                          });
  } catch (const std::exception&) {
    return false;
  }
}
