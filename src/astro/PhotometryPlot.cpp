/*
 * Turns text lines of photometry, a Julian date followed by fluxes, into magnitude points for a
 * light-curve plot, and supplies the plot's texts. PlotPhotometry builds the series and labels
 * points through FormatJulianDate in UT mode; PointInfoText, GraphTextLines and
 * SkippedLinesMessage read that series back. Calendar is the single Julian-date-to-calendar
 * conversion, shared by FormatJulianDate and IsoJulianDate. The remaining functions are small
 * helpers for the save path, the default window width and the wheel zoom step.
 */
#include "astro/PhotometryPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ImaHeader.h"

namespace {

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string::npos) return std::string();
  const size_t b = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(a, b - a + 1);
}

struct TCalendar {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Milli = 0;
};

// The calendar date of a Julian date, time rounded to the millisecond.
TCalendar Calendar(double jd) {
  TCalendar c;
  // Days and milliseconds from the start of the Julian day count's civil day (0 h).
  double day = std::floor(jd + 0.5);
  double ms = std::nearbyint((jd + 0.5 - day) * 86400000.0);
  // Rounding can reach a whole day, e.g. 86399999.6 ms becomes 86400000; that carries into the
  // next date as 00:00:00.000.
  if (ms >= 86400000.0) ms -= 86400000.0, day += 1;
  // Civil date of the Julian day number (proleptic Gregorian after 1582, Julian before).
  const double z = day;
  double a = z;
  // From Julian day 2299161 on, the leap-century correction alpha - alpha / 4 applies; earlier
  // days stay in the Julian calendar.
  if (z >= 2299161) {
    const double alpha = std::floor((z - 1867216.25) / 36524.25);
    a = z + 1 + alpha - std::floor(alpha / 4);
  }
  const double b = a + 1524;
  const double cc = std::floor((b - 122.1) / 365.25);
  const double d = std::floor(365.25 * cc);
  const double e = std::floor((b - d) / 30.6001);
  c.Day = static_cast<int>(b - d - std::floor(30.6001 * e));
  c.Month = static_cast<int>(e < 14 ? e - 1 : e - 13);
  c.Year = static_cast<int>(c.Month > 2 ? cc - 4716 : cc - 4715);
  const int64_t m = static_cast<int64_t>(ms);
  c.Hour = static_cast<int>(m / 3600000);
  c.Minute = static_cast<int>(m / 60000 % 60);
  c.Second = static_cast<int>(m / 1000 % 60);
  c.Milli = static_cast<int>(m % 1000);
  return c;
}

std::string Pad(int v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}

}  // namespace

TPhotometrySeries PlotPhotometry(const std::vector<std::string>& lines, TDateMode mode,
                                 const std::string& format, double offset) {
  TPhotometrySeries s;
  s.DateMode = mode;
  s.Offset = offset;
  // k counts accepted points and numbers those that have no time.
  int k = 0;
  std::vector<double> n(100);
  for (size_t li = 0; li < lines.size(); ++li) {
    const std::string t = Trim(lines[li]);
    // Empty and '#' lines are dropped silently; any other line not starting with a digit counts as
    // skipped.
    if (t.empty() || t[0] == '#') continue;
    if (t[0] < '0' || t[0] > '9') {
      ++s.Skipped;
      continue;
    }
    const int m = ParseNumberList(t, n.data(), 100, false, false);
    if (m < 2) {
      ++s.Skipped;
      continue;
    }
    // With two numbers r is the flux itself; with more it is the flux over the mean of the
    // comparison fluxes, e.g. flux 200 with comparisons 100 and 300 gives r = 1 and y = offset.
    double r = n[1];
    if (m >= 3) {
      double sum = 0;
      for (int i = 2; i < m; ++i) sum += n[size_t(i)];
      double c = sum / (m - 2);
      // The negated test also catches NaN; the floor of 1e-12 caps the magnitude at offset + 30.
      if (!(c >= 1e-12)) c = 1e-12;
      r = n[1] / c;
    }
    if (!(r >= 1e-12)) r = 1e-12;
    const double y = offset - 2.5 * std::log10(r);
    const double n1 = n[0];
    TPhotometryPoint p;
    p.Line = static_cast<int>(li) + 1;
    p.Y = y;
    // A time of 0 marks a point without time, placed at its running number k + 1; otherwise x is
    // the MJD, or JD - 2400000 in the other modes.
    if (n1 != 0) {
      p.X = mode == TDateMode::MJD ? n1 - 2400000.5 : n1 - 2400000;
      if (mode == TDateMode::UT) p.Label = FormatJulianDate(format, n1);
    } else {
      p.X = k + 1;
    }
    // Non-finite points are skipped before k grows, so running numbers stay consecutive.
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) {
      ++s.Skipped;
      continue;
    }
    ++k;
    if (k == 1) {
      s.Title = m == 2 ? "Instrumental magnitude" : m == 3 ? "Differential magnitude"
                                                           : "Differential ensemble magnitude";
      if (offset != 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, " + %6.3f", offset);
        s.Title += buf;
      }
    }
    s.Points.push_back(std::move(p));
  }
  // When every magnitude is equal, two hidden points one magnitude above and below give the y axis
  // a range.
  if (s.Points.size() >= 2 &&
      std::all_of(s.Points.begin(), s.Points.end(), [&](const TPhotometryPoint& p) { return p.Y == s.Points[0].Y; })) {
    // Hidden at the last point's abscissa, so that the time axis keeps its extent.
    const double x = s.Points.back().X, y = s.Points[1].Y;
    s.Hidden.push_back({x, y + 1, "", 0});
    s.Hidden.push_back({x, y - 1, "", 0});
  }
  return s;
}

std::string SkippedLinesMessage(const TPhotometrySeries& series) {
  if (series.Skipped == 0) return std::string();
  return std::to_string(series.Skipped) +
         (series.Skipped == 1 ? " line was" : " lines were") +
         " skipped: not a time followed by at least one flux";
}

std::string PointInfoText(const TPhotometrySeries& series, int i) {
  if (i < 0 || i >= static_cast<int>(series.Points.size())) return std::string();
  const TPhotometryPoint& p = series.Points[size_t(i)];
  char buf[256];
  // The '\r' ends the magnitude line; 12.3456 shows as "Magnitude = 12.3456".
  std::snprintf(buf, sizeof buf, "%s = %7.4f\r", "Magnitude", p.Y);
  std::string text = buf;
  // Turns x back into MJD: in MJD mode x already is one, otherwise x = JD - 2400000 and MJD is 0.5
  // less. A value equal to the one-based index is shown as an image number instead.
  const double v = series.DateMode == TDateMode::MJD ? p.X : p.X - 0.5;
  if (v != i + 1) {
    std::snprintf(buf, sizeof buf, "MJD = %11.5f  JD = %13.5f  UT = %s", v, v + 2400000.5,
                  IsoJulianDate(v + 2400000.5).c_str());
    text += buf;
  } else {
    text += "Image #" + std::to_string(i + 1);
  }
  return text;
}

std::vector<std::string> GraphTextLines(const TPhotometrySeries& series) {
  std::vector<std::string> out = {"; Celestor graph file"};
  char buf[64];
  for (const TPhotometryPoint& p : series.Points) {
    std::snprintf(buf, sizeof buf, "%.15g", p.Y);
    out.push_back(buf);
  }
  return out;
}

std::string GraphSavePath(const std::string& name, bool asText) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.rfind('.');
  // A dot counts as an extension only after the last slash: "run.1/curve" gets a suffix,
  // "curve.png" does not.
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return hasExt ? name : name + (asText ? ".txt" : ".bmp");
}

std::string FormatJulianDate(const std::string& format, double jd) {
  static const char* const kShortMonth[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const kLongMonth[] = {"January", "February", "March",     "April",
                                           "May",     "June",     "July",      "August",
                                           "September", "October", "November", "December"};
  // The format is read as runs of one letter, case-insensitive, each run giving one field; text in
  // single or double quotes is copied as is, an unclosed quote to the end.
  if (!std::isfinite(jd)) return "?";
  const TCalendar c = Calendar(jd);
  std::string out;
  bool afterHour = false;
  for (size_t i = 0; i < format.size();) {
    const char ch = format[i];
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    size_t run = 1;
    while (i + run < format.size() &&
           std::tolower(static_cast<unsigned char>(format[i + run])) == lower)
      ++run;
    if (ch == '"' || ch == '\'') {
      const size_t end = format.find(ch, i + 1);
      out += format.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      i = end == std::string::npos ? format.size() : end + 1;
      continue;
    }
    switch (lower) {
      case 'y':
        // One or two letters give the year modulo 100, kept in 0..99 for negative years; three or
        // more give it padded to 4 digits.
        out += run <= 2 ? Pad(((c.Year % 100) + 100) % 100, 2) : Pad(c.Year, 4);
        break;
      case 'm':
        // m or mm after h, with no other letter in between, means minutes, so "hh:mm" shows
        // minutes and "dd.mm.yyyy" the month; mmm and longer name the month.
        if (afterHour && run <= 2) {
          out += run == 1 ? std::to_string(c.Minute) : Pad(c.Minute, 2);
        } else {
          const int mi = std::clamp(c.Month, 1, 12) - 1;
          out += run == 1 ? std::to_string(c.Month) : run == 2 ? Pad(c.Month, 2)
                 : run == 3 ? kShortMonth[mi] : kLongMonth[mi];
        }
        break;
      case 'd': out += run == 1 ? std::to_string(c.Day) : Pad(c.Day, 2); break;
      case 'h': out += run == 1 ? std::to_string(c.Hour) : Pad(c.Hour, 2); break;
      case 'n': out += run == 1 ? std::to_string(c.Minute) : Pad(c.Minute, 2); break;
      case 's': out += run == 1 ? std::to_string(c.Second) : Pad(c.Second, 2); break;
      // z gives milliseconds unpadded, zzz and longer pad them to 3 digits.
      case 'z': out += run >= 3 ? Pad(c.Milli, 3) : std::to_string(c.Milli); break;
      default: out.append(run, ch); break;
    }
    // Only letters end the minutes context, so a separator such as ':' keeps it.
    if (lower == 'h') afterHour = true;
    else if (std::isalpha(static_cast<unsigned char>(ch))) afterHour = false;
    i += run;
  }
  return out;
}

std::string IsoJulianDate(double jd) {
  if (jd == 0 || jd == 2451545 || !std::isfinite(jd)) return "?";
  const TCalendar c = Calendar(jd);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.Year, c.Month, c.Day, c.Hour,
                c.Minute, c.Second);
  return buf;
}

int DefaultSizeClientWidth(int clientWidth, double axisMin, double axisMax, int zoom,
                           int plotWidth) {
  // Each unit of the rounded axis span takes 2 x zoom pixels: client 800, axis 0..100, zoom 2 and
  // plot 700 give 800 + 400 - 700 = 500, then clamped to 100..30000.
  zoom = std::clamp(zoom, 1, 4);
  const double span = std::nearbyint(axisMax - axisMin);
  const double w = clientWidth + span * 2 * zoom - plotWidth;
  return static_cast<int>(std::clamp(w, 100.0, 30000.0));
}

double WheelZoomFactor(bool away, bool shift) {
  const double f = away ? 1.2 : 1 / 1.2;
  // With shift the step is the fourth root, about 1.047, so four shifted steps equal one plain
  // step.
  return shift ? std::pow(f, 0.25) : f;
}
