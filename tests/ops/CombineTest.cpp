// Combining frames: the per-pixel rules on small cases, blank and uncovered pixels left out,
// warps in the combine equal to resampling first, and threads changing nothing. (The methods
// against numpy and astropy: tests/interop/CombineInteropTest.cpp.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/Errors.h"
#include "core/LibThreads.h"
#include "ops/IPCombine.h"

namespace {

struct TCase {
  const char* Name;
  TCombineMethod Method;
  std::vector<float> Values;
  double Kappa;
  double Expected;
  int Used;
};

void Fill(TAImage& im, int w, int h, int seed) {
  im.Allocate(w, h, false);
  uint32_t s = 12345u + uint32_t(seed) * 7919u;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      im.MainPlane.Row(y)[x] = 100 + float(s >> 8) / float(1 << 24) * 10 + (x * 3 + y) % 17;
    }
}

}  // namespace

TEST(Combine, PixelRules) {
  const TCase cases[] = {
      {"average", TCombineMethod::Average, {1, 2, 3, 10}, 3, 4, 4},
      {"median odd", TCombineMethod::Median, {5, 1, 3}, 3, 3, 3},
      {"median even: mean of the middle two", TCombineMethod::Median, {4, 1, 3, 2}, 3, 2.5, 4},
      // median 3, deviation of all five 38.8: 100 lies 2.5 deviations out.
      {"sigma drops the outlier", TCombineMethod::Sigma, {1, 2, 3, 4, 100}, 2, 2.5, 4},
      {"sigma keeps a tight set", TCombineMethod::Sigma, {1, 2, 3, 4, 5}, 3, 3, 5},
      {"sigma with equal values", TCombineMethod::Sigma, {7, 7, 7}, 1, 7, 3},
      {"minmax drops one each end", TCombineMethod::MinMax, {9, 1, 5, 3, 100}, 3, 17.0 / 3, 3},
      {"minmax of two takes the median", TCombineMethod::MinMax, {2, 4}, 3, 3, 2},
      {"nothing", TCombineMethod::Average, {}, 3, NAN, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCombineOptions o;
    o.Method = c.Method;
    o.Kappa = c.Kappa;
    std::vector<float> v = c.Values;
    int used = -1;
    const double r = CombineValues(v.data(), int(v.size()), o, used);
    EXPECT_EQ(used, c.Used);
    if (std::isnan(c.Expected))
      EXPECT_TRUE(std::isnan(r));
    else
      EXPECT_DOUBLE_EQ(r, c.Expected);
  }
}

TEST(Combine, BlankAndUncoveredPixelsDoNotCount) {
  TAImage a, b, out, count;
  Fill(a, 40, 30, 1);
  Fill(b, 40, 30, 2);
  a.MainPlane.MarkBlanks().Set(5 * 40 + 7);
  b.MainPlane.MarkBlanks().Set(5 * 40 + 17);  // read at result (7, 5): no data there at all
  b.MainPlane.MarkBlanks().Set(9 * 40 + 19);  // read at result (9, 9)
  TFrameWarp shift;  // b read 10 pixels to the right: its last 10 columns are uncovered
  shift.C = 10;
  CombineFrames({&a, &b}, {TFrameWarp(), shift}, TCombineOptions(), out, &count);
  EXPECT_TRUE(out.IsBlank(7, 5));
  EXPECT_EQ(count.GetPixel(7, 5), 0);
  EXPECT_EQ(count.GetPixel(9, 9), 1);
  EXPECT_FLOAT_EQ(out.GetPixel(9, 9), a.GetPixel(9, 9));
  EXPECT_EQ(count.GetPixel(20, 9), 2);
  EXPECT_EQ(count.GetPixel(35, 9), 1);  // b uncovered there
  EXPECT_FLOAT_EQ(out.GetPixel(35, 9), a.GetPixel(35, 9));
  EXPECT_FLOAT_EQ(out.GetPixel(2, 3), (a.GetPixel(2, 3) + double(b.GetPixel(12, 3))) / 2);
  EXPECT_EQ(out.BlankCount(), 1);
  // Frames that do not fit together are refused.
  TAImage small;
  Fill(small, 20, 30, 3);
  EXPECT_THROW(CombineFrames({&a, &small}, {}, TCombineOptions(), out), EImageError);
  TCombineOptions bad;
  bad.Method = TCombineMethod::Sigma;
  bad.Kappa = 0;
  EXPECT_THROW(CombineFrames({&a, &b}, {}, bad, out), EImageError);
}

TEST(Combine, WarpsInTheCombineEqualResamplingFirstAndThreadsChangeNothing) {
  std::vector<TAImage> frames(4);
  std::vector<const TAImage*> list;
  for (int i = 0; i < 4; ++i) Fill(frames[size_t(i)], 300, 200, i), list.push_back(&frames[size_t(i)]);
  std::vector<TFrameWarp> warps(4);
  for (int i = 1; i < 4; ++i) {
    const double a = 0.01 * i;
    warps[size_t(i)] = {std::cos(a), -std::sin(a), 1.3 * i, std::sin(a), std::cos(a), -0.7 * i};
  }
  const bool saved = PermitMT();
  for (TCombineMethod m : {TCombineMethod::Average, TCombineMethod::Median, TCombineMethod::Sigma, TCombineMethod::MinMax}) {
    SCOPED_TRACE(CombineMethodName(m));
    TCombineOptions o;
    o.Method = m;
    o.Kappa = 1.2;
    TAImage threaded, single, count1, count2, viaCopies;
    SetPermitMT(true);
    CombineFrames(list, warps, o, threaded, &count1);
    SetPermitMT(false);
    CombineFrames(list, warps, o, single, &count2);
    SetPermitMT(saved);
    EXPECT_EQ(std::memcmp(threaded.MainPlane.Data, single.MainPlane.Data, sizeof(float) * 300 * 200), 0);
    EXPECT_EQ(std::memcmp(count1.MainPlane.Data, count2.MainPlane.Data, sizeof(float) * 300 * 200), 0);
    std::vector<TAImage> copies(4);
    std::vector<const TAImage*> copyList;
    for (int i = 0; i < 4; ++i) WarpFrame(frames[size_t(i)], warps[size_t(i)], copies[size_t(i)]), copyList.push_back(&copies[size_t(i)]);
    CombineFrames(copyList, {}, o, viaCopies);
    EXPECT_EQ(std::memcmp(threaded.MainPlane.Data, viaCopies.MainPlane.Data, sizeof(float) * 300 * 200), 0);
  }
}

TEST(Combine, BandsGiveTheWholeCombineWordForWord) {
  // Turned and moved frames (rows read beyond the band), a row shift, blank pixels, and bands
  // smaller than a turn's span.
  std::vector<TAImage> frames(4);
  std::vector<const TAImage*> list;
  for (int i = 0; i < 4; ++i) Fill(frames[size_t(i)], 300, 200, i + 10), list.push_back(&frames[size_t(i)]);
  for (int k = 0; k < 40; ++k) frames[1].MainPlane.MarkBlanks().Set(int64_t(60 + k) * 300 + 100 + k);
  const std::vector<TFrameWarp> warps = {
      {}, {std::cos(0.03), -std::sin(0.03), 2.5, std::sin(0.03), std::cos(0.03), -4.25}, {1, 0, 0, 0, 1, 7}, {1, 0, -3.5, 0, 1, 1.5}};
  std::vector<TImageRows> sources;
  for (const TAImage& f : frames) sources.emplace_back(f);
  std::vector<TFrameRows*> rows;
  for (TImageRows& r : sources) rows.push_back(&r);
  for (TCombineMethod m : {TCombineMethod::Average, TCombineMethod::Median, TCombineMethod::Sigma, TCombineMethod::MinMax})
    for (int band : {1, 7, 64, 1000}) {
      SCOPED_TRACE(std::string(CombineMethodName(m)) + " band " + std::to_string(band));
      TCombineOptions o;
      o.Method = m;
      o.Kappa = 1.2;
      TAImage whole, banded, c1, c2;
      CombineFrames(list, warps, o, whole, &c1);
      CombineFramesInBands(rows, warps, o, band, frames[0], banded, &c2);
      ASSERT_TRUE(whole.SameSize(banded, true));
      EXPECT_EQ(std::memcmp(whole.MainPlane.Data, banded.MainPlane.Data, sizeof(float) * 300 * 200), 0);
      EXPECT_EQ(std::memcmp(c1.MainPlane.Data, c2.MainPlane.Data, sizeof(float) * 300 * 200), 0);
      EXPECT_EQ(whole.BlankCount(), banded.BlankCount());
      for (int64_t p = 0; p < 300 * 200; p += 7)
        EXPECT_EQ(whole.MainPlane.IsBlankAt(p), banded.MainPlane.IsBlankAt(p)) << p;
    }
  // Frames of another size are refused as the whole combine refuses them.
  TAImage small;
  Fill(small, 200, 200, 3);
  TImageRows other(small);
  std::vector<TFrameRows*> mixed = {rows[0], &other};
  TAImage out;
  EXPECT_THROW(CombineFramesInBands(mixed, {}, TCombineOptions(), 16, frames[0], out), EImageError);
}
