// mpc-report IN.json [--ades] [--coarse] [--header FILE] [--out FILE]: a list of measurements
// of minor planets or comets as a Minor Planet Center report (80-column records or ADES PSV).
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "astro/MpcReport.h"
#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "core/Errors.h"
#include "core/ImaHeader.h"
#include "files/SafeFile.h"

namespace {

using json = nlohmann::json;

// Reads the whole file as bytes. It fails when the file cannot be opened or the read hits a stream
// error.
bool ReadText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return !in.bad();
}

// One character of a field ("K"), or def when absent.
bool CharField(const json& o, const char* key, char def, char& out, std::string& why) {
  // out gets the default first, so an absent or null key keeps it. A value that is not a string of
  // exactly one character, such as "VR", is refused.
  out = def;
  if (!o.contains(key) || o[key].is_null()) return true;
  if (!o[key].is_string() || o[key].get<std::string>().size() != 1) {
    why = std::string("\"") + key + "\" takes one character";
    return false;
  }
  out = o[key].get<std::string>()[0];
  return true;
}

bool NumberField(const json& o, const char* key, double& out, std::string& why) {
  // A missing key and a non-numeric value get the same message. Integers count as numbers here.
  if (!o.contains(key) || !o[key].is_number()) {
    why = std::string("\"") + key + "\" must be a number";
    return false;
  }
  out = o[key].get<double>();
  return true;
}

// Designation, time, ra and dec are required. mag, band, notes, discovery and observatory are
// optional, and any check that fails stops at that field with its reason in why.
bool ReadMeasurement(const json& o, TMpcMeasurement& m, std::string& why) {
  if (!o.is_object()) {
    why = "a measurement is not an object";
    return false;
  }
  if (!o.contains("designation") || !o["designation"].is_string()) {
    why = "\"designation\" must be a string";
    return false;
  }
  m.Designation = o["designation"].get<std::string>();
  // "jd" wins over "date": a "jd" that is not a number fails even when a valid "date" is also
  // present.
  if (o.contains("jd")) {
    if (!NumberField(o, "jd", m.JD, why)) return false;
  } else if (o.contains("date") && o["date"].is_string()) {
    // ISO 8601 universal time, as FITS headers write DATE-OBS.
    if (!ParseJulianDate(o["date"].get<std::string>(), "", m.JD)) {
      why = "\"date\" is not a date and time: " + o["date"].get<std::string>();
      return false;
    }
  } else {
    why = "a measurement needs \"jd\" or \"date\"";
    return false;
  }
  if (!NumberField(o, "ra", m.RA, why) || !NumberField(o, "dec", m.Dec, why)) return false;
  // A mag that is absent or null leaves HasMagnitude untouched.
  if (o.contains("mag") && !o["mag"].is_null()) {
    if (!NumberField(o, "mag", m.Magnitude, why)) return false;
    m.HasMagnitude = true;
  }
  // The defaults are band 'V', note1 ' ' and note2 'C'.
  if (!CharField(o, "band", 'V', m.Band, why) || !CharField(o, "note1", ' ', m.Note1, why) ||
      !CharField(o, "note2", 'C', m.Note2, why))
    return false;
  if (o.contains("discovery")) {
    if (!o["discovery"].is_boolean()) {
      why = "\"discovery\" takes true or false";
      return false;
    }
    m.Discovery = o["discovery"].get<bool>();
  }
  // A null observatory is treated as absent.
  if (o.contains("observatory") && !o["observatory"].is_null()) {
    if (!o["observatory"].is_string()) {
      why = "\"observatory\" must be a string";
      return false;
    }
    m.Observatory = o["observatory"].get<std::string>();
  }
  return true;
}

}  // namespace

// The report goes to stdout, or with --out to a file plus a one-line JSON summary on stdout. A
// second positional argument, or an option at the end with no value, is a usage error.
int CliMpcReport(const std::vector<std::string>& args) {
  bool ades = false;
  TMpcReportOptions options;
  std::string out, headerPath, in;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--ades") {
      ades = true;
    } else if (a == "--coarse") {
      options.Coarse = true;
    } else if (a == "--out" && i + 1 < args.size()) {
      out = args[++i];
    } else if (a == "--header" && i + 1 < args.size()) {
      headerPath = args[++i];
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return UsageError("unknown or incomplete option '" + a + "'");
    } else if (in.empty()) {
      in = a;
    } else {
      return UsageError("mpc-report takes one IN.json");
    }
  }
  if (in.empty()) return UsageError("mpc-report takes IN.json");
  std::string text;
  if (!ReadText(in, text)) return Fail("Cannot read file", in);
  // Parses without exceptions; malformed JSON comes back as a discarded value.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) return Fail("not JSON", in);
  // A list of measurements, or an object holding one with the report's header and catalogue.
  std::string header, why;
  // list points into doc, so doc must stay alive until the loop below has read every measurement.
  const json* list = &doc;
  if (doc.is_object()) {
    if (!doc.contains("measurements") || !doc["measurements"].is_array())
      return Fail("the object has no \"measurements\" list", in);
    list = &doc["measurements"];
    if (doc.contains("header")) {
      const json& h = doc["header"];
      if (h.is_string()) {
        // A string header is used as it is. A list of lines gets a newline after each line, so
        // ["COD 500","OBS A"] becomes "COD 500\nOBS A\n".
        header = h.get<std::string>();
      } else if (h.is_array()) {
        for (const json& l : h) {
          if (!l.is_string()) return Fail("\"header\" lines must be strings", in);
          header += l.get<std::string>() + "\n";
        }
      } else {
        return Fail("\"header\" must be text or a list of lines", in);
      }
    }
    if (doc.contains("catalog")) {
      if (!doc["catalog"].is_string()) return Fail("\"catalog\" must be a string", in);
      options.Catalog = doc["catalog"].get<std::string>();
    }
  } else if (!doc.is_array()) {
    return Fail("neither a list of measurements nor an object holding one", in);
  }
  // A --header file replaces any header given in the JSON.
  if (!headerPath.empty() && !ReadText(headerPath, header)) return Fail("Cannot read file", headerPath);
  std::vector<TMpcMeasurement> measurements;
  for (const json& o : *list) {
    TMpcMeasurement m;
    if (!ReadMeasurement(o, m, why))
      return Fail("measurement " + std::to_string(measurements.size() + 1) + ": " + why, in);
    measurements.push_back(m);
  }
  std::string report;
  const bool ok = ades ? AdesPsvText(header, measurements, options, report, why)
                       : MpcReportText(header, measurements, options, report, why);
  if (!ok) return Fail(why, in);
  // Without --out only the report is printed, with no summary.
  if (out.empty()) return WriteOut(report) ? 0 : 1;
  TSafeFile file(out);
  // Fails with exit 1 when the file cannot be opened, written or committed. The summary is printed
  // only after all three succeed.
  if (!file.IsOpen() || !file.Write(report.data(), report.size()) || !file.Commit())
    return Fail(kMsgCannotWrite, out);
  std::string j = "{";
  AppendKey(j, "output", true);
  AppendString(j, out);
  AppendKey(j, "format");
  AppendString(j, ades ? "ades-psv" : "mpc80");
  AppendKey(j, "records");
  AppendNumber(j, static_cast<int>(measurements.size()));
  j += "}\n";
  return WriteOut(j) ? 0 : 1;
}
