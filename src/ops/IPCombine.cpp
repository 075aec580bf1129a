#include "ops/IPCombine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Errors.h"
#include "core/LibThreads.h"

TFrameWarp TFrameWarp::ShiftedBy(double dx, double dy) const {
  TFrameWarp w = *this;
  w.C = A * dx + B * dy + C;
  w.F = D * dx + E * dy + F;
  return w;
}

bool ParseCombineMethod(const std::string& text, TCombineMethod& method) {
  static const struct {
    const char* Name;
    TCombineMethod Method;
  } kNames[] = {{"average", TCombineMethod::Average},
                {"median", TCombineMethod::Median},
                {"sigma", TCombineMethod::Sigma},
                {"minmax", TCombineMethod::MinMax}};
  for (const auto& n : kNames)
    if (text == n.Name) {
      method = n.Method;
      return true;
    }
  return false;
}

const char* CombineMethodName(TCombineMethod method) {
  switch (method) {
    case TCombineMethod::Average: return "average";
    case TCombineMethod::Median: return "median";
    case TCombineMethod::Sigma: return "sigma";
    case TCombineMethod::MinMax: return "minmax";
  }
  return "average";
}

namespace {

double Mean(const float* v, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += v[i];
  return s / n;
}

// The median of numpy: the middle value, or the mean of the two middle ones. Reorders v.
double Median(float* v, int n) {
  const int h = n / 2;
  std::nth_element(v, v + h, v + n);
  const double hi = v[h];
  if (n % 2) return hi;
  return (static_cast<double>(*std::max_element(v, v + h)) + hi) / 2;
}

void SortSmall(float* v, int n) {
  if (n > 32) {
    std::sort(v, v + n);
    return;
  }
  for (int i = 1; i < n; ++i) {
    const float x = v[i];
    int j = i;
    for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
    v[j] = x;
  }
}

// Sigma clipping with the median as centre and the population deviation as spread. Bounds
// about the median drop values from both ends of the sorted values only, so the kept values
// are always one run of them: v is sorted once and the run [first, first + kept) narrowed.
int SigmaClip(float* v, int n, double kappa, int iterations, int& first) {
  SortSmall(v, n);
  int lo = 0, hi = n;  // kept: v[lo .. hi)
  for (int pass = 0; pass < iterations && hi > lo; ++pass) {
    const int m = hi - lo;
    const double centre = m % 2 ? v[lo + m / 2]
                                : (static_cast<double>(v[lo + m / 2 - 1]) + v[lo + m / 2]) / 2;
    const double mean = Mean(v + lo, m);
    double ss = 0;
    for (int i = lo; i < hi; ++i) ss += (v[i] - mean) * (v[i] - mean);
    const double sd = std::sqrt(ss / m);
    const double low = centre - kappa * sd, high = centre + kappa * sd;
    int a = lo, b = hi;
    while (a < b && v[a] < low) ++a;
    while (b > a && v[b - 1] > high) --b;
    if (a == lo && b == hi) break;
    lo = a, hi = b;
  }
  first = lo;
  return hi - lo;
}

}  // namespace

double CombineValues(float* values, int n, const TCombineOptions& o, int& used) {
  used = n;
  if (n <= 0) {
    used = 0;
    return std::numeric_limits<double>::quiet_NaN();
  }
  switch (o.Method) {
    case TCombineMethod::Average:
      return Mean(values, n);
    case TCombineMethod::Median:
      return Median(values, n);
    case TCombineMethod::Sigma: {
      int first = 0;
      used = SigmaClip(values, n, o.Kappa, o.Iterations, first);
      return used ? Mean(values + first, used) : std::numeric_limits<double>::quiet_NaN();
    }
    case TCombineMethod::MinMax:
      if (n <= o.RejectLow + o.RejectHigh) return Median(values, n);
      SortSmall(values, n);
      used = n - o.RejectLow - o.RejectHigh;
      return Mean(values + o.RejectLow, used);
  }
  return Mean(values, n);
}

namespace {

// The warp only moves rows by a whole number (the identity, or a band of a frame read from
// its row Shift on).
bool RowShiftOf(const TFrameWarp& w, int& shift) {
  if (!(w.A == 1 && w.B == 0 && w.C == 0 && w.D == 0 && w.E == 1 && w.F == std::floor(w.F) &&
        std::fabs(w.F) < 1e9))
    return false;
  shift = static_cast<int>(w.F);
  return true;
}

// One frame's samples along result row y into vals/ok (width entries).
void SampleRow(const TBWImage& p, const TFrameWarp& w, bool identity, int y, float* vals,
               uint8_t* ok) {
  const int W = p.Width, H = p.Height;
  int shift = 0;
  if (identity || RowShiftOf(w, shift)) {
    const int sy = y + shift;
    if (sy < 0 || sy >= H) {
      std::fill(vals, vals + W, 0.0f);
      std::fill(ok, ok + W, uint8_t(0));
      return;
    }
    const float* row = p.Row(sy);
    std::copy(row, row + W, vals);
    const int64_t base = int64_t(sy) * W;
    for (int x = 0; x < W; ++x) ok[x] = !p.IsBlankAt(base + x);
    return;
  }
  for (int x = 0; x < W; ++x) {
    double u, v;
    w.Apply(x, y, u, v);
    const double fu = std::floor(u), fv = std::floor(v);
    const double ax = u - fu, ay = v - fv;
    const int x0 = static_cast<int>(std::max(-2.0, std::min(fu, double(W) + 1)));
    const int y0 = static_cast<int>(std::max(-2.0, std::min(fv, double(H) + 1)));
    // A neighbour of weight 0 need not exist: a whole-pixel position reads one pixel.
    const int x1 = ax > 0 ? x0 + 1 : x0, y1 = ay > 0 ? y0 + 1 : y0;
    if (!(u == u && v == v) || x0 < 0 || y0 < 0 || x1 >= W || y1 >= H ||
        p.IsBlank(x0, y0) || p.IsBlank(x1, y0) || p.IsBlank(x0, y1) || p.IsBlank(x1, y1)) {
      ok[x] = 0;
      vals[x] = 0;
      continue;
    }
    const double p00 = p.At(x0, y0), p10 = p.At(x1, y0), p01 = p.At(x0, y1), p11 = p.At(x1, y1);
    vals[x] = static_cast<float>((1 - ax) * (1 - ay) * p00 + ax * (1 - ay) * p10 +
                                 (1 - ax) * ay * p01 + ax * ay * p11);
    ok[x] = 1;
  }
}

// Result rows [y0, y1) of dst (and of countPlane) from the frames' planes, read through the
// warps (empty: none). Blank marks are collected per row and set after the workers are done
// (the map's words are shared between neighbouring rows).
void CombineRows(const std::vector<const TBWImage*>& planes, const std::vector<TFrameWarp>& warps,
                 const TCombineOptions& o, int y0, int y1, TBWImage& dst, TBWImage* countPlane) {
  const int W = dst.Width, n = static_cast<int>(planes.size());
  std::vector<bool> identity(planes.size());
  for (size_t f = 0; f < planes.size(); ++f) identity[f] = warps.empty() || warps[f].IsIdentity();
  std::vector<std::vector<int>> blankCols(static_cast<size_t>(y1 - y0));
  ParallelRows(y1 - y0, [&](int r) {
    const int y = y0 + r;
    thread_local std::vector<float> vals, stack;
    thread_local std::vector<uint8_t> ok;
    vals.resize(size_t(n) * W);
    ok.resize(size_t(n) * W);
    stack.resize(size_t(n));
    for (int f = 0; f < n; ++f)
      SampleRow(*planes[size_t(f)], warps.empty() ? TFrameWarp() : warps[size_t(f)], identity[size_t(f)], y,
                vals.data() + size_t(f) * W, ok.data() + size_t(f) * W);
    float* row = dst.Row(y);
    float* countRow = countPlane ? countPlane->Row(y) : nullptr;
    for (int x = 0; x < W; ++x) {
      int k = 0;
      for (int f = 0; f < n; ++f)
        if (ok[size_t(f) * W + x]) stack[size_t(k++)] = vals[size_t(f) * W + x];
      int used = 0;
      const double v = CombineValues(stack.data(), k, o, used);
      if (used == 0) {
        row[x] = 0;
        blankCols[size_t(r)].push_back(x);
      } else {
        row[x] = static_cast<float>(v);
      }
      if (countRow) countRow[x] = static_cast<float>(used);
    }
    return true;
  });
  for (int r = 0; r < y1 - y0; ++r)
    for (int x : blankCols[size_t(r)]) dst.MarkBlanks().Set(int64_t(y0 + r) * W + x);
}

// The result (floating point, attributes's header, view and calibrations) and the count image
// (16-bit grey) before the rows are combined, and their statistics after.
void PrepareOutput(int W, int H, bool colour, const TAImage& attributes, TAImage& out, TAImage* count) {
  out.Allocate(W, H, colour);
  attributes.CopyAttributes(out, true, true, true);
  out.IsFloat = true;
  if (count) {
    count->Allocate(W, H, false);
    count->SetDefaultHeader(16);
    count->IsFloat = false;
  }
}

void FinishOutput(TAImage& out, TAImage* count) {
  out.Modified = true;
  out.RecomputeMinMax();
  out.RecomputeBackground();
  if (count) {
    count->RecomputeMinMax();
    count->RecomputeBackground();
  }
}

void CheckOptions(const TCombineOptions& o) {
  if (o.Method == TCombineMethod::Sigma && (!(o.Kappa > 0) || o.Iterations < 1))
    throw EImageError("Sigma clipping needs a kappa above 0 and at least one iteration");
  if (o.Method == TCombineMethod::MinMax && (o.RejectLow < 0 || o.RejectHigh < 0))
    throw EImageError("Min/max rejection needs counts of 0 or more");
}

void CheckFrames(const std::vector<const TAImage*>& frames, const std::vector<TFrameWarp>& warps,
                 const TCombineOptions& o) {
  if (frames.empty()) throw EImageError("No frames to combine");
  if (!warps.empty() && warps.size() != frames.size())
    throw EImageError("One warp per frame is needed");
  const TAImage& first = *frames[0];
  for (const TAImage* f : frames)
    if (!f->SameSize(first, true))
      throw EImageError("The frames differ in size or colour");
  CheckOptions(o);
}

}  // namespace

void CombineFrames(const std::vector<const TAImage*>& frames, const std::vector<TFrameWarp>& warps,
                   const TCombineOptions& o, TAImage& out, TAImage* count) {
  CheckFrames(frames, warps, o);
  const TAImage& first = *frames[0];
  const int W = first.Width(), H = first.Height();
  const bool colour = first.IsColor();
  PrepareOutput(W, H, colour, first, out, count);
  std::vector<const TBWImage*> planes(frames.size());
  for (int plane = 0; plane < (colour ? 3 : 1); ++plane) {
    for (size_t f = 0; f < frames.size(); ++f) planes[f] = frames[f]->Plane(plane);
    out.Plane(plane)->DropBlanks();
    CombineRows(planes, warps, o, 0, H, *out.Plane(plane), count && plane == 0 ? &count->MainPlane : nullptr);
  }
  FinishOutput(out, count);
}

TImageRows::TImageRows(const TAImage& image) : Image(image) {}
int TImageRows::Width() const { return Image.Width(); }
int TImageRows::Height() const { return Image.Height(); }

void TImageRows::ReadRows(int top, TBWImage& band) {
  const TBWImage& p = Image.MainPlane;
  band.DropBlanks();
  for (int r = 0; r < band.Height; ++r) {
    std::copy(p.Row(top + r), p.Row(top + r) + p.Width, band.Row(r));
    if (p.HasBlanks())
      for (int x = 0; x < p.Width; ++x)
        if (p.IsBlank(x, top + r)) band.MarkBlanks().Set(int64_t(r) * band.Width + x);
  }
}

void CombineFramesInBands(const std::vector<TFrameRows*>& frames, const std::vector<TFrameWarp>& warps,
                          const TCombineOptions& o, int bandRows, const TAImage& attributes, TAImage& out,
                          TAImage* count) {
  if (frames.empty()) throw EImageError("No frames to combine");
  if (!warps.empty() && warps.size() != frames.size()) throw EImageError("One warp per frame is needed");
  CheckOptions(o);
  const int W = frames[0]->Width(), H = frames[0]->Height();
  for (TFrameRows* f : frames)
    if (f->Width() != W || f->Height() != H) throw EImageError("The frames differ in size or colour");
  bandRows = std::max(1, bandRows);
  PrepareOutput(W, H, false, attributes, out, count);
  out.MainPlane.DropBlanks();
  const size_t n = frames.size();
  std::vector<TBWImage> bands(n);
  std::vector<const TBWImage*> planes(n);
  std::vector<TFrameWarp> bandWarps(n);
  for (int y0 = 0; y0 < H; y0 += bandRows) {
    const int y1 = std::min(H, y0 + bandRows);
    // Each frame's rows this band reads (the extremes of an affine map over a rectangle lie at
    // its corners), with room for the bilinear neighbours; all bands of one height.
    std::vector<int> tops(n);
    int rows = 1;
    for (size_t f = 0; f < n; ++f) {
      const TFrameWarp w = warps.empty() ? TFrameWarp() : warps[f];
      double lo = 1e300, hi = -1e300;
      for (int cx : {0, W - 1})
        for (int cy : {y0, y1 - 1}) {
          double u, v;
          w.Apply(cx, cy, u, v);
          lo = std::min(lo, v), hi = std::max(hi, v);
        }
      const int a = static_cast<int>(std::clamp(std::floor(lo) - 2, 0.0, double(H)));
      const int b = static_cast<int>(std::clamp(std::ceil(hi) + 3, 0.0, double(H)));
      tops[f] = a;
      rows = std::max(rows, b - a);
    }
    for (size_t f = 0; f < n; ++f) {
      tops[f] = std::max(0, std::min(tops[f], H - rows));
      if (bands[f].Width != W || bands[f].Height != rows || !bands[f].IsAllocated()) bands[f].SetSize(W, rows);
      frames[f]->ReadRows(tops[f], bands[f]);
      bandWarps[f] = warps.empty() ? TFrameWarp() : warps[f];
      bandWarps[f].F -= tops[f];  // band row = frame row - top
      planes[f] = &bands[f];
    }
    CombineRows(planes, bandWarps, o, y0, y1, out.MainPlane, count ? &count->MainPlane : nullptr);
  }
  FinishOutput(out, count);
}

void WarpFrame(const TAImage& frame, const TFrameWarp& warp, TAImage& dst) {
  const int W = frame.Width(), H = frame.Height();
  const bool colour = frame.IsColor();
  dst.Allocate(W, H, colour);
  frame.CopyAttributes(dst, true, true, true);
  dst.IsFloat = true;
  const bool identity = warp.IsIdentity();
  for (int plane = 0; plane < (colour ? 3 : 1); ++plane) {
    const TBWImage& src = *frame.Plane(plane);
    TBWImage& out = *dst.Plane(plane);
    out.DropBlanks();
    std::vector<std::vector<int>> blankCols(static_cast<size_t>(H));
    ParallelRows(H, [&](int y) {
      thread_local std::vector<uint8_t> ok;
      ok.resize(size_t(W));
      float* row = out.Row(y);
      SampleRow(src, warp, identity, y, row, ok.data());
      for (int x = 0; x < W; ++x)
        if (!ok[size_t(x)]) blankCols[size_t(y)].push_back(x);
      return true;
    });
    for (int y = 0; y < H; ++y)
      for (int x : blankCols[size_t(y)]) out.MarkBlanks().Set(int64_t(y) * W + x);
  }
  dst.Modified = true;
  dst.RecomputeMinMax();
  dst.RecomputeBackground();
}
