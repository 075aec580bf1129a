/*
 * Builds synthetic star-field images with known pointing for tests. TTruth::Pixel maps RA/Dec to
 * pixels through a tangent-plane projection, a rotation, an optional flip and a radial distortion
 * term K. IndexStars reads catalogue stars around a position from an astrometry.net index. Render
 * fills an image with a flat background, the catalogue stars at their projected places, 60 random
 * extra stars and Gaussian noise, all reproducible from the seed.
 */
#include "SkyField.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "core/ImaColor.h"

extern "C" {
#include <astrometry/index.h>
#include <astrometry/starkd.h>
}

namespace skyfield {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;
}  // namespace

bool TTruth::Pixel(double ra, double dec, double& x, double& y) const {
  const double a = ra * kDeg, d = dec * kDeg, a0 = Ra * kDeg, d0 = Dec * kDeg;
  // h is the cosine of the angle between the star and the field centre. At h<=0 the star is 90
  // degrees or more away and has no projection.
  const double h = std::sin(d0) * std::sin(d) + std::cos(d0) * std::cos(d) * std::cos(a - a0);
  if (h <= 0) return false;
  // Tangent-plane offsets go from radians to degrees, then to arcseconds, then to pixels through
  // Scale in arcseconds per pixel.
  const double xi = std::cos(d) * std::sin(a - a0) / h / kDeg * 3600 / Scale;
  const double eta = (std::cos(d0) * std::sin(d) - std::sin(d0) * std::cos(d) * std::cos(a - a0)) / h / kDeg * 3600 / Scale;
  // Sky east to the left for the normal parity.
  const double c = std::cos(Rotation * kDeg), s = std::sin(Rotation * kDeg);
  const double e = Flipped ? xi : -xi;
  double u = c * e + s * eta, v = -s * e + c * eta;
  const double r0 = std::hypot(W, H) / 2;
  // Distortion grows with the square of the distance, relative to the half diagonal r0. The v term
  // uses the already distorted u.
  u += K * (u * u - 0.5 * v * v) / (r0 * r0);
  v += K * (u * v) / (r0 * r0);
  // The projected centre falls on the middle of the pixel grid, (W-1)/2 and (H-1)/2.
  x = (W - 1) / 2.0 + u;
  y = (H - 1) / 2.0 + v;
  return true;
}

std::vector<TIndexStar> IndexStars(double ra, double dec, double radius) {
  std::vector<TIndexStar> stars;
  index_t* index = index_load(kStarIndex, 0, nullptr);
  // An index that cannot be loaded yields an empty list.
  if (!index) return stars;
  double* radec = nullptr;
  int* inds = nullptr;
  int n = 0;
  startree_search_for_radec(index->starkd, ra, dec, radius, nullptr, &radec, &inds, &n);
  double* mags = startree_get_data_column(index->starkd, "MAG_VT", inds, n);
  // Coordinates come interleaved as RA, Dec pairs. Without a MAG_VT column each star gets
  // magnitude 9.
  for (int i = 0; i < n; ++i) stars.push_back({radec[2 * i], radec[2 * i + 1], mags ? mags[i] : 9.0});
  free(mags);
  free(radec);
  free(inds);
  index_free(index);
  return stars;
}

void AddStar(TAImage& im, double x, double y, double peak) {
  // A Gaussian of sigma 1.4 px added over a 15x15 box, which is 5 sigma each way, skipping pixels
  // outside the image.
  const double sigma = 1.4;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  for (int j = y0 - 7; j <= y0 + 7; ++j)
    for (int i = x0 - 7; i <= x0 + 7; ++i) {
      if (i < 0 || j < 0 || i >= im.Width() || j >= im.Height()) continue;
      const double r2 = (i - x) * (i - x) + (j - y) * (j - y);
      im.MainPlane.Row(j)[i] += static_cast<float>(peak * std::exp(-r2 / (2 * sigma * sigma)));
    }
}

void Render(const TTruth& t, TAImage& im, unsigned seed) {
  im.Allocate(t.W, t.H, false);
  im.SetDefaultHeader(-32);
  im.Fill(1000);
  // The search radius is the half diagonal in degrees, with a 20% margin.
  const double radius = std::hypot(t.W, t.H) / 2 * t.Scale / 3600 * 1.2;
  for (const TIndexStar& s : IndexStars(t.Ra, t.Dec, radius)) {
    double x, y;
    // Magnitude 7 peaks at 20000, and each magnitude fainter divides the peak by about 2.512. The
    // 50000 cap applies from about magnitude 6.0 brighter.
    if (t.Pixel(s.Ra, s.Dec, x, y)) AddStar(im, x, y, std::min(50000.0, 20000 * std::pow(10, -0.4 * (s.Mag - 7))));
  }
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> ux(0, t.W - 1), uy(0, t.H - 1), up(150, 1500);
  // The same seed gives the same 60 stars and the same noise.
  for (int i = 0; i < 60; ++i) AddStar(im, ux(rng), uy(rng), up(rng));
  std::normal_distribution<float> noise(0, 12);
  for (int y = 0; y < t.H; ++y)
    for (int x = 0; x < t.W; ++x) im.MainPlane.Row(y)[x] += noise(rng);
  // Minimum, maximum and background are recomputed after all pixel writes.
  im.IsFloat = true;
  im.RecomputeMinMax();
  im.RecomputeBackground();
}

}  // namespace skyfield
