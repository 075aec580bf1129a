// find TEXT and set-radec IN OUT TEXT: the coordinates dialog's resolution of a name or
// coordinates at a date, printed as JSON or written into a copy of an image as RA and DEC.
#include <cmath>
#include <string>
#include <vector>

#include "astro/Calendar.h"
#include "astro/Resolve.h"
#include "astro/uMinorPn.h"
#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "doc/uAstroDoc.h"

namespace {

struct TFindArgs {
  std::vector<std::string> Positional;
  bool HasDate = false;
  double JD = 0;
  std::string MpcDir;
  bool Parallax = false;
  double Lat = 0, Lon = 0;
};

// "YYYY-MM-DDTHH:MM:SS" (seconds may have a fraction) or "YYYY-MM-DD" (0h), universal time.
bool ParseDate(const std::string& s, double& jd) {
  double n[7];
  const int count = ParseNumberList(s, n, 7, true, false);
  if (count != 6 && count != 3) return false;
  if (count == 3) n[3] = n[4] = n[5] = 0;
  const bool ok = n[0] >= -4000 && n[0] <= 10000 && n[0] == std::floor(n[0]) && n[1] >= 1 && n[1] <= 12 &&
                  n[1] == std::floor(n[1]) && n[2] >= 1 && n[2] < 32 && n[3] >= 0 && n[3] < 24 && n[4] >= 0 &&
                  n[4] < 60 && n[5] >= 0 && n[5] < 61;
  if (!ok) return false;
  jd = JulianDay(static_cast<int>(n[0]), static_cast<int>(n[1]),
                 n[2] + n[3] / 24.0 + n[4] / 1440.0 + n[5] / 86400.0);
  return true;
}

// The options of both commands; an empty string when they are fine, else the complaint.
std::string ParseArgs(const std::vector<std::string>& args, TFindArgs& a) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    const bool hasValue = i + 1 < args.size();
    if (s == "--date") {
      if (!hasValue || !ParseDate(args[++i], a.JD)) return "--date takes YYYY-MM-DDTHH:MM:SS";
      a.HasDate = true;
    } else if (s == "--mpc") {
      if (!hasValue) return "--mpc takes a folder";
      a.MpcDir = args[++i];
    } else if (s == "--parallax") {
      double v[2];
      const std::string value = hasValue ? args[++i] : std::string();
      const size_t comma = value.find(',');
      if (comma == std::string::npos || !ParseNumber(std::string_view(value).substr(0, comma), v[0]) ||
          !ParseNumber(std::string_view(value).substr(comma + 1), v[1]) || std::fabs(v[0]) > 90 ||
          std::fabs(v[1]) > 360)
        return "--parallax takes LAT,LON in degrees (east positive)";
      a.Parallax = true;
      a.Lat = v[0];
      a.Lon = v[1];
    } else if (s.size() > 2 && s.compare(0, 2, "--") == 0) {
      return "unknown option '" + s + "'";
    } else {
      a.Positional.push_back(s);
    }
  }
  return "";
}

const char* KindName(TFoundKind k) {
  switch (k) {
    case TFoundKind::Coordinates: return "coordinates";
    case TFoundKind::Moon: return "moon";
    case TFoundKind::Star: return "star";
    case TFoundKind::Asteroid: return "asteroid";
    case TFoundKind::Comet: return "comet";
    default: return "none";
  }
}

// The catalogue of --mpc, loaded into the process-wide one; 0 or Fail's status.
int LoadCatalog(const TFindArgs& a) {
  if (a.MpcDir.empty()) return 0;
  const std::string folder = MinorPlanetFolder(a.MpcDir);
  if (!MinorPlanets().Load(folder)) return Fail(CatalogNotFoundText(folder));
  return 0;
}

TFindOptions OptionsOf(const TFindArgs& a) {
  TFindOptions o = FindOptions();
  o.UseCoordinatesParallax = a.Parallax;
  if (a.Parallax) {
    o.Lat = a.Lat;
    o.Lon = a.Lon;
  }
  return o;
}

std::string Json(const std::string& text, double jd, const TResolveResult& r, const TFindArgs& a) {
  std::string out = "{";
  AppendKey(out, "text", true);
  AppendString(out, text);
  AppendKey(out, "jd");
  AppendNumber(out, jd);
  AppendKey(out, "kind");
  AppendString(out, KindName(r.Kind));
  AppendKey(out, "kind_text");
  AppendString(out, r.KindText());
  AppendKey(out, "name");
  AppendString(out, r.Name);
  AppendKey(out, "ra");
  AppendNumber(out, r.RA);
  AppendKey(out, "dec");
  AppendNumber(out, r.Dec);
  AppendKey(out, "labels");
  out += '[';
  for (size_t i = 0; i < r.Labels.size(); ++i) {
    if (i) out += ',';
    AppendString(out, r.Labels[i]);
  }
  out += ']';
  AppendKey(out, "magnitude");
  if (r.HasMagnitude)
    AppendNumber(out, r.Magnitude);
  else
    out += "null";
  AppendKey(out, "parallax");
  out += a.Parallax ? "true" : "false";
  if (!a.MpcDir.empty()) {
    const TMinorPlanetCatalog& c = MinorPlanets();
    AppendKey(out, "catalog");
    out += '{';
    AppendKey(out, "entries", true);
    AppendNumber(out, c.Count());
    AppendKey(out, "skipped_lines");
    AppendNumber(out, static_cast<double>(c.MpcorbStats().Skipped + c.CometStats().Skipped));
    out += '}';
  }
  out += "}\n";
  return out;
}

}  // namespace

int CliFind(const std::vector<std::string>& args) {
  TFindArgs a;
  const std::string why = ParseArgs(args, a);
  if (!why.empty()) return UsageError(why);
  if (a.Positional.size() != 1) return UsageError("find takes TEXT");
  if (int rc = LoadCatalog(a)) return rc;
  const double jd = a.HasDate ? a.JD : SystemJulianDateUtc();
  const std::string& text = a.Positional[0];
  const TResolveResult r = Resolve(text, jd, &MinorPlanets(), OptionsOf(a));
  if (!r.Resolved) return Fail("nothing resolves", text);
  return WriteOut(Json(text, jd, r, a)) ? 0 : 1;
}

int CliSetRaDec(const std::vector<std::string>& args) {
  TFindArgs a;
  const std::string why = ParseArgs(args, a);
  if (!why.empty()) return UsageError(why);
  if (a.Positional.size() != 3) return UsageError("set-radec takes IN, OUT and TEXT");
  std::string message;
  auto doc = LoadDocument(a.Positional[0], message);
  if (!doc) return Fail(message, a.Positional[0]);
  if (int rc = LoadCatalog(a)) return rc;
  // The date of the frame unless one is given, as "Get from image" would take it.
  double jd = a.JD;
  if (!a.HasDate && !ImageObservationJD(doc->Image->Header, FindOptions().FITSTimeOffset, jd))
    jd = SystemJulianDateUtc();
  const std::string& text = a.Positional[2];
  TFindOptions options = OptionsOf(a);
  const TResolveResult r = Resolve(text, jd, &MinorPlanets(), options);
  if (!AcceptFound(r, text, doc->Image->Header, options)) return Fail("nothing resolves", text);
  doc->SetModified(true);
  if (int rc = SaveData(*doc->Image, a.Positional[1])) return rc;
  return WriteOut(Json(text, jd, r, a)) ? 0 : 1;
}
