/*
 * Derives a frame's magnitude zero point from catalogue stars. FitCatalogZeroPoint measures each
 * usable star with the star apertures and takes catalogue magnitude plus 2.5 log10 of flux as that
 * star's zero point. It then clips outliers about the median and averages the rest.
 * CatalogZeroPoint supplies the stars from the index files and records which index they came from.
 */
#include "astro/CatalogPhotometry.h"

#include <algorithm>
#include <cmath>

#include "astro/MovingMeasure.h"
#include "astro/StarOptions.h"
#include "core/ImaColor.h"
#include "core/StarList.h"

namespace {

// Takes v by value because nth_element reorders it, and needs a non-empty vector. For even n the
// lower middle is the largest of the first half: {1, 4, 2, 3} gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> v) {
  const size_t n = v.size(), h = n / 2;
  std::nth_element(v.begin(), v.begin() + h, v.end());
  const double upper = v[h];
  if (n % 2) return upper;
  return (*std::max_element(v.begin(), v.begin() + h) + upper) / 2;
}

}  // namespace

TCatalogZeroPoint FitCatalogZeroPoint(const TAImage& image, const std::vector<TCatalogStar>& stars) {
  TCatalogZeroPoint z;
  // The whole aperture and background ring inside the frame.
  const TStarOptions& o = StarOptions();
  // Example: R1 10, R2 3 and R3 8 give 5 + 3 + 4 + 2 = 14, so stars closer than 14 pixels to any
  // edge are skipped.
  const double reach = std::clamp(o.R1, 1, 200) / 2.0 + std::max(o.R2, 0) + std::max(o.R3, 0) / 2.0 + 2;
  // A star whose brightest pixel comes near the data maximum may be clipped by the detector.
  const bool knownMax = image.DataMax > image.DataMin;
  const double saturated = image.DataMin + 0.95 * (image.DataMax - image.DataMin);
  std::vector<double> zp;
  for (const TCatalogStar& s : stars) {
    if (!std::isfinite(s.Mag) || s.X < reach || s.Y < reach || s.X > image.Width() - 1 - reach ||
        s.Y > image.Height() - 1 - reach)
      continue;
    TStarItem item;
    if (!MeasureWithStarApertures(image, s.X, s.Y, 2, item)) continue;
    // The measured centroid must lie within 2 pixels of the catalogue place, or the star is left
    // out.
    if (std::hypot(item.CentroidX - s.X, item.CentroidY - s.Y) > 2) continue;
    if (knownMax && image.MainPlane.GetPixel(item.X, item.Y) >= saturated) continue;
    zp.push_back(s.Mag + 2.5 * std::log10(item.Flux));
  }
  z.Measured = static_cast<int>(zp.size());
  // Variable stars, blends and wrong catalogue entries fall outside; the floor keeps a field
  // of near-perfect stars from clipping itself to nothing.
  for (int round = 0; round < 10 && zp.size() >= 3; ++round) {
    const double centre = Median(zp);
    std::vector<double> dev;
    for (double v : zp) dev.push_back(std::fabs(v - centre));
    const double sigma = std::max(1.4826 * Median(dev), 0.01);
    std::vector<double> kept;
    for (double v : zp)
      if (std::fabs(v - centre) <= 3 * sigma) kept.push_back(v);
    if (kept.size() == zp.size()) break;
    zp.swap(kept);
  }
  z.Stars = static_cast<int>(zp.size());
  if (zp.size() < 3) {
    z.Message = "too few catalogue stars measured in the frame (" + std::to_string(zp.size()) + ")";
    return z;
  }
  double sum = 0;
  for (double v : zp) sum += v;
  z.ZeroPoint = sum / zp.size();
  double sq = 0;
  for (double v : zp) sq += (v - z.ZeroPoint) * (v - z.ZeroPoint);
  // The divisor is n - 1, and at least three zero points remain at this point.
  z.Scatter = std::sqrt(sq / (zp.size() - 1));
  z.Ok = true;
  return z;
}

TCatalogZeroPoint CatalogZeroPoint(const TAImage& image, const std::string& indexFolder) {
  const TCatalogStars stars = IndexStarsInFrame(image, INFINITY, 0, indexFolder);
  if (!stars.Ok) {
    TCatalogZeroPoint z;
    z.Message = stars.Message;
    return z;
  }
  TCatalogZeroPoint z = FitCatalogZeroPoint(image, stars.Stars);
  z.Index = stars.Index;
  return z;
}
