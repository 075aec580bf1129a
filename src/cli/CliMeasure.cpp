// measure IN X Y [--radius R] [--designation NAME] [--index-dir DIR]: a moving object measured in
// one frame, as one JSON object whose keys mpc-report reads back (designation, jd, ra, dec, mag,
// band). With a solution the magnitude comes from the frame's catalogue stars (the index files
// of DIR), else from the image's photometric solution.
#include <cmath>
#include <string>
#include <vector>

#include "astro/CatalogPhotometry.h"
#include "astro/MovingMeasure.h"
#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "doc/uAstroDoc.h"

// An option takes its value only when one follows; otherwise it falls to the unknown-option
// branch. Arguments with a single dash, such as -3, are positional, so negative coordinates parse
// as X or Y.
int CliMeasure(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::string designation, indexFolder = kDefaultIndexFolder;
  double radius = 3;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--radius" && i + 1 < args.size()) {
      // A whole number from 0 to 100, so the cast to int in the MeasureMovingObject call is exact.
      if (!ParseNumber(args[++i], radius) || radius < 0 || radius > 100 || radius != std::floor(radius))
        return UsageError("--radius takes a whole number of pixels 0..100");
    } else if (a == "--designation" && i + 1 < args.size()) {
      designation = args[++i];
    } else if ((a == "--index-dir" || a == "--index") && i + 1 < args.size()) {  // --index-dir as in solve
      indexFolder = args[++i];
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return UsageError("unknown or incomplete option '" + a + "'");
    } else {
      positional.push_back(a);
    }
  }
  double x = 0, y = 0;
  // Exactly IN, X and Y. Any other count, or an X or Y that is not a plain number, is a usage
  // error.
  if (positional.size() != 3 || !ParseNumber(positional[1], x) || !ParseNumber(positional[2], y))
    return UsageError("measure takes IN, X and Y");
  std::string message;
  auto doc = LoadDocument(positional[0], message);
  if (!doc) return Fail(message, positional[0]);
  TCatalogZeroPoint zero;
  // Without an astrometric solution no catalogue is searched; the zero point carries only the
  // reason why.
  if (doc->Image->HasAstrometry)
    zero = CatalogZeroPoint(*doc->Image, indexFolder);
  else
    zero.Message = "the image has no astrometric solution";
  const TMovingMeasurement m = MeasureMovingObject(*doc->Image, x, y, static_cast<int>(radius), &zero);
  std::string out = "{";
  auto number = [&](const char* key, bool known, double v) {
    AppendKey(out, key);
    AppendNumberOrNull(out, known, v);
  };
  AppendKey(out, "file", true);
  AppendString(out, positional[0]);
  AppendKey(out, "designation");
  AppendString(out, designation);
  // Values that are unknown are written as JSON null rather than left out.
  AppendKey(out, "found");
  out += m.Found ? "true" : "false";
  AppendKey(out, "note");
  AppendString(out, m.Note);
  number("jd", m.HaveTime, m.MidJD);
  number("x", m.Found, m.X);
  number("y", m.Found, m.Y);
  number("peak_x", m.Found, m.PeakX);
  number("peak_y", m.Found, m.PeakY);
  number("flux", m.Found, m.Flux);
  number("background", m.Found, m.Background);
  number("snr", m.Found, m.SNR);
  number("fwhm_x", m.Found, m.FwhmX);
  number("fwhm_y", m.Found, m.FwhmY);
  number("ra", m.Found && m.SkyValid, m.RA);
  number("dec", m.Found && m.SkyValid, m.Dec);
  number("mag", m.Found && m.MagnitudeValid, m.Magnitude);
  AppendKey(out, "band");
  // Band is written as a one-character string, and as null when there is no band character or no
  // valid magnitude.
  AppendStringOrNull(out, m.Found && m.MagnitudeValid && m.Band, std::string(1, m.Band));
  AppendKey(out, "comparison_stars");
  AppendNumber(out, m.ComparisonStars);
  number("zero_point", zero.Ok, zero.ZeroPoint);
  number("zero_point_scatter", zero.Ok, zero.Scatter);
  AppendKey(out, "catalog_index");
  AppendString(out, zero.Index);
  AppendKey(out, "catalog_note");
  // The note is empty when the zero point was found, and holds its reason otherwise.
  AppendString(out, zero.Ok ? std::string() : zero.Message);
  out += "}\n";
  if (!WriteOut(out)) return 1;
  // The JSON is written even when nothing was found, but the exit status is then 1.
  return m.Found ? 0 : 1;
}
