// The stars window's engine half: cells, sorting, toggles, separation, the Edit star values,
// captions and readouts; and the ring overlay's geometry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "astro/StarRings.h"
#include "astro/StarTable.h"

namespace {

TStarList Stars(std::initializer_list<double> fluxes) {
  TStarList list;
  for (double f : fluxes) {
    TStarItem& s = list.AddAt(0, 0, 0, 10, 1, 7);
    s.Flux = f;
  }
  return list;
}

std::vector<int> Ids(const TStarList& list) {
  std::vector<int> ids;
  for (const TStarItem& s : list.Items) ids.push_back(s.Id);
  return ids;
}

}  // namespace

TEST(StarTable, Cells) {
  TStarItem s;
  s.CentroidX = 12.345f, s.CentroidY = 7, s.Flux = 1234567.25, s.FwhmX = 3.14159f, s.SNR = 42;
  s.R1 = 7, s.R2 = 1, s.R3 = 10;
  EXPECT_EQ(StarCellText(s, 0, 3), "3");
  EXPECT_EQ(StarCellText(s, 1, 1), "12.35");
  EXPECT_EQ(StarCellText(s, 3, 1), "1234567.25");
  EXPECT_EQ(StarCellText(s, 13, 1), "3.14");
  EXPECT_EQ(StarCellText(s, 16, 1), "3.5-1-5");
  // Unknown values leave their cells blank.
  for (int col : {4, 5, 6, 7, 8, 9, 10, 11, 12}) EXPECT_EQ(StarCellText(s, col, 1), "") << col;
  s.SkyValid = true, s.RA = 83.633, s.Dec = 45.50424, s.AstroReference = true;
  s.MagnitudeValid = true, s.Magnitude = 11.5;
  s.ResidualPos = 0.25f;
  EXPECT_EQ(StarCellText(s, 4, 1), "1");
  EXPECT_EQ(StarCellText(s, 6, 1), "83.633000");
  EXPECT_EQ(StarCellText(s, 8, 1), "05 34 31.920");
  EXPECT_EQ(StarCellText(s, 9, 1), "+45 30 15.26");
  EXPECT_EQ(StarCellText(s, 10, 1), "11.500");
  EXPECT_EQ(StarCellText(s, 11, 1), "0.25");
  EXPECT_EQ(StarCellText(s, 17, 1), "");
  EXPECT_STREQ(StarColumnHeader(0), "N#");
  EXPECT_STREQ(StarColumnHeader(6), "R.A.\xC2\xB0");
  EXPECT_STREQ(StarColumnHeader(16), "S-G-B");
}

TEST(StarTable, SortingByAColumnThreeTimes) {
  TStarList list = Stars({5, 9, 1, 7});
  int sortColumn = -1;
  SortStars(list, 3, sortColumn);  // natural: greatest flux first
  EXPECT_EQ(Ids(list), (std::vector<int>{2, 4, 1, 3}));
  EXPECT_EQ(sortColumn, 3);
  SortStars(list, 3, sortColumn);  // reversed
  EXPECT_EQ(Ids(list), (std::vector<int>{3, 1, 4, 2}));
  EXPECT_EQ(sortColumn, -1);
  SortStars(list, 3, sortColumn);  // natural again
  EXPECT_EQ(Ids(list), (std::vector<int>{2, 4, 1, 3}));
  // "N#" restores the order of addition.
  SortStars(list, 0, sortColumn);
  EXPECT_EQ(Ids(list), (std::vector<int>{1, 2, 3, 4}));
  // Magnitude: brightest (smallest) first.
  for (int i = 0; i < 4; ++i) list[i].Magnitude = 10 + (i * 7) % 4;  // 10, 13, 12, 11
  SortStars(list, 10, sortColumn);
  EXPECT_EQ(Ids(list), (std::vector<int>{1, 4, 3, 2}));
  // Reference columns: astrometric references first in "A", photometric ones in "P".
  list[0].AstroReference = true;
  list[2].PhotoReference = true;
  SortStars(list, 4, sortColumn);
  EXPECT_EQ(list[0].AstroReference, true);
  SortStars(list, 5, sortColumn);
  EXPECT_EQ(list[0].PhotoReference, true);
  // Settings, then flux; stars without flux do not break the order.
  TStarList s = Stars({100, 0, 1000});
  s[1].R1 = 9;
  SortStars(s, 16, sortColumn);
  EXPECT_EQ(Ids(s), (std::vector<int>{2, 3, 1}));
}

TEST(StarTable, TogglesAndReset) {
  TStarItem s;
  EXPECT_FALSE(ToggleAstroReference(s));  // no sky position: nothing changes
  EXPECT_FALSE(s.AstroReference);
  s.SkyValid = true;
  EXPECT_TRUE(ToggleAstroReference(s));
  EXPECT_TRUE(s.AstroReference);
  EXPECT_FALSE(TogglePhotoReference(s));
  s.MagnitudeValid = true;
  EXPECT_TRUE(TogglePhotoReference(s));
  ResetStarData(s);
  EXPECT_FALSE(s.AstroReference || s.PhotoReference || s.SkyValid || s.MagnitudeValid);
}

TEST(StarTable, Separation) {
  TStarList list = Stars({1, 1});
  TSeparation sep;
  list[0].SkyValid = list[1].SkyValid = true;
  list[0].RA = list[1].RA = 120;
  list[0].Dec = 30, list[1].Dec = 31;
  ASSERT_TRUE(StarSeparation(list, "Separation", "Position angle", "Angle", sep));
  EXPECT_TRUE(sep.OnSky);
  EXPECT_EQ(sep.Text, "Separation = 60' 0\"\rPosition angle = 90.000\xC2\xB0");
  list[1].SkyValid = false;
  list[0].CentroidX = 10, list[0].CentroidY = 10, list[1].CentroidX = 13, list[1].CentroidY = 14;
  ASSERT_TRUE(StarSeparation(list, "Separation", "Position angle", "Angle", sep));
  EXPECT_FALSE(sep.OnSky);
  EXPECT_EQ(sep.Text, "Separation =   5.00 pixel\rAngle = 53.130\xC2\xB0");
  list.Truncate(1);
  EXPECT_FALSE(StarSeparation(list, "Separation", "Position angle", "Angle", sep));
}

TEST(StarTable, EditStarCaptionAndReadouts) {
  TStarItem s;
  s.CentroidX = 10.456f, s.CentroidY = 20.004f, s.Flux = 1234.56789;
  TEditStarValues v = EditStarValuesOf(s);
  EXPECT_DOUBLE_EQ(v.X, 10.46);
  EXPECT_DOUBLE_EQ(v.Flux, 1234.568);
  EXPECT_EQ(v.RA, 0);
  v.RA = ParseRaField("05 34 31.920");
  v.Dec = ParseDecField("-05 23 28.00");
  EXPECT_NEAR(v.RA, 83.633, 1e-6);
  EXPECT_NEAR(v.Dec, -5.391111, 1e-6);
  EXPECT_EQ(ParseRaField("__ __ __.___"), 0);
  v.AstroReference = true;
  ApplyEditStar(s, v, true, false);
  EXPECT_TRUE(s.SkyValid && s.AstroReference);
  EXPECT_FALSE(s.MagnitudeValid);
  EXPECT_FLOAT_EQ(s.CentroidX, 10.46f);

  EXPECT_EQ(StarsCaption("Stars", "M42", 2, 5), "Stars M42  [2/5]");
  EXPECT_EQ(StarsCaption("Stars", "M42", 6, 5), "Stars M42");
  EXPECT_EQ(StarsCaption("Stars", "M42", 1, 0), "Stars M42");

  TStarItem r;
  r.Flux = 1500, r.FwhmX = 3.25f, r.FwhmY = 2.96f, r.Magnitude = 12.345;
  EXPECT_EQ(StarValueReadout(r, false), "  ADU = 1500   FWHM = 3.2 3.0        ");
  EXPECT_EQ(StarValueReadout(r, true), "Mag = 12.35   ADU = 1500   FWHM = 3.2 3.0        ");
  r.CentroidX = 5.5f, r.CentroidY = 6.25f;
  EXPECT_EQ(StarSkyReadout(r, "Star"), "Star  cx,cy = 5.50 , 6.25");
  r.SkyValid = true, r.RA = 83.633, r.Dec = 45.50424;
  EXPECT_EQ(StarSkyReadout(r, "Star"), "Star = 83.633000 +45.504240    05 34 31.920 +45 30 15.26");
}

TEST(StarRings, ColoursTicksAndCircles) {
  TStarList list;
  TStarItem& s = list.AddAt(100, 50, 0, 10, 1, 7);
  s.CentroidX = 100, s.CentroidY = 50;
  uint32_t c1, c2;
  StarRingColours(s, false, c1, c2);
  EXPECT_EQ(c1, 0xEF9000u);
  EXPECT_EQ(c2, 0xBF6000u);
  s.SkyValid = s.AstroReference = true;
  StarRingColours(s, false, c1, c2);
  EXPECT_EQ(c1, 0xA0B0A0u);
  s.MagnitudeValid = s.PhotoReference = true;
  StarRingColours(s, true, c1, c2);
  EXPECT_EQ(c1, 0x0000FFu);  // (0, 184, 255) without its green
  s = TStarItem{.Id = 1, .X = 100, .Y = 50, .CentroidX = 100, .CentroidY = 50, .R1 = 7, .R2 = 1, .R3 = 10};

  TRingPanel p;
  p.ImageHeight = 200, p.Width = 300, p.Height = 400;
  TStarOptions o;
  // 100 %: ticks, toward the four corners of the star's screen position.
  auto strokes = StarRingStrokes(list, p, o);
  ASSERT_EQ(strokes.size(), 4u);
  int sx, sy;
  ImageToScreenReal(p, 100, 50, sx, sy);
  EXPECT_EQ(sx, 100);
  EXPECT_EQ(sy, 149);
  EXPECT_EQ(strokes[0].Kind, TRingStroke::Line);
  EXPECT_EQ(std::abs(strokes[0].X2 - sx), 6);
  // 200 %: the aperture and the ring's outer circle, radii Z * R / 96.
  p.ZoomStep = 1, p.ZoomFactor = 96;
  strokes = StarRingStrokes(list, p, o);
  ASSERT_EQ(strokes.size(), 2u);
  ImageToScreenReal(p, 100, 50, sx, sy);
  EXPECT_EQ(strokes[0].Kind, TRingStroke::Circle);
  EXPECT_EQ(strokes[0].X1, sx - 1);
  EXPECT_EQ(strokes[0].Radius, 7);
  EXPECT_EQ(strokes[1].Radius, 19);
  EXPECT_EQ(strokes[0].PenWidth, 2);
  o.DrawR2 = true;
  EXPECT_EQ(StarRingStrokes(list, p, o).size(), 3u);
  // Far outside the paint box: nothing.
  p.ScrollX = 400;
  EXPECT_TRUE(StarRingStrokes(list, p, o).empty());
}
