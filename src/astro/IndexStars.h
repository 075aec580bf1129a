// The catalogue stars of the astrometry.net index files (Tycho-2 in the Debian packages) that
// lie inside a solved image's frame, with their V magnitudes and pixels: reference stars for
// photometry and the marks of the sky overlay.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "astro/PlateSolve.h"

class TAImage;

struct TCatalogStar {
  double Ra = 0, Dec = 0;  // degrees, J2000
  double Mag = NAN;        // V magnitude (the index's MAG_VT column); NaN where it has none
  double X = 0, Y = 0;     // the image's 0-based pixel, as TAImage::SkyToPixelExact gives it
};

struct TCatalogStars {
  bool Ok = false;
  std::string Message;  // why not, when !Ok
  std::string Index;    // the index file read (its name)
  std::vector<TCatalogStar> Stars;
};

// The stars of the densest index file covering the image's field, inside the frame (pixel
// centres from -0.5 to width-0.5), through the image's solution; brightest first (stars without
// a magnitude last, and only when magLimit is infinite), down to magLimit, at most maxCount
// (0: all). Fails with a message when the image has no solution or no index file covers it.
TCatalogStars IndexStarsInFrame(const TAImage& image, double magLimit = INFINITY, int maxCount = 0,
                                const std::string& indexFolder = kDefaultIndexFolder);

// The circle about the frame's centre through its farthest corner (degrees); false when the
// image has no usable solution.
bool FrameCircle(const TAImage& image, double& ra, double& dec, double& radius);
// Whether the pixel (0-based, as SkyToPixelExact) lies in the frame: centres -0.5..size-0.5.
bool PixelInFrame(const TAImage& image, double x, double y);
// The angle between two sky positions, degrees.
double SkySeparation(double ra1, double dec1, double ra2, double dec2);

// The index files of a folder ("index-*.fits"), sorted by name; empty when there are none.
std::vector<std::string> IndexFileNames(const std::string& folder);
