// The image window's engine parts: the keyboard and wheel steps of the view range (Page Up and
// Page Down undo each other, small ranges move by one unit), and the status-bar readouts of the
// pointer (pixel, colour channels, sky position) and of the image summary.
#include <gtest/gtest.h>

#include <cmath>

#include "DocTestUtil.h"
#include "core/ImaColor.h"
#include "doc/DocViewRange.h"
#include "doc/PointerReadout.h"
#include "visual/Visu.h"

using namespace doctest;

TEST(ViewRangeSteps, TableOfSteps) {
  struct TCase {
    float High, Low;
    bool Float, Up, Shift, Ctrl;
    double WantHigh, WantLow;
  } cases[] = {
      {2000, 1000, false, true, false, false, 2250, 1000},      // + R / 4
      {2250, 1000, false, false, false, false, 2000, 1000},     // - R' / 5
      {2000, 1000, false, true, true, false, 2000, 1000 + 1000.0 / 21},
      {10, 0, false, true, false, false, 13.5, 0},              // small range: one more unit
      {13.5, 0, false, false, false, false, 13.5 - 2.7, 0},
      {10, 0, false, false, true, false, 10, -1 - 0.5},         // Shift+Page Down: L - e - R/20
      {10, 0, true, true, false, false, 12.52, 0},              // a fiftieth for float data
      {2000, 1000, false, true, false, true, 2000 + 1000.0 / 19, 1000},  // Ctrl: finer steps
      {1050, 1000, false, true, false, true, 1050 + 50.0 / 19 + 1, 1000},  // below 80 with Ctrl
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.High << " " << c.Low << " up " << c.Up << " shift " << c.Shift);
    float h, l;
    StepViewRangeValues(c.High, c.Low, c.Float, c.Up, c.Shift, c.Ctrl, h, l);
    EXPECT_NEAR(h, c.WantHigh, 1e-3);
    EXPECT_NEAR(l, c.WantLow, 1e-3);
  }
}

TEST(ViewRangeSteps, DocumentStepsKeepTheCodeAndRoundIntegerData) {
  auto doc = MakeDoc(40, 30, false, false);
  SetViewRange(*doc->Image, -15, 2000.0f, 1000.0f);
  StepViewRange(*doc, true, false, false);
  StepViewRange(*doc, false, false, false);
  EXPECT_EQ(doc->Image->ViewHigh, 2000.0f);
  EXPECT_EQ(doc->Image->ViewLow, 1000.0f);
  EXPECT_EQ(doc->Image->TransferCode, -15);
  StepViewRange(*doc, true, true, false);
  StepViewRange(*doc, false, true, false);
  EXPECT_EQ(doc->Image->ViewLow, 1000.0f);
  // 0 .. 10 integer: 13.5 becomes 14 (halves to even).
  SetViewRange(*doc->Image, 0, 10.0f, 0.0f);
  StepViewRange(*doc, true, false, false);
  EXPECT_EQ(doc->Image->ViewHigh, 14.0f);
  // The wheel: a delta of 0 does nothing, the sign picks the key.
  WheelViewRange(*doc, 0, false);
  EXPECT_EQ(doc->Image->ViewHigh, 14.0f);
  WheelViewRange(*doc, -120, false);
  EXPECT_LT(doc->Image->ViewHigh, 14.0f);
}

TEST(PointerReadout, PixelColourAndSky) {
  auto grey = MakeDoc(50, 40);
  EXPECT_EQ(PixelReadout(*grey->Image, 7, 3, "Value"), "X = 7   Y = 3   Value = 3007");
  grey->Image->MainPlane.SetPixel(2, 2, 1234567.0f);
  EXPECT_EQ(PixelReadout(*grey->Image, 2, 2, "Wert"), "X = 2   Y = 2   Wert = 1.234567M");
  auto colour = MakeDoc(50, 40, true);
  // Luminance 0.59 G + 0.30 R + 0.11 B, then the three planes.
  const double lum = 0.59 * 3007 + 0.30 * 103007 + 0.11 * 203007;
  EXPECT_EQ(PixelReadout(*colour->Image, 7, 3, "Value"),
            "X = 7   Y = 3   Value = " + StatusNumber(float(lum)) + "  [R = 103007  G = 3007  B = 203007]");
  EXPECT_EQ(PixelSkyReadout(*grey->Image, 1, 1, "RA DEC"), "");
  EXPECT_EQ(SkyReadout("RA DEC", 83.791977, -5.379199), "RA DEC = 83.791977 -5.379199    05 35 10.074 -05 22 45.12");
  EXPECT_EQ(SkyReadout("Star", 350.5, 12.25), "Star = 350.500000 +12.250000    23 22 00.000 +12 15 00.00");
}

TEST(PointerReadout, SummaryMemoryAndField) {
  auto grey = MakeDoc(2000, 1000);
  EXPECT_EQ(ImageSummary(*grey->Image, true, "Field"), "Dim.X = 2000    Dim.Y = 1000    RAM = 8 Mb");
  auto colour = MakeDoc(2000, 1000, true);
  EXPECT_EQ(ImageSummary(*colour->Image, true, "Field"), "Dim.X = 2000    Dim.Y = 1000    RAM = 24 Mb");
  // One arc second per pixel, north up: the field is the size plus a pixel, in arc minutes.
  TAImage& im = *grey->Image;
  const double deg = M_PI / 180, s = deg / 3600;
  const double a[8] = {10 * deg, 20 * deg, -s, 0, s * 999.5, 0, s, -s * 499.5};
  std::copy(a, a + 8, im.Astrometry);
  im.HasAstrometry = true;
  double fw, fh;
  ASSERT_TRUE(FieldOfView(im, fw, fh));
  EXPECT_NEAR(fw, 2001.0 / 60 * 1999.0 / 2000, 0.05);
  EXPECT_NEAR(fh, 1001.0 / 60 * 999.0 / 1000, 0.05);
  EXPECT_EQ(ImageSummary(im, true, "Field"), "Dim.X = 2000    Dim.Y = 1000    RAM = 8 Mb      Field = 33.3' x 16.7'");
  EXPECT_EQ(ImageSummary(im, false, "Field"), "Dim.X = 2000    Dim.Y = 1000    RAM = 8 Mb");
}
