/*
 * Builds the statistics report of a document's image. StatisticsReport recomputes the image
 * statistics, chooses the area (rectangle, mask or whole image) and fills the numeric fields. It
 * then appends one label and value pair per line, in display order. Caption and Text render that
 * report, optionally translated, with AlignStr lining the values up. The helpers before it format
 * sky coordinates from either the astrometric solution or the header's pointing.
 */
#include "doc/DocStats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "doc/uAstroDoc.h"

namespace {

// Radians per degree.
constexpr double kDeg = M_PI / 180.0;

// One double formatted into a 96-byte buffer; snprintf truncates longer output.
std::string Format(const char* format, double v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

std::string ValueAtText(const TValueAt& v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.7g @ %d,%d", v.Value, v.X, v.Y);
  return buf;
}

// Angular distance of two sky positions (radians), by the haversine form.
double Separation(double ra1, double dec1, double ra2, double dec2) {
  // Clamping keeps rounding from pushing the cosine past ±1, where acos would give NaN; identical
  // positions give a = 0 and a separation of 0.
  auto hav = [](double x) { return (1 - std::cos(x)) / 2; };
  const double a = hav(dec2 - dec1) + std::cos(dec1) * std::cos(dec2) * hav(ra2 - ra1);
  return std::acos(std::clamp(1 - 2 * a, -1.0, 1.0));
}

// Number of UTF-8 characters (lead bytes) in s.
size_t CharCount(const std::string& s) {
  size_t n = 0;
  // Only bytes of the form 10xxxxxx are continuation bytes, so a two-byte "é" counts once.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// s cut after its first n characters.
std::string FirstChars(const std::string& s, size_t n) {
  // The cut falls just before the (n+1)th lead byte, so a multi-byte character is never split;
  // shorter strings come back whole.
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

std::string Folder(const std::string& fileName) {
  // Either separator counts: "C:\img\m31.fit" gives "C:\img\"; a bare name gives an empty string.
  const size_t p = fileName.find_last_of("/\\");
  return p == std::string::npos ? std::string() : fileName.substr(0, p + 1);
}

}  // namespace

std::string AlignStr(const std::string& label) {
  // "Min" becomes " Min  ............  ": the label, two spaces and 12 dots fill the 17
  // characters.
  std::string t = FirstChars(label + "  .................", 17);
  const size_t n = CharCount(t);
  if (n < 17) t.append(17 - n, ' ');
  return " " + t + "  ";
}

std::string CentreRaText(double raDeg) {
  // Degrees become hours wrapped into [0, 24), so negative inputs come out positive.
  double hours = std::fmod(raDeg / 15.0, 24.0);
  if (hours < 0) hours += 24.0;
  // Tenths of a second, rounded; 23:59:59.96 becomes 00 00 00.0, not 24 00 00.0.
  int64_t tenths = int64_t(std::floor((hours * 3600.0 + 0.05) * 10.0));
  tenths %= int64_t(24) * 36000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2d %.2d %.2d.%.1d", int(tenths / 36000),
                int(tenths / 600 % 60), int(tenths / 10 % 60), int(tenths % 10));
  return buf;
}

std::string CentreDecText(double decDeg) {
  // The sign is written apart from the rounded magnitude, so -0.5° shows as "-00 30 00"; degrees
  // are not wrapped.
  const int64_t sec = int64_t(std::floor(std::fabs(decDeg) * 3600.0 + 0.5));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%c%.2d %.2d %.2d", decDeg < 0 ? '-' : '+', int(sec / 3600),
                int(sec / 60 % 60), int(sec % 60));
  return buf;
}

namespace {

// The header's pointing as "HH MM.m  +DD MM", when both coordinates hold three numbers.
bool TelescopeText(const TFitsStrings& header, std::string& text, double& raDeg,
                   double& decDeg) {
  std::string ra, dec;
  // Fails, leaving raDeg and decDeg untouched, unless each pointing string yields exactly three
  // numbers.
  header.ReadPointing(ra, dec);
  double r[3], d[3];
  if (ParseNumberList(ra, r, 3, true, false) != 3) return false;
  if (ParseNumberList(dec, d, 3, false, true) != 3) return false;
  // signbit catches "-00 30 00", where the degrees parse as -0.0 and d[0] < 0 alone would miss the
  // sign.
  const bool negative = std::signbit(d[0]) || d[0] < 0;
  const double hours = r[0] + r[1] / 60 + r[2] / 3600;
  const double deg = std::fabs(d[0]) + std::fabs(d[1]) / 60 + std::fabs(d[2]) / 3600;
  raDeg = hours * 15;
  decDeg = negative ? -deg : deg;
  // Tenths of a minute of time (1/1200 hour added to round) and whole arcminutes (1/120 deg).
  const int64_t tenths = int64_t(std::floor((hours + 1.0 / 1200) * 600)) % (24 * 600);
  // Half an arcminute is added before flooring, so 0.5083° (30.5') shows as 31'.
  const int64_t minutes = int64_t(std::floor((deg + 1.0 / 120) * 60));
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.2d %.2d.%.1d  %c%.2d %.2d", int(tenths / 600),
                int(tenths / 10 % 60), int(tenths % 10), negative ? '-' : '+',
                int(minutes / 60), int(minutes % 60));
  text = buf;
  return true;
}

}  // namespace

std::string TStatisticsReport::Caption(const TTranslate& tr) const {
  // An empty translator leaves every word as written; the document name is never translated.
  auto t = [&](const std::string& s) { return tr ? tr(s) : s; };
  std::string c = t("Statistics") + " " + Name;
  if (Area == TStatsAreaKind::Rectangle) c += " (" + t("Rectangle") + ")";
  if (Area == TStatsAreaKind::Mask) c += " (" + t("Mask") + ")";
  return c;
}

std::string TStatisticsReport::Text(const TTranslate& tr) const {
  std::string out;
  for (const TStatsLine& l : Lines) {
    const std::string label = tr && l.Label != "Background" ? tr(l.Label) : l.Label;
    if (!out.empty()) out += '\n';
    out += AlignStr(label) + l.Value;
  }
  return out;
}

// Statistics are recomputed first, so the whole-image background read below is current. A
// rectangle selection wins over the mask, but an active mask still limits the pixels inside that
// rectangle.
TStatisticsReport StatisticsReport(TAstroDocument& doc) {
  TStatisticsReport rep;
  TAImage& im = *doc.Image;
  doc.RecomputeStatistics();
  rep.Name = doc.ShortName();
  rep.Path = Folder(doc.FileName);
  rep.Width = im.Width();
  rep.Height = im.Height();

  TStatsArea area = WholeImage(im);
  const bool rect = doc.SelectionKind == 1;
  const bool mask = im.Mask.IsActive();
  if (rect) {
    area.Rect = doc.SelRect;
    rep.Area = TStatsAreaKind::Rectangle;
  } else if (mask) {
    rep.Area = TStatsAreaKind::Mask;
  }
  area.UseMask = mask;
  rep.Rect = area.Rect;
  rep.Stats = ComputeAreaStatistics(im, area);
  const TAreaStatistics& s = rep.Stats;
  // Whole image: the image's own background; any selection: the background computed over that
  // area.
  rep.Background = rep.Area == TStatsAreaKind::Image ? im.Background : s.Background;

  auto line = [&](const char* label, std::string value) {
    rep.Lines.push_back({label, std::move(value)});
  };
  line("Name", rep.Name);
  char buf[160];
  if (rep.Area == TStatsAreaKind::Image) {
    line("Path", rep.Path);
  } else if (rep.Area == TStatsAreaKind::Rectangle) {
    std::snprintf(buf, sizeof buf, "[%d,%d] [%d,%d]", area.Rect.X1, area.Rect.Y1, area.Rect.X2,
                  area.Rect.Y2);
    line("Rectangle", buf);
  } else {
    // Worked: 2500 selected pixels of 10000 gives 25.00%; an empty image gives 0.
    rep.MaskPercent = im.Count() > 0 ? 100.0 * double(s.Count) / double(im.Count()) : 0.0;
    line("Mask", Format("%4.2f%%", rep.MaskPercent));
  }
  // Field of view, scale and pointing lines appear only for the whole image, never for a
  // selection.
  if (rep.Area == TStatsAreaKind::Image) {
    std::snprintf(buf, sizeof buf, "%d x %d", rep.Width, rep.Height);
    line("Size", buf);
    const int w = rep.Width, h = rep.Height;
    if (im.HasAstrometry && doc.AstrometryAllowed) {
      double ra1, de1, ra2, de2;
      // The width is the separation between the first and last columns along the middle row,
      // scaled by (w+1)/w. With w = 1000 and 30' measured, that gives 30.03'.
      im.PixelToSkyRad(0, h / 2.0, ra1, de1);
      im.PixelToSkyRad(w - 1, h / 2.0, ra2, de2);
      rep.FieldWidthArcmin = Separation(ra1, de1, ra2, de2) / kDeg * 60 * (w + 1) / w;
      im.PixelToSkyRad(w / 2.0, 0, ra1, de1);
      im.PixelToSkyRad(w / 2.0, h - 1, ra2, de2);
      rep.FieldHeightArcmin = Separation(ra1, de1, ra2, de2) / kDeg * 60 * (h + 1) / h;
      rep.NorthAngle = im.NorthAngle();
      // A north angle that rounds to zero shows as 0.0, not -0.0.
      if (std::fabs(rep.NorthAngle) < 0.05) rep.NorthAngle = 0.0;
      // Arcseconds per pixel: 30.03' × 60 / 1000 = 1.80".
      rep.ScaleX = rep.FieldWidthArcmin * 60 / w;
      rep.ScaleY = rep.FieldHeightArcmin * 60 / h;
      rep.HasFieldOfView = true;
      std::snprintf(buf, sizeof buf, "%4.2f' x %4.2f' , %3.1f\u00b0", rep.FieldWidthArcmin,
                    rep.FieldHeightArcmin, rep.NorthAngle);
      line("Field of view", buf);
      std::snprintf(buf, sizeof buf, "%3.2f\" x %3.2f\"", rep.ScaleX, rep.ScaleY);
      line("Pixel scale", buf);
      // ExtraLines counts these optional lines: two here, one for the centre, one for the
      // telescope pointing.
      rep.ExtraLines += 2;
      im.PixelToSky(w / 2.0, h / 2.0, rep.CentreRa, rep.CentreDec);
      rep.HasCentre = true;
      line("Center", CentreRaText(rep.CentreRa) + "  " + CentreDecText(rep.CentreDec));
      rep.ExtraLines += 1;
    } else {
      std::string text;
      // The header's pointing is the fallback only when no allowed solution exists; CentreRa and
      // CentreDec stay 0 if it cannot be parsed.
      if (TelescopeText(im.Header, text, rep.CentreRa, rep.CentreDec)) {
        rep.HasTelescope = true;
        line("Telescope", text);
        rep.ExtraLines += 1;
      }
    }
  }
  line("Pixels", std::to_string(s.Count));
  line("Min", ValueAtText(s.Min));
  // Colour images add luminance extremes beside the per-pixel ones.
  if (im.IsColor()) line("Min (Lum)", ValueAtText(s.LumMin));
  line("Max", ValueAtText(s.Max));
  if (im.IsColor()) line("Max (Lum)", ValueAtText(s.LumMax));
  line("Background", Format("%.6g", rep.Background));
  line("Average", Format("%.8g", s.Mean));
  line("Sum", Format("%.11g", s.Sum));
  line("Std.deviation", Format("%.8g", s.StdDev));
  return rep;
}
