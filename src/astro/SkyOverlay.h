// What the sky overlay marks on a solved image: the named bright stars, the index catalogue's
// stars with their V magnitudes, and the minor planets and comets of the loaded element files
// where they stood at mid-exposure, each with its pixel through the image's solution.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "astro/IndexStars.h"
#include "astro/uMinorPn.h"

class TAImage;

enum class TSkyMarkKind { BrightStar, Star, MinorPlanet, Comet };

struct TSkyMark {
  TSkyMarkKind Kind = TSkyMarkKind::Star;
  std::string Name;     // "Betelgeuse", "(433) Eros", "C/2020 F3 (NEOWISE)"; "" for index stars
  double Mag = NAN;     // V (stars), predicted (minor planets, comets); NaN when unknown
  double Ra = 0, Dec = 0;  // degrees, J2000
  double X = 0, Y = 0;     // the image's 0-based pixel, as TAImage::SkyToPixelExact gives it
};

struct TSkyOverlayOptions {
  std::string IndexFolder = kDefaultIndexFolder;
  double StarMagLimit = INFINITY;  // index stars down to this magnitude
  int MaxStars = 0;                // and at most this many (0: all)
  TObserverSite Site;              // geocentric unless Site.Parallax
};

struct TSkyOverlay {
  bool Ok = false;
  std::string Message;      // why there is no overlay (no solution)
  bool HasTime = false;     // DATE-OBS read: minor planets were looked for
  double MidJD = 0;         // DATE-OBS + EXPTIME/2, universal time
  std::string Index;        // the index file of the stars
  std::string StarsMessage;  // why there are no index stars (no index files), else ""
  // Bright stars, index stars, then minor planets and comets; each group brightest first.
  std::vector<TSkyMark> Marks;
};

// The overlay of image (which must carry a solution); catalog may be null or empty (no minor
// planets then).
TSkyOverlay BuildSkyOverlay(const TAImage& image, const TMinorPlanetCatalog* catalog,
                            const TSkyOverlayOptions& options = {});

// The mark nearest to image pixel (x, y) within radius pixels; -1 for none.
int SkyMarkAt(const TSkyOverlay& overlay, double x, double y, double radius);
// "Betelgeuse, V = 0.45, RA 05 55 10.305, Dec +07 24 25.43"; the kind word for unnamed stars.
std::string SkyMarkText(const TSkyMark& mark);
// "bright star", "star", "minor planet", "comet".
const char* SkyMarkKindName(TSkyMarkKind kind);
