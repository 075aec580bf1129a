// The JSON the commands print: scripts read it, so its forms stay stable.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

#include "cli/CliCommon.h"

namespace {

template <typename T>
void AppendShortest(std::string& out, T v) {
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(v)) {
      out += "null";
      return;
    }
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Length of the well-formed UTF-8 sequence at s[i] (0 when there is none) and its code point.
size_t Utf8Sequence(std::string_view s, size_t i, uint32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  // Second byte ranges that exclude overlong forms, surrogates and code points past U+10FFFF.
  unsigned char lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
  unsigned char hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
  if (b(1) < lo || b(1) > hi) return 0;
  for (size_t k = 2; k < len; ++k)
    if ((b(k) & 0xC0) != 0x80) return 0;
  cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (b(k) & 0x3F);
  return len;
}

void AppendEscape(std::string& out, uint32_t unit) {
  static const char* hex = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 15];
}

}  // namespace

// Everything outside printable ASCII is written as a \u escape, so the output is plain
// ASCII and valid JSON whatever a header holds. The loaders keep header text as UTF-8
// (a Latin-1 byte in a FITS file arrives as its UTF-8 form, and comes out here as \u00XX of
// its Latin-1 value); a byte that is not part of valid UTF-8 is taken as Latin-1 itself.
void AppendString(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c >= 0x80) {
          uint32_t cp = 0;
          if (size_t len = Utf8Sequence(s, i, cp)) {
            if (cp > 0xFFFF) {
              AppendEscape(out, 0xD800 + ((cp - 0x10000) >> 10));
              AppendEscape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
              AppendEscape(out, cp);
            }
            i += len;
            continue;
          }
          AppendEscape(out, c);
        } else if (c < 0x20 || c == 0x7f) {
          AppendEscape(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

void AppendNumber(std::string& out, double v) { AppendShortest(out, v); }
void AppendNumber(std::string& out, float v) { AppendShortest(out, v); }
void AppendNumber(std::string& out, int v) { AppendShortest(out, v); }

void AppendKey(std::string& out, const char* key, bool first) {
  if (!first) out += ',';
  AppendString(out, key);
  out += ':';
}

void AppendNumberOrNull(std::string& out, bool known, double v) {
  if (known)
    AppendNumber(out, v);
  else
    out += "null";
}

void AppendStringOrNull(std::string& out, bool known, std::string_view s) {
  if (known)
    AppendString(out, s);
  else
    out += "null";
}
