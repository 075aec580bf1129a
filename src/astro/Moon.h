// The Moon's geocentric position: the lunar series of Montenbruck and Pfleger's procedure
// MOON (Astronomy on the Personal Computer; an abridgement of Brown's lunar theory, about 1"
// in longitude), Laskar's mean obliquity and the IAU 1976 precession to J2000. No nutation,
// aberration, light time or parallax.
#pragma once

// Ecliptic longitude and latitude in degrees, mean equinox of date; T in Julian centuries of
// terrestrial time from J2000.
void MoonEcliptic(double T, double& lambda, double& beta);

// Mean obliquity of the ecliptic in degrees at a terrestrial time Julian date.
double MeanObliquity(double jdTT);

// Turns a position on the mean equator and equinox of jdTT into J2000 (IAU 1976 angles of
// Lieske); both in degrees.
void PrecessToJ2000(double jdTT, double& ra, double& dec);

// Right ascension (0..360) and declination in degrees, J2000, for a universal time Julian date.
void MoonPosition(double jdUt, double& ra, double& dec);
