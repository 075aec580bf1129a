// Display tables, the display rule, the user curve and the continuous stretch.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "visual/Visu.h"
#include "visual/VisuStretch.h"

namespace {

// Rebuilds the view scale from the image's current range on each call, so a lookup always follows
// the latest SetViewRange.
int LevelOf(const TAImage& img, float v) {
  return DisplayLevel(img.Visu.ByteTable, MakeViewScale(img.ViewLow, img.ViewHigh), v);
}

// A Level of -1 means the expected level is whatever the table holds at Index. In that case
// ViewIndex must also land on exactly that index, which separates the index rule from the table
// contents.
TEST(DisplayLevel, RangeRules) {
  struct Case {
    const char* What;
    bool IsFloat;
    float Low, High, Value;
    int Level;  // -1: ByteTable[Index]
    int Index;
  } cases[] = {
      // The table decides, not value div 16: Round(16 * 4095 / 255) = 257, 257 div 16 = 16.
      {"16 in 0..255", false, 0, 255, 16, 16, 257},
      {"top", false, 0, 255, 255, 255, 0},
      {"above", false, 0, 255, 300, 255, 0},
      {"below", false, 0, 255, -5, 0, 0},
      {"NaN", true, 0, 255, std::nanf(""), 0, 0},
      {"degenerate at low", false, 100, 100, 100, 0, 0},
      {"degenerate half way", true, 100, 100, 100.5f, -1, 2048},
      {"degenerate one above", false, 100, 100, 101, 255, 0},
      {"inverted range is degenerate", true, 500, 100, 500.25f, -1, 1024},
      // 4095 / 0.001 would be 4,095,000: capped at 1,000,000, so 0.0009 looks up 900.
      {"scale cap", true, 0, 0.001f, 0.0009f, -1, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TAImage img;
    img.IsFloat = c.IsFloat;
    // The arguments go code, high, low. Code 0 is the linear table, so fixed levels can be given
    // for the other cases.
    SetViewRange(img, 0, c.High, c.Low);
    const int want = c.Level >= 0 ? c.Level : img.Visu.ByteTable[c.Index];
    EXPECT_EQ(LevelOf(img, c.Value), want);
    if (c.Level < 0) {
      const TViewScale s = MakeViewScale(img.ViewLow, img.ViewHigh);
      EXPECT_EQ(ViewIndex(s, c.Value), c.Index);
    }
  }
}

// The codes cover linear (0), power laws (positive), arcs (negative), values outside the clamps,
// equalization (1000) and the Gaussian table (1001). Code 0 is left out of the rounding check
// because its byte table is i div 16, not the rounded level.
TEST(DisplayTables, EveryCodeKeepsTheEndsAndRisesMonotonically) {
  TAImage img;
  img.Allocate(64, 64, false);
  for (int i = 0; i < img.Count(); ++i) img.MainPlane.Data[i] = float((i * 37) % 1000);
  for (int code : {0, 1, 7, 15, 20, 30, -1, -5, -15, -20, -100, 1000, 1001}) {
    SCOPED_TRACE(code);
    SetViewRange(img, code, 999.0f, 0.0f);
    const TVisu& v = img.Visu;
    EXPECT_EQ(v.ByteTable[0], 0);
    EXPECT_EQ(v.ByteTable[4095], 255);
    EXPECT_EQ(v.LevelTable[0], 0.0f);
    EXPECT_EQ(v.LevelTable[4095], 255.0f);
    for (int i = 1; i < 4096; ++i) {
      ASSERT_LE(v.LevelTable[i - 1], v.LevelTable[i]) << i;
      ASSERT_LE(v.ByteTable[i - 1], v.ByteTable[i]) << i;
      if (code != 0) { ASSERT_EQ(v.ByteTable[i], int(std::nearbyint(v.LevelTable[i]))) << i; }
    }
  }
}

TEST(DisplayTables, LinearPowerLawAndArcValues) {
  TAImage img;
  SetViewRange(img, 0, 255, 0);
  EXPECT_EQ(img.Visu.ByteTable[31], 1);  // i div 16, not Round(31 * 255 / 4095) = 2
  // LevelTable keeps the exact linear fraction: 31 * 255 / 4095 is about 1.93.
  EXPECT_NEAR(img.Visu.LevelTable[31], 31 * 255.0 / 4095.0, 1e-4);

  // Code 15 gives the exponent 2^(15/10), about 2.83. Then 2048 / 4095 is about 0.50012, raised to
  // 2.83 it is about 0.1409, and times 255 that is about 35.9, which rounds to 36.
  SetViewRange(img, 15, 255, 0);
  EXPECT_NEAR(img.Visu.LevelTable[2048], 255 * std::pow(2048 / 4095.0, std::exp2(1.5)), 1e-3);
  EXPECT_NEAR(img.Visu.LevelTable[2048], 35.9, 0.05);
  EXPECT_EQ(img.Visu.ByteTable[2048], 36);
  TVisu v30;
  SetViewRange(img, 30, 255, 0);  // clamped to 20: exponent 4
  EXPECT_NEAR(img.Visu.LevelTable[2048], 255 * std::pow(2048 / 4095.0, 4.0), 1e-3);

  // Code -15: the arc from 168 to 102 degrees; code -1 the arc from 137 to 133 degrees.
  const double d = std::numbers::pi / 180;
  // Moves the cosine linearly from cos t1 to cos t2 with f, takes the sine of the angle reached,
  // and rescales so that f = 0 gives 0 and f = 1 gives 255.
  auto arc = [&](double t1, double t2, double f) {
    const double u = std::cos(t1 * d) + (std::cos(t2 * d) - std::cos(t1 * d)) * f;
    return 255 * (std::sqrt(1 - u * u) - std::sin(t1 * d)) / (std::sin(t2 * d) - std::sin(t1 * d));
  };
  SetViewRange(img, -15, 255, 0);
  for (int i : {1, 100, 2048, 4000})
    EXPECT_NEAR(img.Visu.LevelTable[i], arc(168, 102, i / 4095.0), 1e-3) << i;
  // The linear level at 1024 is about 63.8, so the arc must lift it by more than 40.
  EXPECT_GT(img.Visu.LevelTable[1024], 1024 * 255.0 / 4095 + 40) << "brightens faint values";
  SetViewRange(img, -1, 255, 0);
  for (int i : {1, 2048, 4000})
    EXPECT_NEAR(img.Visu.LevelTable[i], arc(137, 133, i / 4095.0), 1e-3) << i;
  EXPECT_NEAR(img.Visu.LevelTable[2048], 132.0, 0.1) << "a gentle bend";
}

// The table has 1024 entries. Its first 16 and last 18 entries (1006 ... 1023) are pinned, the
// middle entry must be 128, and the whole table must never fall.
TEST(DisplayTables, GaussTableRows) {
  const uint8_t* g = GaussTable();
  const int low[] = {4, 9, 14, 17, 20, 22, 24, 26, 28, 29, 31, 32, 33, 34, 35, 36};
  const int high[] = {217, 218, 219, 220, 221, 222, 223, 224, 226,
                      227, 229, 231, 233, 235, 238, 242, 246, 252};
  for (int k = 0; k < 16; ++k) EXPECT_EQ(g[k], low[k]) << k;
  for (int k = 0; k < 18; ++k) EXPECT_EQ(g[1006 + k], high[k]) << 1006 + k;
  EXPECT_EQ(g[512], 128);
  for (int k = 1; k < 1024; ++k) ASSERT_LE(g[k - 1], g[k]) << k;
}

TEST(DisplayTables, HistogramCodes) {
  TAImage img;
  img.Allocate(100, 100, false);
  // A uniform ramp: equalization is close to linear; the Gaussian code darkens the low end.
  for (int i = 0; i < img.Count(); ++i) img.MainPlane.Data[i] = float(i % 1000);
  // Each value 0 ... 999 appears ten times among the 10,000 pixels.
  SetViewRange(img, 1000, 999, 0);
  EXPECT_NEAR(img.Visu.LevelTable[2048], 127.5, 3);
  EXPECT_NEAR(img.Visu.LevelTable[1024], 64, 3);
  // Bin 100 holds the values up to 24: 250 of the 10,000 samples.
  EXPECT_FLOAT_EQ(img.Visu.LevelTable[100], 250 * 255.0f / 10000);
  // 250 * 255 / 10000 = 6.375, which rounds to 6.
  EXPECT_EQ(img.Visu.ByteTable[100], 6);
  SetViewRange(img, 1001, 999, 0);
  EXPECT_EQ(img.Visu.ByteTable[100], GaussTable()[26]);  // Round(250 * 1023 / 10000)
  EXPECT_NEAR(img.Visu.ByteTable[2048], 128, 2);
  // Every pixel outside the range: the previous tables stay.
  SetViewRange(img, 15, 999, 0);
  uint8_t before[4096];
  std::copy(std::begin(img.Visu.ByteTable), std::end(img.Visu.ByteTable), before);
  // The range 2000 ... 5000 lies above every pixel, so the histogram is empty and the code-15
  // tables must survive.
  SetViewRange(img, 1000, 5000, 2000);
  EXPECT_TRUE(std::equal(std::begin(before), std::end(before), img.Visu.ByteTable));
}

TEST(UserCurve, EncodingAndPointRules) {
  TCurve c;
  ResetCurve(c);
  // The default curve encodes as 24 characters, and the 23-character string below is rejected in
  // favour of the default.
  EXPECT_EQ(EncodeCurve(c), "300649" + std::string(18, '0'));
  TCurve d;
  DecodeCurve("300649" + std::string(17, '0'), d);  // wrong length: the default
  EXPECT_EQ(d.CurvePointCount, 1);
  EXPECT_FLOAT_EQ(d.CurveX[0], 0.3f);

  c.CurvePointCount = 2;
  // SetCurvePoint keeps the X values in order by moving neighbours along, and clamps Y to at most
  // 0.999.
  SetCurvePoint(c, 1, 0.2f, 0.5f);
  EXPECT_FLOAT_EQ(c.CurveX[0], 0.2f) << "an earlier point to the right moves with it";
  EXPECT_FLOAT_EQ(c.CurveX[1], 0.2f);
  SetCurvePoint(c, 0, 0.5f, 2.0f);
  EXPECT_FLOAT_EQ(c.CurveY[0], 0.999f);
  EXPECT_FLOAT_EQ(c.CurveX[1], 0.5f) << "a later point to the left moves with it";
  SetCurvePoint(c, 4, 0.9f, 0.9f);  // no such slot
  EXPECT_FLOAT_EQ(c.CurveX[1], 0.5f);
}

TEST(UserCurve, SmoothedTableFollowsThePoints) {
  TCurve c;
  ResetCurve(c);  // (0, 0) - (0.3, 0.65) - (1, 1)
  // At(-5) equals At(0), so indices below the table read its first entry. The kernel has a
  // half-width of 150 and is symmetric, so its centre plus twice each side weight must sum to 1.
  const TCurveTable table = BuildCurveTable(c);
  auto CurveValue = [&](int i) { return table.At(i); };
  EXPECT_NEAR(CurveValue(0), 0.0, 0.01);
  EXPECT_NEAR(CurveValue(4095), 1.0, 0.01);
  EXPECT_NEAR(CurveValue(-5), CurveValue(0), 0);
  // Figures of the same smoothing written separately; the kink at 0.3 is rounded off widely.
  EXPECT_NEAR(CurveValue(600), 0.30961, 2e-5);
  EXPECT_NEAR(CurveValue(1229), 0.53759, 2e-5);
  EXPECT_NEAR(CurveValue(3000), 0.86594, 2e-5);
  for (int i = 1; i < 4096; ++i) ASSERT_LE(CurveValue(i - 1), CurveValue(i) + 1e-6f) << i;
  double sum = table.Kernel[0];
  for (int i = 1; i <= 150; ++i) sum += 2 * table.Kernel[i];
  EXPECT_NEAR(sum, 1.0, 1e-5);

  TCurve three;
  three.CurvePointCount = 3;
  SetCurvePoint(three, 0, 0.2f, 0.1f);
  SetCurvePoint(three, 1, 0.5f, 0.7f);
  SetCurvePoint(three, 2, 0.8f, 0.75f);
  const TCurveTable threeTable = BuildCurveTable(three);
  const struct {
    int Index;
    double Value;
  } rows[] = {{400, 0.04972}, {1000, 0.21616}, {2048, 0.61487}, {3300, 0.78892}};
  for (const auto& r : rows) EXPECT_NEAR(threeTable.At(r.Index), r.Value, 2e-5) << r.Index;

  TAImage img;
  img.Visu.Curve = c;
  SetViewRange(img, 1002, 255, 0);
  // Code 1002 takes the byte table from the smoothed user curve: 255 * At(i), rounded.
  EXPECT_EQ(img.Visu.ByteTable[1229], int(std::nearbyint(255 * CurveValue(1229))));
  EXPECT_EQ(img.Visu.ByteTable[0], 0);
  EXPECT_EQ(img.Visu.ByteTable[4095], 255);
}

// With the range 0 ... 100 stretched to 65535, 50 maps to half scale, -3 clamps to 0 and 120
// clamps to 65535. Code 10 squares the fraction, so 50 gives 65535 * 0.25.
TEST(Stretch, ContinuousMapping) {
  struct Case {
    int Code;
    float Value, Want;
  } cases[] = {
      {0, 50, 32767.5f},     {0, -3, 0},        {0, 120, 65535},
      {30, 50, 32767.5f},    // outside -20 ... 20: linear in the continuous form
      {10, 50, 65535 * 0.25f},  // exponent 2
      {10, 0.0001f, 65535 * std::pow(1 / 65535.0f, 2.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    TAImage img;
    img.IsFloat = true;
    img.Allocate(2, 1, false);
    img.MainPlane.SetPixel(0, 0, c.Value);
    SetViewRange(img, c.Code, 100, 0);
    StretchImage(img, 65535);
    // The tolerance is 0.01 plus a relative 1e-5, which covers float rounding near 65535.
    EXPECT_NEAR(img.GetPixel(0, 0), c.Want, 0.01 + 1e-5 * c.Want);
  }
  // An arc ends where the range ends and lies above the line in between.
  TAImage img;
  img.IsFloat = true;
  img.Allocate(3, 1, false);
  img.MainPlane.SetPixel(0, 0, 0), img.MainPlane.SetPixel(1, 0, 50), img.MainPlane.SetPixel(2, 0, 100);
  SetViewRange(img, -15, 100, 0);
  StretchImage(img, 255);
  EXPECT_NEAR(img.GetPixel(0, 0), 0, 1e-3);
  // The linear middle would be 127.5; the arc must stay above 150.
  EXPECT_GT(img.GetPixel(1, 0), 150);
  EXPECT_NEAR(img.GetPixel(2, 0), 255, 1e-3);
}

TEST(Stretch, SixteenBitStripsMatchTheWholeStretch) {
  TAImage img;
  img.Allocate(37, 150, true);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 37; ++x) img.SetPixelRGB(x, y, float(x * 40 + y), float(y * 7), float(x * y % 900));
  img.RecomputeMinMax();
  SetViewRange(img, -5, 1500, 20);
  TAImage whole;
  // Cloning before the whole stretch leaves img with its original values for the strip stretch to
  // read.
  img.CloneInto(whole);
  StretchImage(whole, 65535);
  TVisualStretch16 s;
  float r, g, b;
  s.GetValues(0, 0, r, g, b);
  EXPECT_EQ(r + g + b, 0.0f) << "nothing attached";
  s.Attach(img);
  ASSERT_TRUE(s.StripImage);
  // The rows include 0, both sides of 64 and the last row, checked against the whole stretch.
  for (int y : {0, 63, 64, 149, 5, 130})
    for (int x : {0, 17, 36}) {
      s.GetValues(x, y, r, g, b);
      TRGB w = whole.GetRGB(x, y);
      EXPECT_EQ(r, w.R) << x << "," << y;
      EXPECT_EQ(g, w.G);
      EXPECT_EQ(b, w.B);
    }
  // Coordinates outside the image give zeros, just as an unattached stretch does.
  s.GetValues(-1, 3, r, g, b);
  EXPECT_EQ(r + g + b, 0.0f);
  s.GetValues(3, 150, r, g, b);
  EXPECT_EQ(r + g + b, 0.0f);
}

}  // namespace
