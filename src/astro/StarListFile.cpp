#include "astro/StarListFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/ImaHeader.h"
#include "files/FileAccess.h"
#include "files/SafeFile.h"

namespace {

constexpr const char* kFirstLine = "Celestor4 star file";
// The column header; "\xB0" is the degree sign in Latin-1.
constexpr const char* kHeaderLine =
    "Xc      Yc      ADU      Ra \xB0       Dec \xB0      Mag    E_pos   E_mag FwhmX FwhmY S/N     "
    "A P   X     Y     R1 R2 R3   Ra            Dec";
// Star list files hold a few thousand lines at most; anything far beyond is not one.
constexpr int64_t kMaxFileBytes = 64ll << 20;

void Append(std::string& out, const char* fmt, ...) {
  char buf[256];
  va_list args, again;
  va_start(args, fmt);
  va_copy(again, args);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  if (n >= static_cast<int>(sizeof buf)) {
    // Huge numbers print long ("%f" of 1e38): the whole text, never a cut one.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, again);
    out.append(big.data(), static_cast<size_t>(n));
  } else if (n > 0) {
    out.append(buf, static_cast<size_t>(n));
  }
  va_end(again);
}

// The flux as the tables show it: truncated into 0 .. 99999999.
long long FluxCount(double flux) {
  if (!(flux > 0)) return 0;  // also NaN
  return static_cast<long long>(std::min(flux, 99999999.0));
}

// A number written with '.' and printf-like formats; the whole line is made only of numbers,
// so every '.' in it is a decimal point.
void ReplaceDecimal(std::string& s, size_t from, char separator) {
  if (separator == '.') return;
  for (size_t i = from; i < s.size(); ++i)
    if (s[i] == '.') s[i] = separator;
}

bool ParseDouble(std::string_view t, double& v) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(v);
}

// The value a reader gets back from the number written with 6 decimals. Rounding by
// arithmetic can differ from the printed decimals in the last place (-5.3911155 prints
// -5.391115 or -5.391116 depending on the binary value), so the printed text decides.
double AsWritten6(double v) {
  std::string text;
  Append(text, "%.6f", v);
  double back = v;
  ParseDouble(text, back);
  return back;
}

bool ParseInt(std::string_view t, long long& v) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

bool IsBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// "star file" starting after the 8th character of the first line.
bool HasStarFileMark(std::string_view head) {
  const size_t p = head.find("star file", 8);
  return p != std::string_view::npos;
}

// One star line; the reason when it is malformed.
bool ParseStarLine(std::string_view line, TStarItem& s, std::string& why) {
  const auto t = Tokens(line);
  if (t.size() != 18 && t.size() != 24) {
    why = "expected 18 or 24 fields, found " + std::to_string(t.size());
    return false;
  }
  double v[11];
  static const char* const kNames[] = {"Xc", "Yc", "ADU", "RA", "Dec", "Mag", "E_pos", "E_mag",
                                       "FwhmX", "FwhmY", "S/N"};
  // Every field but RA, Dec and magnitude is kept in single precision: it must fit.
  auto fits = [&](int i) { return i == 2 || (i >= 3 && i <= 5) || std::isfinite(static_cast<float>(v[i])); };
  for (int i = 0; i < 11; ++i)
    if (!ParseDouble(t[static_cast<size_t>(i)], v[i]) || !fits(i)) {
      why = std::string("bad ") + kNames[i] + " '" + std::string(t[static_cast<size_t>(i)]) + "'";
      return false;
    }
  long long n[7];
  static const char* const kIntNames[] = {"A", "P", "X", "Y", "R1", "R2", "R3"};
  for (int i = 0; i < 7; ++i)
    if (!ParseInt(t[static_cast<size_t>(11 + i)], n[i])) {
      why = std::string("bad ") + kIntNames[i] + " '" + std::string(t[static_cast<size_t>(11 + i)]) + "'";
      return false;
    }
  if (std::fabs(v[5]) > 1000) {
    why = "magnitude out of range";
    return false;
  }
  long long flux;
  if (!ParseInt(t[2], flux) || flux < 0 || flux > 99999999) {
    why = "bad ADU '" + std::string(t[2]) + "'";
    return false;
  }
  if ((n[0] != 0 && n[0] != 1) || (n[1] != 0 && n[1] != 1)) {
    why = "reference flags must be 0 or 1";
    return false;
  }
  if (std::abs(n[2]) > 1000000 || std::abs(n[3]) > 1000000) {
    why = "pixel position out of range";
    return false;
  }
  for (int i = 4; i < 7; ++i)
    if (n[i] < 0 || n[i] > 255) {
      why = std::string("bad ") + kIntNames[i] + " '" + std::string(t[static_cast<size_t>(11 + i)]) + "'";
      return false;
    }
  const bool sky = t.size() == 24;
  if (sky) {
    // The position again in hours and degrees: it must read, and it says the RA and Dec
    // columns are a known position.
    for (size_t i = 18; i < 24; ++i) {
      double x;
      if (!ParseDouble(t[i], x)) {
        why = "bad sexagesimal position '" + std::string(t[i]) + "'";
        return false;
      }
    }
    if (v[3] < 0 || v[3] > 360 || v[4] < -90 || v[4] > 90) {
      why = "sky position out of range";
      return false;
    }
  }
  s = TStarItem();
  s.CentroidX = static_cast<float>(v[0]);
  s.CentroidY = static_cast<float>(v[1]);
  s.Flux = static_cast<double>(flux);
  s.SkyValid = sky;
  if (sky) s.RA = v[3], s.Dec = v[4];
  s.MagnitudeValid = v[5] != 99;
  if (s.MagnitudeValid) s.Magnitude = v[5];
  s.ResidualPos = static_cast<float>(v[6]);
  s.ResidualMag = static_cast<float>(v[7]);
  s.FwhmX = static_cast<float>(v[8]);
  s.FwhmY = static_cast<float>(v[9]);
  s.SNR = static_cast<float>(v[10]);
  s.AstroReference = n[0] == 1 && sky;
  s.PhotoReference = n[1] == 1 && s.MagnitudeValid;
  s.X = static_cast<int32_t>(n[2]);
  s.Y = static_cast<int32_t>(n[3]);
  s.R1 = static_cast<uint8_t>(n[4]);
  s.R2 = static_cast<uint8_t>(n[5]);
  s.R3 = static_cast<uint8_t>(n[6]);
  return true;
}

}  // namespace

std::string StarFileText(const TStarList& list) {
  std::string out = kFirstLine;
  out += "\r\n";
  out += kHeaderLine;
  out += "\r\n";
  for (const TStarItem& s : list.Items) {
    // A magnitude that reads 99.000 is the file's "none": its reference flag goes with it.
    std::string mag;
    Append(mag, "%.3f", s.MagnitudeValid ? s.Magnitude : 99.0);
    const bool magKnown = s.MagnitudeValid && mag != "99.000";
    Append(out, "%-7.2f %-7.2f %.8lld %-10.6f %-10.6f %-6.3f ", s.CentroidX, s.CentroidY,
           FluxCount(s.Flux), s.SkyValid ? s.RA : 999.0, s.SkyValid ? s.Dec : 99.0,
           magKnown ? s.Magnitude : 99.0);
    Append(out, "%-7.2f %-5.2f %-5.2f %-5.2f %-7.2f %d %d   ", s.ResidualPos, s.ResidualMag,
           s.FwhmX, s.FwhmY, s.SNR, s.AstroReference && s.SkyValid ? 1 : 0,
           s.PhotoReference && magKnown ? 1 : 0);
    Append(out, "%.5d %.5d %.2d %.2d %.2d   ", s.X, s.Y, s.R1, s.R2, s.R3);
    if (s.SkyValid) {
      // From the position exactly as the degree columns give it, so that reading the file
      // back writes the same text again.
      out += FormatHms3(AsWritten6(s.RA));
      out += "  ";
      out += FormatDms2(AsWritten6(s.Dec));
    }
    out += "\r\n";
  }
  return out;
}

bool SaveStarFile(const TStarList& list, const std::string& path) {
  const std::string text = StarFileText(list);
  TSafeFile f(path);
  if (!f.IsOpen()) return false;
  if (!f.Write(text.data(), text.size())) return false;
  return f.Commit();
}

TStarFileResult ParseStarFile(const std::string& bytes, TStarList& list) {
  TStarFileResult r;
  std::vector<std::string_view> lines;
  std::string_view all(bytes);
  while (!all.empty()) {
    size_t e = all.find('\n');
    std::string_view line = all.substr(0, e);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (e == std::string_view::npos) break;
    all.remove_prefix(e + 1);
  }
  auto fail = [&](int line, const std::string& what) {
    r.Line = line;
    r.Message = "line " + std::to_string(line) + ": " + what;
    return r;
  };
  if (lines.empty() || !HasStarFileMark(lines[0])) return fail(1, "not a star list file");
  if (lines.size() < 2 || lines[1].substr(0, 2) != "Xc") return fail(2, "column header missing");
  TStarList read;
  for (size_t i = 2; i < lines.size(); ++i) {
    if (IsBlank(lines[i])) continue;
    TStarItem s;
    std::string why;
    if (!ParseStarLine(lines[i], s, why)) return fail(static_cast<int>(i + 1), why);
    read.Add(s);
  }
  list = std::move(read);
  r.Ok = true;
  return r;
}

TStarFileResult LoadStarFile(const std::string& path, TStarList& list) {
  TStarFileResult r;
  TReadFile f(path);
  if (!f.IsOpen()) {
    r.Message = "Cannot open file";
    return r;
  }
  if (f.Size() > kMaxFileBytes) {
    r.Message = "File too large for a star list";
    return r;
  }
  std::string bytes(static_cast<size_t>(f.Size()), '\0');
  if (!f.ReadExact(0, bytes.data(), bytes.size())) {
    r.Message = "Cannot read file";
    return r;
  }
  return ParseStarFile(bytes, list);
}

bool IsStarListFile(const std::string& path) {
  std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : std::string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext != ".sta" && ext != ".txt") return false;
  TReadFile f(path);
  if (!f.IsOpen()) return false;
  char head[30];
  const size_t n = f.ReadSome(0, head, sizeof head);
  return HasStarFileMark(std::string_view(head, n));
}

std::string StarClipboardText(const TStarList& list, char decimalSeparator) {
  std::string out;
  for (int i = 0; i < list.Count(); ++i) {
    const TStarItem& s = list[i];
    if (i) out += "\r\n";
    const size_t start = out.size();
    Append(out, "%-7.2f\t%-7.2f\t%9lld\t%-10.6f\t%-10.6f\t%-6.3f\t", s.CentroidX, s.CentroidY,
           FluxCount(s.Flux), s.SkyValid ? s.RA : 999.0, s.SkyValid ? s.Dec : 999.0,
           s.MagnitudeValid ? s.Magnitude : 99.0);
    Append(out, "%-7.2f\t%-5.2f\t%-5.2f\t%-7.2f\t%-5.2f", s.SNR, s.FwhmX, s.FwhmY, s.ResidualPos,
           s.ResidualMag);
    ReplaceDecimal(out, start, decimalSeparator);
  }
  return out;
}
