// TAImage: positions, calibration, sky coordinates, magnitudes and the status line.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "core/ImaColor.h"
#include "core/SkyWcs.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

double RoundToStep(double v, double perUnit) { return std::nearbyint(v * perUnit) / perUnit; }

// "%.7g" in the C locale whatever the process locale is.
std::string General7(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 7);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string StatusNumber(double v) {
  const double a = std::fabs(v);
  if (!(a >= 1e6) || std::isinf(a)) return General7(v);  // also NaN and infinity as they are
  if (a < 1e9) return General7(v / 1e6) + "M";
  if (a < 1e12) return General7(v / 1e9) + "G";
  if (a < 1e15) return General7(v / 1e12) + "T";
  return General7(v / 1e15) + "P";
}

// ---------------------------------------------------------------------------------------------
// Positions

void TAImage::ClampToView(int& x, int& y, int marginY, int marginX) const {
  x = std::clamp(x, -marginX, std::max(-marginX, Width() + marginX - 1));
  y = std::clamp(y, -marginY, std::max(-marginY, Height() + marginY - 1));
}

void TAImage::BrightestIn(int x1, int x2, int y1, int y2, int& bx, int& by) const {
  // Only pixels of the image count: a position outside it is no star.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Width() - 1);
  y2 = std::min(y2, Height() - 1);
  float best = 0.0f;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) {
      const float v = Luminance(x, y);
      if (v > best && !IsBlank(x, y)) {
        best = v;
        bx = x;
        by = y;
      }
    }
}

void TAImage::CentroidIn(const TPlaneRect& r, float t, double& cx, double& cy) const {
  const int x1 = std::max(r.X1, 0), y1 = std::max(r.Y1, 0);
  const int x2 = std::min(r.X2, Width() - 1), y2 = std::min(r.Y2, Height() - 1);
  double sv = 0, sx = 0, sy = 0;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) {
      const double v = static_cast<double>(Luminance(x, y)) - t;
      if (v < 0 || IsBlank(x, y)) continue;
      sv += v;
      sx += v * x;
      sy += v * y;
    }
  if (sv > 0) {
    cx = sx / sv;
    cy = sy / sv;
  } else {
    cx = (r.X1 + r.X2) / 2.0;
    cy = (r.Y1 + r.Y2) / 2.0;
  }
}

float TAImage::LocalBackground(int x, int y) const {
  // The four corner blocks of the 21 x 21 box: far enough from a star at (x, y).
  float v[256];
  int n = 0;
  const bool blanks = HasBlanks();
  auto mirror = [](int c, int size) {  // the reflection LuminanceMirror reads at
    int64_t a = c < 0 ? -int64_t(c) : int64_t(c);
    if (a >= size) a = 2 * int64_t(size) - a - 2;
    return int(a < 0 ? 0 : a);
  };
  for (int dy = -10; dy <= 10; ++dy)
    for (int dx = -10; dx <= 10; ++dx)
      if (std::abs(dx) > 2 && std::abs(dy) > 2) {
        if (blanks && IsBlank(mirror(x + dx, Width()), mirror(y + dy, Height()))) continue;
        v[n++] = LuminanceMirror(x + dx, y + dy);
      }
  if (n == 0) return 0.0f;
  std::sort(v, v + n);
  const int m = (n + 1) / 3;
  double s = 0;
  for (int i = m; i <= 2 * m && i < n; ++i) s += v[i];
  return static_cast<float>(s / (m + 1));
}

// ---------------------------------------------------------------------------------------------
// Calibration

void TAImage::ReadCalibration() {
  HasPhotometry = Header.ReadPhotometry(Photometry);
  ReadSolution();
}

void TAImage::ReadSolution() {
  HasAstrometry = Header.ReadAstrometry(Astrometry);
  double linear[8];
  Sky = TSkyWcs::FromHeader(Header, Width(), Height(), HasAstrometry ? Astrometry : nullptr, linear);
  if (Sky) {
    std::copy(std::begin(linear), std::end(linear), Astrometry);
    HasAstrometry = true;
  }
}

void TAImage::ClearCalibration() {
  Header.ClearAstrometryKeys();
  Header.ClearPhotometryKeys();
  HasAstrometry = false;
  HasPhotometry = false;
  Sky.reset();
}

void TAImage::SetDefaultHeader(int bitpix) {
  Header.SetDefaultHeader(Width(), Height(), IsColor(), bitpix);
}

// ---------------------------------------------------------------------------------------------
// Sky coordinates

namespace {

// The full solution speaks of the file's pixels; the image's own linear terms may have moved
// since (crop, turn, resize). Both linear maps give the same standard coordinates for a pixel
// of the file and the pixel of the image that shows it, which ties the two together.
const TSkyWcs* FullSolution(const TAImage& im) {
  const TSkyWcs* s = im.Sky.get();
  // Terms copied over from another image describe that image: its full solution does not apply.
  if (!s || s->Linear()[0] != im.Astrometry[0] || s->Linear()[1] != im.Astrometry[1]) return nullptr;
  return s;
}

// (u, v) = M (x, y) + offset for M's terms; false when M is degenerate.
bool SolveLinear(const double* M, double u, double v, double& x, double& y) {
  const double det = M[2] * M[6] - M[3] * M[5];
  if (det == 0) return false;
  u -= M[4];
  v -= M[7];
  x = (M[6] * u - M[3] * v) / det;
  y = (M[2] * v - M[5] * u) / det;
  return true;
}

bool SameTerms(const double* a, const double* b) {
  for (int i = 2; i < 8; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

void TAImage::PixelToSkyRad(double x, double y, double& ra, double& dec) const {
  ra = dec = 0.0;
  if (!HasAstrometry) return;
  const double* A = Astrometry;
  if (const TSkyWcs* s = FullSolution(*this)) {
    double fx = x, fy = y;
    if (!SameTerms(A, s->Linear()) &&
        !SolveLinear(s->Linear(), A[2] * x + A[3] * y + A[4], A[5] * x + A[6] * y + A[7], fx, fy)) {
      ra = dec = NAN;
      return;
    }
    if (!s->PixelToSky(fx, fy, ra, dec)) {
      ra = dec = NAN;
      return;
    }
    ra *= kDeg;
    dec *= kDeg;
    return;
  }
  TanPixelToSkyRad(A, x, y, ra, dec);
}

void TAImage::PixelToSky(double x, double y, double& ra, double& dec) const {
  PixelToSkyRad(x, y, ra, dec);
  ra /= kDeg;
  dec /= kDeg;
}

bool TAImage::SkyToPixelExact(double ra, double dec, double& x, double& y) const {
  x = y = 0.0;
  if (!HasAstrometry) return false;
  const double* A = Astrometry;
  if (const TSkyWcs* s = FullSolution(*this)) {
    double fx, fy;
    if (!s->SkyToPixel(ra, dec, fx, fy)) return false;
    if (SameTerms(A, s->Linear())) {
      x = fx;
      y = fy;
      return true;
    }
    const double* L = s->Linear();
    return SolveLinear(A, L[2] * fx + L[3] * fy + L[4], L[5] * fx + L[6] * fy + L[7], x, y);
  }
  const double a = ra * kDeg, d = dec * kDeg;
  const double sd0 = std::sin(A[1]), cd0 = std::cos(A[1]);
  const double sd = std::sin(d), cd = std::cos(d), cda = std::cos(a - A[0]);
  const double h = sd0 * sd + cd0 * cd * cda;
  double xi = 0, eta = 0;
  if (h != 0) {
    xi = cd * std::sin(a - A[0]) / h;
    eta = (cd0 * sd - sd0 * cd * cda) / h;
  }
  // Solve xi - c = a x + b y, eta - f = d x + e y.
  return SolveLinear(A, xi, eta, x, y);
}

void TAImage::SkyToPixel(double ra, double dec, double& x, double& y) const {
  if (!SkyToPixelExact(ra, dec, x, y)) {
    x = y = 0.0;  // degenerate solution: no position
    return;
  }
  x = RoundToStep(x, 100.0);
  y = RoundToStep(y, 100.0);
}

double TAImage::NorthAngle() const {
  if (!HasAstrometry) return 0.0;
  const double cx = Width() / 2.0, cy = Height() / 2.0;
  double ra, dec, nx, ny;
  PixelToSky(cx, cy, ra, dec);
  SkyToPixel(ra, dec + 1.0 / 180.0, nx, ny);  // 20 arcseconds to the north
  return -std::atan2(nx - cx, ny - cy) / kDeg;
}

void TAImage::RotateSolution(double c, double s, double ox, double oy) {
  if (!HasAstrometry) return;
  double* A = Astrometry;
  for (int row = 2; row <= 5; row += 3) {
    const double a = A[row], b = A[row + 1], off = A[row + 2];
    A[row + 2] = a * ox + b * oy + off;
    A[row] = c * a - s * b;
    A[row + 1] = s * a + c * b;
  }
}

void TAImage::ScaleSolution(double sx, double sy, double ox, double oy) {
  if (!HasAstrometry || sx * sy == 0) return;
  double* A = Astrometry;
  for (int row = 2; row <= 5; row += 3) {
    const double a = A[row], b = A[row + 1], off = A[row + 2];
    A[row + 2] = a * ox + b * oy + off;
    A[row] = a / sx;
    A[row + 1] = b / sy;
  }
}

// ---------------------------------------------------------------------------------------------
// Photometry and the status line

double TAImage::FluxToMagnitude(double f) const {
  if (!HasPhotometry || !(f >= 1.0)) return 99.0;
  return RoundToStep(Photometry[0] + Photometry[1] * std::log(f), 1000.0);
}

double TAImage::MagnitudeToFlux(double m) const {
  if (!(std::fabs(Photometry[1]) >= 1e-6)) return 0.0;
  double f = std::exp((m - Photometry[0]) / Photometry[1]);
  if (std::isnan(f)) return 0.0;
  f = std::clamp(f, 0.0, 1e20);
  return IsFloat ? f : std::nearbyint(f);
}

std::string TAImage::StatusText() const {
  std::string s = IsFloat ? "RF" : "R";
  s += " = " + StatusNumber(DataMin) + " : " + StatusNumber(DataMax);
  s += "    B = " + StatusNumber(Background);
  s += "    V = " + StatusNumber(ViewLow) + " : " + StatusNumber(ViewHigh);
  const char* label = TransferCode == 0 ? " Lin" : TransferCode < 0 ? " Log" : " Exp";
  if (TransferCode == 1000) label = " Equ";
  if (TransferCode == 1001) label = " Gau";
  if (TransferCode == 1002) label = " Crv";
  return s + label;
}
