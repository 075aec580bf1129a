/*
 * Lists the catalogue stars inside a solved image's frame from astrometry.net index files.
 * IndexStarsInFrame bounds the frame by FrameCircle's sky circle, loads only the metadata of each
 * file IndexFileNames finds, keeps the densest one covering that circle and frees the rest. It
 * then reads that file fully and queries it through IndexStarsNear. A star is kept only when its
 * magnitude passes the limit and SkyToPixelExact places it inside the frame; the result is sorted
 * and cut to the count.
 */
#include "astro/IndexStars.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "astro/IndexStarsLib.h"
#include "core/ImaColor.h"

extern "C" {
#include <astrometry/starkd.h>
#include <astrometry/starutil.h>
}

std::vector<std::string> IndexFileNames(const std::string& folder) {
  std::error_code ec;
  std::vector<std::string> files;
  // With the error_code overloads, a missing or unreadable folder gives an empty list instead of
  // throwing.
  if (std::filesystem::is_directory(folder, ec))
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("index-", 0) == 0 && e.path().extension() == ".fits") files.push_back(e.path().string());
    }
  // Sorted so that DensestIndex, which keeps the first of equal scales, picks the same file
  // whatever the directory order.
  std::sort(files.begin(), files.end());
  return files;
}

TIndexStarsNear IndexStarsNear(index_t* index, double ra, double dec, double radius, bool withMagnitudes) {
  TIndexStarsNear out;
  double *xyz = nullptr, *radec = nullptr;
  int* inds = nullptr;
  int n = 0;
  // The star indices are requested only with magnitudes, because the MAG_VT column lookup needs
  // them.
  startree_search_for_radec(index->starkd, ra, dec, radius, &xyz, &radec, withMagnitudes ? &inds : nullptr, &n);
  // A negative count becomes zero, so the assigns below stay empty.
  n = std::max(n, 0);
  if (xyz) out.Xyz.assign(xyz, xyz + 3 * n);
  if (radec) out.RaDec.assign(radec, radec + 2 * n);
  if (withMagnitudes) {
    // Index files built without the tag-along table have no magnitudes.
    double* mags = n > 0 ? startree_get_data_column(index->starkd, "MAG_VT", inds, n) : nullptr;
    // Every magnitude starts as NaN, so a file without the column leaves all of them NaN.
    out.Mag.assign(static_cast<size_t>(n), NAN);
    // The catalogue gives thousandths; the index keeps them as single floats (7.38 becomes
    // 7.380000114...): rounded back to what the catalogue says.
    if (mags)
      for (int i = 0; i < n; ++i) out.Mag[static_cast<size_t>(i)] = std::round(mags[i] * 1000.0) / 1000.0;
    free(mags);
  }
  free(xyz);
  free(radec);
  free(inds);
  return out;
}

index_t* DensestIndex(const std::vector<index_t*>& indexes) {
  index_t* best = nullptr;
  for (index_t* i : indexes)
    if (!best || i->index_scale_lower < best->index_scale_lower) best = i;
  return best;
}

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

}  // namespace

double SkySeparation(double ra1, double dec1, double ra2, double dec2) {
  // Haversine: for (0, 0) and (90, 0), a = 0, b = sin 45° and h = 0.5, so the result is 2
  // asin(0.7071) = 90 degrees.
  const double a = std::sin((dec2 - dec1) * kDeg / 2), b = std::sin((ra2 - ra1) * kDeg / 2);
  const double h = a * a + std::cos(dec1 * kDeg) * std::cos(dec2 * kDeg) * b * b;
  // The min keeps rounding above 1 from making asin undefined.
  return 2 * std::asin(std::min(1.0, std::sqrt(h))) / kDeg;
}

bool FrameCircle(const TAImage& image, double& ra, double& dec, double& radius) {
  if (!image.HasAstrometry) return false;
  const int w = image.Width(), h = image.Height();
  // The centre of pixels 0..w-1 is (w-1)/2, for example 49.5 when w = 100; the corners use the
  // outer edges -0.5 and w-0.5.
  image.PixelToSky((w - 1) / 2.0, (h - 1) / 2.0, ra, dec);
  radius = 0;
  for (int corner = 0; corner < 4; ++corner) {
    double cra, cdec;
    // Bit 0 chooses the x edge and bit 1 the y edge, so the four values cover all corners.
    image.PixelToSky(corner & 1 ? w - 0.5 : -0.5, corner & 2 ? h - 0.5 : -0.5, cra, cdec);
    radius = std::max(radius, SkySeparation(ra, dec, cra, cdec));
  }
  // A solution that gives NaN or infinite positions fails here.
  return std::isfinite(ra) && std::isfinite(dec) && std::isfinite(radius) && radius > 0;
}

bool PixelInFrame(const TAImage& image, double x, double y) {
  return x >= -0.5 && x < image.Width() - 0.5 && y >= -0.5 && y < image.Height() - 0.5;
}

TCatalogStars IndexStarsInFrame(const TAImage& image, double magLimit, int maxCount, const std::string& folder) {
  TCatalogStars r;
  if (!image.HasAstrometry) {
    r.Message = "The image has no astrometric solution: solve it first";
    return r;
  }
  double cra, cdec, radius;
  if (!FrameCircle(image, cra, cdec, radius)) {
    r.Message = "The image's astrometric solution gives no sky position";
    return r;
  }
  // Widened by 2% and capped at 90 degrees, so the search never exceeds a hemisphere.
  radius = std::min(radius * 1.02, 90.0);

  const std::vector<std::string> files = IndexFileNames(folder);
  if (files.empty()) {
    r.Message = "No index files in " + folder + ": install the Debian package " + kIndexPackage;
    return r;
  }
  std::vector<index_t*> covering;
  for (const std::string& f : files) {
    // Only metadata is read to test coverage; files that fail to load are skipped.
    index_t* ind = index_load(f.c_str(), INDEX_ONLY_LOAD_METADATA, nullptr);
    if (!ind) continue;
    if (index_is_within_range(ind, cra, cdec, radius)) covering.push_back(ind);
    else index_free(ind);
  }
  index_t* index = DensestIndex(covering);
  // Every covering index except the chosen one is freed; the chosen one is freed after its read,
  // or on failure.
  for (index_t* i : covering)
    if (i != index) index_free(i);
  if (!index) {
    r.Message = "No index file in " + folder + " covers this part of the sky";
    return r;
  }
  r.Index = std::filesystem::path(index->indexfn ? index->indexfn : "").filename().string();
  // The star tree that IndexStarsNear searches must be read in full first.
  if (index_reload(index) != 0) {
    index_free(index);
    r.Message = "The index file " + r.Index + " does not read";
    return r;
  }
  const TIndexStarsNear near = IndexStarsNear(index, cra, cdec, radius, true);
  index_free(index);

  for (size_t i = 0; i < near.Mag.size(); ++i) {
    TCatalogStar s;
    s.Ra = near.RaDec[2 * i];
    s.Dec = near.RaDec[2 * i + 1];
    s.Mag = near.Mag[i];
    // A star without a magnitude passes only an infinite limit; with magLimit 10, a star of 10.0
    // stays and one of 10.001 is dropped.
    if (std::isnan(s.Mag) ? std::isfinite(magLimit) : s.Mag > magLimit) continue;
    if (!image.SkyToPixelExact(s.Ra, s.Dec, s.X, s.Y)) continue;
    if (!PixelInFrame(image, s.X, s.Y)) continue;
    r.Stars.push_back(s);
  }
  // Brightest first; the order of equal magnitudes stays the catalogue's own, so runs agree.
  std::stable_sort(r.Stars.begin(), r.Stars.end(), [](const TCatalogStar& a, const TCatalogStar& b) {
    // Stars without a magnitude sort after all others, and two NaNs compare equal.
    if (std::isnan(a.Mag) || std::isnan(b.Mag)) return !std::isnan(a.Mag) && std::isnan(b.Mag);
    return a.Mag < b.Mag;
  });
  // A maxCount of zero or less keeps every star.
  if (maxCount > 0 && r.Stars.size() > static_cast<size_t>(maxCount)) r.Stars.resize(static_cast<size_t>(maxCount));
  r.Ok = true;
  return r;
}
