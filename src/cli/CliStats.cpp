// stats IN [--rect X1 Y1 X2 Y2]: the statistics window's report as one JSON object, every value
// it shows in full precision and its lines as the window prints them. Scripts read it: keep
// its keys, their order and formats stable.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "core/ImaColor.h"
#include "doc/DocStats.h"
#include "doc/uAstroDoc.h"

namespace {

// Reads a whole number with an optional leading +. The whole text must be consumed, so "", "12px"
// and "1.0" are refused, and values beyond int are refused by from_chars as out of range.
bool ParseInt(std::string_view s, int& v) {
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  return !s.empty() && r.ec == std::errc() && r.ptr == e;
}

// Writes an extreme value together with the pixel where it occurs.
void AppendValueAt(std::string& out, const TValueAt& v) {
  out += '{';
  AppendKey(out, "value", true);
  AppendNumber(out, v.Value);
  AppendKey(out, "x");
  AppendNumber(out, v.X);
  AppendKey(out, "y");
  AppendNumber(out, v.Y);
  out += '}';
}

// Builds the report with a fixed key order. Keys that do not apply are written as null, never left
// out, so every report has the same keys.
std::string StatsJson(const TStatisticsReport& r, bool color) {
  const TAreaStatistics& s = r.Stats;
  std::string out = "{";
  AppendKey(out, "name", true);
  AppendString(out, r.Name);
  AppendKey(out, "path");
  AppendString(out, r.Path);
  AppendKey(out, "area");
  // Any area kind other than Image or Rectangle is named "mask".
  AppendString(out, r.Area == TStatsAreaKind::Image       ? "image"
                    : r.Area == TStatsAreaKind::Rectangle ? "rectangle"
                                                          : "mask");
  AppendKey(out, "rect");
  // rect is an array of X1, Y1, X2, Y2 for a rectangle area, and null for other areas.
  if (r.Area == TStatsAreaKind::Rectangle) {
    out += '[';
    AppendNumber(out, r.Rect.X1);
    out += ',';
    AppendNumber(out, r.Rect.Y1);
    out += ',';
    AppendNumber(out, r.Rect.X2);
    out += ',';
    AppendNumber(out, r.Rect.Y2);
    out += ']';
  } else {
    out += "null";
  }
  AppendKey(out, "mask_percent");
  // mask_percent is a number only for a mask area.
  if (r.Area == TStatsAreaKind::Mask)
    AppendNumber(out, r.MaskPercent);
  else
    out += "null";
  AppendKey(out, "width");
  AppendNumber(out, r.Width);
  AppendKey(out, "height");
  AppendNumber(out, r.Height);
  AppendKey(out, "pixels");
  // The count is converted to double before writing.
  AppendNumber(out, double(s.Count));
  AppendKey(out, "min");
  AppendValueAt(out, s.Min);
  AppendKey(out, "max");
  AppendValueAt(out, s.Max);
  AppendKey(out, "min_lum");
  // The luminance extremes are filled only when color is true, as StatsJson's caller passes from
  // the image's IsColor; grey images get null for both.
  if (color)
    AppendValueAt(out, s.LumMin);
  else
    out += "null";
  AppendKey(out, "max_lum");
  if (color)
    AppendValueAt(out, s.LumMax);
  else
    out += "null";
  AppendKey(out, "background");
  AppendNumber(out, r.Background);
  AppendKey(out, "average");
  AppendNumber(out, s.Mean);
  AppendKey(out, "sum");
  AppendNumber(out, s.Sum);
  AppendKey(out, "std_dev");
  AppendNumber(out, s.StdDev);
  AppendKey(out, "field_of_view");
  // field_of_view and pixel_scale share the HasFieldOfView flag: both are objects or both are
  // null.
  if (r.HasFieldOfView) {
    out += '{';
    AppendKey(out, "width_arcmin", true);
    AppendNumber(out, r.FieldWidthArcmin);
    AppendKey(out, "height_arcmin");
    AppendNumber(out, r.FieldHeightArcmin);
    AppendKey(out, "north_angle");
    AppendNumber(out, r.NorthAngle);
    out += '}';
  } else {
    out += "null";
  }
  AppendKey(out, "pixel_scale");
  if (r.HasFieldOfView) {
    out += '{';
    AppendKey(out, "x_arcsec", true);
    AppendNumber(out, r.ScaleX);
    AppendKey(out, "y_arcsec");
    AppendNumber(out, r.ScaleY);
    out += '}';
  } else {
    out += "null";
  }
  // center and telescope share one loop. Each key gets an ra and dec object when its flag is set,
  // and null otherwise.
  for (const char* key : {"center", "telescope"}) {
    AppendKey(out, key);
    const bool has = std::string_view(key) == "center" ? r.HasCentre : r.HasTelescope;
    if (!has) {
      out += "null";
      continue;
    }
    out += '{';
    AppendKey(out, "ra", true);
    AppendNumber(out, r.CentreRa);
    AppendKey(out, "dec");
    AppendNumber(out, r.CentreDec);
    out += '}';
  }
  AppendKey(out, "caption");
  AppendString(out, r.Caption());
  AppendKey(out, "lines");
  out += '[';
  // Each printed line of the window becomes a pair of strings, label and value, in window order.
  for (size_t i = 0; i < r.Lines.size(); ++i) {
    if (i) out += ',';
    out += '{';
    AppendKey(out, "label", true);
    AppendString(out, r.Lines[i].Label);
    AppendKey(out, "value");
    AppendString(out, r.Lines[i].Value);
    out += '}';
  }
  out += ']';
  AppendKey(out, "text");
  // text holds the report as one string, after the structured fields.
  AppendString(out, r.Text());
  out += "}\n";
  return out;
}

}  // namespace

int CliStats(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("stats takes IN");
  bool rect = false;
  int c[4] = {};
  for (size_t i = 1; i < args.size(); ++i) {
    // Only --rect is accepted, and only once. A second --rect or any other argument is refused.
    if (args[i] != "--rect" || rect) return UsageError("unknown or repeated option '" + args[i] + "'");
    // --rect needs four values after it, so i + 4 must still be an index. With IN and --rect at 0
    // and 1, args must have at least 6 entries.
    bool ok = i + 4 < args.size();
    // Parsing stops at the first value that is not a whole number.
    for (size_t k = 0; k < 4 && ok; ++k) ok = ParseInt(args[i + 1 + k], c[k]);
    if (!ok) return UsageError("--rect takes four whole numbers X1 Y1 X2 Y2");
    rect = true;
    i += 4;
  }
  std::string message;
  auto doc = LoadDocument(args[0], message);
  if (!doc) return Fail(message, args[0]);
  // The report names the file's folder: a relative name is taken from the current one.
  std::error_code ec;
  // The error_code form does not throw. On error FileName keeps the name it was loaded with.
  // Otherwise, "x/../a.fits" run in /data becomes /data/a.fits.
  const std::filesystem::path full = std::filesystem::absolute(args[0], ec);
  if (!ec) doc->FileName = full.lexically_normal().string();
  const TAImage& im = *doc->Image;
  if (rect) {
    for (int k = 0; k < 4; ++k) {
      // Even k are x and odd k are y. In a 100×50 image, x must be 0..99 and y 0..49, and a
      // negative or larger corner is refused.
      const int limit = (k % 2 == 0 ? im.Width() : im.Height()) - 1;
      if (c[k] < 0 || c[k] > limit)
        return UsageError("--rect must lie inside the image: x 0 ... " +
                          std::to_string(im.Width() - 1) + ", y 0 ... " +
                          std::to_string(im.Height() - 1));
    }
    // The corners are sorted so X1 <= X2 and Y1 <= Y2. --rect 10 5 2 8 becomes {2, 5, 10, 8}, both
    // corners included.
    doc->SelRect = {std::min(c[0], c[2]), std::min(c[1], c[3]), std::max(c[0], c[2]),
                    std::max(c[1], c[3])};
    doc->SetSelectionKind(1);
  }
  // The report is built only after FileName and the selection are set on the document, so it
  // reflects both.
  return WriteOut(StatsJson(StatisticsReport(*doc), im.IsColor())) ? 0 : 1;
}
