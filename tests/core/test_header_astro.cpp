// Header keyword families: sexagesimal texts, number lists, dates, pointing, the display
// keywords with the curve text, and the calibration solutions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/ImaHeader.h"
#include "visual/Visu.h"

namespace {

// Radians per degree; the calibration expectations hold angles in radians and scales in radians
// per pixel.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Appends the END card only when the last card is not already END, so each test can list just its
// keyword cards.
TFitsStrings Header(std::vector<std::string> lines) {
  TFitsStrings h;
  h.Lines = std::move(lines);
  if (h.Lines.empty() || h.Lines.back() != "END") h.Lines.push_back("END");
  return h;
}

// Each case pairs a formatter with an angle in degrees and the exact text. FormatHms1 divides by
// 15 for hours: 83.633 / 15 = 5.57553 h = 5 h 34 min 31.92 s, shown as "05 34 31.9". FormatDms3
// keeps a sign and three decimals: 45.50424 degrees is 45 deg 30 min 15.264 s.
TEST(HeaderSexagesimal, Formats) {
  struct Case {
    std::string (*fn)(double);
    double x;
    const char* text;
  } const cases[] = {
      {FormatDms3, -0.5, "-00 30 00.000"},
      {FormatDms3, 45.50424, "+45 30 15.264"},
      {FormatDms3, 0, "+00 00 00.000"},
      {FormatDms3, -12.9999999999, "-13 00 00.000"},  // rounding carries into degrees
      {FormatDms3, 123.25, "+123 15 00.000"},
      {FormatHms1, 83.633, "05 34 31.9"},
      {FormatHms1, 359.99999, "00 00 00.0"},  // wraps past 24 h
      {FormatHms1, 0, "00 00 00.0"},
      {FormatHms1, -15, "23 00 00.0"},         // angles outside one turn are wrapped
      {FormatHms1, 735, "01 00 00.0"},
      {FormatDms0, 22.0145, "+22 00 52"},
      {FormatDms0, -5.391111, "-05 23 28"},
      {FormatDms0, 89.99999, "+90 00 00"},
  };
  // The angle is streamed into the failure message so a failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(c.fn(c.x), c.text) << c.x;
  // Junk input gives some text, never a fault.
  EXPECT_EQ(FormatHms1(std::nan("")).size(), 10u);
  EXPECT_EQ(FormatDms3(std::numeric_limits<double>::infinity()).size(), 13u);
}

// WriteSite takes latitude then longitude but emits SITELONG before SITELAT. WriteRaDec takes
// declination then right ascension but emits RA before DEC. New cards go in before END, and text
// values are quoted with one trailing space.
TEST(HeaderSexagesimal, SiteAndPositionCards) {
  TFitsStrings h = Header({"SIMPLE  = T"});
  h.WriteSite(true, 48.5, -2.25);
  h.WriteRaDec(true, 22.0145, 83.633);
  EXPECT_EQ(h.Lines, (std::vector<std::string>{"SIMPLE  = T", "SITELONG= '-02 15 00.000' ",
                                               "SITELAT = '+48 30 00.000' ", "RA      = '05 34 31.9' ",
                                               "DEC     = '+22 00 52' ", "END"}));
  // With false as the first argument, the RA card written above keeps its value, as the read-back
  // shows.
  h.WriteRaDec(false, 0, 0);
  EXPECT_EQ(h.ReadString("RA"), "05 34 31.9");
}

// Arguments are the text, the output array, the maximum count, whether a dash separates numbers,
// and whether a leading minus zero is kept. A comma reads as a decimal point and a semicolon
// separates, so "1,5;2.5" gives 1.5 and 2.5. A token that does not fully convert is dropped, as
// "1.2.3" is, while letters split tokens, so "x+3" gives 3. Keeping minus zero returns -1e-18 as
// the first value, so the sign of "-00" survives.
TEST(HeaderNumbers, ParseNumberList) {
  struct Case {
    const char* text;
    int max;
    bool dash, negZero;
    std::vector<double> values;
  } const cases[] = {
      {"12 34 56.7", 6, false, false, {12, 34, 56.7}},
      {"1,5;2.5", 6, false, false, {1.5, 2.5}},
      {"-05 23 28", 6, false, false, {-5, 23, 28}},
      {"-00 30 00", 6, false, true, {-1e-18, 30, 0}},
      {"-00 30 00", 6, false, false, {0, 30, 0}},
      {"2021-03-04", 6, true, false, {2021, 3, 4}},
      {"2021-03-04", 6, false, false, {}},  // one token that does not convert
      {"+12 x+3", 6, false, false, {12, 3}},
      {"1.2.3 4", 6, false, false, {4}},
      {"1 2 3 4", 2, false, false, {1, 2}},
      {"abc", 6, false, false, {}},
      {"", 6, false, false, {}},
      {"5- -", 6, false, false, {}},
  };
  for (const Case& c : cases) {
    // Eight slots leave room above every max used in the cases.
    double out[8] = {};
    int n = ParseNumberList(c.text, out, c.max, c.dash, c.negZero);
    ASSERT_EQ(n, static_cast<int>(c.values.size())) << c.text;
    for (int i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(out[i], c.values[static_cast<size_t>(i)]) << c.text;
    if (c.negZero && n > 0) { EXPECT_TRUE(std::signbit(out[0])) << c.text; }
  }
  // A null output array with max 0 yields no values.
  EXPECT_EQ(ParseNumberList("1 2", nullptr, 0, false, false), 0);
}

// A failed parse still sets jd to 2451545.0, noon of the base day. The time part then applies to
// that day, so "junk" with 10:00:00 gives 2451545.0 - 2/24. Slash dates are day first, and without
// a time they give noon. Adding 05:06:07 UT moves 2459278.0 back by 6 h 53 min 53 s, to
// 2459277.7125810185.
TEST(HeaderDates, JulianDates) {
  struct Case {
    const char* date;
    const char* time;
    bool ok;
    double jd;
  } const cases[] = {
      {"2021-03-04T05:06:07", "", true, 2459277.7125810185},
      {"2021-03-04T05:06", "", false, 2451545.0},  // ISO form needs all six numbers
      {"04/03/21", "", true, 2459278.0},            // day first, two-digit year, noon
      {"2021-03-04", "05:06:07", true, 2459277.7125810185},
      {"04/03/99", "", true, 2451242.0},
      {"15/06/2015", "12:00", true, 2457189.0},     // two numbers of time: noon
      {"", "", false, 2451545.0},
      {"junk", "10:00:00", false, 2451545.0 - 2.0 / 24.0},
  };
  for (const Case& c : cases) {
    double jd = 0;
    EXPECT_EQ(ParseJulianDate(c.date, c.time, jd), c.ok) << c.date;
    EXPECT_NEAR(jd, c.jd, 1e-8) << c.date;
  }
  // CalendarToJulian takes the year, the month and a day with its fraction, so day 1.5 is noon.
  // The two October 1582 values are one day apart in Julian date though ten calendar days apart.
  // Year -4712, January 1.5, is the zero point.
  EXPECT_EQ(CalendarToJulian(2000, 1, 1.5), 2451545.0);
  EXPECT_EQ(CalendarToJulian(1582, 10, 4.0), 2299159.5);   // last Julian-calendar day
  EXPECT_EQ(CalendarToJulian(1582, 10, 15.0), 2299160.5);  // first Gregorian day
  EXPECT_EQ(CalendarToJulian(-4712, 1, 1.5), 0.0);
}

// DATE-OBS alone gives noon of that day. A UT card adds the time of day, and TIME-OBS wins over UT
// when both are present: 18:00 gives noon plus 0.25 day, 2459278.25.
TEST(HeaderDates, ObservationCards) {
  double jd = 0;
  TFitsStrings h = Header({"DATE-OBS= '04/03/21'"});
  EXPECT_TRUE(h.JulianDate(jd));
  EXPECT_NEAR(jd, 2459278.0, 1e-9);
  h = Header({"DATE-OBS= '04/03/21'", "UT      = '05:06:07'"});
  EXPECT_TRUE(h.JulianDate(jd));
  EXPECT_NEAR(jd, 2459277.7125810185, 1e-8);
  h = Header({"DATE-OBS= '04/03/21'", "UT      = '05:06:07'", "TIME-OBS= '18:00:00'"});
  EXPECT_TRUE(h.JulianDate(jd));
  EXPECT_NEAR(jd, 2459278.25, 1e-8);
}

// RA and DEC win over OBJCTRA and OBJCTDEC when both are present. An RA card without DEC is not
// used, and the OBJCT pair is read instead. A lone OBJCTRA falls through to SCOPEPOS, whose text
// is split into its two parts. A SCOPEPOS with two numbers gives an empty declination, and with no
// cards both outputs are emptied.
TEST(HeaderPointing, ReadPointing) {
  struct Case {
    std::vector<std::string> cards;
    const char* ra;
    const char* dec;
  } const cases[] = {
      {{"RA      = '05 34 31.9'", "DEC     = '+22 00 52'", "OBJCTRA = '1'", "OBJCTDEC= '2'"},
       "05 34 31.9", "+22 00 52"},
      {{"RA      = '05 34 31.9'", "OBJCTRA = '10 00 00'", "OBJCTDEC= '-05 00 00'"},
       "10 00 00", "-05 00 00"},
      {{"OBJCTRA = '10 00 00'", "SCOPEPOS= '05 34 31  +22 00 52'"}, "05 34 31", "+22 00 52"},
      {{"SCOPEPOS= '05 34'"}, "05 34", ""},
      {{}, "", ""},
  };
  for (const Case& c : cases) {
    TFitsStrings h = Header(c.cards);
    // No case expects "x", so each output is shown to be written.
    std::string ra = "x", dec = "x";
    h.ReadPointing(ra, dec);
    EXPECT_EQ(ra, c.ra);
    EXPECT_EQ(dec, c.dec);
  }
}

// Hours convert at 15 degrees each: 05 34 31.9 is 5.575528 h, or 83.6329166667 degrees. Four
// numbers read as hours-minutes and degrees-minutes, so "05 34 22 00" gives 83.5 and 22. Six
// numbers work without a sign on the declination, and three are rejected. A degree sign after the
// first value takes it as degrees.
TEST(HeaderPointing, ParseCoordinates) {
  struct Case {
    const char* text;
    bool ok;
    double ra, dec;
  } const cases[] = {
      {"05 34 31.9 +22 00 52", true, 83.6329166667, 22.0144444444},
      {"05 34 31.9 -05 23 28", true, 83.6329166667, -5.3911111111},
      {"12 00 00 -00 30 00", true, 180.0, -0.5},  // minus zero keeps its sign
      {"+12 00 00 +10 00 00", true, 180.0, 10.0},
      {"05 34 22 00", true, 83.5, 22.0},
      {"05 34 31.9 22 00 52", true, 83.6329166667, 22.0144444444},
      {"83.5\xC2\xB0 +22", true, 83.5, 22.0},  // degree sign: no factor 15
      {"05 34 22", false, 0, 0},
      {"ab", false, 0, 0},
      {"+22", false, 0, 0},
      {"x +22", false, 0, 0},
  };
  for (const Case& c : cases) {
    double ra = 0, dec = 0;
    // ASSERT stops at the first case whose success flag differs, before its outputs are compared.
    ASSERT_EQ(ParseCoordinates(c.text, ra, dec), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_NEAR(ra, c.ra, 1e-9) << c.text;
    EXPECT_NEAR(dec, c.dec, 1e-9) << c.text;
  }
}

// ---- display keywords and the curve text ----

TEST(HeaderDisplay, CurveText) {
  // ResetCurve gives one point at x 0.3, y 0.65. Each of four points is written as a three-digit x
  // then a three-digit y, each the value times 999 rounded: 0.65 * 999 = 649.35 gives 649. Points
  // beyond the count are written as zeros.
  TCurve c;
  ResetCurve(c);
  EXPECT_EQ(EncodeCurve(c), "300649" + std::string(18, '0'));
  c.CurvePointCount = 3;
  c.CurveX[1] = 0.5f;  // exactly 499.5: ties to even
  c.CurveY[1] = 0.5f;
  c.CurveX[2] = 0.9f;
  c.CurveY[2] = 1.5f;  // at most 1
  c.CurveX[3] = 0.95f;  // beyond the point count: unused
  c.CurveY[3] = 0.2f;
  // 0.9 * 999 = 899.1 gives 899, and y 1.5 is clamped to 999. The fourth group is zeros because
  // only CurvePointCount points are written.
  EXPECT_EQ(EncodeCurve(c), "300649500500899999000000");
  c.CurveX[0] = -0.2f;
  // An x below 0 is written as 000.
  EXPECT_EQ(EncodeCurve(c).substr(0, 6), "000649");

  // Decoding stops at the group with x 000, giving three points. Unused points get -1, and
  // encoding the decoded curve gives back the same text.
  TCurve d;
  DecodeCurve("100200500500899999000000", d);
  EXPECT_EQ(d.CurvePointCount, 3);
  EXPECT_FLOAT_EQ(d.CurveX[0], 100 / 999.0f);
  EXPECT_FLOAT_EQ(d.CurveY[2], 1.0f);
  EXPECT_EQ(d.CurveX[3], -1.0f);
  EXPECT_EQ(EncodeCurve(d), "100200500500899999000000");

  // Each case starts from a curve whose first x was changed. A count of 1 on a rejected text comes
  // from the default curve.
  struct Case {
    const char* text;
    int count;
  } const cases[] = {
      {"300649", 1},                      // wrong length: default
      {"300649xyz123000000000000", 1},    // invalid x ends the list
      {"300abc400500000000000000", 2},    // invalid y reads 0
      {"000000500500000000000000", 1},    // nothing accepted: default
      {"-10500500500000000000000", 1},    // a sign is not a digit
  };
  for (const Case& k : cases) {
    TCurve e;
    e.CurveX[0] = 0.7f;
    DecodeCurve(k.text, e);
    EXPECT_EQ(e.CurvePointCount, k.count) << k.text;
  }
  TCurve e;
  DecodeCurve("300abc400500000000000000", e);
  EXPECT_FLOAT_EQ(e.CurveY[0], 0.0f);
  // With no point accepted, the curve is reset to the default point (0.3, 0.65), replacing the
  // points the previous decode left.
  DecodeCurve("000000500500000000000000", e);
  EXPECT_FLOAT_EQ(e.CurveX[0], 0.3f);
  EXPECT_FLOAT_EQ(e.CurveY[0], 0.65f);
}

// WriteDisplayKeys takes the code, the high value, the low value and the curve. The code card is
// the third one written, with its value right-aligned in a 20-character field as "1002.0".
TEST(HeaderDisplay, Keywords) {
  TFitsStrings h = Header({"SIMPLE  = T"});
  TCurve c;
  ResetCurve(c);
  h.WriteDisplayKeys(1002, 4000, 100, &c);
  TDisplayKeys k = h.ReadDisplayKeys();
  EXPECT_TRUE(k.Found);
  EXPECT_EQ(k.Low, 100);
  EXPECT_EQ(k.High, 4000);
  EXPECT_EQ(k.Code, 1002);
  EXPECT_EQ(k.Curve, "300649" + std::string(18, '0'));
  EXPECT_EQ(h[3], "NUBIUTYP= " + std::string(14, ' ') + "1002.0");

  // This header reports Found false yet still yields a clamped code. 1e12 reads as 2147483647, and
  // -1e12 reads as -2147483647, one above the lowest int.
  TFitsStrings g = Header({"ZIDERAZA= 1", "NUBIUTYP= 1e12"});
  k = g.ReadDisplayKeys();
  EXPECT_FALSE(k.Found);
  EXPECT_EQ(k.Code, 2147483647);
  g.WriteDisplayKeys(-3, 10, 0, &c);  // no curve card for other codes
  EXPECT_FALSE(g.HasKey("NUBIUCRV"));
  EXPECT_TRUE(g.ReadDisplayKeys().Found);
  EXPECT_EQ(g.ReadDisplayKeys().Code, -3);
  EXPECT_EQ(Header({"NUBIUTYP= -1e12"}).ReadDisplayKeys().Code, -2147483647);
}

// ---- calibration ----

void ExpectSolution(const double* got, const double* want, double tol) {
  // Tolerance is relative to each expected element, with a 1e-18 floor so that elements expected
  // as zero still compare.
  for (int i = 0; i < 8; ++i)
    EXPECT_NEAR(got[i], want[i], tol * std::fabs(want[i]) + 1e-18) << "element " << i;
}

// (alpha0, delta0, a, b, c, d, e, f) from degrees-based CD and CRPIX.
void Expected(double crval1, double crval2, double crpix1, double crpix2, const double cd[4],
              double out[8]) {
  // Pixel positions in the solution are zero-based, so the offsets use CRPIX - 1. For CRPIX1 512.5
  // and CRPIX2 256, c = -(a * 511.5 + b * 255).
  const double a = cd[0] * kDeg, b = cd[1] * kDeg, d = cd[2] * kDeg, e = cd[3] * kDeg;
  const double want[8] = {crval1 * kDeg, crval2 * kDeg, a, b, -(a * (crpix1 - 1) + b * (crpix2 - 1)),
                          d, e, -(d * (crpix1 - 1) + e * (crpix2 - 1))};
  std::copy(want, want + 8, out);
}

// CD1_1 cards win over CD001001 cards when all four are present; with one of the four missing, the
// CD00i00j family is used. PC cards are scaled row by row by CDELT: {2*1, 2*0.5, 3*0.25, 3*1} =
// {2, 1, 0.75, 3}. CROTA2 rotates the CDELT scales by its angle in degrees, and CDELT alone gives
// an unrotated matrix.
TEST(HeaderCalibration, ReadsTheLinearPartFromEachCardFamily) {
  const std::vector<std::string> ref = {"CRPIX1  = 512.5", "CRPIX2  = 256", "CRVAL1  = 83.6",
                                        "CRVAL2  = 22.0"};
  const double rho = 30 * kDeg;
  struct Case {
    const char* name;
    std::vector<std::string> cards;
    double cd[4];
  } const cases[] = {
      {"CD", {"CD1_1   = -2E-4", "CD1_2   = 1E-5", "CD2_1   = 1.2E-5", "CD2_2   = 2E-4"},
       {-2e-4, 1e-5, 1.2e-5, 2e-4}},
      {"old CD", {"CD001001= -2E-4", "CD001002= 1E-5", "CD002001= 1.2E-5", "CD002002= 2E-4"},
       {-2e-4, 1e-5, 1.2e-5, 2e-4}},
      {"CD first",
       {"CD001001= 9", "CD001002= 9", "CD002001= 9", "CD002002= 9", "CD1_1   = 1", "CD1_2   = 2",
        "CD2_1   = 3", "CD2_2   = 4"},
       {1, 2, 3, 4}},
      {"incomplete CD",
       {"CD1_1   = 1", "CD1_2   = 2", "CD2_1   = 3", "CD001001= 5", "CD001002= 6", "CD002001= 7",
        "CD002002= 8"},
       {5, 6, 7, 8}},
      {"PC", {"CDELT1  = 2", "CDELT2  = 3", "PC001001= 1", "PC001002= 0.5", "PC002001= 0.25",
              "PC002002= 1"},
       {2, 1, 0.75, 3}},
      {"CROTA2", {"CDELT1  = -3E-4", "CDELT2  = 3E-4", "CROTA2  = 30"},
       {-3e-4 * std::cos(rho), -3e-4 * std::sin(rho), -3e-4 * std::sin(rho), 3e-4 * std::cos(rho)}},
      {"CDELT only", {"CDELT1  = -3E-4", "CDELT2  = 3E-4"}, {-3e-4, 0, 0, 3e-4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> cards = ref;
    cards.insert(cards.end(), c.cards.begin(), c.cards.end());
    TFitsStrings h = Header(cards);
    double got[8] = {}, want[8];
    ASSERT_TRUE(h.ReadAstrometry(got));
    Expected(83.6, 22.0, 512.5, 256, c.cd, want);
    ExpectSolution(got, want, 1e-12);
  }
}

// A solution needs both CRVAL cards, and both CDELT cards when no CD matrix is given, while seven
// APOLY cards are not enough. All eight APOLY cards are taken as the solution as they stand,
// though CRPIX, CRVAL and CD are incomplete.
TEST(HeaderCalibration, MissingCardsGiveNoSolution) {
  double astro[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_FALSE(Header({"CRPIX1  = 1", "CRPIX2  = 1", "CRVAL1  = 1", "CD1_1   = 1", "CD1_2   = 0",
                       "CD2_1   = 0", "CD2_2   = 1"})
                   .ReadAstrometry(astro));
  EXPECT_FALSE(Header({"CRPIX1  = 1", "CRPIX2  = 1", "CRVAL1  = 1", "CRVAL2  = 1", "CDELT1  = 1"})
                   .ReadAstrometry(astro));
  EXPECT_FALSE(Header({"APOLY0  = 1", "APOLY1  = 1", "APOLY2  = 1", "APOLY3  = 1", "APOLY4  = 1",
                       "APOLY5  = 1", "APOLY6  = 1"})
                   .ReadAstrometry(astro));
  EXPECT_EQ(astro[0], 7);  // untouched without a solution

  std::vector<std::string> poly;
  for (int i = 0; i < 8; ++i) poly.push_back("APOLY" + std::to_string(i) + "  = " + std::to_string(i + 1));
  poly.push_back("CRPIX1  = 1");
  ASSERT_TRUE(Header(poly).ReadAstrometry(astro));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(astro[i], i + 1);
}

// MakeEmptyHeader gives the five cards and END seen at the end of this test. WriteAstrometry adds
// EQUINOX 2000 and the TAN projection types, and writes this solution without APOLY cards.
TEST(HeaderCalibration, WriteReadRoundTripAndClear) {
  TFitsStrings h;
  h.MakeEmptyHeader();
  h.WriteString("OBJECT", "M42", true);
  const double astro[8] = {1.2, 0.3, -1e-6, 2e-8, 3e-4, 1.5e-8, 1e-6, -2e-4};
  h.WriteAstrometry(astro);
  EXPECT_EQ(h.ReadNumber("EQUINOX"), 2000);
  EXPECT_EQ(h.ReadString("CTYPE1"), "RA---TAN");
  EXPECT_EQ(h.ReadString("CTYPE2"), "DEC--TAN");
  EXPECT_FALSE(h.HasKey("APOLY0"));
  double got[8];
  ASSERT_TRUE(h.ReadAstrometry(got));
  ExpectSolution(got, astro, 1e-11);

  // A rotated, mirrored solution without skew survives through CDELT and CROTA2 alone.
  const double rho = 20 * kDeg, s1 = 2e-6, s2 = 2e-6;
  const double rot[8] = {2.0, -0.4, -s1 * std::cos(rho), -s2 * std::sin(rho), 1e-3,
                         -s1 * std::sin(rho), s2 * std::cos(rho), -5e-4};
  // Writing again replaces the earlier solution. For a 20-degree rotation with equal scales it
  // also writes CROTA2 = 20 and CDELT1 = -s1 / kDeg in degrees. With the CD cards deleted, reading
  // falls back to CDELT and CROTA2 and still rebuilds the solution.
  h.WriteAstrometry(rot);
  EXPECT_NEAR(h.ReadNumber("CROTA2"), 20.0, 1e-9);
  EXPECT_NEAR(h.ReadNumber("CDELT1"), -s1 / kDeg, 1e-15);
  for (const char* k : {"CD1_1", "CD1_2", "CD2_1", "CD2_2"}) h.DeleteKey(k);
  ASSERT_TRUE(h.ReadAstrometry(got));
  ExpectSolution(got, rot, 1e-10);

  const double photo[2] = {21.5, -2.5};
  // The two photometry values come back exactly.
  h.WritePhotometry(photo);
  double p[2];
  ASSERT_TRUE(h.ReadPhotometry(p));
  EXPECT_EQ(p[0], 21.5);
  EXPECT_EQ(p[1], -2.5);

  h.ClearAstrometryKeys();
  h.ClearPhotometryKeys();
  EXPECT_FALSE(h.ReadAstrometry(got));
  EXPECT_FALSE(h.ReadPhotometry(p));
  // Only the solution cards go; EQUINOX and the rest stay.
  EXPECT_EQ(h.Lines, (std::vector<std::string>{
                         "SIMPLE  =                    T", "BITPIX  =                   32",
                         "NAXIS   =                    2", "NAXIS1  =                    0",
                         "NAXIS2  =                    0", "OBJECT  = 'M42' ",
                         "EQUINOX =               2000.0", "END"}));
}

}  // namespace
