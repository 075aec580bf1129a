// stars IN [--max N] [--min-peak V]: the bright stars of an image, measured, as JSON.
// shift A B: how far the star field of B is moved against A, as JSON.
// Scripts read both: keep their keys, their order and formats stable.
#include <cmath>
#include <string>
#include <vector>

#include "astro/PatternFinder.h"
#include "astro/uFinder.h"
#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "core/ImaColor.h"
#include "doc/uAstroDoc.h"

namespace {

// Writes the number when known and JSON null otherwise. As a template it keeps the argument's own
// type, so a float prints in the shorter float form.
template <typename T>
void AppendOrNull(std::string& out, bool known, T v) {
  if (known)
    AppendNumber(out, v);
  else
    out += "null";
}

}  // namespace

int CliStars(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("stars takes IN");
  // The defaults allow at most 100 stars and set no peak floor, since -HUGE_VAL lets every peak
  // through.
  double maxCount = 100, minPeak = -HUGE_VAL;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& opt = args[i];
    // Both options take one value. Anything else, or either option in last place, falls through to
    // the refusal below.
    if ((opt == "--max" || opt == "--min-peak") && i + 1 < args.size()) {
      double v;
      if (!ParseNumber(args[i + 1], v)) return UsageError(opt + " takes a number");
      if (opt == "--max") {
        // --max must be a whole number from 1 to 100000, so the later cast to int is exact and 2.5
        // is refused.
        if (v < 1 || v > 100000 || v != std::floor(v)) return UsageError("--max takes a whole number 1..100000");
        maxCount = v;
      } else {
        // --min-peak accepts any number ParseNumber takes, with no range check here.
        minPeak = v;
      }
      ++i;
      continue;
    }
    return UsageError("unknown or incomplete option '" + opt + "'");
  }
  std::string message;
  auto doc = LoadDocument(args[0], message);
  if (!doc) return Fail(message, args[0]);
  const TAImage& im = *doc->Image;
  std::vector<double> flux;
  // flux is filled alongside the list: flux[i] belongs to star i, and the loop below indexes it
  // that way.
  auto list = FindBrightStars(im, static_cast<int>(maxCount), minPeak, &flux);

  std::string out = "{";
  AppendKey(out, "width", true);
  AppendNumber(out, im.Width());
  AppendKey(out, "height");
  AppendNumber(out, im.Height());
  AppendKey(out, "count");
  // count and the loop both use list->Count(), so the array length always matches count.
  AppendNumber(out, list->Count());
  AppendKey(out, "stars");
  out += '[';
  for (int i = 0; i < list->Count(); ++i) {
    const TStarItem& s = (*list)[i];
    if (i) out += ',';
    out += '{';
    AppendKey(out, "x", true);
    AppendNumber(out, s.CentroidX);
    AppendKey(out, "y");
    AppendNumber(out, s.CentroidY);
    AppendKey(out, "flux");
    AppendNumber(out, flux[static_cast<size_t>(i)]);
    AppendKey(out, "background");
    AppendNumber(out, s.Background);
    AppendKey(out, "noise");
    AppendNumber(out, s.Noise);
    AppendKey(out, "snr");
    AppendNumber(out, s.SNR);
    AppendKey(out, "fwhm_x");
    AppendNumber(out, s.FwhmX);
    AppendKey(out, "fwhm_y");
    AppendNumber(out, s.FwhmY);
    AppendKey(out, "peak");
    // The peak is cast to float and prints in the shortest float form.
    AppendNumber(out, static_cast<float>(s.Flux));  // a pixel value
    AppendKey(out, "peak_x");
    AppendNumber(out, s.X);
    AppendKey(out, "peak_y");
    AppendNumber(out, s.Y);
    AppendKey(out, "ra");
    // ra and dec are null unless the star's SkyValid flag is set, and magnitude is null unless
    // MagnitudeValid is set.
    AppendOrNull(out, s.SkyValid, s.RA);
    AppendKey(out, "dec");
    AppendOrNull(out, s.SkyValid, s.Dec);
    AppendKey(out, "magnitude");
    AppendOrNull(out, s.MagnitudeValid, s.Magnitude);
    out += '}';
  }
  out += "]}\n";
  return WriteOut(out) ? 0 : 1;
}

// Both files must load. message is reused and holds the error of whichever load failed.
int CliShift(const std::vector<std::string>& args) {
  if (args.size() != 2) return UsageError("shift takes A and B");
  std::string message;
  auto a = LoadDocument(args[0], message);
  if (!a) return Fail(message, args[0]);
  auto b = LoadDocument(args[1], message);
  if (!b) return Fail(message, args[1]);
  // B's stars seen from A: a star at (x, y) in B lies at (x - dx, y - dy) in A.
  const TImageShift r = FindImageShift(*a->Image, *b->Image);
  std::string out = "{";
  AppendKey(out, "found", true);
  out += r.Found ? "true" : "false";
  AppendKey(out, "dx");
  // dx and dy are cast to float for shorter text and are null when no shift was found.
  AppendOrNull(out, r.Found, static_cast<float>(r.DX));
  AppendKey(out, "dy");
  AppendOrNull(out, r.Found, static_cast<float>(r.DY));
  AppendKey(out, "method");
  // method is null when it is neither Pattern nor Light.
  out += r.Method == TShiftMethod::Pattern ? "\"pattern\"" : r.Method == TShiftMethod::Light ? "\"light\"" : "null";
  AppendKey(out, "stars_a");
  AppendNumber(out, r.StarsThis);
  AppendKey(out, "stars_b");
  AppendNumber(out, r.StarsOther);
  AppendKey(out, "score");
  // score and matched are written whether or not a shift was found.
  AppendNumber(out, r.Match.Score);
  AppendKey(out, "matched");
  AppendNumber(out, r.Match.Matched);
  out += "}\n";
  return WriteOut(out) ? 0 : 1;
}
