// The photometry plot of a text table: magnitudes against values computed here, titles, the
// date scales, skipped and ragged lines, flat curves, the point box and the text export.
#include <gtest/gtest.h>

#include <cmath>

#include "astro/PhotometryPlot.h"

namespace {

TEST(PhotometryPlot, TableWithComparisonStars) {
  const std::vector<std::string> lines = {
      "# JD            target   comp1   comp2",
      "2459000.5000    1000     500     1500",
      "2459000.5104    1200     510     1490",
      "  2459000.5208  800,5    495     1505   ",
      "JD target comp",
      "2459000.5312    -5       500     1500",
      "2459000.5417    1100     0       0",
      "",
      "2459000.5521",
  };
  const double offset = 12.3;
  const TPhotometrySeries s = PlotPhotometry(lines, TDateMode::MJD, "", offset);
  ASSERT_EQ(s.Points.size(), 5u);
  EXPECT_EQ(s.Title, "Differential ensemble magnitude + 12.300");
  EXPECT_EQ(s.Skipped, 2);  // the heading and the line with one number
  const double want[][3] = {{1000, 500, 1500}, {1200, 510, 1490}, {800.5, 495, 1505}};
  const double jd[] = {2459000.5, 2459000.5104, 2459000.5208, 2459000.5312, 2459000.5417};
  for (int i = 0; i < 3; ++i) {
    const double r = want[i][0] / ((want[i][1] + want[i][2]) / 2);
    EXPECT_NEAR(s.Points[size_t(i)].Y, offset - 2.5 * std::log10(r), 1e-12) << i;
  }
  // A target flux of zero or below and a comparison mean of zero: ratio 1e-12 (offset + 30),
  // and a huge ratio 1100 / 1e-12.
  EXPECT_NEAR(s.Points[3].Y, offset + 30, 1e-9);
  EXPECT_NEAR(s.Points[4].Y, offset - 2.5 * std::log10(1100 / 1e-12), 1e-9);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(s.Points[size_t(i)].X, jd[i] - 2400000.5, 1e-9);
    EXPECT_TRUE(s.Points[size_t(i)].Label.empty());
  }
  EXPECT_EQ(s.Points[2].Line, 4);
  EXPECT_EQ(SkippedLinesMessage(s), "2 lines were skipped: not a time followed by at least one flux");
  EXPECT_TRUE(s.Hidden.empty());
}

TEST(PhotometryPlot, TitlesAndScales) {
  // 2459000.5 1000 in MJD: (59000, offset - 7.5), instrumental magnitude.
  TPhotometrySeries s = PlotPhotometry({"2459000.5 1000"}, TDateMode::MJD, "", 15);
  ASSERT_EQ(s.Points.size(), 1u);
  EXPECT_DOUBLE_EQ(s.Points[0].X, 59000);
  EXPECT_DOUBLE_EQ(s.Points[0].Y, 7.5);
  EXPECT_EQ(s.Title, "Instrumental magnitude + 15.000");
  s = PlotPhotometry({"2459000.5 1000 500 1500"}, TDateMode::JD, "", 0);
  EXPECT_EQ(s.Title, "Differential ensemble magnitude");
  EXPECT_DOUBLE_EQ(s.Points[0].Y, 0);
  EXPECT_DOUBLE_EQ(s.Points[0].X, 59000.5);
  // A time of 0: the running number; "12,5 3" reads 12.5 and 3.
  s = PlotPhotometry({"0 100 100", "0 12,5 3", "0 7 7"}, TDateMode::MJD, "", 1);
  EXPECT_EQ(s.Title, "Differential magnitude +  1.000");
  ASSERT_EQ(s.Points.size(), 3u);
  EXPECT_DOUBLE_EQ(s.Points[0].X, 1);
  EXPECT_DOUBLE_EQ(s.Points[1].X, 2);
  EXPECT_DOUBLE_EQ(s.Points[0].Y, 1);
  EXPECT_NEAR(s.Points[1].Y, 1 - 2.5 * std::log10(12.5 / 3), 1e-12);
  // UT: the label in the format, the date from 30 December 1899.
  s = PlotPhotometry({"2459000.5 1000"}, TDateMode::UT, "yy/mm/dd hh:nn:ss", 15);
  EXPECT_EQ(s.Points[0].Label, "20/05/31 00:00:00");
  EXPECT_EQ(FormatJulianDate("yyyy-mm-dd hh:mm:ss.zzz", 2451545.0 + 0.25 + 1.5 / 86400),
            "2000-01-01 18:00:01.500");
  EXPECT_EQ(FormatJulianDate("d mmm yyyy \"at\" h:nn", 2415018.5 + 0.75), "30 Dec 1899 at 18:00");
}

TEST(PhotometryPlot, EmptyRaggedAndFlat) {
  TPhotometrySeries s = PlotPhotometry({}, TDateMode::MJD, "", 15);
  EXPECT_TRUE(s.Points.empty());
  EXPECT_EQ(s.Title, "Graph");
  EXPECT_EQ(SkippedLinesMessage(s), "");
  s = PlotPhotometry({"#only", "text", "1", "5 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9", "7 1 2",
                      std::string(5000, '9') + " 1"},
                     TDateMode::MJD, "", 0);
  EXPECT_EQ(s.Points.size(), 2u);
  EXPECT_EQ(s.Skipped, 3);  // "text", "1", and the time that is no finite number
  // Five points of one magnitude: the axis spans that magnitude +- 1.
  s = PlotPhotometry({"0 10", "0 10", "0 10", "0 10", "0 10"}, TDateMode::MJD, "", 15);
  ASSERT_EQ(s.Hidden.size(), 2u);
  EXPECT_DOUBLE_EQ(s.Hidden[0].Y, 15 - 2.5 + 1);
  EXPECT_DOUBLE_EQ(s.Hidden[1].Y, 15 - 2.5 - 1);
  EXPECT_DOUBLE_EQ(s.Hidden[0].X, 5);
}

TEST(PhotometryPlot, PointBoxTextExportAndWindowSums) {
  const TPhotometrySeries s = PlotPhotometry({"2459000.5 1000", "0 100"}, TDateMode::MJD, "", 15);
  EXPECT_EQ(PointInfoText(s, 0),
            "Magnitude =  7.5000\rMJD = 59000.00000  JD = 2459000.50000  UT = 2020-05-31T00:00:00");
  EXPECT_EQ(PointInfoText(s, 1), "Magnitude = 10.0000\rImage #2");
  EXPECT_EQ(IsoJulianDate(2451545), "?");
  EXPECT_EQ(IsoJulianDate(0), "?");
  EXPECT_EQ(GraphTextLines(s), (std::vector<std::string>{"; Celestor graph file", "7.5", "10"}));
  EXPECT_EQ(GraphSavePath("/d/curve", true), "/d/curve.txt");
  EXPECT_EQ(GraphSavePath("/d.x/curve", false), "/d.x/curve.bmp");
  EXPECT_EQ(GraphSavePath("/d/curve.dat", true), "/d/curve.dat");
  EXPECT_EQ(DefaultSizeClientWidth(500, 10, 110, 2, 400), 500 + 400 - 400);
  EXPECT_NEAR(WheelZoomFactor(true, false), 1.2, 1e-12);
  EXPECT_NEAR(WheelZoomFactor(false, true), std::pow(1 / 1.2, 0.25), 1e-12);
}

}  // namespace
