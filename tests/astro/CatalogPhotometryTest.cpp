// Magnitudes against the catalogue stars of a solved frame: a synthetic frame whose stars stand
// at the index stars' places with fluxes from their V magnitudes and a known zero point.
#include <gtest/gtest.h>

#include "astro/CatalogField.h"
#include "astro/CatalogPhotometry.h"
#include "astro/MovingMeasure.h"

TEST(CatalogPhotometry, TheObjectsMagnitudeComesFromTheFramesCatalogueStars) {
  const catalogtest::TCatalogField f = catalogtest::MakeCatalogField();
  if (!f.Image) GTEST_SKIP() << "no index files";
  // Every fifth star is 0.8 mag too faint: a plain average would move the zero point by about
  // 0.15 mag.
  const int good = f.Rendered - f.Wrong;
  ASSERT_GE(good, 10) << "too few catalogue stars in the field for the test";
  const TCatalogZeroPoint z = CatalogZeroPoint(*f.Image);
  ASSERT_TRUE(z.Ok) << z.Message;
  EXPECT_EQ(z.Index, f.Index);
  EXPECT_EQ(z.Band, 'V');
  EXPECT_LE(z.Stars, good) << "the wrong stars are clipped";
  EXPECT_GE(z.Stars, good * 3 / 4);
  const TMovingMeasurement m = MeasureMovingObject(*f.Image, f.ObjectX, f.ObjectY, 3, &z);
  ASSERT_TRUE(m.Found) << m.Note;
  ASSERT_TRUE(m.MagnitudeValid);
  EXPECT_NEAR(m.Magnitude, catalogtest::kObjectMag, 0.05);
  EXPECT_EQ(m.Band, 'V');
  EXPECT_EQ(m.ComparisonStars, z.Stars);
  // Without a zero point the magnitude stays with the image's photometric solution (none).
  EXPECT_FALSE(MeasureMovingObject(*f.Image, f.ObjectX, f.ObjectY, 3).MagnitudeValid);
}

TEST(CatalogPhotometry, NoZeroPointSaysWhy) {
  TAImage plain;
  plain.Allocate(200, 150, false);
  plain.SetDefaultHeader(-32);
  plain.Fill(100);
  const TCatalogZeroPoint unsolved = CatalogZeroPoint(plain);
  EXPECT_FALSE(unsolved.Ok);
  EXPECT_NE(unsolved.Message.find("solution"), std::string::npos) << unsolved.Message;

  // Catalogue stars over an empty sky: nothing to measure.
  std::vector<TCatalogStar> stars;
  for (int i = 0; i < 8; ++i) stars.push_back({0, 0, 9.0 + 0.2 * i, 30.0 + 18 * i, 40.0 + 9 * i});
  const TCatalogZeroPoint empty = FitCatalogZeroPoint(plain, stars);
  EXPECT_FALSE(empty.Ok);
  EXPECT_NE(empty.Message.find("too few"), std::string::npos) << empty.Message;
}
