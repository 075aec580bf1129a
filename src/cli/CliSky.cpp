// sky IN X Y [X Y ...] | sky IN --inverse RA DEC [RA DEC ...]: sky positions of pixels and
// pixels of sky positions through the image's astrometric solution, as JSON. Scripts read it:
// keep its keys, their order and formats stable.
#include <cmath>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "core/ImaColor.h"
#include "core/SkyWcs.h"
#include "doc/uAstroDoc.h"

int CliSky(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  bool inverse = false;
  for (const std::string& a : args) {
    if (a == "--inverse")
      inverse = true;
    else
      positional.push_back(a);
  }
  if (positional.size() < 3 || positional.size() % 2 == 0)
    return UsageError(inverse ? "sky takes IN --inverse and pairs RA DEC" : "sky takes IN and pairs X Y");
  std::vector<double> values;
  for (size_t i = 1; i < positional.size(); ++i) {
    double v;
    if (!ParseNumber(positional[i], v) || !std::isfinite(v)) return UsageError("'" + positional[i] + "' is no number");
    values.push_back(v);
  }
  std::string message;
  auto doc = LoadDocument(positional[0], message);
  if (!doc) return Fail(message, positional[0]);
  const TAImage& im = *doc->Image;
  if (!im.HasAstrometry) return Fail("The image has no astrometric solution", positional[0]);

  std::string out = "{";
  AppendKey(out, "file", true);
  AppendString(out, positional[0]);
  AppendKey(out, "solution");
  AppendString(out, im.Sky ? "wcs" : "tan");
  AppendKey(out, "projection");
  AppendString(out, im.Sky ? im.Sky->Projection() : "TAN");
  AppendKey(out, "distortion");
  const std::string distortion = im.Sky ? im.Sky->Distortion() : std::string();
  AppendStringOrNull(out, !distortion.empty(), distortion);
  AppendKey(out, "points");
  out += '[';
  for (size_t i = 0; i + 1 < values.size(); i += 2) {
    if (i) out += ',';
    double x, y, ra, dec;
    bool known;
    if (inverse) {
      ra = values[i];
      dec = values[i + 1];
      known = im.SkyToPixelExact(ra, dec, x, y);
    } else {
      x = values[i];
      y = values[i + 1];
      im.PixelToSky(x, y, ra, dec);
      known = std::isfinite(ra) && std::isfinite(dec);
    }
    out += '{';
    const char* keys[4] = {"x", "y", "ra", "dec"};
    const double v[4] = {x, y, ra, dec};
    for (int k = 0; k < 4; ++k) {
      AppendKey(out, keys[k], k == 0);
      // The given pair always shows; the computed one is null where there is no answer.
      AppendNumberOrNull(out, known || (inverse ? k >= 2 : k < 2), v[k]);
    }
    out += '}';
  }
  out += "]}\n";
  return WriteOut(out) ? 0 : 1;
}
