// solve IN [OUT] [--ra HOURS --dec DEGREES --radius DEGREES] [--scale S | --scale-low L
// --scale-high H] [--index-dir DIR]: the plate solution of an image as JSON, written into OUT.
// Scripts read it: keep its keys, their order and formats stable.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "astro/PlateSolve.h"
#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "core/ImaColor.h"
#include "doc/DocPlateSolve.h"
#include "doc/uAstroDoc.h"

int CliSolve(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  // NaN marks an option not given. Every check below tests isnan, so 0 stays an ordinary value
  // wherever the ranges allow it.
  double ra = NAN, dec = NAN, radius = NAN, scale = NAN, low = NAN, high = NAN;
  std::string folder = kDefaultIndexFolder;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Picks the number a value option fills. A numeric option with nothing after it skips this
    // branch and is refused as incomplete by the "--" test below.
    double* target = a == "--ra" ? &ra : a == "--dec" ? &dec : a == "--radius" ? &radius
                   : a == "--scale" ? &scale : a == "--scale-low" ? &low : a == "--scale-high" ? &high : nullptr;
    if (target && i + 1 < args.size()) {
      // Text that parses but is not finite is refused as well, so every value past this point is a
      // real number or NaN.
      if (!ParseNumber(args[++i], *target) || !std::isfinite(*target)) return UsageError(a + " takes a number");
    } else if (a == "--index-dir" && i + 1 < args.size()) {
      folder = args[++i];
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return UsageError("unknown or incomplete option '" + a + "'");
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty() || positional.size() > 2) return UsageError("solve takes IN and an optional OUT");
  // RA and Dec form one position: both are given or neither is.
  if (std::isnan(ra) != std::isnan(dec)) return UsageError("--ra and --dec go together");
  // RA is in hours and the range is half-open, so 23.99 passes and 24 is refused.
  if (!std::isnan(ra) && (ra < 0 || ra >= 24 || dec < -90 || dec > 90)) return UsageError("--ra takes 0..24 hours, --dec -90..90 degrees");
  if (!std::isnan(scale) && (!std::isnan(low) || !std::isnan(high))) return UsageError("--scale or --scale-low/--scale-high, not both");
  if (std::isnan(low) != std::isnan(high)) return UsageError("--scale-low and --scale-high go together");
  // A single --scale only needs to be above 0. A pair needs low above 0 and high at least low, so
  // 1.2 and 1.2 pass but 2 and 1 are refused.
  if ((!std::isnan(scale) && !(scale > 0)) || (!std::isnan(low) && !(low > 0 && high >= low)))
    return UsageError("scales are positive arcseconds per pixel, low <= high");
  if (!std::isnan(radius) && !(radius > 0 && radius <= 180)) return UsageError("--radius takes 0..180 degrees");

  std::string message;
  auto doc = LoadDocument(positional[0], message);
  if (!doc) return Fail(message, positional[0]);
  TAImage& im = *doc->Image;
  // Hints start from what the image's header gives. Command-line values replace only the fields
  // they set.
  TSolveHints hints = HintsFromImage(im);
  if (!std::isnan(ra)) {
    hints.HavePosition = true;
    // Hours become degrees: --ra 5.5 gives 82.5.
    hints.Ra = ra * 15;
    hints.Dec = dec;
    hints.PositionFrom = "command line";
    // A position from the command line without --radius is searched 5 degrees around.
    if (std::isnan(radius)) radius = 5;
  }
  // A radius is kept only when some position exists, from the command line or from the header.
  // Otherwise it is dropped.
  if (!std::isnan(radius) && hints.HavePosition) hints.Radius = radius;
  if (!std::isnan(scale)) {
    // A given scale is taken as good to 5 %.
    low = scale * 0.95;
    // --scale 2 becomes a range of 1.9 to 2.1 arcseconds per pixel.
    high = scale * 1.05;
  }
  // low is set from --scale-low or from --scale above; NaN here means no scale was given.
  if (!std::isnan(low)) {
    hints.ScaleLow = low;
    hints.ScaleHigh = high;
    hints.ScaleFrom = "command line";
  }

  // The solver library prints its match on stdout, where the JSON goes: stderr has it instead.
  std::fflush(stdout);
  // fd 1 is duplicated so it can be restored, and is then pointed at stderr while the solver runs.
  // If dup fails, the solver writes to stdout unchanged.
  const int savedOut = ::dup(1);
  if (savedOut >= 0) ::dup2(2, 1);
  const TSolveResult r = PlateSolve(im, hints, folder);
  // The second flush sends whatever the solver left in stdio's buffer to stderr before fd 1 is put
  // back. Without it, that text would reach the JSON stream later.
  std::fflush(stdout);
  if (savedOut >= 0) {
    ::dup2(savedOut, 1);
    ::close(savedOut);
  }
  std::string out = "{";
  // The solution's numbers print only when solved and are null otherwise.
  auto number = [&](const char* key, double v) {
    AppendKey(out, key);
    AppendNumberOrNull(out, r.Solved, v);
  };
  AppendKey(out, "file", true);
  AppendString(out, positional[0]);
  AppendKey(out, "solved");
  out += r.Solved ? "true" : "false";
  AppendKey(out, "message");
  // message is null on success and carries the solver's text on failure.
  AppendStringOrNull(out, !r.Solved, r.Message);
  number("ra", r.CenterRa);
  number("dec", r.CenterDec);
  number("scale", r.Scale);
  number("rotation", r.Rotation);
  AppendKey(out, "parity");
  out += !r.Solved ? "null" : r.Parity > 0 ? "\"normal\"" : "\"flipped\"";
  number("rms_arcsec", r.RmsArcsec);
  number("rms_pixels", r.RmsPixels);
  // matched goes through the lambda and is null when unsolved, while stars below is always
  // printed.
  number("matched", r.Matched);
  AppendKey(out, "stars");
  AppendNumber(out, r.Stars);
  number("sip_order", r.SipOrder);
  AppendKey(out, "index");
  AppendStringOrNull(out, r.Solved, r.Index);
  AppendKey(out, "seconds");
  AppendNumber(out, r.Seconds);
  AppendKey(out, "position_hint");
  AppendStringOrNull(out, hints.HavePosition, hints.PositionFrom);
  AppendKey(out, "scale_hint");
  // The scale hint counts as given whenever ScaleLow is positive, whether it came from the header
  // or the command line.
  AppendStringOrNull(out, hints.ScaleLow > 0, hints.ScaleFrom);
  out += "}\n";
  // The JSON is written even on failure, so scripts see solved false and the message, and only
  // then does the run exit 1 through Fail.
  if (!WriteOut(out)) return 1;
  if (!r.Solved) return Fail(r.Message, positional[0]);
  if (positional.size() == 2) {
    // OUT is written only after a successful solve, with the solution applied to the document
    // first.
    ApplyPlateSolution(*doc, r);
    return SaveData(im, positional[1]);
  }
  return 0;
}
