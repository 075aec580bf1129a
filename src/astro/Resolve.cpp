/*
 * Turns typed text into a sky position by trying the Moon, a bright star, the minor planet
 * catalogue and typed coordinates in that order, and stops at the first that succeeds. It then
 * formats the six dialog labels from the degrees found. The labels rest on two helpers:
 * Sexagesimal truncates a quantity into fields, and Fixed rounds on the decimal digits printf
 * gives rather than on the binary value. The remaining functions are stateless dialog helpers;
 * AcceptFound writes a result into a header and puts the text on top of the remembered entries
 * through AcceptFindEntry.
 */
#include "astro/Resolve.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "astro/BrightStars.h"
#include "astro/Moon.h"
#include "astro/uMinorPn.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "core/TextTrim.h"

namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Whole units, minutes, seconds and the last field (scale steps a second) of a non-negative
// quantity, each truncated.
void Sexagesimal(double a, int scale, long long& whole, int& m, int& s, int& last) {
  // NaN, infinities and negatives count as 0, and the cap keeps the cast to long long in range.
  if (!std::isfinite(a) || a < 0) a = 0;
  a = std::min(a, 1e12);
  // For a = 1.015625 and scale 1000: whole 1, minutes 0.9375 so m = 0, seconds 56.25 so s = 56,
  // and last = 250.
  const double w = std::floor(a);
  const double minutes = (a - w) * 60.0;
  const double mm = std::floor(minutes);
  const double seconds = (minutes - mm) * 60.0;
  const double ss = std::floor(seconds);
  whole = static_cast<long long>(w);
  m = std::clamp(static_cast<int>(mm), 0, 59);
  s = std::clamp(static_cast<int>(ss), 0, 59);
  last = std::clamp(static_cast<int>(std::floor((seconds - ss) * scale)), 0, scale - 1);
}

// A non-negative value with `decimals` decimals and at least two integer digits, rounded the
// way the labels always were: first to 15 significant digits, then half away from zero on
// those decimal digits (so 101.287155 shows as 101.28716 although its binary value lies a
// hair below the half).
std::string Fixed(double v, int decimals) {
  if (!std::isfinite(v)) v = 0;
  v = std::fabs(v);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", v);  // d.dddddddddddddde+XX
  std::string digits;
  for (const char* p = buf; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  const int exp10 = std::atoi(std::strchr(buf, 'e') + 1);
  // digits[0] has the weight 10^exp10; keep those down to 10^-decimals.
  const int keep = exp10 + 1 + decimals;
  std::string kept;
  // Every kept place lies above the first significant digit, so only keep == 0 can round up:
  // 0.000004 gives 00.00000, and 0.000006 gives 00.00001.
  if (keep <= 0) {
    kept.assign(1, (keep == 0 && digits[0] >= '5') ? '1' : '0');
  } else {
    kept = digits.substr(0, std::min<size_t>(static_cast<size_t>(keep), digits.size()));
    kept.append(static_cast<size_t>(keep) - kept.size(), '0');
    if (static_cast<size_t>(keep) < digits.size() && digits[static_cast<size_t>(keep)] >= '5') {
      // Carries through trailing nines: 9.999996 keeps 999999, and the next digit 6 turns it into
      // 1000000, shown as 10.00000.
      int i = static_cast<int>(kept.size()) - 1;
      while (i >= 0 && kept[static_cast<size_t>(i)] == '9') kept[static_cast<size_t>(i--)] = '0';
      if (i < 0)
        kept.insert(kept.begin(), '1');
      else
        ++kept[static_cast<size_t>(i)];
    }
  }
  // Pads to two integer digits: 3.5 keeps 350000, which is padded to 0350000 and shown as
  // 03.50000.
  if (kept.size() < static_cast<size_t>(decimals + 2)) kept.insert(0, static_cast<size_t>(decimals + 2) - kept.size(), '0');
  const size_t point = kept.size() - static_cast<size_t>(decimals);
  std::string out = kept.substr(0, point);
  out += '.';
  out.append(kept, point, std::string::npos);
  return out;
}

// "00.00000": two integer digits at least, five decimals.
std::string Fixed5(double v) { return Fixed(v, 5); }

// "+00.00000;-00.00000": the sign always, a value that rounds to zero counts as positive.
std::string SignedFixed5(double v) {
  const std::string digits = Fixed(v, 5);
  // NaN falls back to Fixed's 0 and, not being below zero, shows as +00.00000.
  const bool negative = v < 0 && digits.find_first_not_of("0.") != std::string::npos;
  std::string out(1, negative ? '-' : '+');
  out += digits;
  return out;
}

}  // namespace

// Labels 0 and 3 are truncated sexagesimal fields, so half a unit of the last shown digit is added
// first to round them: 1/7200000 hour is half a millisecond of time, and 1/720000 degree is half a
// hundredth of an arcsecond.
std::array<std::string, 6> PositionLabels(double ra, double dec) {
  std::array<std::string, 6> l;
  char buf[96];
  long long w;
  int m, s, f;
  double hours = ra / 15.0 + 1.0 / 7200000.0;
  // A right ascension that rounds up to 24 hours wraps to 00 00 00.000.
  if (hours >= 24.0) hours -= 24.0;
  Sexagesimal(hours, 1000, w, m, s, f);
  std::snprintf(buf, sizeof buf, "%.2lld %.2d %.2d.%.3d", w, m, s, f);
  l[0] = buf;
  l[1] = Fixed5(ra / 15.0);
  l[2] = Fixed5(ra) + "\xC2\xB0";
  Sexagesimal(std::fabs(dec) + 1.0 / 720000.0, 100, w, m, s, f);
  // The sign comes from dec itself and the fields from its absolute value, so -0.5 shows as -00 30
  // 00.00 even though the degrees are 0.
  std::snprintf(buf, sizeof buf, "%c%.2lld %.2d %.2d.%.2d", dec < 0 ? '-' : '+', w, m, s, f);
  l[3] = buf;
  l[4] = SignedFixed5(dec);
  l[5] = l[4];
  return l;
}

// The kind word goes through tr when one is given; only a set MagnitudeText, which Resolve fills
// for catalogue bodies with a magnitude, adds the magnitude part.
std::string TResolveResult::KindText(const std::function<std::string(const std::string&)>& tr) const {
  std::string s = tr ? tr(KindWord) : KindWord;
  if (!MagnitudeText.empty()) s += ",  m = " + MagnitudeText;
  return s;
}

// Each step runs only while r.Resolved is still false, so earlier kinds win: a text that names
// both a bright star and a catalogue entry resolves as the star.
TResolveResult Resolve(const std::string& textIn, double jd, const TMinorPlanetCatalog* catalog,
                       const TFindOptions& options) {
  TResolveResult r;
  r.KindWord = "Coordinates";
  const std::string text = Upper(TrimBlanks(textIn));
  if (text.empty()) return r;

  if (text == "MOON" || text == "LUNA") {
    MoonPosition(jd, r.RA, r.Dec);
    r.Kind = TFoundKind::Moon;
    r.KindWord = "Luna";
    r.Name = "Moon";
    r.Resolved = true;
  }
  if (!r.Resolved && text.find_first_of("01") == std::string::npos) {
    // The star lookup gets the name in lower case, although the text was upper-cased for the other
    // checks.
    const int star = FindBrightStar(Lower(text));
    if (star >= 0) {
      r.RA = 15.0 * kBrightStars[star].RaHours;
      r.Dec = kBrightStars[star].DecDeg;
      r.Kind = TFoundKind::Star;
      r.KindWord = "Star";
      r.Name = kBrightStars[star].Name;
      r.Resolved = true;
    }
  }
  if (!r.Resolved && catalog && catalog->Count() > 0) {
    std::string query = text;
    bool cometsOnly = false;
    if (query.compare(0, 2, "C ") == 0) {
      query = TrimBlanks(query.substr(2));
      cometsOnly = true;
    } else if (query.compare(0, 6, "COMET ") == 0) {
      query = TrimBlanks(query.substr(6));
      cometsOnly = true;
    }
    const int index = catalog->FindEntry(query, cometsOnly);
    TObserverSite site;
    site.Parallax = options.UseCoordinatesParallax;
    site.Lat = options.Lat;
    site.Lon = options.Lon;
    TBodyPosition pos;
    if (index >= 0 && catalog->PositionAt(index, jd, site, pos)) {
      // The catalogue gives micro-degrees and tenths of a magnitude: MagTenths 123 becomes 12.3,
      // with the text 12.3.
      r.RA = pos.RaMicro / 1e6;
      r.Dec = pos.DecMicro / 1e6;
      r.MinorPlanetIndex = index;
      const bool comet = catalog->IsComet(index);
      r.Kind = comet ? TFoundKind::Comet : TFoundKind::Asteroid;
      r.KindWord = comet ? "Comet" : "Asteroid";
      r.HasMagnitude = pos.HasMagnitude;
      if (pos.HasMagnitude) {
        r.Magnitude = pos.MagTenths / 10.0;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", r.Magnitude);
        r.MagnitudeText = buf;
      }
      r.ExtraText = catalog->LongName(index, options.MPCPackedFormat);
      r.ExtraVisible = true;
      r.Name = r.ExtraText;
      r.Resolved = true;
    }
  }
  if (!r.Resolved && ParseCoordinates(text, r.RA, r.Dec)) {
    r.Kind = TFoundKind::Coordinates;
    r.Resolved = true;
  }
  if (!r.Resolved) {
    // Resets whatever the failed coordinate parse may have left, so an unresolved result reports
    // 0, 0 with the placeholder labels.
    r.RA = r.Dec = 0;
    return r;
  }
  r.Labels = PositionLabels(r.RA, r.Dec);
  return r;
}

bool ImageObservationJD(const TFitsStrings& header, double offsetHours, double& jd) {
  if (!header.JulianDate(jd)) return false;
  // A negative offset moves the date back: -2 hours subtracts 1/12 of a day.
  jd += offsetHours / 24.0;
  return true;
}

bool ImagePositionText(const TAImage& image, std::string& text) {
  double ra = 0, dec = 0;
  if (image.HasAstrometry) {
    image.PixelToSky(image.Width() / 2.0, image.Height() / 2.0, ra, dec);
  } else {
    std::string raText, decText;
    image.Header.ReadPointing(raText, decText);
    double r[4], d[4];
    if (ParseNumberList(raText, r, 4, true, false) != 3 || ParseNumberList(decText, d, 4, true, false) != 3)
      return false;
    // The declination's sign is read from the text, because fabs drops it and for -00 30 00 the
    // first number is zero anyway; that text gives -0.5.
    dec = std::fabs(d[0]) + d[1] / 60.0 + d[2] / 3600.0;
    if (TrimBlanks(decText).compare(0, 1, "-") == 0) dec = -dec;
    ra = 15.0 * (r[0] + r[1] / 60.0 + r[2] / 3600.0);
  }
  if (!std::isfinite(ra) || !std::isfinite(dec)) return false;
  text = FormatHms1(ra) + " " + FormatDms0(dec);
  return true;
}

char FilterTypedChar(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c == '*') return ' ';
  return c;
}

std::string KeypadInput(const std::string& fieldText, const std::string& caption) {
  if (caption == "<") return "\b";
  if (caption == "_" || caption == " ") return " ";
  // Only a field holding exactly one of those letters gets the blank; after NG a digit is typed as
  // it is.
  if (caption.size() == 1 && std::isdigit(static_cast<unsigned char>(caption[0])) &&
      (fieldText == "N" || fieldText == "M" || fieldText == "I" || fieldText == "U"))
    return " " + caption;
  return caption;
}

std::array<std::string, 4> AcceptFindEntry(const std::array<std::string, 4>& items, const std::string& text) {
  // Letter case does not tell entries apart, as in the combo box's list.
  const std::string key = Upper(text);
  std::array<std::string, 4> out;
  out[0] = text;
  size_t n = 1;
  // For items M 31, VEGA, MOON, C 2020 and text vega the result is vega, M 31, MOON, C 2020;
  // entries equal to text in any case are dropped, while other duplicates and empty entries are
  // kept.
  for (const std::string& item : items) {
    if (n >= out.size()) break;
    if (Upper(item) == key) continue;
    out[n++] = item;
  }
  return out;
}

bool AcceptFound(const TResolveResult& result, const std::string& text, TFitsStrings& header,
                 TFindOptions& options) {
  if (!result.Resolved) return false;
  // The header is written before the entries change; a result that was not resolved touches
  // neither.
  header.WriteRaDec(true, result.Dec, result.RA);
  options.LastFind = AcceptFindEntry(options.LastFind, text);
  return true;
}
