/*
 * Builds the status-bar texts for the pixel under the pointer. The pixel readout handles off-image
 * positions, blank pixels and colour channels; the sky readouts format positions from the image's
 * astrometric solution. FieldOfView measures the image across its middle row and column, and
 * ImageSummary adds that field to the size and memory line.
 */
#include "doc/PointerReadout.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "core/ImaBlank.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// Great-circle distance of two positions in radians.
double Separation(double ra1, double dec1, double ra2, double dec2) {
  // Haversine form. Clamping h to 1 keeps asin defined when rounding pushes h slightly above 1 for
  // nearly opposite points.
  const double a = std::sin((dec2 - dec1) / 2), b = std::sin((ra2 - ra1) / 2);
  const double h = a * a + std::cos(dec1) * std::cos(dec2) * b * b;
  return 2 * std::asin(std::sqrt(std::min(1.0, h)));
}

}  // namespace

std::string PixelReadout(const TAImage& img, int x, int y, const std::string& valueWord) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "X = %d   Y = %d   ", x, y);
  std::string s = buf;
  // The position is printed even when it is outside the image; only the value lookups below are
  // limited to inside positions.
  const bool inside = x >= 0 && y >= 0 && x < img.Width() && y < img.Height();
  // A pixel without data says so: its stored value is only a stand-in.
  const bool blank = inside && img.IsBlank(x, y);
  s += valueWord + " = " + (blank ? std::string(kBlankReadout) : StatusNumber(img.Luminance(x, y)));
  // The channel breakdown is skipped outside the image, so a colour image off the picture shows
  // only the coordinates and the main value.
  if (img.IsColor() && inside) {
    auto channel = [&](const TBWImage& p) {
      return p.IsBlank(x, y) ? std::string(kBlankReadout) : StatusNumber(p.At(x, y));
    };
    s += "  [R = " + channel(*img.RedPlane) + "  G = " + channel(img.MainPlane) + "  B = " +
         channel(*img.BluePlane) + "]";
  }
  return s;
}

std::string SkyReadout(const std::string& word, double ra, double dec) {
  char r[48], d[48];
  std::snprintf(r, sizeof r, "%-9.6f", ra);
  // Only a positive declination gets a "+"; zero has no sign, and negatives carry their own "-".
  std::snprintf(d, sizeof d, "%s%-10.6f", dec > 0 ? "+" : "", dec);
  return word + " = " + r + " " + d + "   " + FormatHms3(ra) + " " + FormatDms2(dec);
}

std::string PixelSkyReadout(const TAImage& img, int x, int y, const std::string& raDecWord) {
  if (!img.HasAstrometry) return {};
  double ra = 0, dec = 0;
  img.PixelToSky(x, y, ra, dec);
  // A solution that maps the pixel to a non-finite position gives an empty text rather than
  // printing NaN.
  if (!std::isfinite(ra) || !std::isfinite(dec)) return {};
  return SkyReadout(raDecWord, ra, dec);
}

bool FieldOfView(const TAImage& img, double& widthArcmin, double& heightArcmin) {
  widthArcmin = heightArcmin = 0;
  const int w = img.Width(), h = img.Height();
  if (!img.HasAstrometry || w < 1 || h < 1) return false;
  double ra1, de1, ra2, de2;
  img.PixelToSkyRad(0, h / 2.0, ra1, de1);
  img.PixelToSkyRad(w - 1, h / 2.0, ra2, de2);
  // The separation spans the centres of the end pixels, which is one pixel short of the full
  // width. Multiplying by (w + 1) / w scales it up, about 1.001 for w = 1000.
  const double fw = Separation(ra1, de1, ra2, de2) / kDeg * 60 * (w + 1) / w;
  img.PixelToSkyRad(w / 2.0, 0, ra1, de1);
  img.PixelToSkyRad(w / 2.0, h - 1, ra2, de2);
  const double fh = Separation(ra1, de1, ra2, de2) / kDeg * 60 * (h + 1) / h;
  if (!std::isfinite(fw) || !std::isfinite(fh)) return false;
  widthArcmin = fw;
  heightArcmin = fh;
  return true;
}

std::string ImageSummary(const TAImage& img, bool withField, const std::string& fieldWord) {
  // Four bytes per sample, three planes for colour; 64-bit arithmetic avoids overflow on large
  // images.
  const int64_t bytes = int64_t(img.Width()) * img.Height() * 4 * (img.IsColor() ? 3 : 1);
  char buf[160];
  std::snprintf(buf, sizeof buf, "Dim.X = %d    Dim.Y = %d    RAM = %lld Mb", img.Width(), img.Height(),
                static_cast<long long>((bytes + 700001) / 1000000));
  std::string s = buf;
  if (withField && img.HasAstrometry) {
    double fw = 0, fh = 0;
    // The result is not checked: on failure FieldOfView leaves both values at 0, and "0.0' x 0.0'"
    // is printed.
    FieldOfView(img, fw, fh);
    std::snprintf(buf, sizeof buf, " = %3.1f' x %3.1f'", fw, fh);
    s += "      " + fieldWord + buf;
  }
  return s;
}
