// Two-body orbits of minor planets and comets: Kepler's equation, the heliocentric position
// on an ellipse, a parabola or a hyperbola, and the magnitude laws.
#pragma once

inline constexpr double kGaussK = 0.01720209895;  // Gaussian gravitational constant

// Orbital elements as PositionAt uses them: angles in radians, ecliptic and equinox J2000.
struct TOrbit {
  double T0 = 0;      // epoch of the elements (minor planets) or perihelion time (comets), TT
  double M0 = 0;      // mean anomaly at T0 (0 for comets)
  double AQ = 1;      // semi-major axis (minor planets) or perihelion distance (comets), au
  double E = 0;       // eccentricity
  double CosI = 1, SinI = 0;
  double Peri = 0;    // argument of perihelion
  double Node = 0;    // longitude of the ascending node
  bool Comet = false;
};

// E - e sin E = M. Below e = 0.6 the start value comes from a precomputed table and two Newton
// steps follow; above, Newton steps from E = M with a bounded jump when a step runs away.
double SolveKepler(double M, double e);
// The general solver alone (what the table is built with).
double SolveKeplerGeneral(double M, double e);

// The eccentricity as the position uses it: 0.9999 <= e < 1 becomes 0.9999 (an ellipse),
// 1 <= e < 1.0001 exactly 1 (a parabola).
double AdjustedEccentricity(double e);

// Heliocentric ecliptic J2000 position (au) dt days after T0; r is its length. nuOut receives
// the true anomaly when given.
void HeliocentricPosition(const TOrbit& o, double dt, double pos[3], double& r,
                          double* nuOut = nullptr);

// log10 of a positive float from its bit pattern, 64 linear steps per power of two.
double FastLog10(float x);

// Minor-planet magnitude (H, G system) at heliocentric distance r, geocentric distance delta
// and Sun-Earth distance R; the phase functions come from a table except near opposition.
double AsteroidMagnitude(double H, double G, double r, double delta, double R);
// Phase functions Phi1, Phi2 for the cosine c of the phase angle, computed directly.
void PhaseFunctions(double c, double& phi1, double& phi2);
// Comet magnitude g + 5 log10 delta + 2.5 k log10 r.
double CometMagnitude(double g, double k, double r, double delta);
