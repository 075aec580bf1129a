// A celestial world coordinate system read by wcslib: every projection, SIP and TPV
// distortion, CDi_j or PCi_j with CDELTi, longitude and latitude on any two axes. The image keeps
// one only where its header says more than the plain gnomonic solution of TAImage::Astrometry
// can; plain TAN headers keep their exact arithmetic.
#pragma once

#include <memory>
#include <mutex>
#include <string>

class TFitsStrings;
struct wcsprm;

// The gnomonic solution of astro (TAImage::Astrometry's eight terms) at a 0-based pixel, radians.
void TanPixelToSkyRad(const double* astro, double x, double y, double& ra, double& dec);

// The cards a world coordinate system is read from, in header order: two headers with the same
// text here carry the same solution.
std::string SolutionCardsText(const TFitsStrings& header);

// Removes the cards of distortions and of projection parameters (SIP, TPV, PVi_m, ...).
void DeleteDistortionCards(TFitsStrings& header);

// Writes the image's solution (its Astrometry terms and the full solution sky it came with)
// after its pixels moved: a pure shift moves CRPIXn and keeps every other card; any other
// change leaves the gnomonic linear part (the distortion, which was measured on the old
// pixels, is removed with its cards).
class TSkyWcs;
void WriteMovedSolution(TFitsStrings& header, const TSkyWcs& sky, const double astro[8]);

class TSkyWcs {
 public:
  ~TSkyWcs();
  TSkyWcs(const TSkyWcs&) = delete;
  TSkyWcs& operator=(const TSkyWcs&) = delete;

  // The header's solution when wcslib reads one with celestial axes and it differs from the
  // gnomonic one of astro (TFitsStrings::ReadAstrometry's terms; null when there were none)
  // anywhere on a width x height image; null otherwise. On success linear receives the terms
  // of the solution's linear part (astro's form), which the image keeps as its Astrometry.
  static std::shared_ptr<const TSkyWcs> FromHeader(const TFitsStrings& header, int width,
                                                   int height, const double* astro,
                                                   double linear[8]);

  // Pixel of the file (0-based, FITS minus one) <-> longitude and latitude in degrees; false
  // where the projection has no answer.
  bool PixelToSky(double x, double y, double& lng, double& lat) const;
  bool SkyToPixel(double lng, double lat, double& x, double& y) const;

  // The linear terms the solution was read with; the image's current terms map its pixels to
  // the file's through them (a crop, turn or resize of the image moves only its own terms).
  const double* Linear() const { return Linear_; }
  // "TAN", "SIN", ... and "SIP", "TPV" or "" for the distortion.
  const std::string& Projection() const { return Projection_; }
  const std::string& Distortion() const { return Distortion_; }

 private:
  TSkyWcs() = default;
  // wcslib's conversions write scratch memory inside the struct (the distortion's), so
  // concurrent callers take turns.
  mutable std::mutex Lock_;
  wcsprm* Wcs_ = nullptr;
  int LngAxis_ = 0;  // the pixel axis (0 or 1) that became longitude
  double Linear_[8] = {};
  std::string Projection_, Distortion_;
};
