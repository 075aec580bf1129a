// The one-line text form of an annotation, the escaping of its label, and the comment cards
// that carry the lines in a FITS header.
#include <algorithm>
#include <cstdio>

#include "annot/AnnotUtil.h"
#include "annot/uAnnotate.h"
#include "core/ImaHeader.h"
#include "core/Utf8.h"

namespace {

const char kPrefix[] = "COMMENT {ANNOTATE ";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;  // 18
// Each card is the 18-column prefix, 61 columns of the line and a marker in column 80: '_' when
// the line goes on in the next card, '}' when it ends there.
constexpr size_t kPieceLength = 61;                   // columns 19 .. 79

// Next code point of a UTF-8 string; a byte that does not start a valid sequence is taken
// as a Latin-1 character, so that no input is lost.
uint32_t NextCodePoint(const std::string& s, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  int extra = -1;
  // Lead bytes 0xC0, 0xC1 and 0xF5 upward, as well as stray continuation bytes, keep extra at -1
  // and are returned alone, just like ASCII.
  if (c < 0x80) extra = 0;
  else if (c >= 0xC2 && c <= 0xDF) extra = 1;
  else if (c >= 0xE0 && c <= 0xEF) extra = 2;
  else if (c >= 0xF0 && c <= 0xF4) extra = 3;
  if (extra <= 0 || i + static_cast<size_t>(extra) >= s.size()) {
    ++i;
    return c;
  }
  // 0x3F >> extra keeps the payload bits of the lead byte (0x1F, 0x0F or 0x07); for C3 A9 that
  // gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  uint32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  const uint32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
  // Overlong forms, values above U+10FFFF and surrogate code points fall back to the lead byte,
  // and the bytes after it are decoded afresh.
  if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return c;
  }
  i += static_cast<size_t>(extra) + 1;
  return cp;
}

void AppendCode(std::string& out, uint32_t code) {
  char buf[16];
  // Codes from 256 up take the %uXXXX form, lower ones %XX: 0xE9 gives %E9 and 0x20AC gives
  // %u20AC. Escape never passes more than 0xFFFF.
  if (code >= 256) std::snprintf(buf, sizeof buf, "%%u%04X", static_cast<unsigned>(code));
  else std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned>(code));
  out += buf;
}

// keep(c) decides which printable characters stay as they are.
template <class Keep>
std::string Escape(const std::string& utf8, Keep keep) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const uint32_t cp = NextCodePoint(utf8, i);
    if (cp >= 32 && cp <= 126 && keep(static_cast<char>(cp))) {
      out += static_cast<char>(cp);
    } else if (cp > 0xFFFF) {
      // Characters above U+FFFF become a UTF-16 surrogate pair: U+1F600 gives v = 0xF600 and so
      // %uD83D%uDE00.
      const uint32_t v = cp - 0x10000;
      AppendCode(out, 0xD800 + (v >> 10));
      AppendCode(out, 0xDC00 + (v & 0x3FF));
    } else {
      AppendCode(out, cp);
    }
  }
  return out;
}

// Hexadecimal value of n characters at s[i], or -1.
long HexAt(const std::string& s, size_t i, size_t n) {
  if (i + n > s.size()) return -1;
  long v = 0;
  for (size_t k = 0; k < n; ++k) {
    const char c = s[i + k];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return -1;
    v = v * 16 + d;
  }
  return v;
}

// A font name must not hold the characters that delimit the label part.
std::string EscapeFontName(const std::string& name) {
  return Escape(name, [](char c) { return c != '%' && c != '#' && c != '[' && c != ']'; });
}

std::string Format(const char* fmt, auto... args) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

}  // namespace

std::string EscapeText(const std::string& utf8) {
  // Only '%' is escaped in a label; brackets, '#' and '>' may stay because ParseAnnotation takes
  // the last '[' and ']', and the font name between them has those escaped.
  return Escape(utf8, [](char c) { return c != '%'; });
}

std::string UnescapeText(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    const bool wide = i + 1 < text.size() && text[i + 1] == 'u';
    const size_t start = i + (wide ? 2 : 1), n = wide ? 4 : 2;
    long code = HexAt(text, start, n);
    // Even with bad digits the expected count is skipped, clipped to the end, and '?' is written,
    // so "%G1x" gives "?x".
    i = std::min(start + n, text.size());
    // A high surrogate counts only when %u and a low surrogate follow, and then both are consumed;
    // otherwise it becomes '?' and the following %u code is read on its own.
    if (code >= 0xD800 && code <= 0xDBFF) {
      // A surrogate pair stands for one character above U+FFFF.
      const long low = i + 1 < text.size() && text[i] == '%' && text[i + 1] == 'u'
                           ? HexAt(text, i + 2, 4)
                           : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 6;
      } else {
        code = -1;
      }
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      code = -1;
    }
    if (code < 0) out += '?';
    else AppendUtf8(out, static_cast<uint32_t>(code));
  }
  return out;
}

std::string TAnnotation::FormatAnnotation() const {
  // The kind takes at least two digits, so 5 gives "05"; a full line reads like 05>Hello[Arial#12
  // 0 1] 10 20 30 40 255 0 1 0 0.
  std::string s = Format("%.2d", Kind);
  std::string label = Text;
  // A logo's stored name rides in the label after a '>', so a logo gets a label part even with
  // empty Text.
  if (Kind == akLogo) {
    label.push_back('>');
    label.append(Logo.StoredName());
  }
  if (!label.empty()) {
    s.push_back('>');
    s.append(EscapeText(label));
    s.push_back('[');
    s.append(EscapeFontName(FontName));
    s.push_back('#');
    s.append(Format("%d %d %d", FontSize, FontStyle, int(TextPosition)));
    s.push_back(']');
  }
  s += Format(" %d %d %d %d %d %d %d %d %d", X1, Y1, X2, Y2, TextColor, ShapeColor, LineWidth,
              Sections, Transparency);
  return s;
}

bool TAnnotation::ParseAnnotation(const std::string& s) {
  double first;
  // Lines of three characters or fewer are rejected; the kind is the first number ParseNumberList
  // finds.
  if (s.size() <= 3 || ParseNumberList(s, &first, 1, false, false) < 1) return false;
  Kind = RoundCoord(first);
  std::string rest = s.substr(1);
  if (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') rest.erase(0, 1);
  if (!rest.empty() && rest[0] == '>') {
    rest.erase(0, 1);
    // The last ']' and the last '[' before it enclose the font part, which is why the label may
    // hold brackets but the font name may not.
    const size_t close = rest.rfind(']');
    if (close == std::string::npos) return false;
    const std::string labelPart = rest.substr(0, close);
    rest.erase(0, close + 1);
    const size_t open = labelPart.rfind('[');
    if (open == std::string::npos) return false;
    const std::string fontPart = labelPart.substr(open + 1);
    Text = UnescapeText(labelPart.substr(0, open));
    // For a logo the name after the last '>' of the text is loaded and cut off; without a '>' the
    // text is dropped.
    if (Kind == akLogo) {
      const size_t gt = Text.rfind('>');
      if (gt == std::string::npos) {
        Text.clear();
      } else {
        const std::string name = Text.substr(gt + 1);
        Text.resize(gt);
        LoadLogo(name);
      }
    }
    const size_t hash = fontPart.find('#');
    // A false return here or below leaves fields already set from the earlier parts, such as Kind
    // and Text.
    if (hash == std::string::npos) return false;
    FontName = UnescapeText(fontPart.substr(0, hash));
    double f[3];
    if (ParseNumberList(fontPart.substr(hash + 1), f, 3, false, false) < 3) return false;
    FontSize = RoundCoord(f[0]);
    FontStyle = RoundCoord(f[1]);
    TextPosition = static_cast<uint8_t>(std::clamp(RoundCoord(f[2]), 0, 255));
  }
  double v[9];
  // All nine numbers must be present, in the order FormatAnnotation writes them; RoundCoord rounds
  // ties to even and saturates each at +-1e9.
  if (ParseNumberList(rest, v, 9, false, false) < 9) return false;
  X1 = RoundCoord(v[0]);
  Y1 = RoundCoord(v[1]);
  X2 = RoundCoord(v[2]);
  Y2 = RoundCoord(v[3]);
  TextColor = RoundCoord(v[4]);
  ShapeColor = RoundCoord(v[5]);
  LineWidth = RoundCoord(v[6]);
  Sections = RoundCoord(v[7]);
  Transparency = RoundCoord(v[8]);
  return true;
}

// ---- header cards ----

void WriteAnnotationLines(TFitsStrings& header, const std::vector<std::string>& lines) {
  // Old annotation cards go first, so the call replaces them; an empty list leaves the header
  // without any.
  header.DeleteAnnotationCards();
  if (lines.empty()) return;
  if (header.Lines.empty()) header.MakeEmptyHeader();  // cards need a header to live in
  for (std::string line : lines) {
    // Cards are 80 ASCII columns; the text form is ASCII, anything else is masked.
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    size_t pos = 0;
    // A 130-character line gives two cards ending in '_' with 61 characters each and a last card
    // with 8; a line of 61 or fewer takes one card.
    while (line.size() - pos > kPieceLength) {
      std::string card = kPrefix + line.substr(pos, kPieceLength) + "_";
      header.AppendCard(card);
      pos += kPieceLength;
    }
    std::string card = kPrefix + line.substr(pos);
    // Spaces pad the card to 79 columns so '}' lands in column 80; ReadAnnotationLines keeps these
    // spaces as part of the line.
    card.resize(79, ' ');
    header.AppendCard(card + "}");
  }
}

void WriteAnnotationCards(TFitsStrings& header, const TAnnotationList& list) {
  std::vector<std::string> lines;
  list.SaveToStrings(lines);
  WriteAnnotationLines(header, lines);
}

std::vector<std::string> ReadAnnotationLines(const TFitsStrings& header) {
  std::vector<std::string> lines;
  std::string collected;
  for (const std::string& card : header.Lines) {
    if (card.compare(0, kPrefixLength, kPrefix) != 0 || card.size() < 80) {
      // Another card, or one without column 80, ends the line being collected.
      collected.clear();
      continue;
    }
    collected += card.substr(kPrefixLength, kPieceLength);
    // Column 80 decides: '}' completes the line, '_' keeps collecting, anything else drops what
    // was collected.
    const char end = card[79];
    if (end == '}') {
      lines.push_back(collected);
      collected.clear();
    } else if (end != '_') {
      collected.clear();
    }
  }
  // A line still waiting for its '}' card when the header ends is dropped.
  return lines;
}

void ReadAnnotationCards(const TFitsStrings& header, TAnnotationList& list) {
  list.LoadFromStrings(ReadAnnotationLines(header));
}
