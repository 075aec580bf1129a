// Sky positions against astropy.wcs: files astropy writes with each kind of solution (the
// projections, PC with CDELT, galactic and swapped axes, SIP and TPV distortion), read by the
// program, agree with astropy's pixel -> sky and sky -> pixel over a grid of pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "core/ImaColor.h"
#include "core/SkyWcs.h"
#include "files/ImaFiles.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

double ArcsecApart(double ra1, double dec1, double ra2, double dec2) {
  const double a = std::sin((dec2 - dec1) * kDeg / 2), b = std::sin((ra2 - ra1) * kDeg / 2);
  const double h = a * a + std::cos(dec1 * kDeg) * std::cos(dec2 * kDeg) * b * b;
  return 2 * std::asin(std::sqrt(h)) / kDeg * 3600;
}

}  // namespace

TEST(WcsInterop, EverySolutionKindAgreesWithAstropy) {
  const std::string dir = testutil::ScratchDir();
  std::string names;
  ASSERT_EQ(testutil::Run(std::string(testutil::kPython) + " " NUBILA_TEST_SOURCE_DIR
                          "/interop/wcs_peer.py make " + dir, &names), 0);
  std::istringstream list(names);
  std::string name;
  int files = 0;
  while (list >> name) {
    SCOPED_TRACE(name);
    ++files;
    TAImage im;
    LoadImageFile(dir + "/" + name + ".fits", nullptr, im);
    im.ReadCalibration();
    ASSERT_TRUE(im.HasAstrometry);
    // Only a plain gnomonic solution with CD cards keeps the exact arithmetic of its own.
    EXPECT_EQ(im.Sky == nullptr, name == "tan_cd");
    std::istringstream rows(testutil::ReadFile(dir + "/" + name + ".txt"));
    double x, y, ra, dec, ix, iy, worst = 0, worstInverse = 0;
    while (rows >> x >> y >> ra >> dec >> ix >> iy) {
      double r, d;
      im.PixelToSky(x, y, r, d);
      worst = std::max(worst, ArcsecApart(r, d, ra, dec));
      // The inverse at a position 5" north-east of the pixel's.
      double px, py;
      ASSERT_TRUE(im.SkyToPixelExact(ra + 5 / 3600.0 / std::cos(dec * kDeg), dec + 5 / 3600.0, px, py));
      double r1, d1, r2, d2;
      im.PixelToSky(px, py, r1, d1);
      im.PixelToSky(ix, iy, r2, d2);
      worstInverse = std::max(worstInverse, ArcsecApart(r1, d1, r2, d2));
    }
    EXPECT_LT(worst, 0.01);
    EXPECT_LT(worstInverse, 0.01);
  }
  EXPECT_GE(files, 10);
}

TEST(WcsInterop, MovedPixelsKeepTheFullSolution) {
  // A SIP image turned by a quarter: each pixel keeps the sky position of the file pixel it
  // now shows, both ways.
  const std::string dir = testutil::ScratchDir();
  ASSERT_EQ(testutil::Run(std::string(testutil::kPython) + " " NUBILA_TEST_SOURCE_DIR
                          "/interop/wcs_peer.py make " + dir), 0);
  TAImage im;
  LoadImageFile(dir + "/tan_sip.fits", nullptr, im);
  im.ReadCalibration();
  ASSERT_TRUE(im.Sky);
  const int h = im.Height();
  TAImage moved;
  moved.Allocate(im.Height(), im.Width(), false);
  im.CopyAttributes(moved, true, false, true);
  // moved (x, y) shows im (y, h - 1 - x).
  moved.RotateSolution(0.0, 1.0, 0, h - 1);
  const double probes[][2] = {{0, 0}, {10.5, 200.25}, {179, 239}, {90, 120}};
  for (const auto& p : probes) {
    double r1, d1, r2, d2;
    moved.PixelToSky(p[0], p[1], r1, d1);
    im.PixelToSky(p[1], h - 1 - p[0], r2, d2);
    EXPECT_LT(ArcsecApart(r1, d1, r2, d2), 1e-6) << p[0] << " " << p[1];
    double bx, by;
    ASSERT_TRUE(moved.SkyToPixelExact(r1, d1, bx, by));
    EXPECT_NEAR(bx, p[0], 1e-6);
    EXPECT_NEAR(by, p[1], 1e-6);
  }
}
