/*
 * Holds the histogram window's state and turns it into counts, a plot model and view actions. Open
 * derives the plotted range from the image's view, Count fills per-plane bins over that range, and
 * Plot turns bins, grid steps, the transfer curve and curve handles into drawing lists, caching
 * the handle positions that the mouse methods hit-test. Buttons, sliders and drags never touch the
 * image: they return a THistoAction for the window to apply, changing only the plotted range,
 * remembered code, drag state and readout hold here. The split-RGB flag is one atomic shared by
 * every histogram.
 */
#include "visual/Histogram.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "core/ImaBW.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "visual/Visu.h"

namespace {

// Read by Plot on every call, so a toggle from one window shows in the next plot of any window.
std::atomic<bool> gSplitRGB{false};

constexpr int64_t kHoldMs = 2000;

inline THistoColour Colour(int r, int g, int b) {
  // Each component is masked to its low 8 bits before packing, so an out-of-range input wraps
  // instead of spilling into the next channel.
  return (uint32_t(r & 255) << 16) | (uint32_t(g & 255) << 8) | uint32_t(b & 255);
}

std::string Format(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Display level 0 ... 255 (unrounded) of a value under the image's view: the rule every
// renderer applies, read from the level table so the curve is smooth.
double LevelOf(const TAImage& image, const TViewScale& s, double v) {
  // A NaN value fails the first test and gets level 0.
  const float f = static_cast<float>(v);
  if (!(f > s.Low)) return 0.0;
  if (f >= s.High) return 255.0;
  return image.Visu.LevelTable[ViewIndex(s, f)];
}

// Height of a bar for a count: the log scale, counts scaled to a million-pixel image.
int BarHeight(int64_t n, double k, double s) {
  // Clamping keeps the log finite and below log(30000), the value the caller's scale s is built
  // on. Example: n = 0, k = 1 gives 4, log 4 ≈ 1.386 < 1.5, height 0, so empty bins draw no bar.
  const double scaled = std::clamp(RoundEven((double(n) + 4.0) * k), 1.0, 29999.0);
  const double hgt = std::trunc((std::log(scaled) - 1.5) * s);
  return hgt > 0 ? static_cast<int>(hgt) : 0;
}

// Thousands carry their unit ("1.5k", "65.536k"), so that neighbouring labels read on one scale.
std::string GridLabel(double v) {
  // Example: 65536 is divided once to 65.536 and prints "65.536k"; values below 1 get one decimal,
  // as "0.5".
  if (v == 0) return "0";
  if (v >= 1) {
    static const char* const kUnits[] = {"", "k", "M", "G", "T", "P"};
    int unit = 0;
    while (v >= 1000 && unit < 5) v /= 1000, ++unit;
    return Format("%.5g", v) + kUnits[unit];
  }
  return Format("%3.1f", v);
}

}  // namespace

bool HistoSplitRGB() { return gSplitRGB.load(); }
void SetHistoSplitRGB(bool on) { gSplitRGB.store(on); }

double NiceStep(double x) {
  // Non-positive, NaN or infinite x give 0, which Plot takes as no grid. Example: x = 42.5 gives l
  // ≈ 1.628, p = 10, f ≈ 0.628, so the step is 20.
  if (!(x > 0) || !std::isfinite(x)) return 0;
  const double l = std::log10(x);
  const double e = std::floor(l);
  const double p = std::pow(10.0, e);
  const double f = l - e;
  if (f <= 0.33) return p;
  if (f <= 0.66) return 2 * p;
  return 5 * p;
}

std::string BitLabel(double span) {
  // Example: span 8192 has log2 13 and reads "13 BIT"; a span of 1, or a non-positive or
  // non-finite one, gives "  0..1".
  const double b = span > 0 && std::isfinite(span) ? RoundEven(std::log2(span)) : 0;
  if (b == 0) return "  0..1";
  const int bits = static_cast<int>(b);
  char buf[32];
  // Counts 0 to 9 get a leading blank so one- and two-digit labels line up; negative counts get
  // none.
  std::snprintf(buf, sizeof buf, bits >= 0 && bits <= 9 ? " %d BIT" : "%d BIT", bits);
  return buf;
}

// %.15g drops trailing zeros, so 12.5 prints "12.5", not "12.50".
std::string ReadoutNumber(double value) { return Format("%.15g", RoundTo(value, -2)); }

std::string ReadoutText(const std::string& label, const std::string& number) {
  if (number.size() <= 7) return label + " = " + number;
  if (number.size() <= 9) return label + " " + number;
  return number;
}

// ---------------------------------------------------------------------------------------------
// Opening and counting

void THistogram::Open(const TAImage& image) {
  const double minSpan = image.IsFloat ? 1.0 : 255.0;
  // Example: an integer image with ViewLow 100, ViewHigh 1000 and DataMax 4095 gets span 2000 and
  // start 100 - 250 = -150, which the check below raises to 0.
  double span = 2.0 * double(image.ViewHigh);
  if (!(span >= minSpan)) span = minSpan;  // also NaN
  // The data's maximum caps the span (it wins over the minimum), but an image without a
  // positive value would get an empty or negative plot.
  if (double(image.DataMax) > 0 && span > image.DataMax) span = image.DataMax;
  RangeSpan = std::min(span, kHistoMaxSpan);
  RangeStart = double(image.ViewLow) - RangeSpan / 8;
  if (!(RangeStart >= 0)) RangeStart = 0;
  // Codes above 999 are special and never remembered; linear (0) is remembered instead.
  RememberedCode = image.TransferCode > 999 ? 0 : image.TransferCode;
  BinCount = 0;
  // With the bins empty, Plot draws no bars and CountAt answers 0 until Count runs.
  for (auto& b : Bins) b.clear();
  Color = image.IsColor();
  PixelCount = image.Count();
  // A drag and the handle positions of an earlier image are dropped.
  Drag = {};
  HandlePositions.clear();
}

void THistogram::Count(const TAImage& image, int plotWidth) {
  // One bin per column inside the one-pixel borders, clamped to 10 ... 2049: a 500-pixel plot gets
  // 498 bins.
  BinCount = std::clamp(plotWidth - 2, kHistoMinBins, kHistoMaxBins);
  Color = image.IsColor();
  PixelCount = image.Count();
  const float lo = static_cast<float>(RangeStart);
  const float hi = static_cast<float>(RangeStart + RangeSpan);
  const bool plain = image.IsFloat;
  const bool vec = VectorInUse();
  const int planes = Color ? 3 : 1;
  for (int i = 0; i < 3; ++i) {
    // Used planes always get the full kHistoMaxBins + 2 zeroed slots whatever BinCount is; unused
    // ones are cleared, which CountAt relies on to skip them.
    if (i < planes)
      Bins[size_t(i)].assign(size_t(kHistoMaxBins) + 2, 0);
    else
      Bins[size_t(i)].clear();
  }
  auto count = [&](int i) {
    const TBWImage* p = image.Plane(i);
    // A missing plane leaves its bins at zero.
    if (p)
      p->HistogramFull(Bins[size_t(i)].data(), kHistoMaxBins + 2, plain, vec, hi, lo, BinCount);
  };
  if (Color) {
    // Red and blue on two workers while the caller counts the main plane.
    TSyncRGB sync(true);
    sync.Run(count);
  } else {
    count(0);
  }
}

// ---------------------------------------------------------------------------------------------
// Plot

THistoPlot THistogram::Plot(const TAImage& image, int w, int h) {
  THistoPlot p;
  p.Width = w;
  p.Height = h;
  p.BorderColour = Colour(32, 32, 64);
  p.GridColour = Colour(64, 80, 96);
  p.LabelColour = Colour(96, 112, 112);
  p.CurveColour = Colour(255, 192, 64);
  // Positions come from the view against the plotted range, so the sliders shift whenever the
  // range pans or zooms.
  p.SliderLow = SliderPosition(image.ViewLow);
  p.SliderHigh = SliderPosition(image.ViewHigh);
  // Codes 999 and above leave the label empty, so the button keeps its text.
  const int32_t code = image.TransferCode;
  if (code == 0)
    p.TransferLabel = "LIN";
  else if (code < 0)
    p.TransferLabel = "LOG";
  else if (code <= 998)
    p.TransferLabel = "EXP";
  HandlePositions.clear();
  // HandlePositions is already emptied; returning here also keeps the later divisions by w - 2 and
  // h - 3 away from zero.
  if (w < 3 || h < 4) return p;

  // Blue falls from 104 at the top band to 57 at the bottom; on panels under 48 rows the empty
  // bands are skipped.
  for (int i = 0; i < 48; ++i) {
    const int top = int(int64_t(i) * h / 48), bottom = int(int64_t(i + 1) * h / 48);
    if (bottom > top) p.Bands.push_back({top, bottom, Colour(32, 32, 104 - i)});
  }

  // Grid: multiples of the step from 0; those left of the plot are not drawn, so the walk
  // starts at the first one inside (a range far from 0 would otherwise take forever).
  const double step = NiceStep(RangeSpan / 6);
  const double top = RangeStart + RangeSpan;
  if (step > 0) {
    // Example: start 1000, span 600 gives step NiceStep(100) = 100 and k = 10, so the walk begins
    // at 1000 instead of 0; the guard caps it at 1000 lines.
    double k = RangeStart > 0 ? std::floor(RangeStart / step) : 0;
    for (int guard = 0; guard < 1000; ++guard, k += 1) {
      const double v = k * step;
      if (v > top) break;
      // Only c from 1 to w - 2 is kept, so no line lands on the border; the label's left edge sits
      // 5 pixels left of its line, an eighth of the way down.
      const double c = RoundEven((v - RangeStart) * (w - 1) / RangeSpan);
      if (c > 0 && c + 1 <= w - 1)
        p.Grid.push_back({int(c) + 1, int(c) - 4, h / 8, GridLabel(v)});
    }
  }

  // Bars.
  if (BinCount > 0 && !Bins[0].empty()) {
    // Counts are scaled down to a million pixels but never up: a 4-million-pixel image gets k =
    // 0.25. s spreads log(30000) over h - 1 rows.
    const double k = PixelCount > 0 ? std::min(1.0, 1e6 / double(PixelCount)) : 1.0;
    const double s = (h - 1) / std::log(30000.0);
    const bool split = Color && HistoSplitRGB();
    const int strip = h / 3;
    for (int i = 1; i <= w - 2; ++i) {
      // Each inner column samples the nearest bin: with 498 bins on a 500-wide plot, column 1
      // reads bin 0 and column 498 reads bin 497.
      int b = static_cast<int>(RoundEven(double(i - 1) / (w - 2) * BinCount));
      b = std::clamp(b, 0, BinCount - 1);
      const int64_t g = Bins[0][size_t(b)];
      if (!Color) {
        const int H = BarHeight(g, k, s);
        if (H > 0) p.Bars.push_back({i, h - H - 1, h - 1, Colour(240, 240, 232)});
        continue;
      }
      const int64_t r = Bins[1][size_t(b)], bl = Bins[2][size_t(b)];
      // Three strips of h / 3 rows, red on top and blue ending at the last row, each bar a third
      // of its full height.
      if (split) {
        const int64_t counts[3] = {r, g, bl};
        const THistoColour tints[3] = {Colour(240, 180, 180), Colour(180, 240, 180),
                                       Colour(180, 180, 240)};
        for (int c = 0; c < 3; ++c) {
          const int hb = (BarHeight(counts[c], k, s) + 1) / 3;
          const int bottom = c == 2 ? h - 1 : (c + 1) * strip - 1;
          if (hb > 0) p.Bars.push_back({i, std::max(0, bottom - hb), bottom, tints[c]});
        }
        continue;
      }
      // One bar for the summed count, each channel 180 plus up to 60 by its share: an all-red bin
      // gives (240, 180, 180), equal shares give 200 each.
      const int64_t sum = r + g + bl;
      const int H = BarHeight(sum, k, s);
      if (H <= 0) continue;
      auto tint = [&](int64_t c) {
        return int(std::min<int64_t>(240, 180 + (sum > 0 ? 60 * c / sum : 0)));
      };
      p.Bars.push_back({i, h - H - 1, h - 1, Colour(tint(r), tint(g), tint(bl))});
    }
  }

  // Transfer curve over the plotted range.
  const TViewScale vs = MakeViewScale(image.ViewLow, image.ViewHigh);
  // Level 0 maps to row h - 2 and level 255 to row 1, inside the border.
  auto rowOf = [&](double level) { return (h - 2) - level * (h - 3) / 255.0; };
  p.Curve.reserve(size_t(w - 1));
  for (int i = 0; i <= w - 2; ++i) {
    const double v = RangeStart + i * RangeSpan / (w - 2);
    p.Curve.push_back({double(i), rowOf(LevelOf(image, vs, v))});
  }
  if (code == kCodeCurve) {
    const TCurve& c = image.Visu.Curve;
    // At most four handles, and a negative CurveX ends the list. CurveX is a fraction of the view
    // range, so 0.5 sits midway between ViewLow and ViewHigh.
    const int n = std::clamp(c.CurvePointCount, 1, 4);
    for (int i = 0; i < n && c.CurveX[i] >= 0; ++i) {
      const double v =
          double(image.ViewLow) + (double(image.ViewHigh) - image.ViewLow) * c.CurveX[i];
      p.Handles.push_back({(v - RangeStart) * (w - 2) / RangeSpan, rowOf(LevelOf(image, vs, v))});
    }
  }
  // HandleNear tests against these, so the mouse uses the handles of the latest plot.
  HandlePositions = p.Handles;
  return p;
}

// ---------------------------------------------------------------------------------------------
// Sliders and buttons

double THistogram::SliderValue(int position) const {
  // Example: with RangeStart 0 and RangeSpan 2000, position 10000 of 20000 is value 1000.
  return RangeStart + double(position) * RangeSpan / kSliderSteps;
}

int THistogram::SliderPosition(double value) const {
  // Rounded and clamped to 0 ... 20000, so a view bound outside the plotted range pins the slider
  // to an end.
  const double p = RoundEven((value - RangeStart) * kSliderSteps / RangeSpan);
  if (!(p >= 0)) return 0;  // also NaN
  return p > kSliderSteps ? kSliderSteps : static_cast<int>(p);
}

THistoAction THistogram::MoveSlider(const TAImage& image, bool upper, int position,
                                    int& otherPosition) {
  // Crossing moves the caller's other slider, not this one; only the moved bound enters the view.
  position = std::clamp(position, 0, kSliderSteps);
  THistoView v{image.TransferCode, image.ViewHigh, image.ViewLow};
  if (upper) {
    if (position < otherPosition) otherPosition = position;
    v.High = static_cast<float>(SliderValue(position));
  } else {
    if (position > otherPosition) otherPosition = position;
    v.Low = static_cast<float>(SliderValue(position));
  }
  THistoAction a;
  a.View = v;
  a.Redraw = true;
  return a;
}

THistoAction THistogram::Press(const TAImage& image, THistoButton button, bool right) {
  THistoAction a;
  const double low = image.ViewLow, high = image.ViewHigh;
  THistoView v{image.TransferCode, image.ViewHigh, image.ViewLow};
  switch (button) {
    case THistoButton::Bit:
      // Example: the right half turns span 2000 into 4000; the start is reset to an eighth of the
      // span below the view's low end, and unlike Open it may be negative.
      RangeSpan = std::clamp(RangeSpan * (right ? 2.0 : 0.5), kHistoMinSpan, kHistoMaxSpan);
      RangeStart = low - RangeSpan / 8;
      a.Recount = true;
      return a;
    case THistoButton::Lum: {
      // Low 100, high 1600 and span 2000 shift both ends by 10 + 10 = 20; the right half subtracts
      // it.
      const double d = (high - low) / 150 + RangeSpan / 200;
      const double m = right ? -d : d;
      v.Low = static_cast<float>(low + m);
      v.High = static_cast<float>(high + m);
      break;
    }
    case THistoButton::Contrast: {
      // The half width changes by 2 % about the centre: low 100, high 300 has centre 200 and
      // radius 100; the right half makes 98, so 102 ... 298.
      const double c = (low + high) / 2, r0 = (high - low) / 2;
      const double r = right ? r0 * 0.98 : r0 / 0.98;
      double nl = c - r, nh = c + r;
      // Integer data rounds the range: a step smaller than half a unit would come back
      // unchanged every time and the button would stop working on narrow ranges.
      if (!image.IsFloat && RoundEven(nl) == RoundEven(low) && RoundEven(nh) == RoundEven(high)) {
        // Widening then steps one unit each side; narrowing by a unit needs a range of at least 3,
        // otherwise it stays as it was.
        if (!right) {
          nl = low - 1, nh = high + 1;
        } else if (high - low >= 3) {
          nl = low + 1, nh = high - 1;
        }
      }
      v.Low = static_cast<float>(nl);
      v.High = static_cast<float>(nh);
      break;
    }
    case THistoButton::Exp: {
      int32_t code = image.TransferCode;
      // From a special code the step starts from the remembered one; the code then moves by one
      // within -20 ... 20, the right half towards negative (LOG) codes.
      if (code >= 1000) code = RememberedCode >= 1000 ? -1 : RememberedCode;
      code = right ? std::max(code - 1, -20) : std::min(code + 1, 20);
      v.Code = code;
      break;
    }
    case THistoButton::Equ:
      return ToggleCode(image, kCodeEqualized);
  }
  a.View = v;
  a.Redraw = true;
  return a;
}

THistoAction THistogram::ToggleCode(const TAImage& image, int32_t special) {
  THistoView v{image.TransferCode, image.ViewHigh, image.ViewLow};
  // Pressing while the special code is active restores the remembered one; otherwise the current
  // code is remembered when below 999 and the special one set.
  if (image.TransferCode == special) {
    v.Code = RememberedCode;
  } else {
    if (image.TransferCode < 999) RememberedCode = image.TransferCode;
    v.Code = special;
  }
  THistoAction a;
  a.View = v;
  a.Redraw = true;
  return a;
}

THistoAction THistogram::ToggleSplit() {
  // Other histogram windows see the flag on their next plot.
  SetHistoSplitRGB(!HistoSplitRGB());
  THistoAction a;
  a.Redraw = true;
  return a;
}

THistoAction THistogram::TakeView(int32_t code, double high, double low) const {
  THistoAction a;
  a.View = THistoView{code, static_cast<float>(high), static_cast<float>(low)};
  a.Redraw = true;
  return a;
}

// ---------------------------------------------------------------------------------------------
// Readouts

double THistogram::ValueAt(int x, int w) const {
  // Column 1 maps to RangeStart and column w - 1 to RangeStart + RangeSpan; the max keeps the
  // divisor at least 1 on narrow plots.
  const double v = double(x - 1) / double(std::max(1, w - 2)) * RangeSpan + RangeStart;
  return RoundTo(v, -2);
}

int64_t THistogram::CountAt(double value) const {
  if (BinCount < 2 || Bins[0].empty()) return 0;
  // The bin arithmetic of the counting itself (float, as HistogramFull).
  const float lo = static_cast<float>(RangeStart);
  const float hi = static_cast<float>(RangeStart + RangeSpan);
  const float v = static_cast<float>(value);
  if (!(v >= lo && v <= hi)) return 0;
  float span = hi - lo;
  if (!(span >= 1e-12f)) span = 1e-12f;
  // Bins spread over BinCount - 1 steps, so lo falls in bin 0 and hi in the last. Example: range 0
  // ... 2000 with 498 bins gives scale 497/2000; value 1004 gives 249.49, bin 249.
  const float scale = float(BinCount - 1) / span;
  const int b = std::clamp(int(RoundEvenF(scale * (v - lo))), 0, BinCount - 1);
  int64_t n = 0;
  // The same bin summed over each non-empty plane: red + green + blue for a colour image.
  for (const auto& bins : Bins)
    if (!bins.empty()) n += bins[size_t(b)];
  return n;
}

std::optional<THistoReadouts> THistogram::Hover(int x, int w, int64_t nowMs) const {
  // HeldUntilMs -1 means no hold; during a hold hovering yields nothing, so the typed readouts
  // stay shown.
  if (HeldUntilMs >= 0 && nowMs < HeldUntilMs) return std::nullopt;
  const double v = ValueAt(x, w);
  THistoReadouts r;
  r.Value = ReadoutText("ADU", ReadoutNumber(v));
  r.Count = ReadoutText("CNT", std::to_string(CountAt(v)));
  return r;
}

THistoReadouts THistogram::TypedValue(double value, int64_t nowMs) {
  // Example: typed at 10000 ms, hover readouts resume at 12000.
  HeldUntilMs = nowMs + kHoldMs;
  THistoReadouts r;
  r.Value = ReadoutText("ADU", ReadoutNumber(value));
  r.Count = ReadoutText("CNT", std::to_string(CountAt(value)));
  return r;
}

// ---------------------------------------------------------------------------------------------
// Mouse

int THistogram::HandleNear(int x, int y, double radius) const {
  int best = -1;
  double bestD = 0;
  for (size_t i = 0; i < HandlePositions.size(); ++i) {
    // Distance is the larger of the x and y offsets, a square neighbourhood; on a tie the earlier
    // handle wins, since only a strictly smaller distance replaces it.
    const double d = std::max(std::fabs(HandlePositions[i].X - x), std::fabs(HandlePositions[i].Y - y));
    if (d <= radius && (best < 0 || d < bestD)) {
      best = int(i);
      bestD = d;
    }
  }
  return best;
}

bool THistogram::IsOverHandle(const TAImage& image, int x, int y) const {
  return image.TransferCode == kCodeCurve && HandleNear(x, y, 4) >= 0;
}

THistoAction THistogram::MouseDown(const TAImage& image, int x, int y, int w, int h) {
  Drag = {};
  Drag.StartX = x;
  Drag.StartY = y;
  if (image.TransferCode == kCodeCurve) {
    // Within 5 pixels of a handle the drag moves that point from its current curve coordinates;
    // more than 5 but within 8 pixels starts no drag, leaving Mode None.
    const int i = HandleNear(x, y, 5);
    if (i >= 0) {
      Drag.Mode = TDragMode::Point;
      Drag.PointIndex = i;
      Drag.PointX = image.Visu.Curve.CurveX[i];
      Drag.PointY = image.Visu.Curve.CurveY[i];
      return {};
    }
    if (HandleNear(x, y, 8) >= 0) return {};  // too close to a handle to mean the range
  }
  // The range at the press is kept so each move recomputes from it instead of accumulating.
  Drag.Mode = TDragMode::Undecided;
  Drag.StartRangeStart = RangeStart;
  Drag.StartRangeSpan = RangeSpan;
  return {};
}

THistoAction THistogram::MouseMove(const TAImage& image, int x, int y, int w, int h) {
  THistoAction a;
  if (Drag.Mode == TDragMode::None || w < 1 || h < 1) return a;
  const int dx = x - Drag.StartX;
  const int dyUp = Drag.StartY - y;  // positive upwards
  if (Drag.Mode == TDragMode::Undecided) {
    // The first move that goes more than 2 pixels further one way than the other fixes pan or zoom
    // for the rest of the drag; until then moves do nothing.
    if (std::abs(dx) > std::abs(dyUp) + 2)
      Drag.Mode = TDragMode::Pan;
    else if (std::abs(dyUp) > std::abs(dx) + 2)
      Drag.Mode = TDragMode::Zoom;
    else
      return a;
  }
  switch (Drag.Mode) {
    case TDragMode::Pan:
      // Dragging right by the full width lowers the start by one span, so the data follow the
      // pointer.
      RangeStart = Drag.StartRangeStart - double(dx) / w * RangeSpan;
      a.Recount = true;
      break;
    case TDragMode::Zoom: {
      // The value an eighth of the way in stays where it is.
      const double anchor = Drag.StartRangeStart + Drag.StartRangeSpan / 8;
      // Moving up the full height multiplies the span by e^4 ≈ 55, moving down divides it; an
      // overflowing exp is caught below and set to the limit in the drag's direction.
      double span = Drag.StartRangeSpan * std::exp(4.0 * dyUp / h);
      RangeSpan = std::clamp(span, kHistoMinSpan, kHistoMaxSpan);
      if (!std::isfinite(span)) RangeSpan = dyUp > 0 ? kHistoMaxSpan : kHistoMinSpan;
      RangeStart = anchor - RangeSpan / 8;
      a.Recount = true;
      break;
    }
    case TDragMode::Point: {
      TCurve c = image.Visu.Curve;
      // The point moves by the drag's share of the plot: 50 pixels right on a 500-wide plot adds
      // 0.1 to x. The edited copy goes back in the action; the image's curve is untouched here.
      SetCurvePoint(c, Drag.PointIndex, static_cast<float>(Drag.PointX + double(dx) / w),
                    static_cast<float>(Drag.PointY + double(dyUp) / h));
      a.Curve = c;
      a.View = THistoView{kCodeCurve, image.ViewHigh, image.ViewLow};
      a.Redraw = true;
      break;
    }
    default:
      break;
  }
  return a;
}

// Later moves return an empty action until the next press.
void THistogram::MouseUp() { Drag = {}; }
