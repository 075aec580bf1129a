// The libastrometry side of the index star reading, shared by the plate solver's refinement
// and IndexStarsInFrame.
#pragma once

#include <vector>

extern "C" {
#include <astrometry/index.h>
}

// The stars of a loaded index within radius degrees of (ra, dec): unit vectors (three per
// star), positions in degrees (two per star) and, when mags is given, V magnitudes (NaN where
// the index has no MAG_VT column).
struct TIndexStarsNear {
  std::vector<double> Xyz, RaDec, Mag;
};
TIndexStarsNear IndexStarsNear(index_t* index, double ra, double dec, double radius, bool withMagnitudes);

// The densest of the indexes (the smallest quads, hence the most stars per area); null for none.
index_t* DensestIndex(const std::vector<index_t*>& indexes);
