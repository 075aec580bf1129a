// Astronomical keyword families: sexagesimal texts, observation date, pointing, observatory
// site, and the astrometric and photometric solutions.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ImaHeader.h"
#include "core/ImaHeaderUtil.h"

using namespace hdr;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// Whole part and fraction of a non-negative sexagesimal quantity, split into units of
// 1, 1/60, 1/3600 and a last field of `scale` steps per unit of the third.
struct TSexa {
  long long Whole = 0;
  int Min = 0, Sec = 0, Last = 0;
};

// Split truncates every field, so each caller adds half of its last unit before the call to get
// rounding. Example: a = 0.0125 with scale 1000 gives frac 0.0125, m = floor(0.75) = 0, s =
// floor(45 - 0) = 45, f = floor(45000 - 0 - 45000) = 0, so 00 00 45.000.
TSexa Split(double a, int scale) {
  // Junk (NaN, infinity) must not reach integer conversions.
  if (!std::isfinite(a) || a < 0) a = 0;
  // The cap keeps the whole part within the range of long long.
  if (a > 1e15) a = 1e15;
  TSexa r;
  double d = std::floor(a);
  double frac = a - d;
  r.Whole = static_cast<long long>(d);
  double m = std::floor(60.0 * frac);
  double s = std::floor(3600.0 * frac - 60.0 * m);
  // The last field counts the rest of the second in 1/scale steps.
  double f = std::floor(3600.0 * scale * frac - 60.0 * scale * m - scale * s);
  // Rounding in the differences can step one unit outside the field.
  r.Min = static_cast<int>(std::clamp(m, 0.0, 59.0));
  r.Sec = static_cast<int>(std::clamp(s, 0.0, 59.0));
  r.Last = static_cast<int>(std::clamp(f, 0.0, scale - 1.0));
  return r;
}

}  // namespace

std::string FormatDms3(double x) {
  const char sign = x >= 0 ? '+' : '-';
  // 1/7200000 degree is half of a thousandth of an arc second, so the last digit rounds. The sign
  // comes from x itself, so -12.5 gives "-12 30 00.000".
  TSexa t = Split(std::fabs(x) + 1.0 / 7200000.0, 1000);
  char buf[64];
  // %.2lld pads the whole part to at least two digits; larger values simply widen the text.
  std::snprintf(buf, sizeof buf, "%c%.2lld %.2d %.2d.%.3d", sign, t.Whole, t.Min, t.Sec, t.Last);
  return buf;
}

namespace {

// Hours brought into [0, 24): outside one turn the hours would not read as a time.
double InOneTurn(double hours) {
  // NaN and infinity pass through unchanged; Split then turns them into 0.
  if (std::isfinite(hours)) {
    hours = std::fmod(hours, 24.0);
    if (hours < 0) hours += 24.0;
    // fmod of a tiny negative value plus 24 can come out as exactly 24.0, so the upper end is
    // checked again.
    if (hours >= 24.0) hours -= 24.0;
  }
  return hours;
}

}  // namespace

std::string FormatHms1(double degrees) {
  // Dividing by 15 gives hours, and 1/72000 hour is half of a tenth of a time second. The rounding
  // is added before the wrap, so 23 59 59.96 becomes 00 00 00.0. Example: 180 degrees gives "12 00
  // 00.0".
  TSexa t = Split(InOneTurn(degrees / 15.0 + 1.0 / 72000.0), 10);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2lld %.2d %.2d.%.1d", t.Whole, t.Min, t.Sec, t.Last);
  return buf;
}

std::string FormatDms0(double x) {
  const char sign = x >= 0 ? '+' : '-';
  // 1/7200 degree is half an arc second.
  TSexa t = Split(std::fabs(x) + 1.0 / 7200.0, 1);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%c%.2lld %.2d %.2d", sign, t.Whole, t.Min, t.Sec);
  return buf;
}

std::string FormatHms3(double degrees) {
  // 1/7200000 hour is half a millisecond of time.
  TSexa t = Split(InOneTurn(degrees / 15.0 + 1.0 / 7200000.0), 1000);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2lld %.2d %.2d.%.3d", t.Whole, t.Min, t.Sec, t.Last);
  return buf;
}

std::string FormatDms2(double x) {
  const char sign = x >= 0 ? '+' : '-';
  // 1/720000 degree is half of a hundredth of an arc second.
  TSexa t = Split(std::fabs(x) + 1.0 / 720000.0, 100);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%c%.2lld %.2d %.2d.%.2d", sign, t.Whole, t.Min, t.Sec, t.Last);
  return buf;
}

// ---- number scanner ----

int ParseNumberList(const std::string& text, double* out, int max, bool dashIsSeparator,
                    bool keepNegativeZero) {
  // A null output or a max of zero or less reads nothing.
  if (!out || max <= 0) return 0;
  int count = 0;
  std::string token;
  auto flush = [&]() {
    if (token.empty()) return;
    double v;
    if (count < max && ToDouble(token, v)) {
      // "-00" would lose its sign as 0.0, so it becomes -1e-18. This lets a caller's sign test
      // (d[0] < 0) still see declinations such as "-00 30 00" as negative.
      if (keepNegativeZero && token[0] == '-' && v == 0.0) v = -1e-18;
      out[count++] = v;
    }
    token.clear();
  };
  for (char c : text) {
    // Once max numbers are stored, the rest of the text is ignored.
    if (count >= max) break;
    if (c >= '0' && c <= '9') {
      token += c;
    } else if (c == '.' || c == ',') {
      token += '.';
    } else if (c == '+') {
      if (!token.empty()) token += c;  // a leading plus is dropped
    } else if (c == '-' && !dashIsSeparator) {
      token += c;
    } else {
      // Spaces, colons, letters such as 'T' and any other character end the current token.
      flush();
    }
  }
  flush();
  return count;
}

// ---- date and time ----

double CalendarToJulian(int year, int month, double day) {
  // January and February count as months 13 and 14 of the year before.
  double y = year, m = month;
  if (month <= 2) {
    y -= 1;
    m += 12;
  }
  double b = 0;
  // The Gregorian correction applies only from 1582 October 15; earlier dates use the Julian
  // calendar. Example: 2000-01-01.5 gives y = 1999, m = 13, a = 19, b = -13, and 1.5 - 13 - 1524.5
  // + 428 + 2452653 = 2451545.0.
  if (y > 1582 || (y == 1582 && (m > 10 || (m == 10 && day >= 15)))) {
    double a = std::floor(y / 100.0);
    b = 2 - a + std::floor(a / 4.0);
  }
  return day + b - 1524.5 + std::floor(30.6001 * (m + 1)) + std::floor(365.25 * (y + 4716));
}

static int SafeRound(double v) {
  // The value is rounded to the nearest integer and limited through ClampTrunc to plus or minus
  // 1000000 before the int conversion.
  return static_cast<int>(ClampTrunc(std::nearbyint(v), -1000000.0, 1000000.0));
}

bool ParseJulianDate(const std::string& date, const std::string& time, double& jd) {
  // The defaults of 2000-01-01 at 12:00 stay when parsing fails; jd is then still set (2451545.0)
  // but false is returned.
  int year = 2000, month = 1;
  double day = 1, hour = 12, minute = 0, second = 0;
  bool ok = false;
  double n[6] = {};
  // The ISO form with a 'T' needs all six numbers in the date text, for example
  // "2021-03-04T05:06:07.5"; the time argument is not read.
  if (date.find('T', 1) != std::string::npos) {
    if (ParseNumberList(date, n, 6, true, false) == 6) {
      ok = true;
      year = SafeRound(n[0]);
      month = SafeRound(n[1]);
      day = n[2];
      hour = n[3];
      minute = n[4];
      second = n[5];
    }
  } else {
    if (ParseNumberList(date, n, 3, true, false) == 3) {
      ok = true;
      // A first number above 100 means year first. Otherwise the order is day, month, year with a
      // short year: above 24 it means 19xx, else 20xx, so "15/03/98" gives 1998 and "15/03/05"
      // gives 2005.
      if (n[0] > 100) {
        year = SafeRound(n[0]);
        month = SafeRound(n[1]);
        day = n[2];
      } else {
        day = n[0];
        month = SafeRound(n[1]);
        int y = SafeRound(n[2]);
        y += y > 24 ? 1900 : 2000;
        // A four-digit year given last passes through: 1998 + 1900 = 3898, minus 1900 gives 1998.
        if (y > 3000) y -= 1900;
        year = y;
      }
    }
    double t[3] = {};
    // The time needs all three fields; otherwise noon stays. Success depends only on the date.
    if (ParseNumberList(time, t, 3, true, false) == 3) {
      hour = t[0];
      minute = t[1];
      second = t[2];
    }
  }
  jd = CalendarToJulian(year, month, day + hour / 24.0 + minute / 1440.0 + second / 86400.0);
  return ok;
}

void TFitsStrings::ReadObsDateTime(std::string& date, std::string& time) const {
  bool found;
  date = ReadString("DATE-OBS", found);
  // The found flag of DATE-OBS is overwritten. UT is tried only when TIME-OBS is missing.
  time = ReadString("TIME-OBS", found);
  if (!found) time = ReadString("UT", found);
}

bool TFitsStrings::JulianDate(double& jd) const {
  std::string date, time;
  ReadObsDateTime(date, time);
  return ParseJulianDate(date, time, jd);
}

// ---- pointing ----

void TFitsStrings::ReadPointing(std::string& ra, std::string& dec) const {
  // RA/DEC is tried first. If either is empty, both are replaced from OBJCTRA/OBJCTDEC. If still
  // incomplete, SCOPEPOS is cut at fixed columns: 8 characters of right ascension, then 9 from
  // index 10.
  ra = ReadString("RA");
  dec = ReadString("DEC");
  if (ra.empty() || dec.empty()) {
    ra = ReadString("OBJCTRA");
    dec = ReadString("OBJCTDEC");
  }
  if ((ra.empty() || dec.empty()) && HasKey("SCOPEPOS")) {
    std::string p = ReadString("SCOPEPOS");
    ra = p.substr(0, 8);
    dec = p.size() > 10 ? p.substr(10, 9) : std::string();
  }
}

bool ParseCoordinates(const std::string& text, double& raDeg, double& decDeg) {
  // Texts shorter than three characters are rejected.
  if (text.size() < 3) return false;
  std::string s = text;
  size_t first = s.find_first_not_of(' ');
  // A sign in front of the right ascension is blanked so that the search below finds the
  // declination's sign.
  if (first != std::string::npos && (s[first] == '+' || s[first] == '-')) s[first] = ' ';
  // A plus is looked for before a minus. Example: "12 30 45 -05 10 20" splits at the minus, giving
  // 12.5125 h and -5.1722 degrees, then 187.6875 degrees after the ×15.
  size_t split = s.find('+');
  if (split == std::string::npos) split = s.find('-');
  double ra = 0, dec = 0;
  if (split != std::string::npos) {
    double r[3] = {}, d[3] = {};
    int nr = ParseNumberList(s.substr(0, split), r, 3, true, false);
    // The declination keeps its dash and a negative zero, so the sign stays on d[0] even for "-00
    // 30".
    int nd = ParseNumberList(s.substr(split), d, 3, false, true);
    if (nr == 0 || nd == 0) return false;
    ra = r[0] + r[1] / 60.0 + r[2] / 3600.0;
    dec = std::fabs(d[0]) + std::fabs(d[1]) / 60.0 + std::fabs(d[2]) / 3600.0;
    if (d[0] < 0) dec = -dec;
  } else {
    double v[6] = {};
    int n = ParseNumberList(s, v, 6, false, false);
    // Without a sign, four numbers are read as hours-minutes and degrees-minutes. Five or six add
    // seconds; the missing sixth stays 0. Any other count fails.
    if (n == 4) {
      ra = v[0] + v[1] / 60.0;
      dec = v[2] + v[3] / 60.0;
    } else if (n == 5 || n == 6) {
      ra = v[0] + v[1] / 60.0 + v[2] / 3600.0;
      dec = v[3] + v[4] / 60.0 + v[5] / 3600.0;
    } else {
      return false;
    }
  }
  // A degree sign (Latin-1 or the second byte of UTF-8) marks the right ascension in degrees.
  if (text.find('\xB0') == std::string::npos) ra *= 15.0;
  raDeg = ra;
  decDeg = dec;
  return true;
}

// ---- site and position ----

void TFitsStrings::WriteSite(bool overwrite, double latitude, double longitude) {
  // SITELONG is written before SITELAT, both with milliseconds of arc.
  WriteString("SITELONG", FormatDms3(longitude), overwrite);
  WriteString("SITELAT", FormatDms3(latitude), overwrite);
}

void TFitsStrings::WriteObservatoryCards(const TObservatory& o, bool site, bool instrument,
                                         bool overwrite) {
  if (site) {
    WriteString("ORIGIN", o.Origin, overwrite);
    WriteString("OBSERVER", o.Observer, overwrite);
    // WriteSite takes the latitude first, so Lat is passed before Lon.
    WriteSite(overwrite, o.Lat, o.Lon);
  }
  if (instrument) {
    WriteString("TELESCOP", o.Telescope, overwrite);
    WriteNumber("DIAMETER", overwrite, o.Diameter);
    WriteNumber("FOCALLEN", overwrite, o.Focal);
    WriteString("INSTRUME", o.Camera, overwrite);
  }
}

void TFitsStrings::WriteRaDec(bool overwrite, double dec, double ra) {
  // Both arguments are in degrees. RA is written in hours with a tenth of a second, and DEC in
  // whole arc seconds. The parameter order is dec, then ra.
  WriteString("RA", FormatHms1(ra), overwrite);
  WriteString("DEC", FormatDms0(dec), overwrite);
}

// ---- calibration ----

void TFitsStrings::ClearAstrometryKeys() {
  // This list covers every keyword ReadAstrometry reads and WriteAstrometry writes, except
  // EQUINOX.
  static const char* const kKeys[] = {
      "APOLY0",   "APOLY1",   "APOLY2",   "APOLY3",   "APOLY4",   "APOLY5",   "APOLY6",
      "APOLY7",   "CDELT1",   "CRVAL1",   "CRPIX1",   "CROTA1",   "CTYPE1",   "CDELT2",
      "CRVAL2",   "CRPIX2",   "CROTA2",   "CTYPE2",   "CD001001", "CD001002", "CD002001",
      "CD002002", "CD1_1",    "CD1_2",    "CD2_1",    "CD2_2",    "PC001001", "PC001002",
      "PC002001", "PC002002"};
  for (const char* k : kKeys) DeleteKey(k);
}

void TFitsStrings::ClearPhotometryKeys() {
  DeleteKey("PPOLY0");
  DeleteKey("PPOLY1");
}

bool TFitsStrings::ReadPhotometry(double photo[2]) const {
  bool f0, f1;
  photo[0] = ReadNumber("PPOLY0", f0);
  photo[1] = ReadNumber("PPOLY1", f1);
  return f0 && f1;
}

// Reads all of keys into v; false when any is missing.
static bool ReadAll(const TFitsStrings& h, const char* const* keys, int n, double* v) {
  // The search stops at the first missing key. Entries before it are already written; later ones
  // are untouched.
  for (int i = 0; i < n; ++i) {
    bool found;
    v[i] = h.ReadNumber(keys[i], found);
    if (!found) return false;
  }
  return true;
}

bool TFitsStrings::ReadAstrometry(double astro[8]) const {
  static const char* const kPoly[] = {"APOLY0", "APOLY1", "APOLY2", "APOLY3",
                                      "APOLY4", "APOLY5", "APOLY6", "APOLY7"};
  double v[8];
  // APOLY0..7 take precedence over any WCS cards and are copied unchanged.
  if (ReadAll(*this, kPoly, 8, v)) {
    for (int i = 0; i < 8; ++i) astro[i] = v[i];
    return true;
  }
  static const char* const kRef[] = {"CRPIX1", "CRPIX2", "CRVAL1", "CRVAL2"};
  double ref[4];
  // Without all four reference cards there is no WCS solution.
  if (!ReadAll(*this, kRef, 4, ref)) return false;

  static const char* const kCd[] = {"CD1_1", "CD1_2", "CD2_1", "CD2_2"};
  static const char* const kCdOld[] = {"CD001001", "CD001002", "CD002001", "CD002002"};
  static const char* const kPc[] = {"CDELT1", "CDELT2", "PC001001", "PC001002", "PC002001",
                                    "PC002002"};
  double cd[4], pc[6];
  // The matrix sources are tried in order: CDi_j, then CD00i00j, then CDELT with PC, then CDELT
  // with CROTA2. The empty branch means cd is already filled.
  if (ReadAll(*this, kCd, 4, cd) || ReadAll(*this, kCdOld, 4, cd)) {
  } else if (ReadAll(*this, kPc, 6, pc)) {
    // Each PC row is scaled by the CDELT of its axis.
    cd[0] = pc[2] * pc[0];
    cd[1] = pc[3] * pc[0];
    cd[2] = pc[4] * pc[1];
    cd[3] = pc[5] * pc[1];
  } else {
    static const char* const kDelt[] = {"CDELT1", "CDELT2"};
    double delt[2];
    if (!ReadAll(*this, kDelt, 2, delt)) return false;
    // This is the rotation form. Example: CDELT1 = -0.001, CDELT2 = 0.001 and CROTA2 = 0 give cd =
    // (-0.001, 0, 0, 0.001).
    double rho = ReadNumber("CROTA2") * kDeg;
    cd[0] = delt[0] * std::cos(rho);
    cd[1] = -delt[1] * std::sin(rho);
    cd[2] = delt[0] * std::sin(rho);
    cd[3] = delt[1] * std::cos(rho);
  }
  const double a = cd[0] * kDeg, b = cd[1] * kDeg, d = cd[2] * kDeg, e = cd[3] * kDeg;
  astro[0] = ref[2] * kDeg;
  astro[1] = ref[3] * kDeg;
  astro[2] = a;
  astro[3] = b;
  // The offsets make the reference pixel, taken 0-based as CRPIX - 1, map to zero. Example: CRPIX1
  // = 513 and a = -1.745e-5 rad give c = 512 × 1.745e-5 ≈ 8.94e-3.
  astro[4] = -(a * (ref[0] - 1) + b * (ref[1] - 1));
  astro[5] = d;
  astro[6] = e;
  astro[7] = -(d * (ref[0] - 1) + e * (ref[1] - 1));
  return true;
}

void TFitsStrings::WriteAstrometry(const double astro[8]) {
  const double a = astro[2], b = astro[3], c = astro[4];
  const double d = astro[5], e = astro[6], f = astro[7];
  WriteNumber("EQUINOX", true, 2000);
  WriteString("CTYPE1", "RA---TAN", true);
  WriteString("CTYPE2", "DEC--TAN", true);
  WriteNumber("CRVAL1", true, astro[0] / kDeg);
  WriteNumber("CRVAL2", true, astro[1] / kDeg);
  double det = a * e - b * d;
  // A singular matrix uses a tiny determinant so the CRPIX values stay finite.
  if (det == 0) det = 1e-9;
  // Cramer's rule solves a·x + b·y = -c and d·x + e·y = -f for the 0-based pixel; adding 1 gives
  // the FITS pixel.
  WriteNumber("CRPIX1", true, (b * f - e * c) / det + 1);
  WriteNumber("CRPIX2", true, (d * c - a * f) / det + 1);
  const double cd11 = a / kDeg, cd12 = b / kDeg, cd21 = d / kDeg, cd22 = e / kDeg;
  WriteNumber("CD1_1", true, cd11);
  WriteNumber("CD1_2", true, cd12);
  WriteNumber("CD2_1", true, cd21);
  WriteNumber("CD2_2", true, cd22);
  // A negative CD determinant, as for a mirrored image, flips the sign of CDELT1. Example: cd =
  // (-0.001, 0, 0, 0.001) gives s = -1, CDELT1 = -0.001, CDELT2 = 0.001 and CROTA2 = 0.
  const double s = (cd11 * cd22 - cd21 * cd12) < 0 ? -1.0 : 1.0;
  WriteNumber("CDELT1", true, s * std::sqrt(cd11 * cd11 + cd21 * cd21));
  WriteNumber("CDELT2", true, std::sqrt(cd12 * cd12 + cd22 * cd22));
  WriteNumber("CROTA1", true, 0);
  // Zero diagonals are replaced so the divisions below stay finite. CROTA2 averages the angles
  // found from the two off-diagonal terms.
  const double den1 = cd22 == 0 ? 1e-12 : cd22;
  const double den2 = cd11 == 0 ? 1e-12 : cd11;
  WriteNumber("CROTA2", true, 0.5 * (std::atan(s * cd12 / den1) + std::atan(-s * cd21 / den2)) / kDeg);
}

void TFitsStrings::WritePhotometry(const double photo[2]) {
  WriteNumber("PPOLY0", true, photo[0]);
  WriteNumber("PPOLY1", true, photo[1]);
}
