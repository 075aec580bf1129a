// TBWImage statistics: sanitising min/max, integer rounding, background, quantiles,
// histograms, samples, sums, and the sorting helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/ImaBW.h"
#include "core/LibThreads.h"

namespace {

// Saves PermitSSE on construction and restores it on destruction, so tests that switch the vector
// path leave the process setting as they found it.
class VectorSwitch {
 public:
  VectorSwitch() : Sse(PermitSSE()) {}
  ~VectorSwitch() { SetPermitSSE(Sse); }

 private:
  bool Sse;
};

// memcpy moves the bits between float and uint32_t without aliasing the two types. Comparing
// through Bits is exact and tells -0.0 from 0.0.
float FromBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Resizes p to a single row of v.size() pixels and copies v into it.
void SetRow(TBWImage& p, const std::vector<float>& v) {
  p.SetSize(int(v.size()), 1);
  std::copy(v.begin(), v.end(), p.Data);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Min and max

TEST(PlaneMinMax, SanitisesHugeAndNonFiniteValues) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float v;
    bool zeroed;
  } cases[] = {
      {std::nanf(""), true},        {-std::nanf(""), true},      {inf, true},
      {-inf, true},                 {FromBits(0x5F000000), true},  // 2^63
      {-FromBits(0x5F000000), true}, {FromBits(0x5EFFFFFF), false}, {-1e18f, false},
      {3.5f, false},                {-0.0f, false},
  };
  // Each value sits between 1 and 2, so min and max show whether it was kept. NaN, infinities and
  // magnitudes of 2^63 are expected to become 0.0. The float one step below 2^63, -1e18 and -0.0
  // stay bit for bit.
  for (const Case& c : cases)
    for (bool vec : {false, true}) {
      TBWImage p;
      SetRow(p, {1, c.v, 2});
      float mn, mx;
      // The bool asks for the vector path; both settings must give the same outcome.
      p.MinMax(vec, mn, mx);
      const float kept = c.zeroed ? 0.0f : c.v;
      // The stored pixel is compared by bits, so a kept -0.0 must keep its sign bit and a zeroed
      // value must be +0.0.
      EXPECT_EQ(Bits(p.Data[1]), Bits(c.zeroed ? 0.0f : c.v)) << c.v;
      EXPECT_EQ(mn, std::min(1.0f, kept)) << c.v;
      EXPECT_EQ(mx, std::max(2.0f, kept)) << c.v;
    }
}

TEST(PlaneMinMax, IntegerFormatRoundsTiesToEven) {
  struct Case {
    float v, rounded;
  } cases[] = {{2.5f, 2},     {3.5f, 4},       {-2.5f, -2},      {-3.5f, -4},
               {0.5f, 0},     {1.5f, 2},       {-0.4f, -0.0f},   {7.49f, 7},
               {8388607.5f, 8388608}, {16777216.0f, 16777216}, {-1e10f, -1e10f}};
  // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. 8388607.5 is 2^23 - 0.5 and goes
  // to 8388608. -1e10 is expected back unchanged.
  for (const Case& c : cases)
    for (bool vec : {false, true}) {
      TBWImage p;
      SetRow(p, {c.v});
      float mn, mx;
      p.MinMaxInteger(vec, mn, mx);
      EXPECT_EQ(p.Data[0], c.rounded) << c.v;
      EXPECT_EQ(mn, c.rounded) << c.v;  // min/max of the raw value, then rounded
    }
  // min/max use unrounded values before their own rounding: 2.5 and 7.5 -> 2 and 8.
  TBWImage p;
  SetRow(p, {7.5f, 2.5f, 5.0f});
  float mn, mx;
  // The min is 2.5 and the max 7.5 before rounding, which gives 2 and 8; pixel 0 itself also
  // becomes 8.
  p.MinMaxInteger(false, mn, mx);
  EXPECT_EQ(mn, 2.0f);
  EXPECT_EQ(mx, 8.0f);
  EXPECT_EQ(p.Data[0], 8.0f);
  // RoundAll and RoundEvenF agree with nearbyint bit for bit.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(-3e7f, 3e7f);
  for (int i = 0; i < 20000; ++i) {
    // Odd i draw over ±3e7, beyond 2^23, where every float is already whole. Even i are scaled
    // down to within ±30, so fractional parts are common.
    const float v = (i & 1) ? d(rng) : d(rng) * 1e-6f;
    // std::nearbyint follows the current rounding mode, which by default rounds to nearest with
    // ties to even.
    ASSERT_EQ(Bits(RoundEvenF(v)), Bits(std::nearbyint(v))) << v;
  }
}

TEST(PlaneMinMax, VectorPathEqualsPlainPath) {
  VectorSwitch guard;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(-1e6f, 1e6f);
  TBWImage a, b;
  a.SetSize(317, 251);  // not a multiple of four
  // Later assignments override earlier ones: i = 0 ends as -0.0 after being NaN and then 1e30. NaN
  // and 1e30 exercise the sanitising, and both signs of zero test the ordering.
  for (int i = 0; i < a.Count; ++i) {
    float v = d(rng);
    if (i % 997 == 0) v = std::nanf("");
    if (i % 1499 == 0) v = 1e30f;
    if (i % 1733 == 0) v = (i & 1) ? 0.0f : -0.0f;
    a.Data[i] = v;
  }
  a.Data[a.Count - 1] = -2e6f;  // the extreme in the tail
  for (bool integer : {false, true}) {
    // b and c are refilled from a on each pass, because the previous pass rewrote them.
    b.SetSize(a.Width, a.Height);
    a.CopyTo(b);
    TBWImage c;
    c.SetSize(a.Width, a.Height);
    a.CopyTo(c);
    float mn1, mx1, mn2, mx2;
    // The same vector request is made twice. With PermitSSE off it cannot use vector code, with it
    // on it can, and the two must agree on min, max and pixels.
    SetPermitSSE(false);
    if (integer) b.MinMaxInteger(true, mn1, mx1); else b.MinMax(true, mn1, mx1);
    SetPermitSSE(true);
    if (integer) c.MinMaxInteger(true, mn2, mx2); else c.MinMax(true, mn2, mx2);
    EXPECT_EQ(Bits(mn1), Bits(mn2));
    EXPECT_EQ(Bits(mx1), Bits(mx2));
    EXPECT_EQ(mn1, -2e6f);
    // The pixels are compared too, because MinMax and MinMaxInteger rewrite the buffer.
    EXPECT_EQ(std::memcmp(b.Data, c.Data, sizeof(float) * a.Count), 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Background and quantiles

TEST(PlaneBackground, SampleRuleCases) {
  struct Case {
    const char* what;
    int w, h;
    std::vector<float> v;  // empty: built below
    float expect;
  };
  // For 3 × 3 the expected value is the plain mean, (36 + 100) / 9.
  std::vector<Case> cases = {
      {"3x3 is the mean", 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 100}, 136.0f / 9},
      {"two samples outside the box: pixel 0", 5, 1, {7, 1, 2, 3, 9}, 7},
      {"three samples: their median", 6, 1, {7, 1, 2, 3, 4, 9}, 7},
      {"four samples: the lower median", 9, 1, {5, 8, 0, 0, 0, 0, 0, 1, 6}, 5},
  };
  for (const Case& c : cases) {
    TBWImage p;
    p.SetSize(c.w, c.h);
    std::copy(c.v.begin(), c.v.end(), p.Data);
    EXPECT_FLOAT_EQ(p.Background(), c.expect) << c.what;
  }
  // A bright object filling the central box does not move the estimate.
  TBWImage p;
  p.SetSize(200, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      // The centre box spans x 50 to 150 and y 25 to 75, all at 60000. The rest is 100, except
      // every fourth row at 101.
      const bool centre = std::abs(x - 100) <= 50 && std::abs(y - 50) <= 25;
      p.SetPixel(x, y, centre ? 60000.0f : 100.0f + float(y % 4 == 0));
    }
  EXPECT_EQ(p.Background(), 100.0f);
}

TEST(PlaneQuantiles, SmallestValueCountsOnce) {
  TBWImage p;
  std::vector<float> v(50, 0.0f);
  for (int i = 1; i <= 50; ++i) v.push_back(float(i));
  std::shuffle(v.begin(), v.end(), std::mt19937(3));
  SetRow(p, v);  // kept: 0, 1..50 -> 51 values
  float a, b, c;
  // With 51 kept values the expectations fit index floor(fraction × 51): 0.5 gives index 25 and
  // 0.99 gives index 50.
  p.Percentiles3(0.0, 0.5, 0.99, a, b, c);
  EXPECT_EQ(a, 0.0f);
  EXPECT_EQ(b, 25.0f);
  EXPECT_EQ(c, 50.0f);
  // 0.2 × 51 = 10.2 gives index 10. 1.0 and -0.5 land on the last and the first value.
  p.Percentiles3(0.2, 1.0, -0.5, a, b, c);  // fractions outside [0, 1) stay in range
  EXPECT_EQ(a, 10.0f);
  EXPECT_EQ(b, 50.0f);
  EXPECT_EQ(c, 0.0f);
  TBWImage one;
  SetRow(one, {5});
  one.Percentiles3(0.1, 0.5, 0.9, a, b, c);
  // With a single pixel nothing remains once the smallest value is dropped, so all three results
  // are 0.
  EXPECT_EQ(a + b + c, 0.0f);
  // Repeats of other values stay.
  SetRow(p, {3, 3, 1, 1, 1, 2, 3, 3});  // kept: 1, 2, 3, 3, 3, 3
  // Six values remain. 0.2 × 6 = 1.2 gives index 1 (value 2), 0.34 × 6 = 2.04 gives index 2, and
  // 0.5 × 6 = 3 gives index 3, both 3.
  p.Percentiles3(0.2, 0.34, 0.5, a, b, c);
  EXPECT_EQ(a, 2.0f);
  EXPECT_EQ(b, 3.0f);
  EXPECT_EQ(c, 3.0f);
}

// ---------------------------------------------------------------------------------------------
// Histograms and samples

TEST(PlaneHistogram, FullCountFillsIntegerGaps) {
  TBWImage p;
  SetRow(p, {0, 1, 1, 2, 2, 2, 3, 4});
  // Integers 0..4 over 10 bins, scale 2.25: bins 0, 2, 4 (4.5 ties to even), 7, 9.
  std::vector<int32_t> bins(12, 99);
  p.HistogramFull(bins.data(), 12, false, false, 4, 0, 10);
  EXPECT_EQ(std::vector<int32_t>(bins.begin(), bins.begin() + 11),
            (std::vector<int32_t>{1, 2, 2, 3, 3, 3, 1, 1, 1, 1, 1}));
  // With the third argument true only the hit bins count: bin 0 once, bin 2 twice, bin 4 three
  // times, bins 7 and 9 once.
  p.HistogramFull(bins.data(), 12, true, false, 4, 0, 10);
  EXPECT_EQ(std::vector<int32_t>(bins.begin(), bins.begin() + 11),
            (std::vector<int32_t>{1, 0, 2, 0, 3, 0, 0, 1, 0, 1, 0}));
  // Values beyond the limits are clipped into the end bins.
  SetRow(p, {-5, 0, 9, 2});
  // -5 and 0 both land in bin 0, and 9, beyond the limit of 4, is clipped into bin 9.
  p.HistogramFull(bins.data(), 12, true, false, 4, 0, 10);
  EXPECT_EQ(bins[0], 2);
  EXPECT_EQ(bins[9], 1);
  // Too small a buffer, an inverted range and non-finite limits do no harm.
  bins.assign(12, 99);
  // Ten bins with a buffer length of 11 is refused, and bin 0 keeps its 99.
  p.HistogramFull(bins.data(), 11, true, false, 4, 0, 10);
  EXPECT_EQ(bins[0], 99);
  // With the limits swapped, all four pixels are counted in bin 0.
  p.HistogramFull(bins.data(), 12, true, false, 0, 4, 10);
  EXPECT_EQ(bins[0], 4);
  // A NaN limit leaves bin 0 at 0.
  p.HistogramFull(bins.data(), 12, false, true, std::nanf(""), 0, 10);
  EXPECT_EQ(bins[0], 0);
}

TEST(PlaneHistogram, VectorCountEqualsPlainCount) {
  VectorSwitch guard;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-100.0f, 1100.0f);
  TBWImage p;
  p.SetSize(401, 301);
  // 401 × 301 is odd, so it is not a multiple of four and pixels past the last group of four are
  // counted too. Every 4001st pixel is NaN.
  for (int i = 0; i < p.Count; ++i) p.Data[i] = (i % 4001 == 0) ? std::nanf("") : d(rng);
  for (bool plain : {true, false}) {
    std::vector<int32_t> a(260), b(260);
    SetPermitSSE(false);
    p.HistogramFull(a.data(), 260, plain, true, 1000.0f, 0.0f, 256);
    SetPermitSSE(true);
    p.HistogramFull(b.data(), 260, plain, true, 1000.0f, 0.0f, 256);
    EXPECT_EQ(a, b);
  }
  // A sky in a handful of bins (the same counters again and again), values exactly between
  // two bins (ties to even), NaN in some groups of pixels, and a tail past the last whole group.
  std::uniform_int_distribution<int> sky(990, 1010);
  for (int i = 0; i < p.Count; ++i) {
    const uint32_t k = uint32_t(i) * 2654435761u >> 20;
    // When k % 13 is 0, the value is 1000/254 × m plus half of that step. Over 0 to 1000 with 255
    // bins it maps to m + 0.5, exactly between two bins.
    p.Data[i] = k % 997 == 0 ? std::nanf("") : k % 13 == 0 ? 1000.0f / 254 * float(k % 255) + 1000.0f / 508
                                                            : float(sky(rng) * 3);
  }
  // At 56000 the sky values of 2970 to 3030 crowd into a few bins. At 1000 they lie above the top
  // and are clipped into the last bin.
  for (float hi : {56000.0f, 1000.0f}) {
    std::vector<int32_t> a(260), b(260);
    SetPermitSSE(false);
    p.HistogramFull(a.data(), 260, true, true, hi, 0.0f, 255);
    SetPermitSSE(true);
    p.HistogramFull(b.data(), 260, true, true, hi, 0.0f, 255);
    EXPECT_EQ(a, b) << "range 0 ... " << hi;
    int64_t total = 0;
    for (int i = 0; i < 255; ++i) total += b[size_t(i)];
    // With clipping on, every non-NaN pixel lands in one of the 255 bins, and v != v holds only
    // for NaN. So the total is Count minus the NaN count.
    EXPECT_EQ(total, p.Count - std::count_if(p.Data, p.Data + p.Count, [](float v) { return v != v; }));
  }
}

TEST(PlaneHistogram, SampledClipModes) {
  TBWImage p;
  SetRow(p, {-1, 0, 1, 2, 3, 4, 5, std::nanf("")});
  std::vector<int32_t> bins(5, 7);
  // With limits 0 and 4 over five bins, each whole value from 0 to 4 gets its own bin. Without
  // clipping, -1, 5 and NaN are dropped.
  p.HistogramSampled(bins.data(), false, 4, 0, 100, 5);
  EXPECT_EQ(bins, (std::vector<int32_t>{1, 1, 1, 1, 1}));
  // Clipping moves -1 into bin 0 and 5 into bin 4; NaN is still not counted.
  p.HistogramSampled(bins.data(), true, 4, 0, 100, 5);
  EXPECT_EQ(bins, (std::vector<int32_t>{2, 1, 1, 1, 2}));
  p.HistogramSampled(bins.data(), true, 0, 4, 100, 5);  // empty range: cleared only
  EXPECT_EQ(bins, (std::vector<int32_t>{0, 0, 0, 0, 0}));
  // Four samples of eight pixels: indices 0, 2, 4, 6.
  p.HistogramSampled(bins.data(), true, 4, 0, 4, 5);
  // Indices 0, 2, 4 and 6 hold -1, 1, 3 and 5, which clip into bins 0, 1, 3 and 4.
  EXPECT_EQ(bins, (std::vector<int32_t>{1, 1, 0, 1, 1}));
}

TEST(PlaneSample, SortedSampleWindows) {
  TBWImage p;
  p.SetSize(1000, 37);
  for (int i = 0; i < p.Count; ++i) p.Data[i] = float(p.Count - i);  // descending
  struct Case {
    int n;
  } cases[] = {{10000}, {5000}, {100}, {7}};
  for (const Case& c : cases) {
    std::vector<float> s(c.n + 3, -1);
    // s has room for n + 3 values; k, the number written, must be n or n - 1.
    const int k = p.SortedSample(s.data(), int(s.size()), c.n);
    ASSERT_LE(k, c.n);
    ASSERT_GE(k, c.n - 1);
    EXPECT_TRUE(std::is_sorted(s.begin(), s.begin() + k));
    // Sample i lies in its own window [round(x i), round(x i) + max(1, trunc(x))).
    const double x = double(p.Count) / c.n;
    // For 10000 samples x is 3.7, so each window is one pixel wide. For 5000, x is 7.4 and the
    // window is 7 pixels.
    const int span = x > 4 ? int(x) : 1;
    for (int i = 0; i < k; ++i) {
      // Pixel values fall as the index rises and the sample is sorted ascending. So sample i sits
      // at s[k - 1 - i], and its index is Count minus its value.
      const int idx = int(p.Count - s[k - 1 - i]);
      const int start = int(std::nearbyint(x * i));
      EXPECT_GE(idx, start) << c.n << " sample " << i;
      EXPECT_LT(idx, start + span) << c.n << " sample " << i;
    }
  }
  std::vector<float> s(4);
  EXPECT_EQ(p.SortedSample(s.data(), 4, 100), 4);  // capacity limits
}

// ---------------------------------------------------------------------------------------------
// Sums

TEST(PlaneSums, StdDevAndCentroid) {
  TBWImage p;
  SetRow(p, {1, 2, 3, 4});
  double s, sd;
  // The deviation divides by the count: the mean is 2.5, the squared deviations sum to 5, and 5 /
  // 4 = 1.25.
  p.SumAndStdDev(s, sd);
  EXPECT_EQ(s, 10.0);
  EXPECT_DOUBLE_EQ(sd, std::sqrt(1.25));
  EXPECT_DOUBLE_EQ(p.Mean(), 2.5);
  // Near-constant data: rounding must not turn the deviation into NaN.
  for (float v : {0.1f, 1234.567f, 3e7f, -0.3f}) {
    TBWImage c;
    // These are 1001000 equal pixels. The deviation must come out neither NaN nor above a
    // thousandth of |v|.
    c.SetSize(1000, 1001);
    c.Fill(v);
    c.SumAndStdDev(s, sd);
    EXPECT_FALSE(std::isnan(sd)) << v;
    EXPECT_LT(sd, 1e-3 * std::fabs(v)) << v;
  }
  double cx, cy;
  TBWImage q;
  q.SetSize(5, 3);
  q.Fill(1);
  q.SetPixel(4, 2, 5);
  // Only (4, 2) holds more than 3, so the centroid is that pixel.
  q.CentroidAbove(3, cx, cy);
  EXPECT_EQ(cx, 4.0);
  EXPECT_EQ(cy, 2.0);
  q.CentroidAbove(10, cx, cy);  // nothing above: the centre
  // (2, 1) is ((5 - 1) / 2, (3 - 1) / 2).
  EXPECT_EQ(cx, 2.0);
  EXPECT_EQ(cy, 1.0);
}

// ---------------------------------------------------------------------------------------------
// Sorting helpers

TEST(PlaneSort, SortsSelectsAndRounds) {
  std::mt19937 rng(9);
  for (int n : {1, 2, 3, 10, 101, 5000}) {
    std::vector<float> v(n);
    // There are fifty distinct values from -20 to 29 over up to 5000 entries, so most values
    // repeat.
    for (float& f : v) f = float(int(rng() % 50)) - 20;  // many repeats
    std::vector<float> ref = v;
    std::sort(ref.begin(), ref.end());
    std::vector<float> a = v;
    QuickSortFloat(a.data(), 0, n - 1);
    EXPECT_EQ(a, ref);
    std::vector<float> b = v;
    std::vector<int32_t> keys(n);
    for (int i = 0; i < n; ++i) keys[i] = i;
    // keys start as 0 to n - 1 and move with the values, so afterwards v[keys[i]] must equal the
    // sorted b[i].
    QuickSortFloatWithKeys(b.data(), keys.data(), 0, n - 1);
    EXPECT_EQ(b, ref);
    for (int i = 0; i < n; ++i) ASSERT_EQ(v[keys[i]], b[i]);
    std::vector<float> c = v;
    // The lower middle of the sorted data, index (n - 1) / 2, is expected: index 4 for n = 10.
    EXPECT_EQ(SelectMedian(c.data(), n), ref[(n - 1) / 2]) << n;
  }
  // Already sorted and reversed input of a million values: no deep recursion.
  std::vector<float> big(1000000);
  for (int i = 0; i < 1000000; ++i) big[i] = float(1000000 - i);
  QuickSortFloat(big.data(), 0, 999999);
  EXPECT_TRUE(std::is_sorted(big.begin(), big.end()));

  struct R {
    double x;
    int p;
    double e;
  } rounds[] = {{1.2345, -2, 1.23}, {1250, 2, 1200},  {1350, 2, 1400},
                {-2.5, 0, -2},      {0.125, -2, 0.12}, {123.0, 40, 0}};
  // p is the power of ten to round to, with ties going to even. 1250 at 10^2 is 12.5 hundreds and
  // gives 1200, while 1350 gives 1400. 0.125 at 10^-2 gives 0.12, and 123 at 10^40 gives 0.
  for (const R& r : rounds) EXPECT_DOUBLE_EQ(RoundTo(r.x, r.p), r.e) << r.x << " " << r.p;
}
