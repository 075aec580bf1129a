// Plate solving: the astrometric solution of an image from its own star list, matched against
// the astrometry.net index files by libastrometry's solver in this process.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class TAImage;
class TFitsStrings;

// Where the index files are looked for unless the caller names a folder.
inline constexpr const char* kDefaultIndexFolder = "/usr/share/astrometry";
// The Debian package the message of a missing index names.
inline constexpr const char* kIndexPackage = "astrometry-data-tycho2-10-19";

struct TSolveHints {
  // Centre of the search and its radius, degrees (radius 0: anywhere).
  bool HavePosition = false;
  double Ra = 0, Dec = 0, Radius = 0;
  // Pixel scale range, arcseconds per pixel (0: the blind range 1..60).
  double ScaleLow = 0, ScaleHigh = 0;
  // 0 either parity, 1 the sky as seen (det CD < 0), 2 mirrored.
  int Parity = 0;
  // Where each hint came from ("header", "options", "solution", "command line"), for the report.
  std::string PositionFrom, ScaleFrom;
};

// Hints from the header: RA/DEC or OBJCTRA/OBJCTDEC, FOCALLEN with XPIXSZ (or PIXSIZE times
// XBINNING), and the image's own solution when it has one.
TSolveHints HintsFromImage(const TAImage& image);
// The preferences' plate solving options: the field width in arcminutes within a percentage
// and the mirrored flag. A field width of 0 leaves the hints as they are.
void ApplyPlateSolveOptions(TSolveHints& hints, int imageWidth, double fieldArcmin,
                            double errorPercent, bool flipped);

struct TSolveResult {
  bool Solved = false;
  std::string Message;  // why not, or "" when solved
  // The gnomonic solution (TAImage::Astrometry's terms) and, when a distortion fit improved
  // the residual, SIP terms of order SipOrder (A[p][q] of u^p v^q, B likewise; AP, BP the
  // inverse), all in FITS pixel terms.
  double Astro[8] = {};
  int SipOrder = 0;
  double A[10][10] = {}, B[10][10] = {}, AP[10][10] = {}, BP[10][10] = {};
  double CenterRa = 0, CenterDec = 0, Scale = 0, Rotation = 0;
  int Parity = 0;  // +1 as seen, -1 mirrored
  double RmsArcsec = 0, RmsPixels = 0;
  int Matched = 0, Stars = 0;
  std::string Index;
  double Seconds = 0;
};

// Progress text ("Searching index 3 of 10...") from the solving thread.
using TSolveProgress = std::function<void(const std::string&)>;

// Solves image; cancel (may be null) stops the search within a fraction of a second.
TSolveResult PlateSolve(const TAImage& image, const TSolveHints& hints,
                        const std::string& indexFolder = kDefaultIndexFolder,
                        const std::atomic<bool>* cancel = nullptr,
                        const TSolveProgress& progress = {});

// Writes the solution as WCS cards (CTYPE, CRVAL, CRPIX, CD, and the SIP terms when there
// are), replacing any solution cards the header had.
void WriteSolutionCards(TFitsStrings& header, const TSolveResult& result);
