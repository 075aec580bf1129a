#include "astro/Orbit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

// Start values of Kepler's equation: rows e = 0, 0.01 .. 0.60, columns M = 0, 2 pi/128 ..
// 2 pi, each Round(10000 (E - M)).
struct TKeplerTable {
  int16_t V[61][129];
  TKeplerTable() {
    for (int row = 0; row <= 60; ++row)
      for (int col = 0; col <= 128; ++col) {
        const double M = col * kTwoPi / 128.0;
        V[row][col] = static_cast<int16_t>(std::nearbyint(10000.0 * (SolveKeplerGeneral(M, row / 100.0) - M)));
      }
  }
};
// Built on first use: about a millisecond, which every start of nubila-cli paid when the table
// was built with the program, whatever the command.
const TKeplerTable& KeplerTable() {
  static const TKeplerTable table;
  return table;
}

// Phase functions for c = -0.5, -0.499 .. 1.0, each Round(10000 Phi).
struct TPhaseTable {
  int16_t Phi1[1501], Phi2[1501];
  TPhaseTable() {
    for (int i = 0; i <= 1500; ++i) {
      double p1, p2;
      PhaseFunctions(-0.5 + i / 1000.0, p1, p2);
      Phi1[i] = static_cast<int16_t>(std::nearbyint(10000.0 * p1));
      Phi2[i] = static_cast<int16_t>(std::nearbyint(10000.0 * p2));
    }
  }
};
const TPhaseTable& PhaseTable() {
  static const TPhaseTable table;  // built on first use
  return table;
}

}  // namespace

double SolveKeplerGeneral(double M, double e) {
  // A fixed seed: the same input always takes the same path.
  std::minstd_rand random(12345);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  double E = M;
  for (int i = 0; i < 1000; ++i) {
    double den = 1 - e * std::cos(E);
    if (den == 0) den = 1e-12;
    const double step = (E - e * std::sin(E) - M) / den;
    if (std::fabs(step) > 10)
      E -= 2 * uniform(random) - 1;
    else
      E -= step;
    if (std::fabs(step) < 1e-9) break;
  }
  return E;
}

double SolveKepler(double M, double e) {
  if (!std::isfinite(M)) return M;
  if (std::fabs(M) > 1e6) M = std::fmod(M, kTwoPi);
  if (e >= 0.6 || e < 0) return SolveKeplerGeneral(M, e);
  const int row = static_cast<int>(std::nearbyint(100 * e));
  const long long col = static_cast<long long>(std::nearbyint(M * 128.0 / kTwoPi)) & 127;
  double E = M + KeplerTable().V[row][col] * 0.0001;
  for (int i = 0; i < 2; ++i) E -= (E - M - e * std::sin(E)) / (1 - e * std::cos(E));
  return E;
}

double AdjustedEccentricity(double e) {
  if (e >= 0.9999 && e < 1) return 0.9999;
  if (e >= 1 && e < 1.0001) return 1;
  return e;
}

void HeliocentricPosition(const TOrbit& o, double dt, double pos[3], double& r, double* nuOut) {
  const double e = AdjustedEccentricity(o.E);
  double nu;
  if (e < 1) {
    const double a = o.Comet ? o.AQ / (1 - e) : o.AQ;
    const double M = o.M0 + kGaussK * dt / std::pow(a, 1.5);
    const double E = SolveKepler(M, e);
    nu = 2 * std::atan2(std::sqrt(1 + e) * std::sin(E / 2), std::sqrt(1 - e) * std::cos(E / 2));
    r = a * (1 - e * e) / (1 + e * std::cos(nu));
  } else if (e == 1) {
    const double q = o.AQ;
    const double h = 0.03649116245 * dt / (2 * std::pow(q, 1.5));
    const double Y = std::exp2(std::log2(h + std::sqrt(h * h + 1)) / 3);
    const double s = Y - 1 / Y;
    nu = 2 * std::atan(s);
    r = q * (1 + s * s);
  } else {
    const double a = o.AQ / (1 - e);  // negative
    const double M = std::fabs(kGaussK * dt / std::pow(-a, 1.5));
    // Halving search of e sinh H - H = M over 0 .. range. The usual range (about 3.14) covers
    // every comet of the catalogue; a body far out on a strongly hyperbolic orbit needs a
    // wider one, which is doubled until it holds the solution.
    double range = 3.1384510609362036;
    while (e * std::sinh(range) - range < M && range < 700) range *= 2;
    double H = range / 2, step = range / 4;
    for (int i = 0; i < 48; ++i) {
      if (e * std::sinh(H) - H >= M)
        H -= step;
      else
        H += step;
      step /= 2;
    }
    r = a * (1 - e * std::cosh(H));
    const double c = std::clamp(a * (std::cosh(H) - e) / r, -1.0, 1.0);
    nu = std::acos(c);
    if (dt < 0) nu = -nu;
  }
  const double u = nu + o.Peri;
  const double l = o.Node + std::atan2(std::sin(u) * o.CosI, std::cos(u));
  const double sb = std::clamp(std::sin(u) * o.SinI, -1.0, 1.0);
  const double cb = std::sqrt(1 - sb * sb);
  pos[0] = r * cb * std::cos(l);
  pos[1] = r * cb * std::sin(l);
  pos[2] = r * sb;
  if (nuOut) *nuOut = nu;
}

double FastLog10(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return (static_cast<double>((b >> 17) & 0x3FFF) - 8125.0) * 0.004703592974692583;
}

void PhaseFunctions(double c, double& phi1, double& phi2) {
  c = std::clamp(c, -0.5, 1.0);
  const double lt = std::log(std::tan(0.5 * std::acos(c)) + 1e-12);
  phi1 = std::exp(-3.33 * std::exp(0.63 * lt));
  phi2 = std::exp(-1.87 * std::exp(1.22 * lt));
}

double AsteroidMagnitude(double H, double G, double r, double delta, double R) {
  double c = (r * r + delta * delta - R * R) / (2 * r * delta);
  double phi1, phi2;
  if (c > 0.999) {
    PhaseFunctions(c, phi1, phi2);
  } else {
    if (!(c >= -0.5)) c = -0.5;
    const int i = static_cast<int>(std::nearbyint(1000 * (c + 0.5)));
    phi1 = PhaseTable().Phi1[i] / 10000.0;
    phi2 = PhaseTable().Phi2[i] / 10000.0;
  }
  const double psi = (1 - G) * phi1 + G * phi2;
  return H + 5 * FastLog10(static_cast<float>(r * delta)) - 2.5 * FastLog10(static_cast<float>(psi));
}

double CometMagnitude(double g, double k, double r, double delta) {
  return g + 5 * std::log10(delta) + 2.5 * k * std::log10(r);
}
