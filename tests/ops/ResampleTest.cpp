// Resize, pixel binning and the row/column collapse, against naive references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "OpsTestUtil.h"
#include "core/Errors.h"
#include "ops/IPTransform.h"
#include "visual/Visu.h"

using namespace opstest;

namespace {

const TResizeMethod kMethods[] = {TResizeMethod::Bilinear, TResizeMethod::Gauss,
                                  TResizeMethod::Bicubic, TResizeMethod::None};

// Every kernel (and the box and grid means that replace them when reducing) keeps a flat
// image flat: a wrong normalisation shows at once.
TEST(Resize, FlatStaysFlatForEveryKernelAndRatio) {
  TAImage src;
  FillImage(src, 61, 47, true, [](int, int, int i) { return 250.0f + i; });
  const std::pair<int, int> sizes[] = {{61, 47}, {183, 141}, {70, 40}, {30, 23}, {40, 30}, {10, 9}, {5, 4}};
  for (auto m : kMethods)
    for (auto [w, h] : sizes) {
      SCOPED_TRACE(std::to_string(int(m)) + " " + std::to_string(w) + "x" + std::to_string(h));
      TAImage dst;
      ASSERT_TRUE(ResizeImage(dst, src, w, h, m));
      ASSERT_EQ(dst.Width(), w);
      ASSERT_EQ(dst.Height(), h);
      for (int i = 0; i < 3; ++i)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) ASSERT_NEAR(dst.Plane(i)->At(x, y), 250.0f + i, 1e-3);
    }
}

// Interior samples of smooth data are reproduced: bilinear, box and grid means exactly for a
// plane, the cubic for a quadratic, the Gauss kernel at whole-pixel positions, None picks
// the pixel at trunc(col · W / X).
TEST(Resize, KernelsReproduceSmoothData) {
  struct Case {
    TResizeMethod m;
    int w, h;        // destination
    bool quadratic;  // data x² + y² instead of 3x + 5y
    bool wholeOnly;  // check only destination pixels at whole source positions
    double tol;
  } cases[] = {
      {TResizeMethod::Bilinear, 90, 70, false, false, 1e-3},  // enlarging: bilinear
      {TResizeMethod::Bilinear, 20, 16, false, false, 1e-3},  // 2.x: box mean
      {TResizeMethod::Bilinear, 8, 7, false, false, 1e-3},    // > 4.5: grid mean
      {TResizeMethod::Bicubic, 90, 70, true, false, 2e-2},
      {TResizeMethod::Gauss, 120, 94, false, true, 1e-3},
      {TResizeMethod::None, 150, 110, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.m));
    auto f = [&](double x, double y) { return c.quadratic ? x * x + y * y : 3 * x + 5 * y; };
    TAImage src, dst;
    FillImage(src, 60, 47, false, [&](int x, int y, int) { return float(f(x, y)); });
    ASSERT_TRUE(ResizeImage(dst, src, c.w, c.h, c.m));
    const double rx = 60.0 / c.w, ry = 47.0 / c.h;
    int checked = 0;
    for (int r = 0; r < c.h; ++r)
      for (int col = 0; col < c.w; ++col) {
        double x = col * rx, y = r * ry;
        if (c.m == TResizeMethod::None) {
          x = std::trunc(x);
          y = std::trunc(y);
        }
        // Kernels reach up to 2 pixels (grid: 2e) away; the border is clamped or mirrored.
        const double margin = c.w < 10 ? 2 * 0.2 * 7.5 + 1 : 3;
        if (x < margin || y < margin || x > 59 - margin || y > 46 - margin) continue;
        if (c.wholeOnly && (x != std::floor(x) || y != std::floor(y))) continue;
        ++checked;
        ASSERT_NEAR(dst.GetPixel(col, r), f(x, y), c.tol) << col << "," << r;
      }
    EXPECT_GT(checked, 10);
  }
}

TEST(Resize, ThreeHundredPercentRepeatsLastRowAndColumn) {
  TAImage src, dst;
  FillDistinct(src, 10, 8, false);
  ASSERT_TRUE(ResizeImage(dst, src, 30, 24, TResizeMethod::Bilinear));
  for (int k = 27; k < 30; ++k)
    for (int y = 0; y < 24; y += 3) EXPECT_EQ(dst.GetPixel(k, y), src.GetPixel(9, y / 3));
  for (int k = 21; k < 24; ++k)
    for (int x = 0; x < 30; x += 3) EXPECT_EQ(dst.GetPixel(x, k), src.GetPixel(x / 3, 7));
}

TEST(Resize, ExactHalfIsTwoByTwoMean) {
  TAImage src, dst, box;
  FillImage(src, 101, 101, false, [](int x, int y, int) { return float((x * 7 + y * 13) % 50); });
  ASSERT_TRUE(ResizeImage(dst, src, 50, 50, TResizeMethod::Bilinear));
  for (int r = 0; r < 50; ++r)
    for (int c = 0; c < 50; ++c) {
      const float want = (src.GetPixel(2 * c, 2 * r) + src.GetPixel(2 * c + 1, 2 * r) +
                          src.GetPixel(2 * c, 2 * r + 1) + src.GetPixel(2 * c + 1, 2 * r + 1)) * 0.25f;
      ASSERT_EQ(dst.GetPixel(c, r), want);
    }
  src.ViewLow = 3;
  src.ViewHigh = 40;
  ASSERT_TRUE(ResizeImage(box, src, 50, 51, TResizeMethod::Bilinear));  // box-mean path instead
  EXPECT_FALSE(box.GetPixel(10, 10) == dst.GetPixel(10, 10) && box.GetPixel(11, 10) == dst.GetPixel(11, 10) &&
               box.GetPixel(12, 13) == dst.GetPixel(12, 13));
  EXPECT_EQ(box.ViewHigh, 40);
}

TEST(Resize, SizeLimitsAndPhotometry) {
  TAImage src, dst;
  FillDistinct(src, 10, 10, false);
  for (auto [w, h] : {std::pair{0, 10}, {20001, 10}, {10, -3}})
    EXPECT_THROW(ResizeImage(dst, src, w, h, TResizeMethod::Bilinear), EImageError);
  EXPECT_TRUE(ResizeSizeValid(1, 20000));
  src.HasPhotometry = true;
  src.Photometry[0] = 20;
  ASSERT_TRUE(ResizeImage(dst, src, 17, 13, TResizeMethod::Gauss));
  EXPECT_FALSE(dst.HasPhotometry);
}

TEST(Resize, MaskResampled) {
  TAImage src, dst;
  FillDistinct(src, 40, 40, false);
  for (int y = 0; y < 40; ++y)
    for (int x = 20; x < 40; ++x) src.Mask.SetWeight(x, y, 65535);
  ASSERT_TRUE(ResizeImage(dst, src, 80, 20, TResizeMethod::Bicubic));
  ASSERT_TRUE(dst.Mask.IsActive());
  EXPECT_EQ(dst.Mask.Weight(10, 5), 0);
  EXPECT_EQ(dst.Mask.Weight(60, 5), 65535);
  // Col 39 samples source x = 19.5: half way across the edge.
  EXPECT_NEAR(dst.Mask.Weight(39, 5), 32767, 300);
}

// Binning sums the source area each new pixel covers; the 1.5 x 1.5 reference integrates the
// overlap of the 1.5-pixel cells with the source pixels.
TEST(Binning, SumsAgainstAreaIntegral) {
  auto overlap = [](double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
  };
  for (int factor : {1, 2, 3})
    for (bool color : {false, true}) {
      SCOPED_TRACE(std::to_string(factor) + (color ? " colour" : " grey"));
      TAImage src, dst;
      FillImage(src, 17, 13, color, [](int x, int y, int i) { return float((x * 31 + y * 17 + i * 5) % 23); });
      ASSERT_TRUE(BinPixels(dst, src, factor));
      const double cell = factor == 1 ? 1.5 : factor;
      EXPECT_EQ(dst.Width(), int(17 / cell));
      EXPECT_EQ(dst.Height(), int(13 / cell));
      for (int i = 0; i < (color ? 3 : 1); ++i)
        for (int r = 0; r < dst.Height(); ++r)
          for (int c = 0; c < dst.Width(); ++c) {
            double want = 0;
            for (int y = 0; y < 13; ++y)
              for (int x = 0; x < 17; ++x)
                want += overlap(c * cell - 0.5, (c + 1) * cell - 0.5, x - 0.5, x + 0.5) *
                        overlap(r * cell - 0.5, (r + 1) * cell - 0.5, y - 0.5, y + 0.5) *
                        src.Plane(i)->At(x, y);
            ASSERT_NEAR(dst.Plane(i)->At(c, r), want, 1e-3) << c << "," << r;
          }
    }
}

TEST(Binning, ConstantSizesViewRangeAndErrors) {
  TAImage src, dst;
  FillImage(src, 7, 7, false, [](int, int, int) { return 10.0f; });
  SetViewRange(src, 0, 20, 2);
  ASSERT_TRUE(BinPixels(dst, src, 2));
  EXPECT_EQ(dst.GetPixel(2, 2), 40);
  EXPECT_EQ(dst.ViewHigh, 80);
  EXPECT_EQ(dst.ViewLow, 8);
  ASSERT_TRUE(BinPixels(dst, src, 3));
  EXPECT_EQ(dst.Width(), 2);
  EXPECT_EQ(dst.Height(), 2);
  EXPECT_EQ(dst.GetPixel(1, 1), 90);
  try {
    BinPixels(dst, src, 4);
    FAIL();
  } catch (const EImageError& e) {
    EXPECT_STREQ(e.what(), "Binning mode");
  }
  TAImage thin;
  FillDistinct(thin, 1, 50, false);
  EXPECT_THROW(BinPixels(dst, thin, 2), EImageError);  // would be 0 pixels wide
}

// A star keeps its sky position through resize and binning: the centroid moves where the map
// says, and the solution gives the same sky position there.
TEST(Binning, StarKeepsSkyPositionThroughResampling) {
  struct Case {
    const char* name;
    int factor;  // binning, or 0 for resize
    int w, h;
    TResizeMethod m;
  } cases[] = {
      {"bin 1.5", 1, 0, 0, TResizeMethod::Bilinear},
      {"bin 2", 2, 0, 0, TResizeMethod::Bilinear},
      {"bin 3", 3, 0, 0, TResizeMethod::Bilinear},
      {"resize half (binning path)", 0, 60, 45, TResizeMethod::Bilinear},
      {"resize 150% bicubic", 0, 180, 135, TResizeMethod::Bicubic},
      {"resize 80% gauss", 0, 96, 72, TResizeMethod::Gauss},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TAImage src, dst;
    FillImage(src, 120, 90, false, [](int, int, int) { return 100.0f; });
    const double sx = 60.3, sy = 41.7;
    AddStar(src, sx, sy, 2.5, 5000);
    SetSolution(src);
    TGeoMap m;
    if (c.factor) {
      ASSERT_TRUE(BinPixels(dst, src, c.factor));
      m = MapBin(120, 90, c.factor);
    } else {
      ASSERT_TRUE(ResizeImage(dst, src, c.w, c.h, c.m));
      m = MapResize(120, 90, c.w, c.h, c.m);
    }
    double nx, ny;
    m.Apply(sx, sy, nx, ny);
    // Background of the new image: the corner pixel.
    const float bg = dst.GetPixel(0, 0);
    TPlaneRect r{int(nx) - 16, int(ny) - 16, int(nx) + 16, int(ny) + 16};  // beyond 4 sigma
    double cx, cy;
    dst.CentroidIn(r, bg + 1, cx, cy);
    EXPECT_NEAR(cx, nx, 0.05);
    EXPECT_NEAR(cy, ny, 0.05);
    double ra0, de0, ra1, de1;
    src.PixelToSky(sx, sy, ra0, de0);
    dst.PixelToSky(nx, ny, ra1, de1);
    EXPECT_NEAR(ra1, ra0, 1e-9);
    EXPECT_NEAR(de1, de0, 1e-9);
  }
}

// Rows (or columns) collapse to one value over the band and 0 elsewhere.
TEST(Collapse, BandsAgainstReference) {
  struct Case {
    int first, last;
    bool median, alongY;
  } cases[] = {
      {10, 5, false, false}, {5, 10, true, false}, {3, 7, false, true}, {0, 0, true, true},
      {8, 40, false, false},  // band past the right edge: outside values count
      {2, 100000000, true, true},
  };
  for (const auto& c : cases)
    for (bool color : {false, true}) {
      SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last) + (c.median ? " median" : " mean") +
                   (c.alongY ? " Y" : " X") + (color ? " colour" : ""));
      TAImage im, ref;
      auto f = [](int x, int y, int i) { return float((x * 37 + y * 11 + i * 3) % 29); };
      FillImage(im, 15, 12, color, f);
      FillImage(ref, 15, 12, color, f);
      im.SetOutsideValue(4);
      ASSERT_TRUE(BinFilter(im, c.first, c.last, c.median, c.alongY));
      const int lo = std::min(c.first, c.last), hi = std::max(c.first, c.last);
      for (int i = 0; i < (color ? 3 : 1); ++i)
        for (int line = 0; line < (c.alongY ? 15 : 12); ++line) {
          std::vector<double> band;
          for (int k = lo; k <= std::min(hi, 1000); ++k) {
            const int x = c.alongY ? line : k, y = c.alongY ? k : line;
            const bool in = x < 15 && y < 12;
            band.push_back(in ? ref.Plane(i)->At(x, y) : 4.0);
          }
          double want;
          if (c.median) {
            std::sort(band.begin(), band.end());
            // A 1e8-long band is almost all outside values: its median is the outside value.
            want = hi > 1000 ? 4.0 : band[(band.size() - 1) / 2];
          } else {
            double s = 0;
            for (double v : band) s += v;
            want = s / band.size();
          }
          for (int k = 0; k < (c.alongY ? 12 : 15); ++k) {
            const int x = c.alongY ? line : k, y = c.alongY ? k : line;
            const float got = im.Plane(i)->At(x, y);
            if (k >= lo && k <= hi)
              ASSERT_NEAR(got, want, 1e-4) << x << "," << y;
            else
              ASSERT_EQ(got, 0) << x << "," << y;
          }
        }
    }
}

TEST(Collapse, LowerMedianAndSoftSelection) {
  TAImage im;
  const float row[] = {1, 5, 2, 8};
  FillImage(im, 4, 2, false, [&](int x, int, int) { return row[x]; });
  ASSERT_TRUE(BinFilter(im, 0, 3, true, false));
  EXPECT_EQ(im.GetPixel(0, 0), 2);
  // A half-selected pixel blends once: half old, half new (never (1 - w)² of the old value).
  TAImage soft;
  FillImage(soft, 4, 1, false, [&](int x, int, int) { return row[x]; });
  soft.Mask.SetWeight(1, 0, 32768);  // in the band
  soft.Mask.SetWeight(3, 0, 65535);  // outside the band
  ASSERT_TRUE(BinFilter(soft, 0, 1, false, false));
  const float w = 32768 / 65535.0f;
  EXPECT_FLOAT_EQ(soft.GetPixel(1, 0), (1 - w) * 5 + w * 3);
  EXPECT_EQ(soft.GetPixel(0, 0), 1);  // unselected: kept
  EXPECT_EQ(soft.GetPixel(3, 0), 0);
}

}  // namespace
