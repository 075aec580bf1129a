// Measuring a moving object in one frame: the star measurement at the pixel the user points at
// (centroid, flux, signal-to-noise ratio, widths), the frame's mid-exposure time, and with the
// frame's calibrations its sky position and magnitude - one line of an astrometric report.
#pragma once

#include <string>

class TAImage;

struct TMovingMeasurement {
  bool Found = false;
  std::string Note;        // why nothing was measured
  double X = 0, Y = 0;     // centroid, pixels (0-based, y up)
  int PeakX = 0, PeakY = 0;
  double Flux = 0, Background = 0, SNR = 0, FwhmX = 0, FwhmY = 0;
  bool HaveTime = false;
  double MidJD = 0;        // DATE-OBS + EXPTIME / 2, universal time
  bool SkyValid = false;
  double RA = 0, Dec = 0;  // degrees, through the astrometric solution
  bool MagnitudeValid = false;
  double Magnitude = 0;    // through the photometric solution
};

// The object whose brightest pixel lies within searchRadius pixels of (x, y), measured with
// the star tools' apertures (the preferences' R1, R2, R3). Not Found when nothing there rises
// above the noise as a star does.
TMovingMeasurement MeasureMovingObject(const TAImage& image, double x, double y, int searchRadius = 3);
