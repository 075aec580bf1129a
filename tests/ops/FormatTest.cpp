// Integer/float and grey/colour conversion.
#include <gtest/gtest.h>

#include <cmath>

#include "OpsTestUtil.h"
#include "ops/IPFormat.h"

using namespace opstest;

namespace {

// The six inputs test the rounding: 2.5 and -2.5 go to the even neighbours 2 and -2, 3.5 goes up
// to 4, 7.25 drops to 7, NaN becomes 0 and 2e9 is kept. Converting back to floating point must
// leave these integers unchanged.
TEST(DataFormat, IntegerRoundsTiesToEvenAndFloatKeeps) {
  TAImage im;
  const float v[] = {2.5f, 3.5f, -2.5f, 7.25f, NAN, 2e9f + 0.0f};
  FillImage(im, 6, 1, false, [&](int x, int, int) { return v[x]; });
  im.IsFloat = true;
  // ConvertDataFormat returns false when the image already has the requested format, so a repeated
  // request reports that nothing changed.
  EXPECT_FALSE(ConvertDataFormat(im, TDataFormat::FloatingPoint));  // already
  ASSERT_TRUE(ConvertDataFormat(im, TDataFormat::Integer));
  EXPECT_FALSE(im.IsFloat);
  const float want[] = {2, 4, -2, 7, 0, 2e9f};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(im.GetPixel(x, 0), want[x]) << x;
  ASSERT_TRUE(ConvertDataFormat(im, TDataFormat::FloatingPoint));
  for (int x = 0; x < 6; ++x) EXPECT_EQ(im.GetPixel(x, 0), want[x]) << x;
  EXPECT_FALSE(ConvertDataFormat(im, TDataFormat::FloatingPoint));
}

// Grey conversion weights red, green and blue by 0.30, 0.59 and 0.11, so 100 in a single channel
// gives 30, 59 or 11.
TEST(DataFormat, GreyAndColour) {
  TAImage im;
  im.Allocate(3, 1, true);
  im.IsFloat = false;
  im.SetPixelRGB(0, 0, 0, 100, 0);   // green
  im.SetPixelRGB(1, 0, 100, 0, 0);   // red
  im.SetPixelRGB(2, 0, 0, 0, 100);   // blue
  EXPECT_FALSE(ConvertDataFormat(im, TDataFormat::Color));
  ASSERT_TRUE(ConvertDataFormat(im, TDataFormat::Graytones));
  EXPECT_FALSE(im.IsColor());
  EXPECT_EQ(im.GetPixel(0, 0), 59);
  EXPECT_EQ(im.GetPixel(1, 0), 30);
  EXPECT_EQ(im.GetPixel(2, 0), 11);
  // Colour gives three equal planes; grey again gives back the values.
  TAImage g;
  // Values reach 19·37 + 19·1001 = 19722 and no two pixels are equal, so any channel mixing or
  // rounding in the colour round trip shows.
  FillImage(g, 20, 20, false, [](int x, int y, int) { return float(x * 37 + y * 1001); });
  ASSERT_TRUE(ConvertDataFormat(g, TDataFormat::Color));
  ASSERT_TRUE(g.IsColor());
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const TRGB c = g.GetRGB(x, y);
      ASSERT_EQ(c.R, c.G);
      ASSERT_EQ(c.B, c.G);
    }
  ASSERT_TRUE(ConvertDataFormat(g, TDataFormat::Graytones));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(g.GetPixel(x, y), float(x * 37 + y * 1001));
  EXPECT_EQ(DataFormatFromCode(3), TDataFormat::Color);
  EXPECT_EQ(DataFormatFromCode(-8), TDataFormat::Integer);
}

}  // namespace
