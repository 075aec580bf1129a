// Synthetic star fields for the plate solving tests: the stars of an astrometry.net index
// (read through the library, since query-starkd prints only six digits) drawn through a known
// solution, with fainter stars the index does not hold and noise.
#pragma once

#include <vector>

class TAImage;

namespace skyfield {

inline constexpr const char* kIndexDir = "/usr/share/astrometry";
inline constexpr const char* kStarIndex = "/usr/share/astrometry/index-tycho2-10.littleendian.fits";

// The known solution: gnomonic about (Ra, Dec) at the frame's centre, Scale "/px turned by
// Rotation degrees, mirrored when Flipped, plus a quadratic pixel distortion (K pixels at the
// frame's corner).
struct TTruth {
  double Ra, Dec, Scale, Rotation;
  bool Flipped;
  int W, H;
  double K;

  // The 0-based pixel where (ra, dec) lies; false behind the tangent plane.
  bool Pixel(double ra, double dec, double& x, double& y) const;
};

struct TIndexStar {
  double Ra, Dec, Mag;
};

// The index's stars within radius degrees of (ra, dec).
std::vector<TIndexStar> IndexStars(double ra, double dec, double radius);
// A Gaussian star of the given peak added at (x, y).
void AddStar(TAImage& im, double x, double y, double peak);
// The field as a camera would record it: sky, the index stars, fainter stars the index does
// not hold, noise. A floating-point image with a plain header and no solution.
void Render(const TTruth& t, TAImage& im, unsigned seed);

}  // namespace skyfield
