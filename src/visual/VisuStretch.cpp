/*
 * Maps float image data through a view range and a transfer function onto 0 ... outMax as
 * continuous values. TStretchFunction works out its constants or tables once in the constructor.
 * operator() first maps a value linearly into 0 ... X through Low and High, then reshapes it by
 * Kind. Apply runs this over arrays and has a fast path for the plain linear case. StretchPlane
 * and StretchImage rewrite planes in place row by row. TVisualStretch16 keeps 64 stretched rows
 * for reading single pixels, and TStretchRows stretches row bands at 65535 for the PNG writer.
 * Each of them builds its TStretchFunction from the image's TransferCode, tables and view range,
 * so the results agree.
 */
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
  // The 4097th entry lets interpolation read F[h + 1] when h is 4095.
  std::vector<float> f(4097);
  for (int j = 0; j < 4096; ++j) f[size_t(j)] = table[j];
  // l is the index where the current run of equal values starts.
  int l = 0;
  for (int j = 1; j <= 4095; ++j) {
    // Inside a run nothing changes. At the first index j that differs, the entries l + 1 ... j - 1
    // become a linear ramp from f[l] to f[j]. For example, 10, 10, 10, 20 at indices 0 ... 3
    // becomes 10, 13.33, 16.67, 20.
    if (f[size_t(j)] == f[size_t(l)]) continue;
    if (l + 1 < j) {
      const float a = f[size_t(l)], b = f[size_t(j)];
      for (int i = l + 1; i < j; ++i) f[size_t(i)] = a + (b - a) * float(i - l) / float(j - l);
    }
    l = j;
  }
  // A final run that reaches 4095 has no later change, so it stays flat. The extra entry repeats
  // the last one.
  f[4096] = f[4095];
  return f;
}

}  // namespace

TStretchFunction::TStretchFunction(int32_t code, const uint8_t* table, const TCurve& curve,
                                   float outMax, float high, float low) {
  // An outMax below 1 becomes 1, so X is at least 1 and LnX is not negative.
  X = outMax < 1 ? 1.0 : outMax;
  Low = low, High = high;
  // An inverted range is treated like an empty one, as the display rule does.
  Flat = !(High > Low);
  // Without a table these codes go on to the later branches, and unless one of them matches, Kind
  // stays kLinear.
  if ((code == kCodeEqualized || code == kCodeGauss) && table) {
    Kind = kTable;
    F = RampTable(table);
  } else if (code == kCodeCurve) {
    Kind = kCurve;
    const TCurveTable smoothed = BuildCurveTable(curve);
    F.resize(4097);
    // The curve entries are scaled by X here, so operator() uses them as they are. The byte table
    // is scaled by X / 255 at lookup instead.
    for (int j = 0; j < 4096; ++j) F[size_t(j)] = static_cast<float>(X * smoothed.At(j));
    F[4096] = F[4095];
  } else if (code >= -20 && code <= -1) {
    Kind = kArc;
    // a is a whole number of degrees: code -1 gives 2 and code -20 gives 44. The arc runs between
    // the angles 135 + a and 135 - a.
    const double a = std::nearbyint(-2.2 * code), deg = std::numbers::pi / 180.0;
    C1 = std::cos((135 + a) * deg), C2 = std::cos((135 - a) * deg);
    S1 = std::sin((135 + a) * deg), S2 = std::sin((135 - a) * deg);
  } else if (code >= 1 && code <= 20) {
    Kind = kPower;
    // G = 2^(code / 10): code 10 gives 2, code 20 gives 4, and code 1 gives about 1.07.
    G = std::exp2(code / 10.0);
  }
  LnX = std::log(X);
}

float TStretchFunction::operator()(float v) const {
  // p is the linear stretch into 0 ... X. For example, Low 100, High 200, X 255 and v 150 give p =
  // 127.5. Every Kind reshapes p afterwards.
  double p;
  if (Flat)
    p = v > Low ? X : 0.0;
  else if (!(v > Low))
    p = 0;  // also NaN
  else if (v >= High)
    p = X;
  else
    p = X * (double(v) - Low) / (High - Low);
  switch (Kind) {
    case kTable: {
      // t is p's position in the 4096-entry table. With p = X / 2, t = 2047.5, which reads halfway
      // between F[2047] and F[2048].
      const double t = p * 4095.0 / X;
      // At p = X, t is 4095 and f is 0, so F[4096] is read with weight 0. The clamp also covers
      // rounding just outside the range.
      const int h = std::clamp(static_cast<int>(t), 0, 4095);
      const double f = t - h;
      // Table entries are 0 ... 255 levels, hence the X / 255 scale.
      return static_cast<float>(((1 - f) * F[size_t(h)] + f * F[size_t(h) + 1]) * X / 255.0);
    }
    case kCurve: {
      const double t = p * 4095.0 / X;
      const int h = std::clamp(static_cast<int>(t), 0, 4095);
      const double f = t - h;
      return static_cast<float>((1 - f) * F[size_t(h)] + f * F[size_t(h) + 1]);
    }
    case kArc: {
      // u moves from cos(135 + a) to cos(135 - a) as p goes from 0 to X. w is then the sine on the
      // unit circle, and it rises from S1 to S2. Normalising between them gives 0 at p = 0 and X
      // at p = X along a circular arc.
      const double u = C1 + (C2 - C1) * p / X;
      const double w = std::sqrt(std::max(0.0, 1 - u * u));
      return static_cast<float>(std::clamp(X * (w - S1) / (S2 - S1), 0.0, X));
    }
    case kPower:
      // This is X * (p / X)^G, with p taken as at least 1 so the logarithm stays finite. With code
      // 10 and p = X / 2 the result is X / 4.
      return static_cast<float>(X * std::exp((std::log(std::max(p, 1.0)) - LnX) * G));
    default:
      return static_cast<float>(p);
  }
}

void TStretchFunction::Apply(const float* in, float* out, size_t n) const {
  // The float casts of Low and High are exact, because both came from float parameters. The
  // comparisons therefore agree with operator().
  if (Kind == kLinear && !Flat) {
    // The common case in one tight loop, with the same arithmetic as operator().
    const double x = X, low = Low, range = High - Low;
    const float low32 = static_cast<float>(Low), high32 = static_cast<float>(High);
    for (size_t i = 0; i < n; ++i) {
      const float v = in[i];
      out[i] = !(v > low32)  ? 0.0f
               : v >= high32 ? static_cast<float>(x)
                             : static_cast<float>(x * (double(v) - low) / range);
    }
    return;
  }
  // Each out[i] is written after in[i] is read, so in and out may be the same array.
  for (size_t i = 0; i < n; ++i) out[i] = (*this)(in[i]);
}

void StretchPlane(TBWImage& plane, int32_t code, const uint8_t* table, const TCurve& curve,
                  float outMax, float high, float low, const TBWImage* saved) {
  // An empty plane is left as it is, and the merge with saved is skipped too.
  if (!plane.Data || plane.Count < 1) return;
  const TStretchFunction stretch(code, table, curve, outMax, high, low);
  const int w = plane.Width;
  // Each row is stretched in place, which Apply allows.
  ParallelRows(plane.Height, [&](int y) {
    float* row = plane.Row(y);
    stretch.Apply(row, row, size_t(w));
    return true;
  }, plane.IsThreadSized() ? -1 : 1);
  if (saved) plane.MergeMasked(*saved, 20000);
}

void StretchImage(TAImage& image, float outMax) {
  // Planes that the image does not have (a null Plane) are skipped. The image's own view range and
  // tables are used.
  for (int i = 0; i < 3; ++i)
    if (TBWImage* p = image.Plane(i))
      StretchPlane(*p, image.TransferCode, image.Visu.ByteTable, image.Visu.Curve, outMax,
                   image.ViewHigh, image.ViewLow);
}

TVisualStretch16::TVisualStretch16() = default;
TVisualStretch16::~TVisualStretch16() = default;

void TVisualStretch16::Attach(const TAImage& source) {
  Source = &source;
  // The state is cleared first, so a failed attach leaves no strip or function, and GetValues then
  // returns zeros.
  StripIndex = -1;
  StripImage.reset();
  Stretch.reset();
  try {
    auto strip = std::make_unique<TAImage>();
    // The strip has the source's width and 64 rows, which is one cache unit of GetValues.
    strip->Allocate(source.Width(), 64, source.IsColor());
    source.CopyAttributes(*strip, true, true, true);
    // The strip starts at zero, so rows that the last, partial strip never fills still hold
    // defined values.
    for (int i = 0; i < 3; ++i)
      if (TBWImage* p = strip->Plane(i)) p->Fill(0.0f);
    // The view mapping is the source's, scaled to 65535.
    Stretch = std::make_unique<TStretchFunction>(source.TransferCode, source.Visu.ByteTable,
                                                 source.Visu.Curve, 65535.0f, source.ViewHigh,
                                                 source.ViewLow);
    // The strip is stored only once the stretch function exists. An EImageError or bad_alloc
    // leaves it empty, and other exceptions propagate.
    StripImage = std::move(strip);
  } catch (const EImageError&) {
  } catch (const std::bad_alloc&) {
  }
}

void TVisualStretch16::GetValues(int col, int row, float& red, float& green, float& blue) {
  red = green = blue = 0;
  if (!StripImage || !Stretch || !Source || col < 0 || row < 0 || col >= Source->Width() ||
      row >= Source->Height())
    return;
  // Row 130 lies in strip 2, which covers rows 128 ... 191, and is read at strip row 2.
  const int strip = row / 64;
  // A strip is stretched only when a read moves to another strip. Changes to the source pixels
  // after that are not seen until Attach resets StripIndex.
  if (strip != StripIndex) {
    const size_t w = size_t(Source->Width());
    for (int c = 0; c < 3; ++c) {
      const TBWImage* from = Source->Plane(c);
      TBWImage* to = StripImage->Plane(c);
      if (!from || !to) continue;
      for (int i = 0; i < 64; ++i) {
        const int sy = 64 * strip + i;
        // The last strip may hold fewer than 64 source rows.
        if (sy >= Source->Height()) break;
        Stretch->Apply(from->Row(sy), to->Row(i), w);
      }
    }
    StripIndex = strip;
  }
  const TRGB c = StripImage->GetRGB(col, row % 64);
  if (StripImage->IsColor()) {
    red = c.R, green = c.G, blue = c.B;
  } else {
    // A grey strip gives its main plane's value for all three channels.
    red = green = blue = StripImage->MainPlane.At(col, row % 64);
  }
}

TStretchRows::TStretchRows(const TAImage& source)
    : Source(source),
      Stretch(source.TransferCode, source.Visu.ByteTable, source.Visu.Curve, 65535.0f,
              source.ViewHigh, source.ViewLow) {}

int TStretchRows::Width() const { return Source.Width(); }
// Without main-plane data the writer sees zero rows.
int TStretchRows::Height() const { return Source.MainPlane.Data ? Source.Height() : 0; }
bool TStretchRows::Color() const { return Source.IsColor(); }

bool TStretchRows::Band(int y0, int count, const float*& red, const float*& green,
                        const float*& blue) {
  red = green = blue = nullptr;
  // The band must fit inside the image, y0 + count <= Height. It is written as a subtraction so
  // the sum cannot overflow.
  if (!Source.MainPlane.Data || y0 < 0 || count < 1 || y0 > Source.Height() - count) return false;
  const size_t w = size_t(Source.Width()), n = w * size_t(count);
  const int planes = Source.IsColor() ? 3 : 1;
  try {
    // Buffers only grow and are reused for later bands. A failed allocation returns false with the
    // outputs left null.
    for (int c = 0; c < planes; ++c)
      if (Buffer[c].size() < n) Buffer[c].resize(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Rows of every plane in parallel; each row is stretched on its own.
  ParallelRows(count * planes, [&](int k) {
    // k runs plane by plane. With count 64, k = 70 is plane 1, row 6.
    const int c = k / count, r = k % count;
    const TBWImage* from = Source.Plane(c);
    // A plane without data leaves its buffer as it was.
    if (from && from->Data) Stretch.Apply(from->Row(y0 + r), Buffer[c].data() + w * size_t(r), w);
    return true;
  }, n * size_t(planes) >= (size_t(1) << 16) ? -1 : 1);
  // Plane 0 is the main plane and fills the green slot. Planes 1 and 2 fill red and blue only for
  // colour images, so grey images leave red and blue null.
  green = Buffer[0].data();
  if (planes == 3) red = Buffer[1].data(), blue = Buffer[2].data();
  return true;
}

bool WritePngStretched16(TAImage& image, const std::string& path, const std::string& headerText,
                         bool withMask) {
  try {
    // Building the rows allocates the stretch function, so it sits inside the try. Any
    // std::exception gives false.
    TStretchRows rows(image);
    return WritePngSamples(rows, path, headerText, withMask ? &image.Mask : nullptr, 16);
  } catch (const std::exception&) {
    return false;
  }
}
