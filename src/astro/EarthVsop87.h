// The Earth's heliocentric position from the leading terms of the VSOP87 series (version B:
// spherical coordinates, ecliptic and equinox J2000), and the Sun's geocentric vector built
// from it.
#pragma once

struct TVsopTerm {
  double A, B, C;  // A cos(B + C tau)
};
struct TVsopSeries {
  const TVsopTerm* Terms;
  int Count;
};
namespace vsop87 {
// Powers 0..5 of tau for each variable (EarthVsop87Data.cpp, generated).
extern const TVsopSeries kL[6], kB[6], kR[6];
}  // namespace vsop87

// Heliocentric ecliptic longitude and latitude (radians) and distance (au) of the Earth; tau
// in Julian millennia of terrestrial time from J2000.
void EarthHeliocentric(double tau, double& L, double& B, double& R);

// The Earth's heliocentric rectangular vector in au, ecliptic J2000, at a terrestrial time
// Julian date: the negated geocentric vector of the Sun, whose longitude and latitude carry
// the small corrections to the FK5 frame. R is the Sun's distance.
void EarthVector(double jdTT, double E[3], double& R);
