// Orbits and magnitudes: the three orbit kinds and their borders, Kepler's equation from the
// table, parallax and the magnitude laws.
#include <gtest/gtest.h>

#include <cmath>

#include "astro/Orbit.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

TOrbit Comet(double q, double e) {
  TOrbit o;
  o.Comet = true;
  o.AQ = q;
  o.E = e;
  o.CosI = std::cos(30 * kDeg);
  o.SinI = std::sin(30 * kDeg);
  o.Peri = 40 * kDeg;
  o.Node = 100 * kDeg;
  return o;
}

TEST(Orbit, EccentricityBorders) {
  struct {
    double e, used;
  } cases[] = {{0.5, 0.5},         {0.9998999, 0.9998999}, {0.9999, 0.9999}, {0.99995, 0.9999},
               {0.99999999, 0.9999}, {1.0, 1.0},           {1.00005, 1.0},   {1.0000999, 1.0},
               {1.0001, 1.0001},   {1.5, 1.5}};
  for (const auto& c : cases) EXPECT_EQ(AdjustedEccentricity(c.e), c.used) << c.e;

  // 0.99995 is computed as the ellipse of 0.9999, 1.00005 as the parabola.
  double p1[3], p2[3], r1, r2;
  for (double dt : {-50.0, 3.0, 200.0}) {
    HeliocentricPosition(Comet(0.5, 0.99995), dt, p1, r1);
    HeliocentricPosition(Comet(0.5, 0.9999), dt, p2, r2);
    EXPECT_EQ(r1, r2);
    HeliocentricPosition(Comet(0.5, 1.00005), dt, p1, r1);
    HeliocentricPosition(Comet(0.5, 1.0), dt, p2, r2);
    EXPECT_EQ(r1, r2);
    EXPECT_EQ(p1[0], p2[0]);
  }
}

TEST(Orbit, PerihelionInAllThreeKinds) {
  for (double e : {0.2, 0.9, 1.0, 1.3, 3.0}) {
    const TOrbit o = Comet(0.7, e);
    double p[3], r, nu = 1;
    HeliocentricPosition(o, 0, p, r, &nu);
    EXPECT_NEAR(nu, 0, 1e-12) << e;
    EXPECT_NEAR(r, 0.7, 1e-12) << e;
    // At perihelion the body lies in the direction node + argument of perihelion.
    const double l = o.Node + std::atan2(std::sin(o.Peri) * o.CosI, std::cos(o.Peri));
    EXPECT_NEAR(std::atan2(p[1], p[0]), std::remainder(l, 2 * kPi), 1e-9) << e;
    // Before perihelion the true anomaly is negative, after it positive.
    HeliocentricPosition(o, -10, p, r, &nu);
    EXPECT_LT(nu, 0) << e;
    HeliocentricPosition(o, 10, p, r, &nu);
    EXPECT_GT(nu, 0) << e;
  }
}

TEST(Orbit, ConicsAgreeWithTheirOwnGeometry) {
  // r = q (1 + e) / (1 + e cos nu) holds on every conic; the three solvers must land on it.
  for (double e : {0.05, 0.59, 0.61, 0.97, 1.0, 1.2, 4.0})
    for (double dt : {-400.0, -30.0, 1.0, 77.0, 900.0}) {
      const TOrbit o = Comet(1.1, e);
      double p[3], r, nu;
      HeliocentricPosition(o, dt, p, r, &nu);
      EXPECT_NEAR(r, 1.1 * (1 + e) / (1 + e * std::cos(nu)), 1e-9 * r) << e << " " << dt;
      EXPECT_NEAR(std::hypot(p[0], p[1], p[2]), r, 1e-12 * r);
    }
}

TEST(Orbit, HyperbolaFarOutStaysOnTheOrbit) {
  // A strongly hyperbolic body years after perihelion needs a hyperbolic anomaly beyond the
  // usual search range.
  const TOrbit o = Comet(1.0, 3.0);
  double p[3], r, nu;
  HeliocentricPosition(o, 3650, p, r, &nu);
  const double a = 1.0 / (1 - 3.0);
  const double M = kGaussK * 3650 / std::pow(-a, 1.5);
  const double H = std::acosh((1 - r / a) / 3.0);
  EXPECT_NEAR(3.0 * std::sinh(H) - H, M, 1e-9 * M);
}

TEST(Orbit, KeplerTableAgreesWithTheGeneralSolver) {
  double worst = 0;
  for (int ie = 0; ie <= 59; ++ie)
    for (int im = -100; im <= 700; im += 7) {
      const double e = ie / 100.0 + 0.003, M = im / 100.0;
      worst = std::max(worst, std::fabs(SolveKepler(M, e) - SolveKeplerGeneral(M, e)));
    }
  EXPECT_LT(worst, 1e-6);  // radians; two Newton steps from the table
  for (double e : {0.6, 0.9, 0.9999})
    for (double M : {0.001, 0.5, 3.0, 6.0}) {
      const double E = SolveKepler(M, e);
      EXPECT_NEAR(E - e * std::sin(E), M, 1e-9);
    }
}

TEST(Orbit, FastLogarithm) {
  for (double x = 1e-3; x < 1e4; x *= 1.37)
    EXPECT_NEAR(FastLog10(static_cast<float>(x)), std::log10(x), 0.017) << x;
}

TEST(Orbit, OppositionMagnitudeAndPhase) {
  // Phase angle 0: Phi1 = Phi2 = 1, so m = H + 5 log10(r delta).
  const double r = 2.5, delta = 1.5, R = 1.0;
  double p1, p2;
  PhaseFunctions(1.0, p1, p2);
  EXPECT_NEAR(p1, 1, 1e-6);
  EXPECT_NEAR(p2, 1, 1e-6);
  EXPECT_NEAR(AsteroidMagnitude(7.0, 0.15, r, delta, R), 7.0 + 5 * std::log10(r * delta), 0.13);
  // Away from opposition the table gives the phase functions to their resolution.
  for (double c : {-0.45, 0.0, 0.5, 0.95, 0.998}) {
    PhaseFunctions(c, p1, p2);
    const double rr = 2.0, dd = 1.3;
    const double RR = std::sqrt(rr * rr + dd * dd - 2 * rr * dd * c);
    const double want = 7.0 + 5 * std::log10(rr * dd) - 2.5 * std::log10(0.85 * p1 + 0.15 * p2);
    EXPECT_NEAR(AsteroidMagnitude(7.0, 0.15, rr, dd, RR), want, 0.13) << c;
  }
  EXPECT_NEAR(CometMagnitude(10.0, 4.0, 2.0, 1.0), 10.0 + 2.5 * 4.0 * std::log10(2.0), 1e-12);
}

}  // namespace
