#include "core/HeaderCheck.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>

#include "core/ImaHeader.h"

namespace {

constexpr size_t kCardWidth = 80;

std::string Keyword(const std::string& line) {
  std::string k = line.substr(0, std::min<size_t>(8, line.size()));
  k.resize(8, ' ');
  return k;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool IsBlankText(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// UTF-8 decoding for messages: the code point at i and its byte length (1 for a stray byte).
unsigned CodePointAt(const std::string& s, size_t i, size_t& len) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  len = 1;
  if (c < 0x80) return c;
  const int n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + size_t(n) > s.size()) return c;
  unsigned cp = c & (0x7F >> n);
  for (int k = 1; k < n; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + size_t(k)]);
    if ((d & 0xC0) != 0x80) return c;
    cp = (cp << 6) | (d & 0x3F);
  }
  len = size_t(n);
  return cp;
}

// Characters (not bytes) in s.
size_t CharLength(const std::string& s) {
  size_t n = 0;
  for (size_t i = 0, len; i < s.size(); i += len) {
    CodePointAt(s, i, len);
    ++n;
  }
  return n;
}

// ---- values ----

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A FITS integer or real number at s[i...]; advances i past it.
bool ScanNumber(std::string_view s, size_t& i, bool& integral) {
  size_t p = i;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
  size_t digits = 0;
  while (p < s.size() && IsDigit(s[p])) ++p, ++digits;
  integral = true;
  if (p < s.size() && s[p] == '.') {
    integral = false;
    ++p;
    while (p < s.size() && IsDigit(s[p])) ++p, ++digits;
  }
  if (digits == 0) return false;
  if (p < s.size() && (s[p] == 'E' || s[p] == 'D' || s[p] == 'e' || s[p] == 'd')) {
    integral = false;
    ++p;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
    size_t e = 0;
    while (p < s.size() && IsDigit(s[p])) ++p, ++e;
    if (e == 0) return false;
  }
  i = p;
  return true;
}

void SkipBlanks(std::string_view s, size_t& i) {
  while (i < s.size() && s[i] == ' ') ++i;
}

// The value field from column 11: empty, a string, T/F, a number or a complex pair, then
// blanks and an optional comment after "/". Empty message when sound.
std::string ValueProblem(const std::string& line, int& column) {
  std::string_view s(line);
  size_t i = 10;
  SkipBlanks(s, i);
  column = int(i) + 1;
  if (i >= s.size() || s[i] == '/') return std::string();
  bool integral;
  if (s[i] == '\'') {
    size_t p = i + 1;
    for (;;) {
      const size_t q = s.find('\'', p);
      if (q == std::string_view::npos) return "the string value has no closing quote";
      if (q + 1 < s.size() && s[q + 1] == '\'') {  // '' stands for one quote
        p = q + 2;
        continue;
      }
      i = q + 1;
      break;
    }
  } else if (s[i] == 'T' || s[i] == 'F') {
    ++i;
  } else if (s[i] == '(') {
    ++i;
    SkipBlanks(s, i);
    bool ok = ScanNumber(s, i, integral);
    SkipBlanks(s, i);
    ok = ok && i < s.size() && s[i] == ',';
    if (ok) {
      ++i;
      SkipBlanks(s, i);
      ok = ScanNumber(s, i, integral);
      SkipBlanks(s, i);
      ok = ok && i < s.size() && s[i] == ')';
    }
    if (!ok) return "a complex value is written (real, imaginary)";
    ++i;
  } else if (!ScanNumber(s, i, integral)) {
    const size_t end = std::min(s.find('/', i), s.size());
    return "the value '" + Trimmed(std::string(s.substr(i, end - i))) +
           "' is not a number, T or F, or a text in single quotes";
  }
  SkipBlanks(s, i);
  if (i < s.size() && s[i] != '/') {
    column = int(i) + 1;
    return "text after the value; a comment starts with '/'";
  }
  return std::string();
}

// The whole-number value of a mandatory card; false when it holds anything else.
bool IntegerValue(const std::string& line, long long& v) {
  if (line.size() < 10 || line[8] != '=') return false;
  std::string_view s(line);
  size_t i = 9;
  SkipBlanks(s, i);
  const size_t start = i;
  bool integral;
  if (!ScanNumber(s, i, integral) || !integral) return false;
  const std::string text(s.substr(start, i - start));
  SkipBlanks(s, i);
  if (i < s.size() && s[i] != '/') return false;
  try {
    v = std::stoll(text);
  } catch (...) {
    return false;
  }
  return true;
}

bool LogicalTrue(const std::string& line) {
  if (line.size() < 10 || line[8] != '=') return false;
  std::string_view s(line);
  size_t i = 9;
  SkipBlanks(s, i);
  if (i >= s.size() || s[i] != 'T') return false;
  ++i;
  SkipBlanks(s, i);
  return i >= s.size() || s[i] == '/';
}

// ---- one line ----

void CheckLine(const std::string& line, int number, std::vector<THeaderProblem>& out) {
  auto add = [&](int column, std::string message) {
    out.push_back({number, column, std::move(message)});
  };
  const size_t chars = CharLength(line);
  if (chars > kCardWidth) {
    add(0, std::to_string(chars) + " characters long; a card holds at most 80");
  }
  size_t column = 1;
  for (size_t i = 0, len; i < line.size(); i += len, ++column) {
    const unsigned cp = CodePointAt(line, i, len);
    if (cp >= 32 && cp <= 126) continue;
    char buf[160];
    if (cp == '\t')
      std::snprintf(buf, sizeof buf, "a tab character; cards are laid out with blanks");
    else if (cp < 32 || cp == 127)
      std::snprintf(buf, sizeof buf, "control character U+%04X; a card holds printable ASCII only",
                    cp);
    else
      std::snprintf(buf, sizeof buf, "'%s' (U+%04X) is not plain ASCII; a card holds printable "
                    "ASCII only", line.substr(i, len).c_str(), cp);
    add(int(column), buf);
    return;  // the rest of the line says nothing more useful
  }
  const std::string key = Keyword(line);
  if (IsBlankText(key)) return;  // a blank keyword: commentary text
  const size_t eq = key.find('=');
  if (eq != std::string::npos) {
    add(int(eq) + 1, "'=' belongs in column 9, after the keyword padded with blanks to 8 "
                     "characters");
    return;
  }
  const size_t lastChar = key.find_last_not_of(' ');
  for (size_t i = 0; i <= lastChar; ++i) {
    const char c = key[i];
    if ((c >= 'A' && c <= 'Z') || IsDigit(c) || c == '-' || c == '_') continue;
    if (c >= 'a' && c <= 'z') {
      add(int(i) + 1, "the keyword '" + Trimmed(key) + "' must be written in capital letters");
    } else if (c == ' ') {
      add(int(i) + 1, "the keyword '" + Trimmed(key) + "' holds a blank");
    } else {
      add(int(i) + 1, std::string("a keyword holds only capital letters, digits, '-' and '_', "
                                  "not '") + c + "'");
    }
    return;
  }
  if (line.size() > 8 && line[8] == '=') {
    if (line.size() > 9 && line[9] != ' ') {
      add(10, "a blank must follow the '=' in column 9");
      return;
    }
    int col = 0;
    std::string v = ValueProblem(line, col);
    if (!v.empty()) add(col, v);
  }
}

// ---- the mandatory cards ----

struct TMandatory {
  const char* Key;
  int Index;  // 0-based line
};

void CheckMandatory(const std::vector<std::string>& lines, const std::set<std::string>& original,
                    const THeaderShape* shape, std::vector<THeaderProblem>& out) {
  auto add = [&](int index, std::string message) {
    out.push_back({index + 1, 0, std::move(message)});
  };
  auto keyAt = [&](size_t i) { return i < lines.size() ? Upper(Keyword(lines[i])) : std::string(); };
  auto changed = [&](size_t i) { return original.count(lines[i]) == 0; };

  long long naxis = 2;
  bool naxisKnown = false;
  std::vector<TMandatory> wanted = {{"SIMPLE", 0}, {"BITPIX", 1}, {"NAXIS", 2}, {"NAXIS1", 3},
                                    {"NAXIS2", 4}};
  for (size_t m = 0; m < wanted.size(); ++m) {
    const TMandatory w = wanted[m];  // a copy: NAXIS3 may be appended below
    const size_t i = size_t(w.Index);
    if (keyAt(i) != KeyOf(w.Key) || i >= lines.size() || lines[i].size() < 9 ||
        lines[i][8] != '=') {
      std::string where;
      for (size_t j = 0; j < lines.size(); ++j)
        if (j != i && Upper(Keyword(lines[j])) == KeyOf(w.Key)) {
          where = " (it stands in line " + std::to_string(j + 1) + ")";
          break;
        }
      add(w.Index, std::string("line ") + std::to_string(i + 1) + " must hold the " + w.Key +
                       " card" + where +
                       "; a header starts with SIMPLE, BITPIX, NAXIS, NAXIS1 and NAXIS2 in "
                       "this order");
      continue;
    }
    long long v = 0;
    const bool isInt = IntegerValue(lines[i], v);
    if (std::string(w.Key) == "NAXIS" && isInt) {
      naxis = v;
      naxisKnown = true;
      if (naxis == 3) wanted.push_back({"NAXIS3", 5});
    }
    if (!changed(i)) continue;
    const std::string key = w.Key;
    if (key == "SIMPLE") {
      if (!LogicalTrue(lines[i])) add(w.Index, "SIMPLE must be T");
    } else if (key == "BITPIX") {
      if (!isInt || (v != 8 && v != 16 && v != 32 && v != 64 && v != -32 && v != -64))
        add(w.Index, "BITPIX must be 8, 16, 32, 64, -32 or -64");
    } else if (key == "NAXIS") {
      if (!isInt || (v != 2 && v != 3))
        add(w.Index, "NAXIS must be 2 (one plane) or 3 (colour planes)");
      else if (shape && v != (shape->Color ? 3 : 2))
        add(w.Index, std::string("NAXIS must be ") + (shape->Color ? "3 for this colour image"
                                                                   : "2 for this grey image"));
    } else {
      const int axis = key.back() - '0';
      if (!isInt || v < 1) {
        add(w.Index, key + " must be a whole number of pixels, at least 1");
      } else if (shape) {
        const long long expected = axis == 1 ? shape->Width : axis == 2 ? shape->Height : 3;
        if (v != expected && (axis != 3 || shape->Color))
          add(w.Index, key + " must be " + std::to_string(expected) +
                           (axis == 1 ? ", the width of the image; the size is changed with "
                                        "the Image menu"
                        : axis == 2 ? ", the height of the image; the size is changed with "
                                      "the Image menu"
                                    : " for a colour image"));
      }
    }
  }
  // Each mandatory keyword once, in its place.
  const char* keys[] = {"SIMPLE", "BITPIX", "NAXIS", "NAXIS1", "NAXIS2", "NAXIS3"};
  for (size_t j = 0; j < lines.size(); ++j) {
    const std::string k = Upper(Keyword(lines[j]));
    for (size_t m = 0; m < 6; ++m) {
      if (k != KeyOf(keys[m])) continue;
      const bool inPlace = m < 5 ? j == m : (naxisKnown && naxis == 3 && j == 5);
      if (inPlace) continue;
      if (m == 5 && !(naxisKnown && naxis == 3)) {
        add(int(j), "an NAXIS3 card belongs only to NAXIS = 3 (after NAXIS2 in line 6)");
      } else if (keyAt(m < 5 ? m : 5) == KeyOf(keys[m])) {
        add(int(j), std::string("a second ") + keys[m] + " card; only line " +
                        std::to_string((m < 5 ? m : 5) + 1) + " holds it");
      }
    }
  }
}

}  // namespace

std::string THeaderProblem::Text() const {
  std::string t = "Line " + std::to_string(Line);
  if (Column > 0) t += ", column " + std::to_string(Column);
  return t + ": " + Message;
}

std::vector<std::string> HeaderTextLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= text.size()) {
    size_t e = text.find('\n', at);
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(at, e - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t last = line.find_last_not_of(' ');
    line.erase(last == std::string::npos ? 0 : last + 1);
    lines.push_back(std::move(line));
    at = e + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string HeaderEditorText(const TFitsStrings& header) {
  std::string t;
  for (size_t i = 0; i < header.Lines.size(); ++i) {
    if (i) t += '\n';
    t += header.Lines[i];
  }
  return t;
}

std::vector<THeaderProblem> CheckHeaderLines(const std::vector<std::string>& lines,
                                             const std::vector<std::string>& original,
                                             const THeaderShape* shape) {
  std::set<std::string> known;
  for (const std::string& o : original) {
    std::string t = o;
    const size_t last = t.find_last_not_of(' ');
    t.erase(last == std::string::npos ? 0 : last + 1);
    known.insert(std::move(t));
  }
  std::vector<THeaderProblem> out;
  CheckMandatory(lines, known, shape, out);

  // END: one card holding nothing else, nothing but blank lines after it.
  size_t end = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (Upper(Keyword(lines[i])) == "END     ") {
      end = i;
      break;
    }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i < end) {
      if (known.count(lines[i]) == 0) CheckLine(lines[i], int(i) + 1, out);
    } else if (i == end) {
      if (!IsBlankText(std::string_view(lines[i]).substr(std::min<size_t>(8, lines[i].size()))))
        out.push_back({int(i) + 1, 9, "the END card holds nothing after END"});
    } else if (!IsBlankText(lines[i])) {
      out.push_back({int(i) + 1, 0, "text after the END card; cards belong above END"});
    }
  }
  if (end == lines.size())
    out.push_back({int(lines.size()) + 1, 0,
                   "the END card is missing; the last card of a header is END"});
  std::stable_sort(out.begin(), out.end(), [](const THeaderProblem& a, const THeaderProblem& b) {
    return a.Line < b.Line;
  });
  return out;
}

std::vector<THeaderSpan> HeaderLineSpans(const std::string& line) {
  std::vector<THeaderSpan> spans;
  const int n = int(line.size());
  if (n <= 8) return spans;
  if (line[8] == '=') spans.push_back({THeaderSpan::Keyword, 0, 8});
  if (n <= 10) return spans;
  int c = 32;  // 1-based column of the comment
  if (line[10] == '\'') {
    const size_t q = line.find('\'', 11);
    if (q == std::string::npos || q > 11 + 80 - 1) return spans;
    const int qc = int(q) + 1;  // 1-based
    spans.push_back({THeaderSpan::String, 10, qc});
    c = qc > 30 ? qc + 2 : 32;
  }
  if (n >= c && line[size_t(c) - 1] == '/') spans.push_back({THeaderSpan::Comment, c - 1, n});
  return spans;
}
