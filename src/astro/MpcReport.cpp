/*
 * Writes Minor Planet Center astrometric reports in two forms from the same measurements.
 * MpcHeaderLines validates the header template. RecordWith checks one measurement and lays out its
 * 80-column record from PackedDesignationColumns, MpcDate, MpcRA and MpcDec, taking the
 * observatory from the header's COD line when the measurement has none. MpcReportText joins header
 * and records, while AdesPsvText reuses each record for its checks, designation columns and
 * station code, then writes ADES header blocks and pipe-separated rows.
 */
#include "astro/MpcReport.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "astro/MpcDesignation.h"
#include "core/TextTrim.h"

namespace {

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// An empty string counts as all alphanumeric; the callers check emptiness or size themselves.
bool AllAlnum(const std::string& s) {
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Year, month, day of a day count from 1970-01-01 in the Gregorian calendar (exact integer
// arithmetic: the day of a rounded time must not come out one short).
void CivilFromDays(long long z, int& year, int& month, int& day) {
  // Shifts the day count to an epoch that starts on 1 March, so that leap days fall at the end of
  // each year, then splits it into 400-year eras of 146097 days. The era division rounds toward
  // minus infinity for days before the epoch. Example z = 0: 719468, era 4, day of era 135080,
  // year of era 369, day of year 306, mp 10, giving day 1, month 1 and year 369 + 1600 + 1 = 1970.
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

constexpr double kMjdOffset = 2400000.5;
constexpr long long kMjdUnixDay = 40587;  // MJD of 1970-01-01

// Splits value (>= 0) rounded to 1/scale of its smallest unit into units of 60: a, b, c with
// c carrying scale steps, e.g. hours, minutes, seconds x 1000.
void Sexagesimal(double value, long long scale, long long& a, long long& b, long long& c) {
  // A single rounding of the whole value carries into minutes and hours: 23.99999989 h at scale
  // 1000 gives a total of 86400000, so a = 24, b = 0 and c = 0.
  const long long total = std::llround(value * 3600 * static_cast<double>(scale));
  a = total / (3600 * scale);
  b = total / (60 * scale) % 60;
  c = total % (60 * scale);
}

// The header line's code and text ("OBS" and "A. Observer").
bool SplitHeaderLine(const std::string& line, std::string& code, std::string& text) {
  if (line.size() < 3) return false;
  code = line.substr(0, 3);
  text = line.size() > 4 ? TrimBlanks(line.substr(4)) : std::string();
  return true;
}

// The ADES code of the catalogue a NET line names ("UCAC-4" -> "UCAC4", "Gaia DR2" ->
// "Gaia2"); the letters and digits alone for others.
std::string AdesCatalog(const std::string& net) {
  std::string s;
  for (char c : net)
    if (std::isalnum(static_cast<unsigned char>(c))) s += c;
  static const struct {
    const char* Net;
    const char* Ades;
  } kKnown[] = {{"GaiaDR1", "Gaia1"}, {"GaiaDR2", "Gaia2"}, {"GaiaDR3", "Gaia3"},
                {"GaiaEDR3", "Gaia3E"}, {"Gaia2", "Gaia2"}, {"Gaia3", "Gaia3"}};
  // The list is compared against the punctuation-free text, so "Gaia DR2" and "Gaia-DR2" both
  // match "GaiaDR2".
  for (const auto& k : kKnown)
    if (s == k.Net) return k.Ades;
  return s;
}

std::string ObservatoryOf(const TMpcMeasurement& m, const std::vector<std::string>& header) {
  // The measurement's own code wins; otherwise the first "COD " header line supplies it.
  if (!m.Observatory.empty()) return m.Observatory;
  for (const std::string& l : header)
    if (l.compare(0, 4, "COD ") == 0) return TrimBlanks(l.substr(4));
  return "";
}

}  // namespace

std::string PackedDesignationColumns(const std::string& designation, std::string& why) {
  std::string d = TrimBlanks(designation);
  std::string cols(12, ' ');
  // A number, bare or in parentheses.
  std::string n = d;
  if (n.size() > 2 && n.front() == '(' && n.back() == ')') n = n.substr(1, n.size() - 2);
  // Allowing at most nine digits keeps stoll in range; 0, or anything above 15,396,335, yields no
  // packed number.
  if (AllDigits(n) && n.size() <= 9) {
    const std::string packed = PackNumber(std::stoll(n));
    if (packed.empty()) {
      why = "no minor planet number: " + d;
      return "";
    }
    return cols.replace(0, 5, packed);
  }
  // A comet: "C/2020 F3", "P/1993 F2-B"; or a numbered periodic comet "73P".
  if (d.size() > 2 && d[1] == '/' && std::string("PCDXAI").find(d[0]) != std::string::npos) {
    const std::string packed = PackCometProvisional(d.substr(2));
    if (packed.size() != 7) {
      why = "not a comet designation: " + d;
      return "";
    }
    // Index 4 (column 5) carries the orbit type letter, and the packed provisional designation
    // fills columns 6-12.
    cols[4] = d[0];
    return cols.replace(5, 7, packed);
  }
  // A numbered periodic comet writes its four-digit number in columns 1-4 and P or D in column 5:
  // "73P" gives "0073P" followed by seven blanks.
  if (d.size() >= 2 && (d.back() == 'P' || d.back() == 'D') && AllDigits(d.substr(0, d.size() - 1)) &&
      d.size() <= 5) {
    const long long number = std::stoll(d.substr(0, d.size() - 1));
    if (number < 1 || number > 9999) {
      why = "no periodic comet number: " + d;
      return "";
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04lld", number);
    cols.replace(0, 4, buf);
    cols[4] = d.back();
    return cols;
  }
  // A provisional or survey designation.
  const std::string provisional = PackProvisional(d);
  if (provisional.size() == 7) return cols.replace(5, 7, provisional);
  // Else an observer's temporary designation: letters and digits, at most seven.
  if (!d.empty() && d.size() <= 7 && AllAlnum(d)) return cols.replace(5, d.size(), d);
  why = d.empty() ? std::string("a measurement has no designation")
                  : "not a designation (a number, a provisional designation, a comet or up to "
                    "seven letters and digits): " + d;
  return "";
}

std::string MpcDate(double jd) {
  // Rounds once to 0.00001 day before splitting, so the fraction never reaches 100000; the
  // adjustment below floors negative units. Example JD 2451545.0: MJD 51544.5, units 5154450000,
  // day 51544, fraction 50000, day 10957 after 1970, so "2000 01 01.50000".
  const long long units = std::llround((jd - kMjdOffset) * 1e5);  // 0.00001 day
  long long days = units / 100000, frac = units % 100000;
  if (frac < 0) frac += 100000, days -= 1;
  int y, m, d;
  CivilFromDays(days - kMjdUnixDay, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d %02d %02d.%05lld", y, m, d, frac);
  return buf;
}

std::string MpcRA(double degrees, bool coarse) {
  // fmod keeps the sign of degrees, so negative angles are brought into 0..24 hours on the next
  // line.
  double hours = std::fmod(degrees / 15, 24.0);
  if (hours < 0) hours += 24;
  long long h, mi, s;
  const long long scale = coarse ? 100 : 1000;
  Sexagesimal(hours, scale, h, mi, s);
  h %= 24;  // 23 59 59.9996 rounds to the start of the circle
  char buf[32];
  if (coarse)
    std::snprintf(buf, sizeof buf, "%02lld %02lld %02lld.%02lld ", h, mi, s / scale, s % scale);
  else
    std::snprintf(buf, sizeof buf, "%02lld %02lld %02lld.%03lld", h, mi, s / scale, s % scale);
  return buf;
}

std::string MpcDec(double degrees, bool coarse) {
  long long d, mi, s;
  const long long scale = coarse ? 10 : 100;
  // Rounding the absolute value makes negative declinations round the same way as positive ones.
  Sexagesimal(std::fabs(degrees), scale, d, mi, s);
  // The sign of what is written: a value that rounds to zero is +00 00 00.
  const char sign = degrees < 0 && (d || mi || s) ? '-' : '+';
  char buf[32];
  if (coarse)
    std::snprintf(buf, sizeof buf, "%c%02lld %02lld %02lld.%01lld ", sign, d, mi, s / scale, s % scale);
  else
    std::snprintf(buf, sizeof buf, "%c%02lld %02lld %02lld.%02lld", sign, d, mi, s / scale, s % scale);
  return buf;
}

namespace {

std::string RecordWith(const TMpcMeasurement& m, const TMpcReportOptions& o,
                       const std::vector<std::string>& header, std::string& why) {
  std::string cols = PackedDesignationColumns(m.Designation, why);
  if (cols.empty()) return "";
  // The checks run in a fixed order, so why names the first problem found: designation, time,
  // position, observatory, note and band characters, then the discovery flag.
  if (!(std::isfinite(m.JD) && m.JD > 2299160.5 && m.JD < 5373484.5)) {
    why = "no observation time for " + TrimBlanks(m.Designation);
    return "";
  }
  if (!(std::isfinite(m.RA) && std::isfinite(m.Dec) && std::fabs(m.Dec) <= 90)) {
    why = "no position for " + TrimBlanks(m.Designation);
    return "";
  }
  const std::string code = ObservatoryOf(m, header);
  if (code.size() != 3 || !AllAlnum(code)) {
    why = "no three-character observatory code (COD) for " + TrimBlanks(m.Designation);
    return "";
  }
  for (char c : {m.Note1, m.Note2, m.Band})
    if (!(c >= ' ' && c <= '~')) {
      why = "a note or band is not a printable character";
      return "";
    }
  // Column 13 of a comet's record stays blank: the asterisk is the minor planets'.
  if (m.Discovery && cols[4] != ' ') {
    why = "the discovery asterisk is for minor planets only: " + TrimBlanks(m.Designation);
    return "";
  }
  // Record columns by index: 0-11 designation, 12 discovery, 13-14 notes, 15-30 date, 32-43 RA,
  // 44-55 Dec, 65-68 magnitude, 70 band, 77-79 observatory code; the rest stay blank.
  std::string r(80, ' ');
  r.replace(0, 12, cols);
  if (m.Discovery) r[12] = '*';
  r[13] = m.Note1;
  r[14] = m.Note2;
  r.replace(15, 16, MpcDate(m.JD));
  r.replace(32, 12, MpcRA(m.RA, o.Coarse));
  r.replace(44, 12, MpcDec(m.Dec, o.Coarse));
  if (m.HasMagnitude) {
    if (!(m.Magnitude > -10 && m.Magnitude < 100)) {
      why = "a magnitude outside the record's field";
      return "";
    }
    char mag[16];
    std::snprintf(mag, sizeof mag, "%4.1f", m.Magnitude);
    r.replace(65, 4, mag);
    r[70] = m.Band;
  }
  r.replace(77, 3, code);
  return r;
}

}  // namespace

std::string MpcRecord(const TMpcMeasurement& m, const TMpcReportOptions& options, std::string& why) {
  // The header passed here is empty, so no COD line can supply the observatory; it must come from
  // the measurement itself.
  return RecordWith(m, options, {}, why);
}

bool MpcHeaderLines(const std::string& text, std::vector<std::string>& lines, std::string& why) {
  lines.clear();
  size_t at = 0;
  // Using <= lets the last segment after the final line break be read; empty segments are skipped.
  while (at <= text.size()) {
    size_t e = text.find('\n', at);
    if (e == std::string::npos) e = text.size();
    std::string line = TrimBlanks(text.substr(at, e - at));
    at = e + 1;
    if (line.empty()) continue;
    // A line is either a code alone or a code, a blank and text. The first three characters must
    // be uppercase letters or digits, and every character must be printable ASCII.
    bool ok = line.size() <= 80 && line.size() >= 3 && (line.size() == 3 || line[3] == ' ');
    for (size_t i = 0; ok && i < line.size(); ++i)
      ok = line[i] >= ' ' && line[i] <= '~' && (i >= 3 || std::isupper(static_cast<unsigned char>(line[i])) ||
                                                std::isdigit(static_cast<unsigned char>(line[i])));
    if (!ok) {
      why = "not a report header line (a three-letter code, a blank and text, at most 80 "
            "characters): " + line;
      return false;
    }
    lines.push_back(line);
  }
  return true;
}

bool MpcReportText(const std::string& header, const std::vector<TMpcMeasurement>& list,
                   const TMpcReportOptions& options, std::string& text, std::string& why) {
  std::vector<std::string> lines;
  if (!MpcHeaderLines(header, lines, why)) return false;
  text.clear();
  for (const std::string& l : lines) text += l + "\n";
  for (size_t i = 0; i < list.size(); ++i) {
    // Passing the header lines lets COD supply the observatory. The first failing measurement
    // stops the report, and its 1-based number is prefixed to why.
    const std::string r = RecordWith(list[i], options, lines, why);
    if (r.empty()) {
      why = "measurement " + std::to_string(i + 1) + ": " + why;
      return false;
    }
    text += r + "\n";
  }
  return true;
}

bool AdesPsvText(const std::string& header, const std::vector<TMpcMeasurement>& list,
                 const TMpcReportOptions& options, std::string& text, std::string& why) {
  std::vector<std::string> lines;
  if (!MpcHeaderLines(header, lines, why)) return false;
  // A catalogue given in the options wins; otherwise the first NET line sets it.
  std::string catalog = options.Catalog;
  text = "# version=2017\n";
  std::string observers, measurers, telescope, cod;
  for (const std::string& l : lines) {
    std::string code, value;
    SplitHeaderLine(l, code, value);
    // For COD and TEL, the last such line is the one written in the ADES header.
    if (code == "COD") cod = value;
    // Several names on one line are separated by commas.
    std::string* names = code == "OBS" ? &observers : code == "MEA" ? &measurers : nullptr;
    if (names) {
      size_t at = 0;
      // Splits on commas, using <= so the name after the final comma is read; blank names are
      // dropped.
      while (at <= value.size()) {
        size_t e = value.find(',', at);
        if (e == std::string::npos) e = value.size();
        const std::string name = TrimBlanks(value.substr(at, e - at));
        if (!name.empty()) *names += "! name " + name + "\n";
        at = e + 1;
      }
    }
    if (code == "TEL") telescope = value;
    if (code == "NET" && catalog.empty()) catalog = AdesCatalog(value);
  }
  if (!cod.empty()) text += "# observatory\n! mpcCode " + cod + "\n";
  if (!observers.empty()) text += "# observers\n" + observers;
  if (!measurers.empty()) text += "# measurers\n" + measurers;
  if (!telescope.empty()) text += "# telescope\n! name " + telescope + "\n";
  text += "permID|provID|trkSub|mode|stn|obsTime|ra|dec|astCat|mag|band|notes|disc\n";
  for (size_t i = 0; i < list.size(); ++i) {
    const TMpcMeasurement& m = list[i];
    // The record's checks and its designation columns serve both forms.
    const std::string r = RecordWith(m, options, lines, why);
    if (r.empty()) {
      why = "measurement " + std::to_string(i + 1) + ": " + why;
      return false;
    }
    // The catalogue is checked only per measurement, so an empty list needs no catalogue.
    if (catalog.empty()) {
      why = "no astrometric catalogue (a NET line or a catalogue code) for the ADES report";
      return false;
    }
    // ADES names the object by its permanent number, its provisional designation or the
    // observer's name for it, unpacked.
    std::string d = TrimBlanks(m.Designation), permID, provID, trkSub;
    if (d.size() > 2 && d.front() == '(' && d.back() == ')') d = d.substr(1, d.size() - 2);
    // Numbers and numbered periodic comets go to permID. A comet with a type letter (record column
    // 5 set) or a provisional designation goes to provID. Anything else goes to trkSub.
    if (AllDigits(d) || (d.size() >= 2 && (d.back() == 'P' || d.back() == 'D') && AllDigits(d.substr(0, d.size() - 1))))
      permID = d;
    else if (r[4] != ' ' || PackProvisional(d).size() == 7)
      provID = d;
    else
      trkSub = d;
    // The time is rounded once to centiseconds (8640000 per day), then split as in MpcDate; a rest
    // of 4500000 gives 12:30:00.00.
    const long long cs = std::llround((m.JD - kMjdOffset) * 8640000.0);  // 0.01 s
    long long days = cs / 8640000, rest = cs % 8640000;
    if (rest < 0) rest += 8640000, days -= 1;
    int y, mo, dd;
    CivilFromDays(days - kMjdUnixDay, y, mo, dd);
    char time[64];
    std::snprintf(time, sizeof time, "%04d-%02d-%02dT%02lld:%02lld:%02lld.%02lldZ", y, mo, dd,
                  rest / 360000, rest / 6000 % 60, rest / 100 % 60, rest % 100);
    double ra = std::fmod(m.RA, 360.0);
    if (ra < 0) ra += 360;
    char pos[80];
    const int digits = options.Coarse ? 5 : 6;
    std::snprintf(pos, sizeof pos, "%.*f|%+.*f", digits, ra, digits, m.Dec);
    std::string p = pos;
    // When the rounded RA reaches 360 it is written as 0, with the same number of decimals.
    if (p.compare(0, 3 + digits + 1, std::string("360.") + std::string(size_t(digits), '0')) == 0)
      p.replace(0, 4 + size_t(digits), "0." + std::string(size_t(digits), '0'));
    // A declination that rounds to zero loses its minus sign, matching MpcDec.
    if (p.find("|-0.") != std::string::npos && p.find_first_not_of("0.", p.find("|-0.") + 2) == std::string::npos)
      p.replace(p.find("|-0.") + 1, 1, "+");
    std::string mag, band;
    if (m.HasMagnitude) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%.1f", m.Magnitude);
      mag = buf;
      band = std::string(1, m.Band);
    }
    // The mode follows the record's second note: 'B' gives CMO and anything else gives CCD.
    const std::string mode = m.Note2 == 'B' ? "CMO" : "CCD";
    std::string notes = m.Note1 != ' ' ? std::string(1, m.Note1) : std::string();
    // The station is taken from the record's columns 78-80, so the header's COD applies here too.
    text += permID + "|" + provID + "|" + trkSub + "|" + mode + "|" + r.substr(77, 3) + "|" + time +
            "|" + p + "|" + catalog + "|" + mag + "|" + band + "|" + notes + "|" +
            (m.Discovery ? "*" : "") + "\n";
  }
  return true;
}
