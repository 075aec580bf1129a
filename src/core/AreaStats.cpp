#include "core/AreaStats.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/ImaColor.h"
#include "core/ImaMask.h"
#include "core/LibThreads.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "weights are read four at a time");

namespace {

constexpr int kBackgroundPlaces = 5000;
constexpr int64_t kThreadedPixels = 2000000;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kInfD = std::numeric_limits<double>::infinity();

// The first extreme of one row (or of everything so far): X = -1 while none was seen.
template <class T>
struct TExtreme {
  T Value;
  int X = -1, Y = 0;
};

// What one row contributes. Sums are kept in four lanes by column (x - x1) mod 4, so that the
// order of additions is fixed whatever the compiler or the thread count does with the loop.
struct TRowStats {
  int64_t Count = 0;
  double Sum = 0, Squares = 0;
  TExtreme<float> Min[3] = {{kInf}, {kInf}, {kInf}};
  TExtreme<float> Max[3] = {{-kInf}, {-kInf}, {-kInf}};
  TExtreme<double> LumMin{kInfD}, LumMax{-kInfD};
};

struct TAreaGeometry {
  int X1 = 0, Y1 = 0, X2 = -1, Y2 = -1;
  const uint16_t* Weights = nullptr;  // null: every pixel of the rectangle counts
  int Stride = 0;
  int Width() const { return X2 - X1 + 1; }
  int Rows() const { return Y2 - Y1 + 1; }
  bool Empty() const { return X2 < X1 || Y2 < Y1; }
};

TAreaGeometry Geometry(const TAImage& image, const TStatsArea& area) {
  TAreaGeometry g;
  const int w = image.Width(), h = image.Height();
  if (!image.MainPlane.Data || w < 1 || h < 1) return g;
  g.X1 = std::max(0, std::min(area.Rect.X1, area.Rect.X2));
  g.X2 = std::min(w - 1, std::max(area.Rect.X1, area.Rect.X2));
  g.Y1 = std::max(0, std::min(area.Rect.Y1, area.Rect.Y2));
  g.Y2 = std::min(h - 1, std::max(area.Rect.Y1, area.Rect.Y2));
  g.Stride = w;
  if (area.UseMask && image.Mask.IsActive() && image.Mask.Width == w && image.Mask.Height == h)
    g.Weights = image.Mask.WeightData();
  return g;
}

inline bool Selected(uint16_t w) { return w >= 32768; }

// Selected pixels among four weights read as one word: their top bits, summed by a multiply
// (no population-count instruction on the baseline processor).
inline int SelectedOf4(uint64_t q) {
  return int((((q >> 15) & 0x0001000100010001ull) * 0x0001000100010001ull) >> 48);
}

constexpr int8_t kBitCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

template <class T>
inline void Lower(TExtreme<T>& e, T v, int x) {
  if (v < e.Value) {
    e.Value = v;
    e.X = x;
  }
}

template <class T>
inline void Raise(TExtreme<T>& e, T v, int x) {
  if (v > e.Value) {
    e.Value = v;
    e.X = x;
  }
}

// One row of a grey image. Lane k of the sums takes the columns x1 + k, x1 + k + 4, ...
// Unselected pixels add 0 to the sums and stand outside the extremes' reach, without a branch:
// a mask edge would otherwise cost a misprediction in every row it crosses.
template <bool Masked>
void GreyRow(const float* d, const uint16_t* w, int x1, int x2, TRowStats& r) {
  double s[4] = {0, 0, 0, 0}, q[4] = {0, 0, 0, 0};
  TExtreme<float> mn{kInf}, mx{-kInf};
  int64_t n = 0;
  auto one = [&](int x, int k) {
    const float v = d[x];
    const bool sel = !Masked || Selected(w[x]);
    const double dv = sel ? double(v) : 0.0;
    s[k] += dv;
    q[k] += dv * dv;
    Lower(mn, sel ? v : kInf, x);
    Raise(mx, sel ? v : -kInf, x);
    n += sel;
  };
  int x = x1;
  for (; x + 3 <= x2; x += 4) {
    one(x, 0);
    one(x + 1, 1);
    one(x + 2, 2);
    one(x + 3, 3);
  }
  for (int k = 0; x <= x2; ++x, ++k) one(x, k);
  r.Count = n;
  r.Sum = (s[0] + s[1]) + (s[2] + s[3]);
  r.Squares = (q[0] + q[1]) + (q[2] + q[3]);
  r.Min[0] = mn;
  r.Max[0] = mx;
}

#if defined(__SSE2__)
// GreyRow four pixels at a time: the same lanes, the same additions in the same order, the
// same first extremes (each lane keeps its own first extreme; the lowest column among the
// lanes holding the overall one is the first in scan order).
template <bool Masked>
void GreyRowVector(const float* d, const uint16_t* w, int x1, int x2, TRowStats& r) {
  __m128d s01 = _mm_setzero_pd(), s23 = _mm_setzero_pd();
  __m128d q01 = _mm_setzero_pd(), q23 = _mm_setzero_pd();
  __m128 vmn = _mm_set1_ps(kInf), vmx = _mm_set1_ps(-kInf);
  __m128i imn = _mm_set1_epi32(-1), imx = _mm_set1_epi32(-1);
  __m128i xs = _mm_setr_epi32(x1, x1 + 1, x1 + 2, x1 + 3);
  const __m128i four = _mm_set1_epi32(4);
  const __m128 inf = _mm_set1_ps(kInf), minf = _mm_set1_ps(-kInf);
  const __m128i half = _mm_set1_epi32(32767);
  int64_t n = 0;
  int x = x1;
  for (; x + 3 <= x2; x += 4, xs = _mm_add_epi32(xs, four)) {
    __m128 v = _mm_loadu_ps(d + x);
    __m128 lo = v, hi = v;
    if (Masked) {
      const __m128i w4 = _mm_unpacklo_epi16(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + x)), _mm_setzero_si128());
      const __m128 sel = _mm_castsi128_ps(_mm_cmpgt_epi32(w4, half));
      n += kBitCount[_mm_movemask_ps(sel)];
      lo = _mm_or_ps(_mm_and_ps(sel, v), _mm_andnot_ps(sel, inf));
      hi = _mm_or_ps(_mm_and_ps(sel, v), _mm_andnot_ps(sel, minf));
      v = _mm_and_ps(sel, v);  // +0 for the sums
    } else {
      n += 4;
    }
    const __m128d a = _mm_cvtps_pd(v), b = _mm_cvtps_pd(_mm_movehl_ps(v, v));
    s01 = _mm_add_pd(s01, a);
    s23 = _mm_add_pd(s23, b);
    q01 = _mm_add_pd(q01, _mm_mul_pd(a, a));
    q23 = _mm_add_pd(q23, _mm_mul_pd(b, b));
    const __m128 less = _mm_cmplt_ps(lo, vmn), more = _mm_cmpgt_ps(hi, vmx);
    vmn = _mm_or_ps(_mm_and_ps(less, lo), _mm_andnot_ps(less, vmn));
    vmx = _mm_or_ps(_mm_and_ps(more, hi), _mm_andnot_ps(more, vmx));
    imn = _mm_or_si128(_mm_and_si128(_mm_castps_si128(less), xs),
                       _mm_andnot_si128(_mm_castps_si128(less), imn));
    imx = _mm_or_si128(_mm_and_si128(_mm_castps_si128(more), xs),
                       _mm_andnot_si128(_mm_castps_si128(more), imx));
  }
  double s[4], q[4];
  _mm_storeu_pd(s, s01);
  _mm_storeu_pd(s + 2, s23);
  _mm_storeu_pd(q, q01);
  _mm_storeu_pd(q + 2, q23);
  alignas(16) float lm[4], lx[4];
  alignas(16) int32_t im[4], ix[4];
  _mm_store_ps(lm, vmn);
  _mm_store_ps(lx, vmx);
  _mm_store_si128(reinterpret_cast<__m128i*>(im), imn);
  _mm_store_si128(reinterpret_cast<__m128i*>(ix), imx);
  TExtreme<float> mn{kInf}, mx{-kInf};
  for (int k = 0; k < 4; ++k) {
    if (im[k] >= 0 && (lm[k] < mn.Value || (lm[k] == mn.Value && im[k] < mn.X))) mn = {lm[k], im[k]};
    if (ix[k] >= 0 && (lx[k] > mx.Value || (lx[k] == mx.Value && ix[k] < mx.X))) mx = {lx[k], ix[k]};
  }
  // The value found first (a zero keeps its sign as the plain loop sees it).
  if (mn.X >= 0) mn.Value = d[mn.X];
  if (mx.X >= 0) mx.Value = d[mx.X];
  for (int k = 0; x <= x2; ++x, ++k) {
    const float v = d[x];
    const bool sel = !Masked || Selected(w[x]);
    const double dv = sel ? double(v) : 0.0;
    s[k] += dv;
    q[k] += dv * dv;
    Lower(mn, sel ? v : kInf, x);
    Raise(mx, sel ? v : -kInf, x);
    n += sel;
  }
  r.Count = n;
  r.Sum = (s[0] + s[1]) + (s[2] + s[3]);
  r.Squares = (q[0] + q[1]) + (q[2] + q[3]);
  r.Min[0] = mn;
  r.Max[0] = mx;
}
#endif

// One row of a colour image: each plane's extremes, and the luminance's extremes and sums.
template <bool Masked>
void ColourRow(const float* g, const float* red, const float* b, const uint16_t* w, int x1,
               int x2, TRowStats& r) {
  double s[4] = {0, 0, 0, 0}, q[4] = {0, 0, 0, 0};
  int64_t n = 0;
  const float* planes[3] = {g, red, b};
  for (int x = x1, k = 0; x <= x2; ++x, k = (k + 1) & 3) {
    if (Masked && !Selected(w[x])) continue;
    for (int p = 0; p < 3; ++p) {
      Lower(r.Min[p], planes[p][x], x);
      Raise(r.Max[p], planes[p][x], x);
    }
    const double l = Luma(g[x], red[x], b[x]);
    s[k] += l;
    q[k] += l * l;
    Lower(r.LumMin, l, x);
    Raise(r.LumMax, l, x);
    ++n;
  }
  r.Count = n;
  r.Sum = (s[0] + s[1]) + (s[2] + s[3]);
  r.Squares = (q[0] + q[1]) + (q[2] + q[3]);
}

void ScanRow(const TAImage& image, const TAreaGeometry& a, int y, TRowStats& r) {
  const size_t off = size_t(y) * size_t(a.Stride);
  const uint16_t* w = a.Weights ? a.Weights + off : nullptr;
  if (!image.IsColor()) {
    const float* d = image.MainPlane.Data + off;
#if defined(__SSE2__)
    if (VectorInUse()) {
      if (w)
        GreyRowVector<true>(d, w, a.X1, a.X2, r);
      else
        GreyRowVector<false>(d, w, a.X1, a.X2, r);
    } else
#endif
    if (w)
      GreyRow<true>(d, w, a.X1, a.X2, r);
    else
      GreyRow<false>(d, w, a.X1, a.X2, r);
  } else {
    const float* g = image.MainPlane.Data + off;
    const float* red = image.RedPlane->Data + off;
    const float* b = image.BluePlane->Data + off;
    if (w)
      ColourRow<true>(g, red, b, w, a.X1, a.X2, r);
    else
      ColourRow<false>(g, red, b, w, a.X1, a.X2, r);
  }
  for (auto& e : r.Min) e.Y = y;
  for (auto& e : r.Max) e.Y = y;
  r.LumMin.Y = r.LumMax.Y = y;
}

template <class T>
void TakeLower(TExtreme<T>& total, const TExtreme<T>& row) {
  if (row.X >= 0 && row.Value < total.Value) total = row;
}

template <class T>
void TakeHigher(TExtreme<T>& total, const TExtreme<T>& row) {
  if (row.X >= 0 && row.Value > total.Value) total = row;
}

template <class T>
TValueAt ValueOf(const TExtreme<T>& e) {
  TValueAt v;
  if (e.X < 0) return v;
  v.Value = double(e.Value);
  v.X = e.X;
  v.Y = e.Y;
  return v;
}

// The value the statistics look at for pixel (x, y): grey value or luminance.
float ValueAt(const TAImage& image, size_t i) {
  if (!image.IsColor()) return image.MainPlane.Data[i];
  return static_cast<float>(Luma(image.MainPlane.Data[i], image.RedPlane->Data[i],
                                 image.BluePlane->Data[i]));
}

// The last scan index i (0-based) that lands on place j: places are round(i * s) for
// s = 5000 / n < 1, a non-decreasing function of i, so the one after it starts place j + 1.
int64_t LastOfPlace(int64_t j, double s, int64_t n) {
  auto place = [s](int64_t i) { return int64_t(RoundEven(double(i) * s)); };
  if (place(n - 1) <= j) return n - 1;
  // First index whose place is above j, found from an estimate and corrected exactly.
  int64_t i = int64_t(std::ceil((double(j) + 0.5) / s));
  i = std::clamp<int64_t>(i, 0, n - 1);
  while (i > 0 && place(i - 1) > j) --i;
  while (i < n - 1 && place(i) <= j) ++i;
  return i - 1;
}

// The background sample: which scan indices land in places 0 ... k - 1, and their values.
struct TSamplePlan {
  std::vector<int64_t> Index;   // ascending scan indices
  std::vector<float> Values;    // filled by FillRowSamples / FillDirectSamples
  std::vector<int64_t> RowStart;  // masked areas: scan index of each row's first selected pixel
};

TSamplePlan PlanSamples(int64_t n) {
  TSamplePlan plan;
  const int64_t k = std::min<int64_t>(n & ~int64_t(1), kBackgroundPlaces);
  if (k < 2) return plan;
  plan.Index.resize(size_t(k));
  if (n <= kBackgroundPlaces) {
    for (int64_t j = 0; j < k; ++j) plan.Index[size_t(j)] = j;
  } else {
    const double s = double(kBackgroundPlaces) / double(n);
    for (int64_t j = 0; j < k; ++j) plan.Index[size_t(j)] = LastOfPlace(j, s, n);
  }
  plan.Values.assign(size_t(k), 0.0f);
  return plan;
}

// A rectangle without mask: the i-th pixel of the scan is found by arithmetic.
void FillDirectSamples(const TAImage& image, const TAreaGeometry& a, TSamplePlan& plan) {
  const int64_t rw = a.Width();
  for (size_t j = 0; j < plan.Index.size(); ++j) {
    const int64_t i = plan.Index[j];
    const size_t at = size_t(a.Y1 + i / rw) * size_t(a.Stride) + size_t(a.X1 + i % rw);
    plan.Values[j] = ValueAt(image, at);
  }
}

// The samples that fall in row y of a masked area, found by counting selected pixels (four
// weights at a time while the wanted one lies further on). Rows write disjoint entries.
void FillRowSamples(const TAImage& image, const TAreaGeometry& a, int y, TSamplePlan& plan) {
  const int64_t first = plan.RowStart[size_t(y - a.Y1)];
  const int64_t next = plan.RowStart[size_t(y - a.Y1) + 1];
  size_t j = size_t(std::lower_bound(plan.Index.begin(), plan.Index.end(), first) -
                    plan.Index.begin());
  if (j == plan.Index.size() || plan.Index[j] >= next) return;
  const size_t off = size_t(y) * size_t(a.Stride);
  const uint16_t* w = a.Weights + off;
  int64_t seen = first;
  for (int x = a.X1; x <= a.X2 && j < plan.Index.size() && plan.Index[j] < next;) {
    if (x + 3 <= a.X2) {
      uint64_t q;
      std::memcpy(&q, w + x, sizeof q);
      const int c = SelectedOf4(q);
      if (seen + c <= plan.Index[j]) {
        seen += c;
        x += 4;
        continue;
      }
    }
    if (Selected(w[x])) {
      while (j < plan.Index.size() && plan.Index[j] == seen)
        plan.Values[j++] = ValueAt(image, off + size_t(x));
      ++seen;
    }
    ++x;
  }
}

float MedianOf(TSamplePlan& plan) {
  if (plan.Values.size() < 2) return 0.0f;
  return SelectMedian(plan.Values.data(), int(plan.Values.size()));
}

// Selected pixels per row of a masked area, and the scan index each row starts at (one more
// entry: the total).
std::vector<int64_t> RowStarts(const TAreaGeometry& a, int workers) {
  const int rows = a.Rows();
  std::vector<int64_t> starts(size_t(rows) + 1, 0);
  ParallelRows(
      rows,
      [&](int r) {
        const uint16_t* w = a.Weights + size_t(a.Y1 + r) * size_t(a.Stride);
        int64_t c = 0;
        int x = a.X1;
#if defined(__SSE2__)
        // Eight weights at a time: the arithmetic shift makes a selected one -1. A lane counts
        // one pixel in eight, so rows below half a million pixels cannot overflow it.
        __m128i acc = _mm_setzero_si128();
        for (; x + 7 <= a.X2; x += 8)
          acc = _mm_sub_epi16(
              acc, _mm_srai_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + x)), 15));
        alignas(16) uint16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
        for (uint16_t l : lanes) c += l;
#endif
        for (; x + 3 <= a.X2; x += 4) {
          uint64_t q;
          std::memcpy(&q, w + x, sizeof q);
          c += SelectedOf4(q);
        }
        for (; x <= a.X2; ++x) c += Selected(w[x]);
        starts[size_t(r) + 1] = c;
        return true;
      },
      workers);
  for (int r = 0; r < rows; ++r) starts[size_t(r) + 1] += starts[size_t(r)];
  return starts;
}

}  // namespace

TStatsArea WholeImage(const TAImage& image) {
  TStatsArea a;
  a.Rect = {0, 0, image.Width() - 1, image.Height() - 1};
  return a;
}

TAreaStatistics ComputeAreaStatistics(const TAImage& image, const TStatsArea& area) {
  TAreaStatistics st;
  const TAreaGeometry a = Geometry(image, area);
  if (a.Empty()) return st;
  const int rows = a.Rows();
  const int64_t pixels = int64_t(a.Width()) * rows * (image.IsColor() ? 3 : 1);
  const int workers = pixels >= kThreadedPixels ? -1 : 1;
  // The background sample needs the pixel count first: with a mask the rows are counted
  // ahead (weights only), so that each row can pick its samples while it is in the cache.
  TSamplePlan plan;
  if (a.Weights) {
    plan.RowStart = RowStarts(a, workers);
    plan = [&] {
      TSamplePlan p = PlanSamples(plan.RowStart.back());
      p.RowStart = std::move(plan.RowStart);
      return p;
    }();
  } else {
    plan = PlanSamples(int64_t(a.Width()) * rows);
  }
  std::vector<TRowStats> perRow(static_cast<size_t>(rows));
  ParallelRows(
      rows,
      [&](int r) {
        ScanRow(image, a, a.Y1 + r, perRow[size_t(r)]);
        if (a.Weights && !plan.Index.empty()) FillRowSamples(image, a, a.Y1 + r, plan);
        return true;
      },
      workers);
  if (!a.Weights) FillDirectSamples(image, a, plan);

  // Rows in scan order: the first occurrence of an extreme wins, the sums add up the same
  // way every time.
  TExtreme<float> mn[3] = {{kInf}, {kInf}, {kInf}}, mx[3] = {{-kInf}, {-kInf}, {-kInf}};
  TExtreme<double> lmn{kInfD}, lmx{-kInfD};
  for (int r = 0; r < rows; ++r) {
    const TRowStats& s = perRow[size_t(r)];
    st.Count += s.Count;
    st.Sum += s.Sum;
    st.SumSquares += s.Squares;
    for (int p = 0; p < 3; ++p) {
      TakeLower(mn[p], s.Min[p]);
      TakeHigher(mx[p], s.Max[p]);
    }
    TakeLower(lmn, s.LumMin);
    TakeHigher(lmx, s.LumMax);
  }
  if (st.Count == 0) return st;
  // Main plane first; red, then blue replace it only when strictly beyond it.
  TExtreme<float> tmn = mn[0], tmx = mx[0];
  for (int p = 1; p < 3; ++p) {
    TakeLower(tmn, mn[p]);
    TakeHigher(tmx, mx[p]);
  }
  st.Min = ValueOf(tmn);
  st.Max = ValueOf(tmx);
  if (image.IsColor()) {
    st.LumMin = ValueOf(lmn);
    st.LumMax = ValueOf(lmx);
  }
  const double n = double(st.Count);
  st.Mean = st.Sum / n;
  const double var = st.SumSquares / n - st.Mean * st.Mean;
  st.StdDev = var > 0 ? std::sqrt(var) : 0.0;
  st.Background = MedianOf(plan);
  return st;
}

float AreaBackground(const TAImage& image, const TStatsArea& area) {
  const TAreaGeometry a = Geometry(image, area);
  if (a.Empty()) return 0.0f;
  if (!a.Weights) {
    TSamplePlan plan = PlanSamples(int64_t(a.Width()) * a.Rows());
    FillDirectSamples(image, a, plan);
    return MedianOf(plan);
  }
  std::vector<int64_t> starts = RowStarts(a, 1);
  TSamplePlan plan = PlanSamples(starts.back());
  plan.RowStart = std::move(starts);
  if (!plan.Index.empty())
    for (int y = a.Y1; y <= a.Y2; ++y) FillRowSamples(image, a, y, plan);
  return MedianOf(plan);
}
