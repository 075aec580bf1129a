/*
 * Reads a celestial world coordinate system from header lines with wcslib and converts between
 * 0-based pixels and degrees. FromHeader pads the lines into 80-column records and parses them
 * with wcspih. It keeps the longitude and latitude axes with wcssub, applies wcsfix and wcsset,
 * and derives eight linear terms. It then drops the result if it matches the plain gnomonic
 * solution at five pixels. PixelToSky and SkyToPixel take the object's mutex around each wcslib
 * call.
 */
#include "core/SkyWcs.h"

#include <wcslib/wcs.h>
#include <wcslib/wcsfix.h>
#include <wcslib/wcshdr.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "core/ImaHeader.h"

namespace {

// Degrees to radians.
constexpr double kDeg = std::numbers::pi / 180.0;

// The header as wcspih reads it: 80-column records, nothing after END.
std::string HeaderRecords(const TFitsStrings& h, int& count) {
  std::string text;
  count = 0;
  for (const std::string& line : h.Lines) {
    // Each line is cut or blank-padded to exactly 80 characters, and count includes the END
    // record, so wcspih reads nothing past it.
    std::string card = line.substr(0, 80);
    card.resize(80, ' ');
    text += card;
    ++count;
    // Only "END" followed by nothing but blanks ends the header.
    if (line.compare(0, 3, "END") == 0 && line.find_first_not_of(' ', 3) == std::string::npos) break;
  }
  return text;
}

std::string Trimmed(std::string s) {
  // An all-blank string becomes empty.
  const size_t e = s.find_last_not_of(' ');
  s.erase(e == std::string::npos ? 0 : e + 1);
  return s;
}

}  // namespace

void TanPixelToSkyRad(const double* A, double x, double y, double& ra, double& dec) {
  // A[2..4] and A[5..7] are the two rows of an affine map from pixels to standard coordinates;
  // A[0] and A[1] are the reference RA and Dec.
  const double xi = A[2] * x + A[3] * y + A[4];
  const double eta = A[5] * x + A[6] * y + A[7];
  const double C = std::cos(A[1]), S = std::sin(A[1]);
  const double g = C - eta * S;
  ra = std::atan2(xi, g) + A[0];
  // fmod keeps the sign, so a negative angle is moved into 0..2π below.
  ra = std::fmod(ra, 2 * std::numbers::pi);
  if (ra < 0) ra += 2 * std::numbers::pi;
  // atan of the quotient; atan2 because the denominator is never negative and may be 0.
  dec = std::atan2(S + C * eta, std::sqrt(xi * xi + g * g));
}

std::string SolutionCardsText(const TFitsStrings& h) {
  static const char* const kPrefixes[] = {"CTYPE", "CRVAL", "CRPIX", "CD", "PC", "CDELT", "CROTA",
                                          "PV", "PS", "A_", "B_", "AP_", "BP_", "LONPOLE",
                                          "LATPOLE", "RADESYS", "EQUINOX", "EPOCH", "DP", "DQ",
                                          "CPDIS", "CQDIS", "WCSAXES", "APOLY", "MJD-OBS"};
  std::string text;
  for (const std::string& line : h.Lines)
    for (const char* p : kPrefixes)
      if (line.compare(0, std::strlen(p), p) == 0) {
        text += Trimmed(line.substr(0, 80));
        text += '\n';
        break;
      }
  return text;
}

void DeleteDistortionCards(TFitsStrings& h) {
  static const char* const kPrefixes[] = {"A_",    "B_",    "AP_",   "BP_",   "PV1_",
                                          "PV2_",  "PS1_",  "PS2_",  "DP1",   "DP2",
                                          "DQ1",   "DQ2",   "CPDIS", "CQDIS", "PC1_",
                                          "PC2_",  "LONPOLE", "LATPOLE"};
  std::vector<std::string> kept;
  // Every line whose start matches any prefix is dropped; the rest keep their order.
  for (const std::string& line : h.Lines) {
    bool drop = false;
    for (const char* p : kPrefixes)
      if (line.compare(0, std::strlen(p), p) == 0) drop = true;
    if (!drop) kept.push_back(line);
  }
  h.Lines = std::move(kept);
}

void WriteMovedSolution(TFitsStrings& h, const TSkyWcs& sky, const double* A) {
  const double* L = sky.Linear();
  bool shift = true;
  for (int i = 0; i < 8; ++i)
    if (i != 4 && i != 7 && A[i] != L[i]) shift = false;
  const double det = L[2] * L[6] - L[3] * L[5];
  if (shift && det != 0) {
    // The file's pixel that the image's (0, 0) shows.
    const double u = A[4] - L[4], v = A[7] - L[7];
    // Cramer's rule solves the 2x2 system L·(dx, dy) = (u, v). For example, with L2 = L6 = 1, L3 =
    // L5 = 0, u = 5 and v = 0, dx = 5 and CRPIX1 drops by 5.
    const double dx = (L[6] * u - L[3] * v) / det, dy = (L[2] * v - L[5] * u) / det;
    h.WriteNumber("CRPIX1", true, h.ReadNumber("CRPIX1") - dx);
    h.WriteNumber("CRPIX2", true, h.ReadNumber("CRPIX2") - dy);
    return;
  }
  // For any other change the distortion cards go, and the full eight terms are written as the
  // solution.
  DeleteDistortionCards(h);
  h.WriteAstrometry(A);
}

TSkyWcs::~TSkyWcs() {
  if (Wcs_) {
    // A struct wcssub never filled holds nothing to free.
    if (Wcs_->flag != -1) wcsfree(Wcs_);
    delete Wcs_;
  }
}

std::shared_ptr<const TSkyWcs> TSkyWcs::FromHeader(const TFitsStrings& header, int width,
                                                   int height, const double* astro,
                                                   double linear[8]) {
  // The program's own polynomial cards come first wherever a solution is read.
  if (header.HasKey("APOLY0") || !header.HasKey("CTYPE1")) return nullptr;
  int records = 0;
  std::string text = HeaderRecords(header, records);
  int rejected = 0, count = 0;
  wcsprm* all = nullptr;
  // WCSHDR_all accepts every non-standard form wcspih knows; a failed parse or no description at
  // all gives null.
  if (wcspih(text.data(), records, WCSHDR_all, 0, &rejected, &count, &all) != 0 || count < 1)
    return nullptr;
  std::shared_ptr<TSkyWcs> sky(new TSkyWcs);
  sky->Wcs_ = new wcsprm();
  // A flag of -1 makes wcssub initialise the struct. The destructor also checks it, so the return
  // just below, taken before wcssub, frees no wcslib memory.
  sky->Wcs_->flag = -1;
  if (all[0].naxis < 2) {
    wcsvfree(&count, &all);
    return nullptr;
  }
  int nsub = 2, axes[2] = {WCSSUB_LONGITUDE, WCSSUB_LATITUDE};
  // The primary description is the first; alternates (CTYPE1A...) follow it.
  const int sub = wcssub(1, &all[0], &nsub, axes, sky->Wcs_);
  // The CTYPE strings are copied before wcsvfree frees all.
  const std::string ctype1 = Trimmed(all[0].ctype[0]), ctype2 = Trimmed(all[0].ctype[1]);
  wcsvfree(&count, &all);
  if (sub != 0 || nsub != 2 || axes[0] < 1 || axes[0] > 2 || axes[1] < 1 || axes[1] > 2) return nullptr;
  sky->LngAxis_ = axes[0] - 1;
  int fixStatus[NWCSFIX];
  wcsfix(1, nullptr, sky->Wcs_, fixStatus);  // old forms (NCP, GLS, units) as astropy fixes them
  // The linear terms are built from lin.piximg, the pixel-to-intermediate matrix that wcsset
  // computes.
  if (wcsset(sky->Wcs_) != 0 || !sky->Wcs_->lin.piximg) return nullptr;

  const std::string& lngType = sky->LngAxis_ == 0 ? ctype1 : ctype2;
  // "RA---TAN-SIP" gives "TAN" from columns 5..7 and "-SIP" from column 8 on; a CTYPE under 8
  // characters gives an empty projection.
  sky->Projection_ = lngType.size() >= 8 ? lngType.substr(5, 3) : "";
  if (lngType.size() > 8 && lngType.substr(8) == "-SIP") sky->Distortion_ = "SIP";
  if (sky->Projection_ == "TPV") sky->Distortion_ = "TPV";

  // The linear part in the image's terms: standard coordinates (radians) from 0-based pixels.
  const wcsprm& w = *sky->Wcs_;
  double* L = sky->Linear_;
  L[0] = w.crval[0] * kDeg;
  L[1] = w.crval[1] * kDeg;
  for (int row = 0; row < 2; ++row) {
    double c = 0;
    for (int sa = 0; sa < 2; ++sa) {
      // Sub-axis 0 is longitude, so its column goes to the image axis LngAxis_, which puts x first
      // in each row.
      const int imageAxis = sa == 0 ? sky->LngAxis_ : 1 - sky->LngAxis_;
      const double m = w.lin.piximg[row * 2 + sa] * kDeg;
      L[2 + 3 * row + imageAxis] = m;
      // The constant makes the reference pixel (CRPIX minus 1, 0-based) map to 0. For example,
      // CRPIX1 = 101 and a term of -1.745e-5 rad add +1.745e-3.
      c -= m * (w.crpix[sa] - 1);
    }
    L[4 + 3 * row] = c;
  }

  // Where the plain gnomonic solution says the same, it stays: its arithmetic is exact and fast.
  if (astro && width > 0 && height > 0) {
    // The four corners and the centre of the image.
    const double px[5] = {0, width - 1.0, 0, width - 1.0, (width - 1) / 2.0};
    const double py[5] = {0, 0, height - 1.0, height - 1.0, (height - 1) / 2.0};
    bool same = true;
    for (int i = 0; i < 5 && same; ++i) {
      double ra, dec, lng, lat;
      TanPixelToSkyRad(astro, px[i], py[i], ra, dec);
      // A test pixel the projection cannot convert counts as a difference.
      if (!sky->PixelToSky(px[i], py[i], lng, lat)) {
        same = false;
        break;
      }
      // remainder wraps the RA difference into ±180 degrees before cos(lat) scales it to an arc;
      // agreement needs under 1e-9 degrees at each point.
      double dra = std::remainder(ra / kDeg - lng, 360.0) * std::cos(lat * kDeg);
      same = std::hypot(dra, dec / kDeg - lat) < 1e-9;
    }
    if (same) return nullptr;
  }
  // linear is written only when a solution is returned.
  std::memcpy(linear, L, sizeof sky->Linear_);
  return sky;
}

bool TSkyWcs::PixelToSky(double x, double y, double& lng, double& lat) const {
  double pix[2], img[2], phi, theta, world[2];
  int stat = 0;
  // FITS pixels are 1-based, and sub-axis 0 is longitude, so the image axes are swapped when
  // latitude came from the first axis.
  pix[0] = (LngAxis_ == 0 ? x : y) + 1;
  pix[1] = (LngAxis_ == 0 ? y : x) + 1;
  int r;
  {
    std::lock_guard<std::mutex> hold(Lock_);
    // wcsp2s writes scratch memory inside the shared struct, hence the lock.
    r = wcsp2s(Wcs_, 1, 2, pix, img, &phi, &theta, world, &stat);
  }
  if (r != 0 || stat != 0 || !std::isfinite(world[0]) || !std::isfinite(world[1])) return false;
  // Longitude is brought into 0..360: -10 becomes 350.
  lng = std::fmod(world[0], 360.0);
  if (lng < 0) lng += 360.0;
  lat = world[1];
  return true;
}

bool TSkyWcs::SkyToPixel(double lng, double lat, double& x, double& y) const {
  double world[2] = {lng, lat}, img[2], phi, theta, pix[2];
  int stat = 0;
  int r;
  {
    std::lock_guard<std::mutex> hold(Lock_);
    r = wcss2p(Wcs_, 1, 2, world, &phi, &theta, img, pix, &stat);
  }
  if (r != 0 || stat != 0 || !std::isfinite(pix[0]) || !std::isfinite(pix[1])) return false;
  // The reverse of PixelToSky's axis swap and 1-based shift.
  x = (LngAxis_ == 0 ? pix[0] : pix[1]) - 1;
  y = (LngAxis_ == 0 ? pix[1] : pix[0]) - 1;
  return true;
}
