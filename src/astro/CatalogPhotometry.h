// Magnitudes against the catalogue stars of a solved frame: the index stars inside the frame
// (Tycho-2 V magnitudes) are measured with the star tools' apertures, as a moving object is,
// and a clipped fit of their zero points gives the frame's magnitude scale.
#pragma once

#include <string>
#include <vector>

#include "astro/IndexStars.h"

class TAImage;

struct TCatalogZeroPoint {
  bool Ok = false;
  std::string Message;  // why not, when !Ok
  std::string Index;    // the index file the stars came from
  char Band = 'V';      // the catalogue magnitudes' band
  double ZeroPoint = 0; // magnitude = ZeroPoint - 2.5 log10(flux)
  double Scatter = 0;   // standard deviation of the kept stars' zero points, magnitudes
  int Stars = 0;        // comparison stars kept by the fit
  int Measured = 0;     // catalogue stars measured in the frame (before clipping)
};

// The fit over given catalogue stars (pixels and magnitudes in image's frame). Stars without a
// magnitude, near the edge, too close to the data maximum (saturated), not found within two
// pixels of their catalogue place or without signal are left out; the zero points of the rest
// are clipped at three robust standard deviations about their median until none goes, and
// averaged. Fails with fewer than three comparison stars.
TCatalogZeroPoint FitCatalogZeroPoint(const TAImage& image, const std::vector<TCatalogStar>& stars);

// The same with the stars of the index files in indexFolder (IndexStarsInFrame).
TCatalogZeroPoint CatalogZeroPoint(const TAImage& image, const std::string& indexFolder = kDefaultIndexFolder);
