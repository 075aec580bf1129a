// The automatic view range and transfer code.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/ImaColor.h"
#include "visual/SampleField.h"
#include "visual/Visu.h"

namespace {

TAutoView AutoOf(int w, int h, const std::function<float(int, int)>& f) {
  TAImage img;
  img.Allocate(w, h, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.MainPlane.SetPixel(x, y, f(x, y));
  return ComputeAutoView(img.MainPlane, nullptr, nullptr);
}

TEST(AutoView, TinyAndFlatImages) {
  TAutoView one = AutoOf(1, 1, [](int, int) { return 42.5f; });
  EXPECT_EQ(one.Low, 42.5f);
  EXPECT_EQ(one.High, 42.5f);
  EXPECT_EQ(one.Code, 0);
  // Flat: d is raised to 1, but the range is then cut back to the extreme samples, so it
  // collapses onto the value (and the display rule's degenerate case shows it).
  TAutoView flat = AutoOf(40, 30, [](int, int) { return 1000.0f; });
  EXPECT_EQ(flat.Low, 1000.0f);
  EXPECT_EQ(flat.High, 1000.0f);
  EXPECT_EQ(flat.Code, 0);
  TAutoView zero = AutoOf(40, 30, [](int, int) { return 0.0f; });
  EXPECT_EQ(zero.Code, 0);
}

TEST(AutoView, BorderRule) {
  // 10 x 10: every pixel is sampled, the hot border included, so the top of the range reaches it.
  auto hotBorder = [](int n) {
    return [n](int x, int y) {
      bool border = x < 3 || y < 3 || x >= n - 3 || y >= n - 3;
      return border ? 5000.0f : float(100 + (x * 7 + y * 3) % 10);
    };
  };
  TAutoView small = AutoOf(10, 10, hotBorder(10));
  EXPECT_GT(small.High, 1000.0f);
  // 11 x 11: only the central 5 x 5 counts, values 100 ... 109.
  TAutoView large = AutoOf(11, 11, hotBorder(11));
  EXPECT_GE(large.Low, 99.0f);
  EXPECT_LE(large.High, 109.0f);
}

TEST(AutoView, SpreadOfTheBrightSamples) {
  // One bright blob in a dim frame: class 1. Bright dots all over the frame: class 4.
  TAutoView blob = AutoOf(300, 200, [](int x, int y) {
    double r2 = (x - 150.0) * (x - 150.0) + (y - 100.0) * (y - 100.0);
    return float(100 + (x * 13 + y * 7) % 20 + 5000 * std::exp(-r2 / 200));
  });
  EXPECT_EQ(blob.SpreadClass, 1);
  TAutoView stars = AutoOf(300, 200, [](int x, int y) {
    uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    return float(100 + (x * 13 + y * 7) % 20 + ((h >> 7) % 97 == 0 ? 3000 : 0));
  });
  EXPECT_GE(stars.SpreadClass, 3);
  EXPECT_LE(stars.Code, 0);
  EXPECT_GE(stars.Code, -5);
}

TEST(AutoView, SampleFieldMatchesAnIndependentComputation) {
  // Figures of the same algorithm written separately (numpy over the written FITS file).
  TAImage img;
  MakeSampleStarField(img);
  TAutoView a = ComputeAutoView(img.MainPlane, nullptr, nullptr);
  EXPECT_EQ(a.SpreadClass, 4);
  EXPECT_EQ(a.Code, -3);
  EXPECT_FLOAT_EQ(a.Low, 977.0f);
  EXPECT_FLOAT_EQ(a.High, 3149.0f);
  // The loader-side call chooses the same.
  EXPECT_EQ(img.ViewLow, 977.0f);
  EXPECT_EQ(img.ViewHigh, 3149.0f);
  EXPECT_EQ(img.TransferCode, -3);
}

TEST(AutoView, ColourUsesTheBrightestChannelOfBrightPixels) {
  TAImage img;
  img.Allocate(60, 60, true);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      const float base = float(100 + (x + 3 * y) % 10);
      const bool star = (x * 7 + y * 11) % 53 == 0;
      img.SetPixelRGB(x, y, star ? 4000.0f : base, base, base);  // red stars
    }
  TAutoView c = ComputeAutoView(img.MainPlane, img.RedPlane.get(), img.BluePlane.get());
  TAutoView g = ComputeAutoView(img.MainPlane, nullptr, nullptr);
  EXPECT_GT(c.High, 1000.0f) << "red stars lift the top of the range";
  EXPECT_LT(g.High, 200.0f) << "the green plane alone has no stars";
  AutoViewRange(img);
  EXPECT_EQ(img.TransferCode, c.Code);
}

TEST(AutoView, NonFiniteValuesAreIgnored) {
  TAutoView a = AutoOf(30, 30, [](int x, int y) {
    if ((x + y) % 5 == 0) return std::nanf("");
    if ((x + y) % 7 == 0) return INFINITY;
    return float(x + y);
  });
  EXPECT_TRUE(std::isfinite(a.Low));
  EXPECT_TRUE(std::isfinite(a.High));
  EXPECT_LE(a.Low, a.High);
}

}  // namespace
