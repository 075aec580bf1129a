#include "astro/Moon.h"

#include <algorithm>
#include <cmath>

#include "astro/Calendar.h"

namespace {

// The procedure's own constants, kept as published: its results are defined with them.
constexpr double kPi2 = 6.283185308;
constexpr double kArc = 206264.81;
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Perturbations of longitude, of the distance from the node (S), of latitude (GAM1C) and of
// the parallax (SINPI), in arc seconds, for the argument p l + q l' + r F + s D. The terms
// of Montenbruck and Pfleger (Astronomy on the Personal Computer, procedure MOON: SOLAR1,
// SOLAR2 and SOLAR3), taken over unchanged.
struct TSolarTerm {
  double L, S, Gam, P;
  int p, q, r, s;
};
const TSolarTerm kSolarTerms[] = {
#include "astro/MoonTerms.inc"
};

// The N part of the latitude perturbations: coefficient in arc seconds and p, q, r, s.
struct TNTerm {
  double N;
  int p, q, r, s;
};
const TNTerm kNTerms[] = {
    {-526.069, 0, 0, 1, -2}, {-3.352, 0, 0, 1, -4}, {44.297, 1, 0, 1, -2}, {-6.000, 1, 0, 1, -4},
    {20.599, -1, 0, 1, 0},   {-30.598, -1, 0, 1, -2}, {-24.649, -2, 0, 1, 0}, {-2.000, -2, 0, 1, -2},
    {-22.571, 0, 1, 1, -2},  {10.985, 0, -1, 1, -2},
};

// Planetary perturbations of longitude (Venus and Jupiter): amplitude in arc seconds and the
// argument in revolutions, phase + rate T.
struct TPlanetTerm {
  double Amp, Phase, Rate;
};
const TPlanetTerm kPlanetTerms[] = {
    {0.82, 0.7736, -62.5512}, {0.31, 0.0466, -125.1025}, {0.35, 0.5785, -25.1042},
    {0.66, 0.4591, 1335.8075}, {0.64, 0.3130, -91.5680}, {1.14, 0.1480, 1331.2898},
    {0.21, 0.5918, 1056.5859}, {0.44, 0.5784, 1322.8595}, {0.24, 0.2275, -5.7374},
    {0.28, 0.2965, 2.6929},   {0.33, 0.3132, 6.3368},
};

double Frac(double x) {
  x -= std::trunc(x);
  return x < 0 ? x + 1 : x;
}

// Sine of an angle given in revolutions.
double Sine(double revolutions) { return std::sin(kPi2 * Frac(revolutions)); }

// Cosines and sines of the multiples -6..6 of the four arguments l, l', F, D (scaled by the
// factor each argument carries), so that every term is built by the addition theorems.
class TArguments {
 public:
  void Set(int k, double arg, int max, double fac) {
    Co[6][k] = 1;
    Si[6][k] = 0;
    Co[7][k] = std::cos(arg) * fac;
    Si[7][k] = std::sin(arg) * fac;
    for (int j = 2; j <= max; ++j) {
      Co[6 + j][k] = Co[5 + j][k] * Co[7][k] - Si[5 + j][k] * Si[7][k];
      Si[6 + j][k] = Si[5 + j][k] * Co[7][k] + Co[5 + j][k] * Si[7][k];
    }
    for (int j = 1; j <= max; ++j) {
      Co[6 - j][k] = Co[6 + j][k];
      Si[6 - j][k] = -Si[6 + j][k];
    }
  }
  // cos and sin of p l + q l' + r F + s D.
  void Term(int p, int q, int r, int s, double& x, double& y) const {
    const int idx[4] = {p, q, r, s};
    x = 1;
    y = 0;
    for (int k = 0; k < 4; ++k) {
      if (idx[k] == 0) continue;
      const double c = Co[6 + idx[k]][k], si = Si[6 + idx[k]][k];
      const double nx = x * c - y * si;
      y = y * c + x * si;
      x = nx;
    }
  }

 private:
  double Co[13][4] = {}, Si[13][4] = {};
};

}  // namespace

void MoonEcliptic(double T, double& lambda, double& beta) {
  const double T2 = T * T;
  // Long-periodic changes of the mean elements.
  const double s1 = Sine(0.19833 + 0.05611 * T), s2 = Sine(0.27869 + 0.04508 * T);
  const double s3 = Sine(0.16827 - 0.36903 * T), s4 = Sine(0.34734 - 5.37261 * T);
  const double s5 = Sine(0.10498 - 5.37899 * T), s6 = Sine(0.42681 - 0.41855 * T);
  const double s7 = Sine(0.14943 - 5.37511 * T);
  const double dl0 = 0.84 * s1 + 0.31 * s2 + 14.27 * s3 + 7.26 * s4 + 0.28 * s5 + 0.24 * s6;
  const double dl = 2.94 * s1 + 0.31 * s2 + 14.27 * s3 + 9.34 * s4 + 1.12 * s5 + 0.83 * s6;
  const double dls = -6.40 * s1 - 1.89 * s6;
  const double df = 0.21 * s1 + 0.31 * s2 + 14.27 * s3 - 88.70 * s4 - 15.30 * s5 + 0.24 * s6 -
                    1.86 * s7;
  const double dd = dl0 - dls;
  const double dgam = -3332e-9 * Sine(0.59734 - 5.37261 * T) - 539e-9 * Sine(0.35498 - 5.37899 * T) -
                      64e-9 * Sine(0.39943 - 5.37511 * T);

  // Mean elements with the long-periodic corrections: mean longitude, mean anomalies of the
  // Moon and the Sun, mean distance from the node, mean elongation.
  const double L0 = kPi2 * Frac(0.60643382 + 1336.85522467 * T - 0.00000313 * T2) + dl0 / kArc;
  const double l = kPi2 * Frac(0.37489701 + 1325.55240982 * T + 0.00002565 * T2) + dl / kArc;
  const double ls = kPi2 * Frac(0.99312619 + 99.99735956 * T - 0.00000044 * T2) + dls / kArc;
  const double F = kPi2 * Frac(0.25909118 + 1342.22782980 * T - 0.00000892 * T2) + df / kArc;
  const double D = kPi2 * Frac(0.82736186 + 1236.85308708 * T - 0.00000397 * T2) + dd / kArc;

  TArguments a;
  a.Set(0, l, 4, 1.000002208);
  a.Set(1, ls, 3, 0.997504612 - 0.002495388 * T);
  a.Set(2, F, 4, 1.000002708 + 139.978 * dgam);
  a.Set(3, D, 6, 1.0);

  double dlam = 0, ds = 0, gam1c = 0;
  for (const TSolarTerm& t : kSolarTerms) {
    double x, y;
    a.Term(t.p, t.q, t.r, t.s, x, y);
    dlam += t.L * y;
    ds += t.S * y;
    gam1c += t.Gam * x;
  }
  double n = 0;
  for (const TNTerm& t : kNTerms) {
    double x, y;
    a.Term(t.p, t.q, t.r, t.s, x, y);
    n += t.N * y;
  }
  for (const TPlanetTerm& t : kPlanetTerms) dlam += t.Amp * Sine(t.Phase + t.Rate * T);

  lambda = 360.0 * Frac((L0 + dlam / kArc) / kPi2);
  const double S = F + ds / kArc;
  const double fac = 1.000002708 + 139.978 * dgam;
  beta = (fac * (18518.511 + 1.189 + gam1c) * std::sin(S) - 6.24 * std::sin(3 * S) + n) / 3600.0;
}

double MeanObliquity(double jdTT) {
  const double U = (std::clamp(jdTT, -3500000.0, 8500000.0) - 2451545.0) / 3652500.0;
  // Laskar (1986), arc seconds.
  static const double kC[] = {84381.448, -4680.93, -1.55, 1999.25, -51.38, -249.67,
                              -39.05,    7.12,     27.87, 5.79,    2.45};
  double e = 0;
  for (int i = 10; i >= 0; --i) e = e * U + kC[i];
  return e / 3600.0;
}

void PrecessToJ2000(double jdTT, double& ra, double& dec) {
  // Starting epoch the date, final epoch J2000: T0 from J2000 to the date, t from the date
  // to J2000, in Julian centuries.
  const double T0 = (jdTT - 2451545.0) / 36525.0;
  const double t = -T0;
  const double t2 = t * t, t3 = t2 * t;
  const double w = 2306.2181 + 1.39656 * T0 - 0.000139 * T0 * T0;
  const double zeta = (w * t + (0.30188 - 0.000344 * T0) * t2 + 0.017998 * t3) / 3600.0 * kDeg;
  const double z = (w * t + (1.09468 + 0.000066 * T0) * t2 + 0.018203 * t3) / 3600.0 * kDeg;
  const double theta = ((2004.3109 - 0.85330 * T0 - 0.000217 * T0 * T0) * t -
                        (0.42665 + 0.000217 * T0) * t2 - 0.041833 * t3) /
                       3600.0 * kDeg;
  const double a = ra * kDeg, d = dec * kDeg;
  const double A = std::cos(d) * std::sin(a + zeta);
  const double B = std::cos(theta) * std::cos(d) * std::cos(a + zeta) - std::sin(theta) * std::sin(d);
  const double C = std::sin(theta) * std::cos(d) * std::cos(a + zeta) + std::cos(theta) * std::sin(d);
  ra = (std::atan2(A, B) + z) / kDeg;
  dec = std::asin(std::clamp(C, -1.0, 1.0)) / kDeg;
}

void MoonPosition(double jdUt, double& ra, double& dec) {
  const double jdTT = jdUt + DeltaTMoonSeconds(jdUt) / 86400.0;
  double lambda, beta;
  MoonEcliptic((jdTT - 2451545.0) / 36525.0, lambda, beta);
  const double eps = MeanObliquity(jdTT) * kDeg;
  const double l = lambda * kDeg, b = beta * kDeg;
  const double alpha = std::atan2(std::sin(l) * std::cos(eps) - std::tan(b) * std::sin(eps), std::cos(l));
  const double delta = std::asin(
      std::clamp(std::sin(b) * std::cos(eps) + std::cos(b) * std::sin(eps) * std::sin(l), -1.0, 1.0));
  ra = alpha / kDeg;
  dec = delta / kDeg;
  PrecessToJ2000(jdTT, ra, dec);
  ra = std::fmod(ra, 360.0);
  if (ra < 0) ra += 360.0;
  if (ra >= 360.0) ra -= 360.0;
}
