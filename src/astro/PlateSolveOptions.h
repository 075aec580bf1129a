// The preferences of plate solving ([PlateSolveOptions1]) as the solver reads them. The
// preferences object fills the process-wide instance when it loads and whenever the user
// changes them; until then the defaults below, which are the preferences' defaults, apply.
#pragma once

#include <string>

#include "astro/PlateSolve.h"

struct TPlateSolveOptions {
  // The width of the field in arcminutes (0: unknown) and how far off it may be, percent.
  double FieldX = 0;
  double ErrorPercX = 10;
  // Kept for the preferences file; the solver finds aspect and turn itself.
  double PixelRatio = 1;
  double ErrorRot = 180;
  // The frames are mirrored (a diagonal or an odd number of mirrors): only that parity is tried.
  bool Flipped = false;
  std::string SearchName;
  // Where the astrometry.net index files are ("" means the Debian packages' folder).
  std::string IndexFolder = kDefaultIndexFolder;
};

// The process-wide instance (user interface thread).
TPlateSolveOptions& PlateSolveOptions();

// The hints the options add to those of the image (a scale from the field width, the parity).
void ApplyPlateSolveOptions(TSolveHints& hints, int imageWidth, const TPlateSolveOptions& options);
// The index folder the options name, or the default one.
std::string IndexFolderOf(const TPlateSolveOptions& options);
