// overlay IN [--mpc DIR] [--index-dir DIR] [--mag-limit M] [--max-stars N]: what the viewer's
// sky overlay marks on a solved image, as JSON. Scripts read it: keep its keys, their order and
// formats stable.
#include <cmath>
#include <string>
#include <vector>

#include "astro/SkyOverlay.h"
#include "astro/uMinorPn.h"
#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "core/ImaColor.h"
#include "doc/uAstroDoc.h"

// An option given as the last argument, with no value, falls to the unknown-option branch. A bare
// "--" is not treated as an option, so it is taken as the path.
int CliOverlay(const std::vector<std::string>& args) {
  std::string path, mpcDir;
  TSkyOverlayOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--mpc" && hasValue) {
      mpcDir = args[++i];
    } else if (a == "--index-dir" && hasValue) {
      options.IndexFolder = args[++i];
    } else if (a == "--mag-limit" && hasValue) {
      if (!ParseNumber(args[++i], options.StarMagLimit) || std::isnan(options.StarMagLimit))
        return UsageError("--mag-limit takes a magnitude");
    } else if (a == "--max-stars" && hasValue) {
      double n;
      // A whole number from 0 to 1e9, so the cast to int is exact.
      if (!ParseNumber(args[++i], n) || n < 0 || n > 1e9 || n != std::floor(n))
        return UsageError("--max-stars takes a count");
      options.MaxStars = static_cast<int>(n);
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      return UsageError("unknown option or missing value '" + a + "'");
    } else if (path.empty()) {
      path = a;
    } else {
      return UsageError("overlay takes one image");
    }
  }
  if (path.empty()) return UsageError("overlay takes IN");
  const TMinorPlanetCatalog* catalog = nullptr;
  // Minor planets are looked up only with --mpc; otherwise catalog stays null and none are marked.
  // The folder is loaded into the catalogue that MinorPlanets() returns, and a folder that does
  // not load ends the run with exit 1.
  if (!mpcDir.empty()) {
    const std::string folder = MinorPlanetFolder(mpcDir);
    if (!MinorPlanets().Load(folder)) return Fail(CatalogNotFoundText(folder));
    catalog = &MinorPlanets();
  }
  std::string message;
  auto doc = LoadDocument(path, message);
  if (!doc) return Fail(message, path);
  const TSkyOverlay o = BuildSkyOverlay(*doc->Image, catalog, options);
  // An image without a usable solution is reported on stderr with exit 1, and no JSON is written.
  if (!o.Ok) return Fail(o.Message, path);

  std::string out = "{";
  AppendKey(out, "file", true);
  AppendString(out, path);
  AppendKey(out, "mid_jd");
  AppendNumberOrNull(out, o.HasTime, o.MidJD);
  AppendKey(out, "catalog");
  // The count is 0 when no --mpc folder was given.
  AppendNumber(out, catalog ? catalog->Count() : 0);
  AppendKey(out, "index");
  AppendStringOrNull(out, !o.Index.empty(), o.Index);
  AppendKey(out, "stars_message");
  AppendStringOrNull(out, !o.StarsMessage.empty(), o.StarsMessage);
  AppendKey(out, "marks");
  out += '[';
  // Each mark after the first is preceded by a comma, so the array stays valid JSON even when it
  // is empty.
  for (size_t i = 0; i < o.Marks.size(); ++i) {
    const TSkyMark& m = o.Marks[i];
    out += i ? ",{" : "{";
    AppendKey(out, "kind", true);
    AppendString(out, SkyMarkKindName(m.Kind));
    AppendKey(out, "name");
    AppendStringOrNull(out, !m.Name.empty(), m.Name);
    AppendKey(out, "mag");
    AppendNumber(out, m.Mag);  // null when unknown
    AppendKey(out, "ra");
    AppendNumber(out, m.Ra);
    AppendKey(out, "dec");
    AppendNumber(out, m.Dec);
    AppendKey(out, "x");
    AppendNumber(out, m.X);
    AppendKey(out, "y");
    AppendNumber(out, m.Y);
    out += '}';
  }
  out += "]}\n";
  return WriteOut(out) ? 0 : 1;
}
