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

// One frame's samples along result row y into vals/ok (width entries).
void SampleRow(const TBWImage& p, const TFrameWarp& w, bool identity, int y, float* vals,
               uint8_t* ok) {
  const int W = p.Width, H = p.Height;
  if (identity) {
    const float* row = p.Row(y);
    std::copy(row, row + W, vals);
    const int64_t base = int64_t(y) * W;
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

void CheckFrames(const std::vector<const TAImage*>& frames, const std::vector<TFrameWarp>& warps,
                 const TCombineOptions& o) {
  if (frames.empty()) throw EImageError("No frames to combine");
  if (!warps.empty() && warps.size() != frames.size())
    throw EImageError("One warp per frame is needed");
  const TAImage& first = *frames[0];
  for (const TAImage* f : frames)
    if (!f->SameSize(first, true))
      throw EImageError("The frames differ in size or colour");
  if (o.Method == TCombineMethod::Sigma && (!(o.Kappa > 0) || o.Iterations < 1))
    throw EImageError("Sigma clipping needs a kappa above 0 and at least one iteration");
  if (o.Method == TCombineMethod::MinMax && (o.RejectLow < 0 || o.RejectHigh < 0))
    throw EImageError("Min/max rejection needs counts of 0 or more");
}

}  // namespace

void CombineFrames(const std::vector<const TAImage*>& frames, const std::vector<TFrameWarp>& warps,
                   const TCombineOptions& o, TAImage& out, TAImage* count) {
  CheckFrames(frames, warps, o);
  const TAImage& first = *frames[0];
  const int W = first.Width(), H = first.Height(), n = static_cast<int>(frames.size());
  const bool colour = first.IsColor();
  out.Allocate(W, H, colour);
  first.CopyAttributes(out, true, true, true);
  out.IsFloat = true;
  if (count) {
    count->Allocate(W, H, false);
    count->SetDefaultHeader(16);
    count->IsFloat = false;
  }
  std::vector<bool> identity(frames.size());
  for (size_t f = 0; f < frames.size(); ++f) identity[f] = warps.empty() || warps[f].IsIdentity();

  for (int plane = 0; plane < (colour ? 3 : 1); ++plane) {
    TBWImage& dst = *out.Plane(plane);
    dst.DropBlanks();
    // Blank marks are set per row by the workers: each row's marks are collected and written
    // after the join (the map's words are shared between neighbouring rows).
    std::vector<std::vector<int>> blankCols(static_cast<size_t>(H));
    ParallelRows(H, [&](int y) {
      thread_local std::vector<float> vals, stack;
      thread_local std::vector<uint8_t> ok;
      vals.resize(size_t(n) * W);
      ok.resize(size_t(n) * W);
      stack.resize(size_t(n));
      for (int f = 0; f < n; ++f)
        SampleRow(*frames[size_t(f)]->Plane(plane), warps.empty() ? TFrameWarp() : warps[size_t(f)],
                  identity[size_t(f)], y, vals.data() + size_t(f) * W, ok.data() + size_t(f) * W);
      float* row = dst.Row(y);
      float* countRow = count && plane == 0 ? count->MainPlane.Row(y) : nullptr;
      for (int x = 0; x < W; ++x) {
        int k = 0;
        for (int f = 0; f < n; ++f)
          if (ok[size_t(f) * W + x]) stack[size_t(k++)] = vals[size_t(f) * W + x];
        int used = 0;
        const double v = CombineValues(stack.data(), k, o, used);
        if (used == 0) {
          row[x] = 0;
          blankCols[size_t(y)].push_back(x);
        } else {
          row[x] = static_cast<float>(v);
        }
        if (countRow) countRow[x] = static_cast<float>(used);
      }
      return true;
    });
    for (int y = 0; y < H; ++y)
      for (int x : blankCols[size_t(y)]) dst.MarkBlanks().Set(int64_t(y) * W + x);
  }
  out.Modified = true;
  out.RecomputeMinMax();
  out.RecomputeBackground();
  if (count) {
    count->RecomputeMinMax();
    count->RecomputeBackground();
  }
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
