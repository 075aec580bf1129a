/*
 * Evaluates the Earth's VSOP87 series and turns the result into a rectangular ecliptic vector. Sum
 * adds six series of A cos(B + C tau) terms, each multiplied by its power of tau. EarthVector
 * calls Sum for L, B and R, turns the heliocentric position into the Sun's geocentric one, applies
 * the frame corrections and negates the result.
 */
#include "astro/EarthVsop87.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kArcsec = kPi / (180.0 * 3600.0);

double Sum(const TVsopSeries* series, double tau) {
  double value = 0, power = 1;
  for (int n = 0; n < 6; ++n) {
    double s = 0;
    for (int i = 0; i < series[n].Count; ++i) {
      const TVsopTerm& t = series[n].Terms[i];
      s += t.A * std::cos(t.B + t.C * tau);
    }
    value += s * power;
    power *= tau;
  }
  return value;
}

}  // namespace

void EarthHeliocentric(double tau, double& L, double& B, double& R) {
  L = Sum(vsop87::kL, tau);
  B = Sum(vsop87::kB, tau);
  R = Sum(vsop87::kR, tau);
}

void EarthVector(double jdTT, double E[3], double& R) {
  const double tau = (jdTT - 2451545.0) / 365250.0;
  // tau is in millennia and T in centuries from J2000; T is the unit the correction to lambda1
  // uses.
  const double T = 10.0 * tau;
  double L, B;
  EarthHeliocentric(tau, L, B, R);
  const double lambda = L + kPi - 0.09033 * kArcsec;
  const double lambda1 = lambda - (1.397 * T + 0.00031 * T * T) * kPi / 180.0;
  const double beta = -B + 0.03916 * kArcsec * (std::cos(lambda1) - std::sin(lambda1));
  // The Sun seen from the Earth, negated.
  E[0] = -R * std::cos(beta) * std::cos(lambda);
  E[1] = -R * std::cos(beta) * std::sin(lambda);
  E[2] = -R * std::sin(beta);
}
