// Card model of TFitsStrings: keys, lookup, value reading and writing, the END invariant and
// the structural cards. Numbers never go through the C locale: std::to_chars/from_chars only.
#include "core/ImaHeader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/ImaHeaderUtil.h"
#include "core/TextTrim.h"

namespace hdr {

static bool IsTrimChar(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(const std::string& s) { return TrimBlanks(s); }

std::string TrimRight(const std::string& s) {
  size_t e = s.size();
  while (e > 0 && IsTrimChar(s[e - 1])) --e;
  return s.substr(0, e);
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

std::string CardKeyword(const std::string& card) { return Upper(Trim(card.substr(0, 8))); }

bool IsStructuralKeyword(const std::string& k) {
  return k == "SIMPLE" || k == "NAXIS" || k == "NAXIS1" || k == "NAXIS2" || k == "NAXIS3" ||
         k == "BZERO" || k == "BSCALE" || k == "BITPIX";
}

bool IsEndCard(const std::string& card) { return TrimRight(card) == "END"; }

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the longest decimal number at the start of s[i..] (sign, digits, fraction,
// exponent); 0 when none starts there.
static size_t NumberPrefix(const std::string& s, size_t i) {
  size_t j = i, n = s.size();
  if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
  size_t digits = 0;
  while (j < n && IsDigit(s[j])) ++j, ++digits;
  if (j < n && s[j] == '.') {
    ++j;
    while (j < n && IsDigit(s[j])) ++j, ++digits;
  }
  if (digits == 0) return 0;
  if (j < n && (s[j] == 'E' || s[j] == 'e')) {
    size_t k = j + 1;
    if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
    size_t expDigits = 0;
    while (k < n && IsDigit(s[k])) ++k, ++expDigits;
    if (expDigits > 0) j = k;  // a bare "E" is not part of the number
  }
  return j - i;
}

bool ToDouble(const std::string& token, double& value) {
  if (token.empty() || NumberPrefix(token, 0) != token.size()) return false;
  const char* b = token.data();
  const char* e = b + token.size();
  if (*b == '+') ++b;
  double v = 0.0;
  auto r = std::from_chars(b, e, v);
  if (r.ptr != e) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow is a tiny value; overflow does not convert to anything usable.
    size_t ePos = token.find_first_of("Ee");
    if (ePos != std::string::npos && ePos + 1 < token.size() && token[ePos + 1] == '-') {
      value = 0.0;
      return true;
    }
    return false;
  }
  if (r.ec != std::errc()) return false;
  value = v;
  return true;
}

std::string FormatGeneral(double x, int digits) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, digits);
  return std::string(buf, r.ptr);
}

long long ClampTrunc(double v, double lo, double hi) {
  if (!(v >= lo)) return static_cast<long long>(lo);
  if (v > hi) return static_cast<long long>(hi);
  return static_cast<long long>(v);
}

}  // namespace hdr

using namespace hdr;

std::string KeyOf(const std::string& name) { return (name + "        ").substr(0, 8); }

static std::string PadLeft(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string FormatCardInt(int64_t n) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  return PadLeft(std::string(buf, r.ptr), 20);
}

// "%20.13e" with the exponent as "E", sign and at least three digits.
static std::string FormatExponential(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 13);
  std::string s(buf, r.ptr);
  size_t e = s.find('e');
  if (e == std::string::npos) return PadLeft(s, 20);
  std::string mant = s.substr(0, e);
  char sign = s[e + 1];
  std::string digits = s.substr(e + 2);
  while (digits.size() < 3) digits.insert(digits.begin(), '0');
  return PadLeft(mant + "E" + sign + digits, 20);
}

std::string FormatCardNumber(double x) {
  // Infinity and NaN have no FITS form; writing them would corrupt the card.
  if (x == 0.0 || !std::isfinite(x)) return PadLeft("0.0", 20);
  double ax = std::fabs(x);
  if (ax < 0.001 || ax >= 1e9) return FormatExponential(x);
  std::string s = FormatGeneral(x, 13);
  if (s.find('.') != std::string::npos || s.find('E') != std::string::npos) {
    if (x >= 0) s.insert(s.begin(), ' ');
    if (s.size() < 20) s.append(20 - s.size(), '0');
    return s;
  }
  return PadLeft(s + ".0", 20);
}

// ---- lookup ----

int TFitsStrings::FindKey(const std::string& key) const {
  const std::string k = Upper(KeyOf(key));
  for (size_t i = 0; i < Lines.size(); ++i) {
    const std::string& card = Lines[i];
    size_t eq = card.find('=');
    if (eq != 8) continue;  // the text before the first "=" must be exactly the key
    bool same = true;
    for (size_t j = 0; j < 8 && same; ++j) {
      char c = card[j];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == k[j];
    }
    if (same) return static_cast<int>(i);
  }
  return -1;
}

// Value text of a card: columns 10 to the end.
static double ParseCardNumber(const std::string& card) {
  if (card.size() <= 9) return 0.0;
  size_t i = 9;
  while (i < card.size() && (card[i] == ' ' || card[i] == '\t')) ++i;
  size_t len = NumberPrefix(card, i);
  double v = 0.0;
  if (len == 0 || !ToDouble(card.substr(i, len), v)) return 0.0;
  return v;
}

double TFitsStrings::ReadNumber(const std::string& key, bool& found) const {
  int i = FindKey(key);
  found = i >= 0;
  return found ? ParseCardNumber(Lines[static_cast<size_t>(i)]) : 0.0;
}

std::string TFitsStrings::ReadString(const std::string& key, bool& found) const {
  int i = FindKey(key);
  found = i >= 0;
  if (!found) return std::string();
  const std::string& card = Lines[static_cast<size_t>(i)];
  if (card.size() <= 11) return std::string();
  std::string v = card.substr(11);
  size_t q = v.find('\'');
  if (q != std::string::npos) v.resize(q);
  if (v.size() > 68) v.resize(68);
  size_t e = v.size();
  while (e > 0 && v[e - 1] == ' ') --e;
  v.resize(e);
  return v;
}

std::string TFitsStrings::ReadValueText(const std::string& key) const {
  int i = FindKey(key);
  if (i < 0) return "?";
  const std::string& card = Lines[static_cast<size_t>(i)];
  if ((card.size() > 9 && card[9] == '\'') || (card.size() > 10 && card[10] == '\'')) {
    bool found;
    return Trim(ReadString(key, found));
  }
  return FormatGeneral(ParseCardNumber(card), 15);
}

// ---- editing ----

void TFitsStrings::AppendCard(const std::string& text) {
  if (Lines.empty()) return;
  // Only an END card is replaced: a stray last line must not be lost.
  if (IsEndCard(Lines.back())) Lines.pop_back();
  Lines.push_back(text);
  Lines.push_back("END");
}

static void PutCard(TFitsStrings& h, const std::string& key, const std::string& card,
                    bool overwrite) {
  int i = h.FindKey(key);
  if (i >= 0) {
    if (overwrite) h.Lines[static_cast<size_t>(i)] = card;
  } else {
    h.AppendCard(card);
  }
}

void TFitsStrings::WriteNumber(const std::string& key, bool overwrite, double value) {
  PutCard(*this, key, KeyOf(key) + "= " + FormatCardNumber(value), overwrite);
}

void TFitsStrings::WriteString(const std::string& key, const std::string& value,
                               bool overwrite) {
  PutCard(*this, key, KeyOf(key) + "= '" + value + "' ", overwrite);
}

void TFitsStrings::WriteCard(const std::string& text) {
  PutCard(*this, text.substr(0, 8), text, true);
}

void TFitsStrings::AddComment(const std::string& text) {
  AppendCard("COMMENT " + text.substr(0, 72));
}

void TFitsStrings::DeleteKey(const std::string& key) {
  int i = FindKey(key);
  if (i >= 0) Lines.erase(Lines.begin() + i);
}

void TFitsStrings::NormalizeEnd() {
  Lines.erase(std::remove_if(Lines.begin(), Lines.end(),
                             [](const std::string& s) { return s == "END" || StartsWith(s, "END "); }),
              Lines.end());
  while (!Lines.empty() && Trim(Lines.back()).empty()) Lines.pop_back();
  Lines.push_back("END ");
}

void TFitsStrings::MakeEmptyHeader() {
  Lines = {"SIMPLE  = " + PadLeft("T", 20), "BITPIX  = " + FormatCardInt(32),
           "NAXIS   = " + FormatCardInt(2),  "NAXIS1  = " + FormatCardInt(0),
           "NAXIS2  = " + FormatCardInt(0),  "END"};
}

void TFitsStrings::SetDefaultHeader(int width, int height, bool color, int bitpix) {
  if (Lines.size() < 6) MakeEmptyHeader();
  DeleteKey("NAXIS3");
  int axes = 2;
  if (color) {
    Lines.insert(Lines.begin() + 5, "NAXIS3  = " + FormatCardInt(3));
    axes = 3;
  }
  Lines[4] = "NAXIS2  = " + FormatCardInt(height);
  Lines[3] = "NAXIS1  = " + FormatCardInt(width);
  Lines[2] = "NAXIS   = " + FormatCardInt(axes);
  Lines[1] = "BITPIX  = " + FormatCardInt(bitpix);
  DeleteKey("BZERO");
  DeleteKey("BSCALE");
}

void TFitsStrings::SetBZero(double value) {
  DeleteKey("BZERO");
  DeleteKey("BSCALE");
  if (value == 0.0) return;
  size_t pos = HasKey("NAXIS3") ? 6 : 5;
  // A header shorter than the structural block still gets its cards in front of END.
  size_t limit = Lines.size();
  if (limit > 0 && IsEndCard(Lines.back())) --limit;
  pos = std::min(pos, limit);
  Lines.insert(Lines.begin() + static_cast<ptrdiff_t>(pos), "BZERO   = " + FormatCardNumber(value));
  Lines.insert(Lines.begin() + static_cast<ptrdiff_t>(pos) + 1,
               "BSCALE  = " + FormatCardNumber(1.0));
}

TDimensions TFitsStrings::ReadDimensions() const {
  TDimensions d;
  bool found;
  double bitpix = ReadNumber("BITPIX", found);
  double code = bitpix;
  if (bitpix == -32)
    code = 33;
  else if (bitpix == -64)
    code = 65;
  else if (bitpix < 0)
    code = 99;
  d.BitpixCode = static_cast<int>(ClampTrunc(code, 0, 99999));
  double axis = ReadNumber("NAXIS", found);
  if (axis > 2) {
    double n3 = ReadNumber("NAXIS3", found);
    if (!found) n3 = 1;
    d.AxisCode = n3 > 2 ? 3 : 2;
  } else {
    d.AxisCode = static_cast<int>(ClampTrunc(axis, 0, 99999));
  }
  d.Width = static_cast<int>(ClampTrunc(ReadNumber("NAXIS1", found), 0, 99999));
  d.Height = static_cast<int>(ClampTrunc(ReadNumber("NAXIS2", found), 0, 99999));
  d.BZero = ReadNumber("BZERO", found);
  double bscale = ReadNumber("BSCALE", found);
  d.BScale = found ? bscale : 1.0;
  return d;
}

// ---- annotation cards ----

static const char kAnnotatePrefix[] = "COMMENT {ANNOTATE ";

void TFitsStrings::DeleteAnnotationCards() {
  Lines.erase(std::remove_if(Lines.begin(), Lines.end(),
                             [](const std::string& s) { return StartsWith(s, kAnnotatePrefix); }),
              Lines.end());
}

std::vector<std::string> TFitsStrings::AnnotationCards() const {
  std::vector<std::string> out;
  for (const std::string& s : Lines)
    if (StartsWith(s, kAnnotatePrefix)) out.push_back(s);
  return out;
}
