// The predicted motion of a minor planet in a frame's pixels: its positions from the elements
// at two times, placed through the frame's solution.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "TestUtil.h"
#include "astro/EphemFixtures.h"
#include "astro/SeriesCombine.h"
#include "astro/uMinorPn.h"
#include "core/ImaColor.h"

namespace {

constexpr double kRad = 3.14159265358979323846 / 180;

// North up, east left, 1"/px, the tangent point at (ra, dec) degrees on the centre.
void Solve(TAImage& im, double ra, double dec) {
  const double s = 1.0 / 3600 * kRad, cx = im.Width() / 2.0, cy = im.Height() / 2.0;
  const double v[8] = {ra * kRad, dec * kRad, -s, 0, s * cx, 0, s, -s * cy};
  std::copy(v, v + 8, im.Astrometry);
  im.HasAstrometry = true;
}

}  // namespace

TEST(SeriesCombine, MinorPlanetMotionFollowsItsPositionsThroughTheSolution) {
  const std::string path = testutil::ScratchDir() + "/MPCORB.DAT";
  ephemtest::TMpcElements e;
  e.Desig = "00433";
  e.Readable = "(433) Eros";
  e.M = 40, e.Peri = 178.8, e.Node = 304.3, e.Incl = 10.8, e.E = 0.2227, e.A = 1.458;
  std::ofstream(path) << ephemtest::MpcorbLine(e) << "\n";
  TMinorPlanetCatalog catalog;
  catalog.LoadMpcorb(path);
  catalog.BuildIndex();
  ASSERT_EQ(catalog.Count(), 1);
  const std::string name = catalog.KeyText(0);

  const double jd0 = 2460384.5, jd1 = jd0 + 1.0 / 24;
  TBodyPosition p0, p1;
  ASSERT_TRUE(catalog.PositionAt(0, jd0, TObserverSite(), p0));
  ASSERT_TRUE(catalog.PositionAt(0, jd1, TObserverSite(), p1));
  const double ra0 = p0.RaMicro * 1e-6, dec0 = p0.DecMicro * 1e-6;
  TAImage ref;
  ref.Allocate(400, 400, false);
  Solve(ref, ra0, dec0);
  double vx = 0, vy = 0;
  std::string why;
  ASSERT_TRUE(MinorPlanetMotion(catalog, name, ref, jd0, jd1, vx, vy, why)) << why;
  // East is left: a growing right ascension moves the planet to smaller x; 1"/px.
  const double east = (p1.RaMicro - p0.RaMicro) * 1e-6 * 3600 * std::cos(dec0 * kRad) / 60;
  const double north = (p1.DecMicro - p0.DecMicro) * 1e-6 * 3600 / 60;
  EXPECT_GT(std::hypot(east, north), 0.1);  // Eros moves
  EXPECT_NEAR(vx, -east, 0.01);
  EXPECT_NEAR(vy, north, 0.01);

  const struct {
    const char* Case;
    bool Solved;
    std::string Name;
    double JD1;
    const char* Why;
  } refusals[] = {{"no solution", false, name, jd1, "solution"},
                  {"unknown", true, "2099 ZZ99", jd1, "not in the loaded"},
                  {"one time", true, name, jd0, "two distinct"}};
  for (const auto& r : refusals) {
    TAImage im;
    im.Allocate(400, 400, false);
    if (r.Solved) Solve(im, ra0, dec0);
    EXPECT_FALSE(MinorPlanetMotion(catalog, r.Name, im, jd0, r.JD1, vx, vy, why)) << r.Case;
    EXPECT_NE(why.find(r.Why), std::string::npos) << r.Case << ": " << why;
  }
}
