#include "core/AreaStats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/ImaColor.h"
#include "core/ImaMask.h"
#include "core/LibThreads.h"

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
template <bool Masked>
void GreyRow(const float* d, const uint16_t* w, int x1, int x2, TRowStats& r) {
  double s[4] = {0, 0, 0, 0}, q[4] = {0, 0, 0, 0};
  TExtreme<float> mn{kInf}, mx{-kInf};
  int64_t n = 0;
  int x = x1;
  for (; x + 3 <= x2; x += 4) {
    for (int k = 0; k < 4; ++k) {
      if (Masked && !Selected(w[x + k])) continue;
      const float v = d[x + k];
      const double dv = v;
      s[k] += dv;
      q[k] += dv * dv;
      Lower(mn, v, x + k);
      Raise(mx, v, x + k);
      ++n;
    }
  }
  for (int k = 0; x <= x2; ++x, ++k) {
    if (Masked && !Selected(w[x])) continue;
    const float v = d[x];
    const double dv = v;
    s[k] += dv;
    q[k] += dv * dv;
    Lower(mn, v, x);
    Raise(mx, v, x);
    ++n;
  }
  r.Count = n;
  r.Sum = (s[0] + s[1]) + (s[2] + s[3]);
  r.Squares = (q[0] + q[1]) + (q[2] + q[3]);
  r.Min[0] = mn;
  r.Max[0] = mx;
}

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

float SampleBackground(const TAImage& image, const TAreaGeometry& a, int64_t n,
                       const std::vector<int64_t>* rowCounts) {
  if (n <= 0 || a.Empty()) return 0.0f;
  const int64_t k = std::min<int64_t>(n & ~int64_t(1), kBackgroundPlaces);
  if (k < 2) return 0.0f;
  // Scan indices whose values end up in places 0 ... k - 1.
  std::vector<int64_t> index(static_cast<size_t>(k));
  if (n <= kBackgroundPlaces) {
    for (int64_t j = 0; j < k; ++j) index[size_t(j)] = j;
  } else {
    const double s = double(kBackgroundPlaces) / double(n);
    for (int64_t j = 0; j < k; ++j) index[size_t(j)] = LastOfPlace(j, s, n);
  }
  std::vector<float> values(static_cast<size_t>(k));
  const int64_t rw = a.Width();
  if (!a.Weights) {
    for (int64_t j = 0; j < k; ++j) {
      const int64_t i = index[size_t(j)];
      const size_t at = size_t(a.Y1 + i / rw) * size_t(a.Stride) + size_t(a.X1 + i % rw);
      values[size_t(j)] = ValueAt(image, at);
    }
  } else {
    // Walk the rows holding the wanted indices, counting selected pixels.
    int64_t before = 0;  // selected pixels in the rows before row y
    size_t j = 0;
    for (int y = a.Y1; y <= a.Y2 && j < index.size(); ++y) {
      const int64_t inRow = (*rowCounts)[size_t(y - a.Y1)];
      if (index[j] >= before + inRow) {
        before += inRow;
        continue;
      }
      const size_t off = size_t(y) * size_t(a.Stride);
      int64_t seen = before;
      for (int x = a.X1; x <= a.X2 && j < index.size(); ++x) {
        if (!Selected(a.Weights[off + size_t(x)])) continue;
        while (j < index.size() && index[j] == seen) values[j++] = ValueAt(image, off + size_t(x));
        ++seen;
      }
      before += inRow;
    }
  }
  return SelectMedian(values.data(), int(k));
}

std::vector<int64_t> RowCounts(const TAreaGeometry& a) {
  std::vector<int64_t> counts(size_t(std::max(0, a.Rows())), 0);
  if (!a.Weights) return counts;
  for (int y = a.Y1; y <= a.Y2; ++y) {
    const uint16_t* w = a.Weights + size_t(y) * size_t(a.Stride);
    int64_t c = 0;
    for (int x = a.X1; x <= a.X2; ++x) c += Selected(w[x]);
    counts[size_t(y - a.Y1)] = c;
  }
  return counts;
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
  std::vector<TRowStats> perRow(static_cast<size_t>(rows));
  const int64_t pixels = int64_t(a.Width()) * rows * (image.IsColor() ? 3 : 1);
  ParallelRows(
      rows,
      [&](int r) {
        ScanRow(image, a, a.Y1 + r, perRow[size_t(r)]);
        return true;
      },
      pixels >= kThreadedPixels ? -1 : 1);

  // Rows in scan order: the first occurrence of an extreme wins, the sums add up the same
  // way every time.
  TExtreme<float> mn[3] = {{kInf}, {kInf}, {kInf}}, mx[3] = {{-kInf}, {-kInf}, {-kInf}};
  TExtreme<double> lmn{kInfD}, lmx{-kInfD};
  std::vector<int64_t> counts(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    const TRowStats& s = perRow[size_t(r)];
    counts[size_t(r)] = s.Count;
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
  st.Background = SampleBackground(image, a, st.Count, &counts);
  return st;
}

float AreaBackground(const TAImage& image, const TStatsArea& area) {
  const TAreaGeometry a = Geometry(image, area);
  if (a.Empty()) return 0.0f;
  const std::vector<int64_t> counts = RowCounts(a);
  int64_t n = 0;
  for (int64_t c : counts) n += c;
  if (!a.Weights) n = int64_t(a.Width()) * a.Rows();
  return SampleBackground(image, a, n, &counts);
}
