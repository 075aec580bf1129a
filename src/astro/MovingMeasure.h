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
  // Against the frame's catalogue stars when a zero point was given (Band their band,
  // ComparisonStars how many), else through the image's photometric solution (Band 0, none).
  double Magnitude = 0;
  char Band = 0;
  int ComparisonStars = 0;
};

struct TCatalogZeroPoint;
struct TStarItem;

// The star measurement the tools make at the brightest pixel within searchRadius pixels of
// (x, y): the preferences' apertures (R1, R2, R3), gain and background estimator. False when
// nothing there rises above the noise as a star does.
bool MeasureWithStarApertures(const TAImage& image, double x, double y, int searchRadius, TStarItem& item);

// The object whose brightest pixel lies within searchRadius pixels of (x, y), measured with
// the star tools' apertures (the preferences' R1, R2, R3). Not Found when nothing there rises
// above the noise as a star does.
// With zeroPoint (Ok), the magnitude comes from the frame's catalogue stars.
TMovingMeasurement MeasureMovingObject(const TAImage& image, double x, double y, int searchRadius = 3,
                                       const TCatalogZeroPoint* zeroPoint = nullptr);
