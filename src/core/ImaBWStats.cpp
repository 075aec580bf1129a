// Sorting helpers and the whole-plane statistics of TBWImage: sums, min/max with
// sanitisation, background, quantiles, histograms, samples and the masked merge.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/ImaBW.h"
#include "core/ImaMask.h"
#include "core/LibOS.h"
#include "core/LibThreads.h"

#if defined(__SSE2__)
#include <emmintrin.h>

// Folds the four lanes of the vector minimum and maximum into the scalar ones.
static inline void FoldLanes(__m128 vmn, __m128 vmx, float& mn, float& mx) {
  float lm[4], lx[4];
  _mm_storeu_ps(lm, vmn);
  _mm_storeu_ps(lx, vmx);
  for (int k = 0; k < 4; ++k) {
    if (lm[k] < mn) mn = lm[k];
    if (lx[k] > mx) mx = lx[k];
  }
}
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <smmintrin.h>
#define NUBILA_HAVE_SSE41_CLONE 1
#endif

// ---------------------------------------------------------------------------------------------
// Sorting and selection

void QuickSortFloat(float* v, int first, int last) {
  // Hoare partition around the middle element; the larger side is looped on so that the
  // stack stays logarithmic even for hostile data.
  while (first < last) {
    int i = first, j = last;
    const float p = v[first + (last - first) / 2];
    while (i <= j) {
      while (v[i] < p) ++i;
      while (v[j] > p) --j;
      if (i <= j) {
        std::swap(v[i], v[j]);
        ++i;
        --j;
      }
    }
    if (j - first < last - i) {
      if (first < j) QuickSortFloat(v, first, j);
      first = i;
    } else {
      if (i < last) QuickSortFloat(v, i, last);
      last = j;
    }
  }
}

void QuickSortFloatWithKeys(float* v, int32_t* keys, int first, int last) {
  while (first < last) {
    int i = first, j = last;
    const float p = v[first + (last - first) / 2];
    while (i <= j) {
      while (v[i] < p) ++i;
      while (v[j] > p) --j;
      if (i <= j) {
        std::swap(v[i], v[j]);
        std::swap(keys[i], keys[j]);
        ++i;
        --j;
      }
    }
    if (j - first < last - i) {
      if (first < j) QuickSortFloatWithKeys(v, keys, first, j);
      first = i;
    } else {
      if (i < last) QuickSortFloatWithKeys(v, keys, i, last);
      last = j;
    }
  }
}

float SelectMedian(float* v, int n) {
  if (n <= 0) return 0.0f;
  const int k = (n - 1) / 2;
  int l = 0, r = n - 1;
  while (l < r) {
    const float p = v[k];
    int i = l, j = r;
    do {
      while (v[i] < p) ++i;
      while (p < v[j]) --j;
      if (i <= j) {
        std::swap(v[i], v[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j < k) l = i;
    if (k < i) r = j;
  }
  return v[k];
}

// ---------------------------------------------------------------------------------------------
// Sums

double TBWImage::Sum() const {
  double s = 0;
  if (Data)
    for (int i = 0; i < Count; ++i)
      if (!IsBlankAt(i)) s += Data[i];
  return s;
}

double TBWImage::Mean() const {
  const int64_t n = DataCount();
  return n > 0 && Data ? Sum() / double(n) : 0.0;
}

void TBWImage::SumAndStdDev(double& sum, double& stdDev) const {
  double s = 0, s2 = 0;
  if (Data)
    for (int i = 0; i < Count; ++i) {
      if (IsBlankAt(i)) continue;
      const double p = Data[i];
      s += p;
      s2 += p * p;
    }
  sum = s;
  stdDev = 0;
  const int64_t n = DataCount();
  if (n > 0 && Data) {
    const double m = s / double(n);
    // Cancellation can leave a tiny negative variance for near-constant data: that is 0.
    const double var = s2 / double(n) - m * m;
    stdDev = var > 0 ? std::sqrt(var) : 0.0;
  }
}

// ---------------------------------------------------------------------------------------------
// Min and max with sanitisation

namespace {

constexpr uint32_t kHugeBits = 0x5EFFFFFF;  // magnitude 2^63 and above, infinities, NaN

inline float Sanitised(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return (b & 0x7FFFFFFF) > kHugeBits ? 0.0f : v;
}

// Both paths normalise a zero result to +0 so that the order of visiting equal zeros of
// different sign cannot make them differ.
inline float PlusZero(float v) { return v == 0 ? 0.0f : v; }

template <bool Round>
void MinMaxScalar(float* d, int64_t from, int64_t to, float& mn, float& mx) {
  for (int64_t i = from; i < to; ++i) {
    const float raw = d[i];
    const float v = Sanitised(raw);
    if (v < mn) mn = v;
    if (v > mx) mx = v;
    const float out = Round ? RoundEvenF(v) : v;
    // Clean data is only read: writing it back would double the memory traffic.
    if (std::memcmp(&out, &raw, 4) != 0) d[i] = out;
  }
}

#if defined(NUBILA_HAVE_SSE41_CLONE)
// The integer pass with the SSE4.1 rounding instruction: round-to-nearest-even like
// RoundEvenF, sign of zero included, in one instruction instead of eight.
__attribute__((target("sse4.1"))) void MinMaxRoundSse41(float* d, int64_t n, float& mn,
                                                        float& mx) {
  const __m128i absMask = _mm_set1_epi32(0x7FFFFFFF);
  const __m128i huge = _mm_set1_epi32(int(kHugeBits));
  __m128 vmn = _mm_set1_ps(mn), vmx = _mm_set1_ps(mx);
  const int64_t n4 = n & ~int64_t(3);
  for (int64_t i = 0; i < n4; i += 4) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i bad = _mm_cmpgt_epi32(_mm_and_si128(raw, absMask), huge);
    const __m128 v = _mm_castsi128_ps(_mm_andnot_si128(bad, raw));
    vmn = _mm_min_ps(v, vmn);
    vmx = _mm_max_ps(v, vmx);
    const __m128 out = _mm_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(out), raw)) != 0xFFFF)
      _mm_storeu_ps(d + i, out);
  }
  FoldLanes(vmn, vmx, mn, mx);
  MinMaxScalar<true>(d, n4, n, mn, mx);
}

#endif

#if defined(__SSE2__)
template <bool Round>
void MinMaxVector(float* d, int64_t n, float& mn, float& mx) {
  const __m128i absMask = _mm_set1_epi32(0x7FFFFFFF);
  const __m128i huge = _mm_set1_epi32(int(kHugeBits));
  const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(int(0x80000000u)));
  const __m128 magic = _mm_set1_ps(8388608.0f);
  __m128 vmn = _mm_set1_ps(mn), vmx = _mm_set1_ps(mx);
  const int64_t n4 = n & ~int64_t(3);
  for (int64_t i = 0; i < n4; i += 4) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i bad = _mm_cmpgt_epi32(_mm_and_si128(raw, absMask), huge);
    const __m128i b = _mm_andnot_si128(bad, raw);
    const __m128 v = _mm_castsi128_ps(b);
    vmn = _mm_min_ps(v, vmn);  // v < mn ? v : mn, as the plain loop
    vmx = _mm_max_ps(v, vmx);
    __m128 out = v;
    if (Round) {
      const __m128 a = _mm_andnot_ps(sign, v);
      const __m128 small = _mm_cmplt_ps(a, magic);
      const __m128 r = _mm_sub_ps(_mm_add_ps(a, magic), magic);
      const __m128 m = _mm_or_ps(_mm_and_ps(small, r), _mm_andnot_ps(small, a));
      out = _mm_or_ps(m, _mm_and_ps(sign, v));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(out), raw)) != 0xFFFF)
      _mm_storeu_ps(d + i, out);
  }
  FoldLanes(vmn, vmx, mn, mx);
  MinMaxScalar<Round>(d, n4, n, mn, mx);
}
#endif

template <bool Round>
void MinMaxPlane(float* d, int64_t n, bool useVector, float& mn, float& mx) {
  mn = 0x1p83f;
  mx = -0x1p83f;
#if defined(__SSE2__)
  if (useVector && VectorInUse()) {
#if defined(NUBILA_HAVE_SSE41_CLONE)
    if (Round && HasSse41Features())
      MinMaxRoundSse41(d, n, mn, mx);
    else
#endif
      MinMaxVector<Round>(d, n, mn, mx);
  } else
#endif
    MinMaxScalar<Round>(d, 0, n, mn, mx);
  mn = PlusZero(mn);
  mx = PlusZero(mx);
}

}  // namespace

namespace {

// Minimum and maximum over the pixels that hold data, after the pass above has sanitised
// (and rounded) every pixel; 0 and 0 when none does.
void MinMaxOfData(const float* d, const TBlankMap& blanks, int64_t n, float& mn, float& mx) {
  mn = 0x1p83f;
  mx = -0x1p83f;
  const uint64_t* w = blanks.WordData();
  for (int64_t k = 0, base = 0; base < n; ++k, base += 64) {
    const uint64_t bits = w[k];
    if (bits == ~uint64_t(0)) continue;
    const int64_t end = std::min<int64_t>(base + 64, n);
    for (int64_t i = base; i < end; ++i) {
      if ((bits >> (i - base)) & 1u) continue;
      if (d[i] < mn) mn = d[i];
      if (d[i] > mx) mx = d[i];
    }
  }
  if (mn > mx) mn = mx = 0;  // nothing but blank pixels
  mn = PlusZero(mn);
  mx = PlusZero(mx);
}

}  // namespace

void TBWImage::MinMax(bool useVector, float& mn, float& mx) {
  if (!Data || Count < 1) {
    mn = 0;
    mx = 0;
    return;
  }
  MinMaxPlane<false>(Data, Count, useVector, mn, mx);
  if (Blanks) MinMaxOfData(Data, *Blanks, Count, mn, mx);
}

void TBWImage::MinMaxInteger(bool useVector, float& mn, float& mx) {
  if (!Data || Count < 1) {
    mn = 0;
    mx = 0;
    return;
  }
  MinMaxPlane<true>(Data, Count, useVector, mn, mx);
  if (Blanks) MinMaxOfData(Data, *Blanks, Count, mn, mx);
  if (std::fabs(mn) < 1e9f) mn = RoundEvenF(mn);
  if (std::fabs(mx) < 1e9f) mx = RoundEvenF(mx);
}

void TBWImage::RoundAll() {
  if (!Data) return;
  // Row by row on the workers: each value rounds by itself, so the split changes nothing.
  ParallelRows(Height, [&](int y) {
    RoundEvenRow(Row(y), Width);
    return true;
  });
}

// ---------------------------------------------------------------------------------------------
// Background and quantiles

float TBWImage::Background() const {
  if (!Data || Count < 1) return 0.0f;
  if (Width <= 4 && Height <= 4) return float(Mean());
  const int cx = Width / 2, cy = Height / 2, qx = Width / 4, qy = Height / 4;
  const int step = Count / 5000 + 1;
  std::vector<float> s;
  s.reserve(5001);
  for (int64_t i = 0; i < Count; i += step) {
    const int x = int(i % Width), y = int(i / Width);
    if ((std::abs(x - cx) > qx || std::abs(y - cy) > qy) && !IsBlankAt(i)) s.push_back(Data[i]);
  }
  if (s.size() < 3) {
    if (!Blanks) return Data[0];
    for (int64_t i = 0; i < Count; ++i)  // the first pixel that holds data
      if (!Blanks->Test(i)) return Data[i];
    return 0.0f;
  }
  return SelectMedian(s.data(), int(s.size()));
}

void TBWImage::Percentiles3(double f1, double f2, double f3, float& r1, float& r2,
                            float& r3) const {
  r1 = r2 = r3 = 0;
  if (!Data || Count < 2) return;
  const int step = Count / 5000 + 1;
  std::vector<float> s;
  s.reserve(Count / step + 1);
  for (int64_t i = 0; i < Count; i += step)
    if (!IsBlankAt(i)) s.push_back(Data[i]);
  if (s.size() < 2) return;
  QuickSortFloat(s.data(), 0, int(s.size()) - 1);
  // The smallest value once, then every other sample except repeats of the smallest:
  // a large flat floor (e.g. zeroed borders) would otherwise swallow the low quantiles.
  size_t k = 1;
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i] != s[0]) s[k++] = s[i];
  auto pick = [&](double f) {
    double t = std::trunc(f * double(k));
    if (!(t >= 0)) t = 0;  // also NaN
    if (t > double(k - 1)) t = double(k - 1);
    return s[size_t(t)];
  };
  r1 = pick(f1);
  r2 = pick(f2);
  r3 = pick(f3);
}

void TBWImage::CentroidAbove(float t, double& cx, double& cy) const {
  double sv = 0, sx = 0, sy = 0;
  if (Data)
    for (int y = 0; y < Height; ++y) {
      const float* r = Row(y);
      for (int x = 0; x < Width; ++x) {
        const double v = double(r[x]) - t;
        if (v >= 0 && !IsBlankAt(int64_t(y) * Width + x)) {
          sv += v;
          sx += v * x;
          sy += v * y;
        }
      }
    }
  if (sv > 0) {
    cx = sx / sv;
    cy = sy / sv;
  } else {
    cx = (Width - 1) / 2.0;
    cy = (Height - 1) / 2.0;
  }
}

// ---------------------------------------------------------------------------------------------
// Histograms and samples

void TBWImage::HistogramSampled(int32_t* bins, bool clip, float hi, float lo, int maxSamples,
                                int n) const {
  if (!bins || n < 2) return;
  std::fill(bins, bins + n, 0);
  const int64_t s = std::min<int64_t>(Count, maxSamples);
  const double span = double(hi) - lo;
  if (!Data || s <= 0 || !(span > 0)) return;
  const double scale = (n - 1) / span;
  for (int64_t i = 0; i < s; ++i) {
    const int64_t idx =
        std::min<int64_t>(int64_t(RoundEven(double(i) * Count / double(s))), Count - 1);
    if (IsBlankAt(idx)) continue;
    const float v = Data[idx];
    int b;
    if (v < lo) {
      if (!clip) continue;
      b = 0;
    } else if (v > hi) {
      if (!clip) continue;
      b = n - 1;
    } else if (v >= lo && v <= hi) {
      b = int(RoundEven(scale * (double(v) - lo)));
      b = std::clamp(b, 0, n - 1);
    } else {
      continue;  // NaN belongs nowhere
    }
    ++bins[b];
  }
}

namespace {

// Bin of a value already clipped into [lo, hi]; float arithmetic so that the vector path
// computes exactly the same bins.
inline int BinOf(float v, float lo, float scale) {
  return int(RoundEvenF(scale * (v - lo)));
}

void CountScalar(const float* d, int64_t from, int64_t to, float lo, float hi, float scale,
                 int32_t* bins) {
  for (int64_t i = from; i < to; ++i) {
    float v = d[i];
    if (v != v) continue;
    v = v < lo ? lo : (v > hi ? hi : v);
    ++bins[BinOf(v, lo, scale)];
  }
}

#if defined(__SSE2__)
// Counting sky with the vector unit: bin indices four at a time (the arithmetic of BinOf, the
// rounding done by the conversion, which rounds to nearest even as RoundEvenF does), then one
// increment each. A smooth sky puts neighbouring pixels in the same few bins, and an increment
// of a counter has to wait for the one before it: sixteen pixels in a row go to sixteen
// separate copies of the counters, interleaved so that the copies of one bin share a cache
// line, and the copies are added up at the end.
constexpr int kCountLanes = 16;

void CountVector(const float* d, int64_t n, float lo, float hi, float scale, int32_t* bins,
                 int nbins) {
  const __m128 vlo = _mm_set1_ps(lo), vhi = _mm_set1_ps(hi), vs = _mm_set1_ps(scale);
  static thread_local std::vector<int32_t> store;
  store.assign(size_t(nbins) * kCountLanes, 0);
  int32_t* c = store.data();
  const int64_t whole = n & ~int64_t(kCountLanes - 1);
  alignas(16) int32_t idx[4];
  for (int64_t i = 0; i < whole; i += kCountLanes)
    for (int q = 0; q < kCountLanes; q += 4) {
      const __m128 raw = _mm_loadu_ps(d + i + q);
      const int ok = _mm_movemask_ps(_mm_cmpord_ps(raw, raw));  // NaN is not counted
      const __m128 v = _mm_min_ps(_mm_max_ps(raw, vlo), vhi);
      // scale * (v - lo) is never negative and far below 2^23 here.
      const __m128i bin = _mm_cvtps_epi32(_mm_mul_ps(vs, _mm_sub_ps(v, vlo)));
      // Counter of (bin, copy q + j) for the pixel in lane j.
      const __m128i k = _mm_add_epi32(_mm_slli_epi32(bin, 4), _mm_setr_epi32(q, q + 1, q + 2, q + 3));
      if (ok == 15) {
#if defined(__x86_64__)
        const uint64_t a = uint64_t(_mm_cvtsi128_si64(k));
        const uint64_t b = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(k, k)));
        ++c[uint32_t(a)];
        ++c[a >> 32];
        ++c[uint32_t(b)];
        ++c[b >> 32];
        continue;
#endif
      }
      _mm_store_si128(reinterpret_cast<__m128i*>(idx), k);
      for (int j = 0; j < 4; ++j)
        if (ok & (1 << j)) ++c[idx[j]];
    }
  for (int b = 0; b < nbins; ++b) {
    const int32_t* copies = c + size_t(b) * kCountLanes;
    int32_t sum = 0;
    for (int j = 0; j < kCountLanes; ++j) sum += copies[j];
    bins[b] += sum;
  }
  CountScalar(d, whole, n, lo, hi, scale, bins);
}
#endif

}  // namespace

void TBWImage::HistogramFull(int32_t* bins, int size, bool plainCount, bool useVector, float hi,
                             float lo, int n) const {
  if (!bins || n < 2 || size < n + 2) return;
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    std::fill(bins, bins + n + 1, 0);
    return;
  }
  float span = hi - lo;
  if (!(span >= 1e-12f)) {
    // Degenerate or inverted range: everything lands in the first bin.
    span = 1e-12f;
    hi = lo;
  }
  const float scale = float(n - 1) / span;
  const bool gaps = !plainCount && span < 1.1f * n && std::fabs(lo) < 1e9f &&
                    std::fabs(hi) < 1e9f;
  if (gaps) {
    std::fill(bins, bins + n + 1, -1);
    const double a = RoundEven(lo), b = RoundEven(hi);
    for (double m = a; m <= b; m += 1) {
      const float v = std::clamp(float(m), lo, hi);
      bins[BinOf(v, lo, scale)] = 0;
    }
  } else {
    std::fill(bins, bins + n + 1, 0);
  }
  if (Data && Count > 0 && Blanks) {
    // Blank pixels are not counted: the plain loop over the pixels that hold data.
    for (int64_t i = 0; i < Count; ++i)
      if (!Blanks->Test(i)) CountScalar(Data, i, i + 1, lo, hi, scale, bins);
  } else if (Data && Count > 0) {
#if defined(__SSE2__)
    if (useVector && Count > 100000 && VectorInUse())
      CountVector(Data, Count, lo, hi, scale, bins, n + 1);
    else
#endif
      CountScalar(Data, 0, Count, lo, hi, scale, bins);
  }
  if (gaps) {
    int32_t last = 0;
    for (int i = 0; i <= n; ++i) {
      if (bins[i] == -1) bins[i] = (i < n && bins[i + 1] != -1) ? bins[i + 1] : last;
      last = bins[i];
    }
  }
}

int TBWImage::SortedSample(float* dst, int capacity, int n) const {
  if (!dst || !Data || Count < 1) return 0;
  n = std::min(n, capacity);
  if (n <= 0) return 0;
  const double x = double(Count) / n;
  const int64_t span = int64_t(std::trunc(x));
  const bool jitter = x > 4;
  uint32_t state = uint32_t(Width) + uint32_t(Height) * 65536u;
  int k = 0;
  for (int i = 0; i < n; ++i) {
    int64_t idx = int64_t(RoundEven(x * i));
    if (jitter) {
      state = state * 1103515245u + 12345u;
      const uint32_t value = (state & 0x7FFFFFFFu) ^ (state >> 16);
      idx += int64_t(value % uint64_t(span));
    }
    if (idx >= Count || IsBlankAt(idx)) continue;
    dst[k++] = Data[idx];
  }
  if (k > 1) QuickSortFloat(dst, 0, k - 1);
  return k;
}

// ---------------------------------------------------------------------------------------------
// Selection

TPlaneRect TBWImage::SelectionBounds() const {
  if (Mask && Mask->IsActive() && Mask->Width == Width && Mask->Height == Height)
    return Mask->Bounds();
  TPlaneRect r;
  r.X1 = 0;
  r.Y1 = 0;
  r.X2 = Width - 1;
  r.Y2 = Height - 1;
  return r;
}

void TBWImage::MergeMasked(const TBWImage& saved, int margin) {
  if (!Data || !saved.Data || !SameSize(saved) || !Mask || !Mask->IsActive() ||
      Mask->Width != Width || Mask->Height != Height)
    return;
  const TPlaneRect b = Mask->Bounds();
  const int64_t i0 = std::max<int64_t>(0, (int64_t(b.Y1) - margin) * Width);
  const int64_t i1 = std::min<int64_t>(int64_t(Count) - 1, (int64_t(b.Y2) + margin + 1) * Width - 1);
  const uint16_t* w = Mask->WeightData();
  const float* o = saved.Data;
  for (int64_t i = i0; i <= i1; ++i) {
    const float f = w[i] / 65535.0f;
    Data[i] = Data[i] * f + (1 - f) * o[i];
  }
  // A merged pixel has no data when a part without data went into it.
  if (Blanks || saved.Blanks) {
    for (int64_t i = i0; i <= i1; ++i) {
      const bool blank = (IsBlankAt(i) && w[i] > 0) || (saved.IsBlankAt(i) && w[i] < 65535);
      if (blank != IsBlankAt(i)) MarkBlanks().Assign(i, blank);
    }
    PruneBlanks();
  }
}
