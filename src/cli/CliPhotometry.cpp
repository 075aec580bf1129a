// photometry TABLE: the light curve the photometry plot draws from a results table, as one JSON
// object. Scripts read it: keep its keys, their order and formats stable.
#include <string>
#include <string_view>
#include <vector>

#include "astro/PhotometryPlot.h"
#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "doc/TextEditor.h"

namespace {

// Writes one point as a JSON object. Drawn points carry their label and source line, while hidden
// points (withLine false) carry only x and magnitude, so elements of the two arrays have different
// keys.
void AppendPoint(std::string& out, const TPhotometryPoint& p, bool withLine) {
  out += '{';
  AppendKey(out, "x", true);
  AppendNumber(out, p.X);
  AppendKey(out, "magnitude");
  AppendNumber(out, p.Y);
  if (withLine) {
    AppendKey(out, "label");
    AppendString(out, p.Label);
    AppendKey(out, "line");
    AppendNumber(out, p.Line);
  }
  out += '}';
}

}  // namespace

int CliPhotometry(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("photometry takes a TABLE file");
  TPhotometryOptions o;
  // args[0] is the TABLE and every option after it takes exactly one value. An option in last
  // place is therefore refused as incomplete before its name is even compared.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view opt = args[i];
    if (i + 1 >= args.size()) return UsageError("unknown or incomplete option '" + std::string(opt) + "'");
    const std::string& v = args[++i];
    if (opt == "--offset") {
      // The offset must parse and lie within -100..100 inclusive: 2.5 passes, while 150 or text
      // that does not parse is refused.
      if (!ParseNumber(v, o.MagnitudeOffset) || o.MagnitudeOffset < -100 || o.MagnitudeOffset > 100)
        return UsageError("--offset takes a number from -100 to 100");
    } else if (opt == "--date") {
      if (v == "mjd") o.DateMode = TDateMode::MJD;
      else if (v == "jd") o.DateMode = TDateMode::JD;
      else if (v == "ut") o.DateMode = TDateMode::UT;
      else return UsageError("--date takes mjd, jd or ut");
    } else if (opt == "--format") {
      // The format text is stored as given; only PlotPhotometry interprets it.
      o.Format = v;
    } else {
      return UsageError("unknown option '" + std::string(opt) + "'");
    }
  }
  std::vector<std::string> lines;
  std::string error;
  if (!LoadTextLines(args[0], lines, error)) return Fail("Cannot read file", args[0]);
  // Plots with the chosen date mode, format and offset, as the photometry plot does with the same
  // options.
  const TPhotometrySeries s = PlotPhotometry(lines, o.DateMode, o.Format, o.MagnitudeOffset);
  std::string out = "{";
  AppendKey(out, "title", true);
  AppendString(out, s.Title);
  AppendKey(out, "points");
  out += '[';
  // A comma goes before every element but the first, so an empty series prints as [].
  for (size_t i = 0; i < s.Points.size(); ++i) {
    if (i) out += ',';
    AppendPoint(out, s.Points[i], true);
  }
  out += ']';
  AppendKey(out, "hidden");
  out += '[';
  // Hidden points go through the same writer with withLine false, so they print as x and magnitude
  // only.
  for (size_t i = 0; i < s.Hidden.size(); ++i) {
    if (i) out += ',';
    AppendPoint(out, s.Hidden[i], false);
  }
  out += ']';
  AppendKey(out, "skipped");
  // skipped is written last, as a plain number, after both arrays.
  AppendNumber(out, s.Skipped);
  out += "}\n";
  return WriteOut(out) ? 0 : 1;
}
