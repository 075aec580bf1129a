// TAImage: sky coordinates, calibration, magnitudes, positions and the status line.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "PlainOps.h"
#include "core/ImaColor.h"

namespace {

// kDeg turns degrees into radians, and kArcsec is one arcsecond in radians, so 2 * kArcsec is a
// scale of two arcseconds per pixel.
constexpr double kDeg = M_PI / 180.0;
constexpr double kArcsec = kDeg / 3600.0;

// A solution centred on (ra0, dec0) degrees with the given linear part (radians per pixel)
// and reference pixel (px, py).
void SetSolution(TAImage& im, double ra0, double dec0, double a, double b, double d, double e,
                 double px, double py) {
  im.HasAstrometry = true;
  // The layout is: centre in radians in slots 0 and 1, then a, b, c and d, e, f. The constant
  // terms -(a px + b py) and -(d px + e py) make both linear rows zero at (px, py), so that pixel
  // maps to (ra0, dec0). For example, a = -2" and px = 400 with b = 0 give c = 800".
  const double s[8] = {ra0 * kDeg, dec0 * kDeg, a, b, -(a * px + b * py), d, e, -(d * px + e * py)};
  std::copy(s, s + 8, im.Astrometry);
}

// The cases are an east-left scale, a centre just below RA 360 with a slight skew, and a
// swapped-axis solution just past RA 0 at high declination. The last two put corners across the RA
// 0/360 seam.
TEST(ImageSky, PixelSkyRoundTrip) {
  struct Case {
    double ra0, dec0, a, b, d, e;
  } cases[] = {
      {83.6, 22.0, -2 * kArcsec, 0, 0, 2 * kArcsec},
      {359.9, -45.0, 1.5 * kArcsec, 0.3 * kArcsec, -0.2 * kArcsec, 1.4 * kArcsec},
      {0.05, 60.0, 0, -3 * kArcsec, -3 * kArcsec, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ra0);
    TAImage im;
    im.Allocate(800, 600, false);
    SetSolution(im, c.ra0, c.dec0, c.a, c.b, c.d, c.e, 400, 300);
    double ra, dec;
    im.PixelToSky(400, 300, ra, dec);
    EXPECT_NEAR(ra, c.ra0, 1e-9);
    EXPECT_NEAR(dec, c.dec0, 1e-9);
    // The tolerance of 0.0051 allows SkyToPixel to round to hundredths of a pixel, which is an
    // error of at most 0.005.
    const double pts[][2] = {{0, 0}, {799, 0}, {123.25, 456.5}, {799, 599}};
    for (const auto& p : pts) {
      im.PixelToSky(p[0], p[1], ra, dec);
      // Corners that fall across RA 0 from a centre of 359.9 or 0.05 must still come back in the
      // range 0 to 360.
      EXPECT_GE(ra, 0.0);
      EXPECT_LE(ra, 360.0);
      double x, y;
      im.SkyToPixel(ra, dec, x, y);
      EXPECT_NEAR(x, p[0], 0.0051);
      EXPECT_NEAR(y, p[1], 0.0051);
      // Rounded to hundredths of a pixel.
      EXPECT_NEAR(x * 100, std::round(x * 100), 1e-6);
    }
  }
}

TEST(ImageSky, NoSolutionGivesZeros) {
  TAImage im;
  // The outputs start at 5, so a zero sum shows that both calls overwrite them instead of leaving
  // them alone.
  double ra = 5, dec = 5, x = 5, y = 5;
  im.PixelToSky(3, 4, ra, dec);
  im.SkyToPixel(10, 20, x, y);
  EXPECT_EQ(ra + dec + x + y, 0.0);
  EXPECT_EQ(im.NorthAngle(), 0.0);
}

TEST(ImageSky, NorthAngle) {
  const double s = 2 * kArcsec;
  struct Case {
    double a, b, d, e, angle;
  } cases[] = {
      {-s, 0, 0, s, 0},      // north up (towards +y), east left
      {0, s, -s, 0, 90},     // north towards -x
      {0, -s, s, 0, -90},    // north towards +x
      {s, 0, 0, -s, 180},    // north down
  };
  for (const auto& c : cases) {
    TAImage im;
    im.Allocate(200, 100, false);
    SetSolution(im, 150, 10, c.a, c.b, c.d, c.e, 100, 50);
    const double got = im.NorthAngle();
    // For a half turn, +180 and -180 name the same direction, so only the magnitude is compared.
    if (std::fabs(c.angle) == 180)
      EXPECT_NEAR(std::fabs(got), 180, 0.1);
    else
      EXPECT_NEAR(got, c.angle, 0.1);
  }
}

TEST(ImageSky, ShiftMovesSolutionWithPixels) {
  struct Case {
    double dx, dy;
    bool integerOnly;
    // With integerOnly, the pixels move by the rounded offset, so 2.4 and -1.6 become 2 and -2.
    // The sky position of the moved pixel must equal the position the old pixel had.
    double movedX, movedY;  // what the pixels really moved by
  } cases[] = {{3, -2, false, 3, -2}, {2.5, 0.25, false, 2.5, 0.25}, {2.4, -1.6, true, 2, -2}};
  for (const auto& c : cases) {
    TAImage im;
    im.Allocate(50, 50, false);
    SetSolution(im, 10, 10, -kArcsec, 0, 0, kArcsec, 25, 25);
    double ra0, de0, ra1, de1;
    im.PixelToSky(20, 20, ra0, de0);
    oracle::Shift(im, c.dx, c.dy, c.integerOnly, true);
    im.PixelToSky(20 + c.movedX, 20 + c.movedY, ra1, de1);
    EXPECT_NEAR(ra1, ra0, 1e-10) << c.dx;
    EXPECT_NEAR(de1, de0, 1e-10) << c.dx;
  }
}

TEST(ImageSky, RotateAndScaleSolution) {
  TAImage im;
  im.Allocate(100, 100, false);
  SetSolution(im, 10, 10, -kArcsec, 0.1 * kArcsec, 0.2 * kArcsec, kArcsec, 50, 50);
  TAImage ref;
  ref.Allocate(100, 100, false);
  std::copy(im.Astrometry, im.Astrometry + 8, ref.Astrometry);
  ref.HasAstrometry = true;

  // Binning by two with the new origin at old (1, 1): new (x, y) is old (2x + 1, 2y + 1).
  im.ScaleSolution(0.5, 0.5, 1, 1);
  double r0, d0, r1, d1;
  im.PixelToSky(7, 9, r1, d1);
  ref.PixelToSky(15, 19, r0, d0);
  EXPECT_NEAR(r1, r0, 1e-10);
  EXPECT_NEAR(d1, d0, 1e-10);
  const double before = im.Astrometry[2];
  // A zero factor leaves the coefficients as they were; slot 2 is checked.
  im.ScaleSolution(0, 2, 0, 0);  // degenerate: ignored
  EXPECT_EQ(im.Astrometry[2], before);

  // A quarter turn with cosine 0, sine 1 and an offset: new (x, y) is old (ox + y, oy - x).
  std::copy(ref.Astrometry, ref.Astrometry + 8, im.Astrometry);
  // With cosine 0, sine 1 and offset (99, 0), new (3, 5) must match old (99+5, 0-3) = (104, -3),
  // which lies outside the image.
  im.RotateSolution(0, 1, 99, 0);
  im.PixelToSky(3, 5, r1, d1);
  ref.PixelToSky(99 + 5, 0 - 3, r0, d0);
  EXPECT_NEAR(r1, r0, 1e-10);
  EXPECT_NEAR(d1, d0, 1e-10);

  im.HasAstrometry = false;  // nothing moves without a solution
  const double c = im.Astrometry[4];
  im.RotateSolution(1, 0, 10, 10);
  EXPECT_EQ(im.Astrometry[4], c);
}

// Slot i of Astrometry comes from key APOLYi, so APOLY4 shows up as Astrometry[4], and Photometry
// slots come from the PPOLY keys. ClearCalibration removes the keys as well as the flags, so a
// second ReadCalibration finds nothing.
TEST(ImageCalibration, ReadAndClearThroughHeader) {
  TAImage im;
  im.Allocate(100, 80, false);
  im.SetDefaultHeader();
  EXPECT_EQ(im.Header.ReadNumber("NAXIS1"), 100);
  const double poly[8] = {1.0, 0.5, -1e-5, 0, 2e-4, 0, 1e-5, -3e-4};
  for (int i = 0; i < 8; ++i) im.Header.WriteNumber("APOLY" + std::to_string(i), true, poly[i]);
  im.Header.WriteNumber("PPOLY0", true, 21.5);
  im.Header.WriteNumber("PPOLY1", true, -1.0857);
  im.ReadCalibration();
  EXPECT_TRUE(im.HasAstrometry);
  EXPECT_TRUE(im.HasPhotometry);
  EXPECT_NEAR(im.Astrometry[4], 2e-4, 1e-15);
  EXPECT_NEAR(im.Photometry[1], -1.0857, 1e-12);
  im.ClearCalibration();
  EXPECT_FALSE(im.HasAstrometry || im.HasPhotometry);
  EXPECT_FALSE(im.Header.HasKey("APOLY3"));
  EXPECT_FALSE(im.Header.HasKey("PPOLY0"));
  im.ReadCalibration();
  EXPECT_FALSE(im.HasAstrometry || im.HasPhotometry);
}

TEST(ImagePhotometry, MagnitudeAndFluxRounding) {
  TAImage im;
  im.Photometry[0] = 20.0;
  // The slope -2.5/ln 10, about -1.0857, gives mag = 20 + slope * ln(flux). For flux 1000 that is
  // 20 - 7.5 = 12.5, and for 1234 it is 12.27157, reported to 0.001 as 12.272.
  im.Photometry[1] = -2.5 / std::log(10.0);
  // No calibration: magnitudes are 99.
  EXPECT_EQ(im.FluxToMagnitude(1000), 99.0);
  im.HasPhotometry = true;
  EXPECT_EQ(im.FluxToMagnitude(0.5), 99.0);
  EXPECT_DOUBLE_EQ(im.FluxToMagnitude(1000), 12.5);
  EXPECT_DOUBLE_EQ(im.FluxToMagnitude(1234), 12.272);  // 12.27157... to 0.001

  // MagnitudeToFlux inverts this as exp((mag - 20) / slope). Integer images round to whole counts,
  // so 12.27157 gives 1234.16, which becomes 1234. Magnitude -200 is clamped to 1e20. Magnitude 80
  // gives about 1e-24, which rounds to 0 on an integer image.
  struct Case {
    bool isFloat;
    double mag, flux;
  } cases[] = {
      {true, 12.5, 1000.0},
      {false, 12.5, 1000.0},
      {false, 12.27157, 1234.0},     // 1234.16... rounded
      {true, -200, 1e20},            // clamped
      {false, 80, 0.0},              // 1e-24 rounds to 0
  };
  for (const auto& c : cases) {
    im.IsFloat = c.isFloat;
    const double f = im.MagnitudeToFlux(c.mag);
    // The clamped 1e20 is exact even on float images, so only the unclamped float results get a
    // relative tolerance.
    if (c.isFloat && c.flux < 1e19)
      EXPECT_NEAR(f, c.flux, 1e-6 * c.flux);
    else
      EXPECT_EQ(f, c.flux) << c.mag;
  }
  im.IsFloat = true;
  // Float images keep the fractional part of the flux.
  EXPECT_NE(im.MagnitudeToFlux(12.27157), std::round(im.MagnitudeToFlux(12.27157)));
  im.Photometry[1] = 5e-7;  // no usable slope
  EXPECT_EQ(im.MagnitudeToFlux(12), 0.0);
}

// The line reads "R" for integer and "RF" for float, then the data range, background, view range
// and a transfer name chosen by code. Large values take the suffixes M, G, T or P. Non-whole
// values show seven significant digits, as in 0.1234568 and 1.234568M.
TEST(ImageStatus, Texts) {
  struct Case {
    bool isFloat;
    float mn, mx, bg, lo, hi;
    int code;
    const char* text;
  } cases[] = {
      {false, 0, 65535, 1000, 10, 2000, 0, "R = 0 : 65535    B = 1000    V = 10 : 2000 Lin"},
      {true, -0.5f, 1.5e6f, 0.1234567891f, 0, 999999, -2,
       "RF = -0.5 : 1.5M    B = 0.1234568    V = 0 : 999999 Log"},
      {true, -3e12f, 2e9f, 5e15f, 1e6f, 1e9f, 4, "RF = -3T : 2G    B = 5P    V = 1M : 1G Exp"},
      {false, 0, 1, 0, 0, 1, 1000, "R = 0 : 1    B = 0    V = 0 : 1 Equ"},
      {false, 0, 1, 0, 0, 1, 1001, "R = 0 : 1    B = 0    V = 0 : 1 Gau"},
      {false, 0, 1, 0, 0, 1, 1002, "R = 0 : 1    B = 0    V = 0 : 1 Crv"},
      {true, 1234567.9f, 2.5e14f, 0, 0, 1, 1, "RF = 1.234568M : 250T    B = 0    V = 0 : 1 Exp"},
  };
  for (const auto& c : cases) {
    TAImage im;
    im.IsFloat = c.isFloat;
    im.DataMin = c.mn;
    im.DataMax = c.mx;
    im.Background = c.bg;
    im.ViewLow = c.lo;
    im.ViewHigh = c.hi;
    im.TransferCode = c.code;
    EXPECT_EQ(im.StatusText(), c.text);
  }
}

// The box is given as x1, x2, y1, y2. Of the equal pixels, (6, 2) comes first in row order and is
// kept. With every value at -1 nothing is found, so the outputs keep 42.
TEST(ImagePositions, BrightestFirstAmongEqualAndOnlyAboveZero) {
  TAImage im;
  im.Allocate(10, 10, true);
  im.Fill(0);
  im.SetPixelRGB(6, 2, 0, 10, 0);
  im.SetPixelRGB(3, 5, 0, 10, 0);  // equal, later in scan order
  im.SetPixelRGB(8, 8, 100, 0, 0);  // luminance 30, but outside the searched box
  int bx = -1, by = -1;
  im.BrightestIn(0, 7, 0, 7, bx, by);
  EXPECT_EQ(bx, 6);
  EXPECT_EQ(by, 2);
  im.BrightestIn(0, 9, 0, 9, bx, by);
  EXPECT_EQ(bx, 8);
  EXPECT_EQ(by, 8);
  im.Fill(-1);
  bx = by = 42;
  im.BrightestIn(-5, 20, -5, 20, bx, by);
  EXPECT_EQ(bx, 42);
  EXPECT_EQ(by, 42);
}

TEST(ImagePositions, CentroidOnLuminanceWithCentreFallback) {
  TAImage im;
  im.Allocate(20, 20, true);
  im.Fill(1);
  im.SetPixelRGB(5, 5, 11, 11, 11);
  im.SetPixelRGB(7, 5, 11, 11, 11);
  double cx, cy;
  // The threshold 1 equals the background, so only the two pixels at 11 count, each with weight
  // 10, and their centroid is (6, 5).
  im.CentroidIn(TPlaneRect{2, 2, 10, 10}, 1.0f, cx, cy);
  EXPECT_NEAR(cx, 6.0, 1e-9);
  EXPECT_NEAR(cy, 5.0, 1e-9);
  // No pixel exceeds 50, so the result is the rectangle's centre, ((2+11)/2, (2+10)/2) = (6.5, 6).
  im.CentroidIn(TPlaneRect{2, 2, 11, 10}, 50.0f, cx, cy);
  EXPECT_EQ(cx, 6.5);
  EXPECT_EQ(cy, 6.0);
}

TEST(ImagePositions, LocalBackgroundIgnoresTheStar) {
  TAImage im;
  im.Allocate(64, 64, false);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) im.MainPlane.SetPixel(x, y, static_cast<float>((x * 7 + y * 13) % 5));
  for (int y = 28; y <= 36; ++y)
    for (int x = 28; x <= 36; ++x) im.MainPlane.SetPixel(x, y, 5000);
  // 256 corner values, rank 85 onwards: the mean of 86 middle values of the 0..4 mix.
  float v[256];
  int n = 0;
  // The four 8 x 8 corner blocks of the 21 x 21 box give 256 values. Sixteen of them, where |dx|
  // and |dy| are 3 or 4, hit the 5000 star. Those sort to the top and fall outside ranks 85 to
  // 170.
  for (int dy = -10; dy <= 10; ++dy)
    for (int dx = -10; dx <= 10; ++dx)
      if (std::abs(dx) > 2 && std::abs(dy) > 2) v[n++] = im.GetPixel(32 + dx, 32 + dy);
  ASSERT_EQ(n, 256);
  std::sort(v, v + n);
  double s = 0;
  for (int i = 85; i <= 170; ++i) s += v[i];
  EXPECT_FLOAT_EQ(im.LocalBackground(32, 32), static_cast<float>(s / 86));
  EXPECT_LT(im.LocalBackground(32, 32), 5.0f);
  // Near the edge the box is mirrored into the image.
  EXPECT_LT(im.LocalBackground(0, 0), 5.0f);
}

TEST(ImagePositions, ClampToView) {
  TAImage im;
  im.Allocate(10, 8, false);
  int x = -9, y = 100;
  // On a 10 x 8 image with arguments 2 and 3, x = -9 is raised to -3 and y = 100 lowered to 9, so
  // the clamped position may lie outside the image.
  im.ClampToView(x, y, 2, 3);
  EXPECT_EQ(x, -3);
  EXPECT_EQ(y, 9);
}

}  // namespace
