// Header as text: merging typed or imported card text, keyword expansion in labels, the short
// summary of the open dialog, the embedded-header form, and the display keywords.
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "core/ImaHeader.h"
#include "core/ImaHeaderUtil.h"
#include "core/ImaVisuData.h"

using namespace hdr;

void TFitsStrings::MergeText(const std::string& text) {
  // Any byte below 14 (line feed, carriage return, tab, NUL) ends a line. Letting i reach
  // text.size() handles a final line without a line end.
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && static_cast<unsigned char>(text[i]) >= 14) continue;
    std::string line = Trim(text.substr(start, i - start));
    start = i + 1;
    if (line.empty()) continue;
    if (line.size() > 80) line.resize(80);
    // The list keeps its own END; another one would end the header early in a file.
    if (IsEndCard(line)) continue;
    // COMMENT lines are added with AppendCard; every other line goes through WriteCard.
    if (StartsWith(line, "COMMENT"))
      AppendCard(line);
    else
      WriteCard(line);
  }
}

static bool IsNameChar(char c) {
  // Only upper-case letters, digits, '-' and '_' belong to a name, so a lower-case letter ends it.
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string TFitsStrings::ExpandKeywords(const std::string& text) const {
  // Texts shorter than three characters or without '%' are returned unchanged.
  if (text.size() < 3 || text.find('%') == std::string::npos) return text;
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // Only '%' followed by an upper-case letter starts a keyword; any other '%' is copied as is.
    // Example: "Exp %EXPOSURE s" puts the value text of EXPOSURE in place.
    if (c == '%' && i + 1 < text.size() && text[i + 1] >= 'A' && text[i + 1] <= 'Z') {
      size_t j = i + 1;
      while (j < text.size() && IsNameChar(text[j])) ++j;
      out += ReadValueText(text.substr(i + 1, j - i - 1));
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

void TFitsStrings::HeaderSummary(std::vector<std::string>& list) const {
  static const char* const kSkipped[] = {"SIMPLE", "NAXIS",    "NAXIS1",   "NAXIS2",
                                         "NAXIS3", "BZERO",    "BSCALE",   "BITPIX",
                                         "ZIDERAZA", "NUBIUMAX", "NUBIUTYP", "END"};
  static const char* const kCameraLines[] = {"FILE_VER%", "DATA_VER%", "WIDTH = %", "HEIGHT =%",
                                             "RANGE = %", "RESPONSE%", "BACKGROU%"};
  list.clear();
  for (const std::string& card : Lines) {
    const std::string key = CardKeyword(card);
    bool skip = false;
    for (const char* k : kSkipped) skip = skip || key == k;
    if (skip) continue;
    std::string s;
    // COMMENT and HISTORY text starts at column 9. Camera-software lines are found by their first
    // eight characters, upper-cased, plus '%'.
    if (key == "COMMENT" || key == "HISTORY") {
      s = card.size() > 8 ? card.substr(8) : std::string();
      const std::string marker = Upper(s.substr(0, 8)) + "%";
      for (const char* m : kCameraLines) skip = skip || marker == m;
      if (skip) continue;
    } else {
      s = card;
      // A comment after the value, searched in columns 32 to 81.
      size_t slash = s.size() > 31 ? s.find('/', 31) : std::string::npos;
      if (slash != std::string::npos && slash <= 80) s.resize(slash);
    }
    if (StartsWith(s, "= ")) s.erase(0, 2);
    if (s.find_first_not_of(" '") == std::string::npos) continue;
    if (s.find("Original file") != std::string::npos) continue;
    if (s.size() < 3) continue;
    // Entries such as "C:\..." (a drive letter and backslash) are dropped.
    if (s.compare(1, 2, ":\\") == 0) continue;
    list.push_back(Trim(s));
  }
  // Each match moves to the front in turn, so the final order is DATE-OBS, TIME-OBS, EXPOSURE,
  // FILTER. Only the first match of each prefix moves.
  static const char* const kFirst[] = {"FILTER  =", "EXPOSURE=", "TIME-OBS=", "DATE-OBS="};
  for (const char* prefix : kFirst) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (!StartsWith(list[i], prefix)) continue;
      std::string entry = list[i];
      // In "DATE-OBS= '2021-03-04T05:06:07'" index 21 is the 'T' between date and time.
      if (std::string(prefix) == "DATE-OBS=" && entry.size() > 21 && entry[21] == 'T')
        entry[21] = ' ';
      list.erase(list.begin() + static_cast<ptrdiff_t>(i));
      list.insert(list.begin(), entry);
      break;
    }
  }
}

static const char kMarker[] = "FITS_HEADER";  // followed by one NUL: 12 characters
static const size_t kMarkerLength = 12;

std::string TFitsStrings::ToEmbeddedText() const {
  std::string body;
  for (const std::string& card : Lines) {
    // Structural cards are left out because FromEmbeddedText rebuilds them through
    // SetDefaultHeader from the image's own size and type.
    if (IsStructuralKeyword(CardKeyword(card))) continue;
    std::string t = Trim(card);
    if (t.empty()) continue;
    body += t;
    // END gets no line feed, so FromEmbeddedText stops before it and relies on NormalizeEnd.
    if (t != "END") body += '\n';
  }
  // An empty header gives an empty text with no marker.
  if (body.empty()) return body;
  return std::string(kMarker, kMarkerLength) + body;
}

void TFitsStrings::FromEmbeddedText(const std::string& text, int width, int height, bool color,
                                    int bitpix) {
  SetDefaultHeader(width, height, color, bitpix);
  size_t pos = 0;
  // The marker is optional; text without it is read from the start.
  if (text.compare(0, kMarkerLength, std::string(kMarker, kMarkerLength)) == 0)
    pos = kMarkerLength;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    if (lf == std::string::npos) break;  // text after the last line feed (END) is ignored
    std::string line = text.substr(pos, lf - pos);
    pos = lf + 1;
    // Text written on another system may carry CR LF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || IsStructuralKeyword(CardKeyword(line))) continue;
    Lines.push_back(line);
  }
  NormalizeEnd();
}

// ---- display keywords ----

TDisplayKeys TFitsStrings::ReadDisplayKeys() const {
  // Found needs both ZIDERAZA and NUBIUMAX. The code is limited to the int32 range before the
  // cast, and the code and curve are read either way.
  TDisplayKeys k;
  bool foundLow, foundHigh, found;
  k.Low = ReadNumber("ZIDERAZA", foundLow);
  k.High = ReadNumber("NUBIUMAX", foundHigh);
  k.Code = static_cast<int32_t>(ClampTrunc(ReadNumber("NUBIUTYP", found), -2147483647.0,
                                           2147483647.0));
  k.Curve = ReadString("NUBIUCRV", found);
  k.Found = foundLow && foundHigh;
  return k;
}

void TFitsStrings::WriteDisplayKeys(int32_t code, double high, double low, const TCurve* curve) {
  WriteNumber("ZIDERAZA", true, low);
  WriteNumber("NUBIUMAX", true, high);
  WriteNumber("NUBIUTYP", true, code);
  // For other codes an existing NUBIUCRV card is left as it is.
  if (code == 1002 && curve) WriteString("NUBIUCRV", EncodeCurve(*curve), true);
}

static int CurveDigits(double v) {
  // Values in (0, 1] map to 0..999, and values above 1 count as 1. Example: 0.25 gives 249.75,
  // which rounds to 250.
  if (!(v > 0)) return 0;  // negative (unused abscissa) and NaN
  if (v > 1) v = 1;
  return static_cast<int>(std::nearbyint(v * 999.0));
}

std::string EncodeCurve(const TCurve& c) {
  // The result is always 24 digits: three for x and three for y for each of four points, with
  // unused points as "000000". Example: point (0.25, 1) gives "250999".
  std::string out;
  for (int i = 0; i < 4; ++i) {
    bool used = i < c.CurvePointCount;
    int x = used ? CurveDigits(c.CurveX[i]) : 0;
    int y = used ? CurveDigits(c.CurveY[i]) : 0;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.3d%.3d", x, y);
    out += buf;
  }
  return out;
}

// A three-character field as an unsigned integer (leading blanks allowed); -1 when invalid.
static int CurveField(const std::string& s) {
  // Empty or all-blank fields give -1.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i == s.size()) return -1;
  int v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

void DecodeCurve(const std::string& text, TCurve& c) {
  ResetCurve(c);
  // A text of the wrong length leaves the reset curve.
  if (text.size() != 24) return;
  // Decoding works on a copy, so c changes only when at least one point is read.
  TCurve d = c;
  int count = 0;
  for (int i = 0; i < 4; ++i) {
    int x = CurveField(text.substr(static_cast<size_t>(6 * i), 3));
    int y = CurveField(text.substr(static_cast<size_t>(6 * i + 3), 3));
    if (y < 0) y = 0;
    // An invalid x or a "000000" pair ends the points; an invalid y reads as 0.
    if (x < 0 || (x == 0 && y == 0)) break;
    d.CurveX[i] = static_cast<float>(x / 999.0);
    d.CurveY[i] = static_cast<float>(y / 999.0);
    ++count;
  }
  // A curve needs at least one point; without one the default stays.
  if (count == 0) return;
  d.CurvePointCount = count;
  c = d;
}
