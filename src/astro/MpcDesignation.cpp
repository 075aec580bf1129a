/*
 * Converts minor-planet and comet designations between readable text and the Minor Planet Center's
 * packed form, and builds the eight-character catalogue keys from typed text. Small helpers handle
 * base-62 digits, century letters and two-character cycle counts, and the Pack and Unpack
 * functions share them. Each of those functions rejects malformed input with an empty string or
 * -1. QueryKey tries the comet, numbered-periodic, provisional and number forms in that order and
 * falls back to the padded text.
 */
#include "astro/MpcDesignation.h"

#include <cctype>
#include <cstdio>

#include "core/TextTrim.h"

namespace {

// Digit values 0..61 are the decimal digits, then uppercase, then lowercase; Base62Value is its
// inverse and returns -1 for anything else.
const char kBase62[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

int Base62Value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 36;
  return -1;
}

// Checks the half-open range [from, to); an empty range or one past the end is false, so an empty
// string never counts as digits.
bool AllDigits(const std::string& s, size_t from, size_t to) {
  if (from >= to || to > s.size()) return false;
  for (size_t i = from; i < to; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Century letter of a year 1800 .. 2099 ("I", "J", "K"), 0 otherwise.
char CenturyLetter(int year) {
  if (year < 1800 || year > 2099) return 0;
  // Example: 2007 gives 'A' + 20 - 10 = 'K', and CenturyOf('K') gives (10 + 10) * 100 = 2000.
  return static_cast<char>('A' + year / 100 - 10);
}

int CenturyOf(char c) {
  if (c < 'I' || c > 'K') return -1;
  return (c - 'A' + 10) * 100;
}

// Cycle count or order number 0 .. 619 as two characters.
std::string PackTwo(int n) {
  if (n < 0 || n > 619) return "";
  std::string s;
  // The tens go in a base-62 digit and the units in a decimal digit: 418 gives kBase62[41] = 'f'
  // and '8', so "f8", and 619 gives "z9".
  s += kBase62[n / 10];
  s += static_cast<char>('0' + n % 10);
  return s;
}

int UnpackTwo(char a, char b) {
  const int hi = Base62Value(a);
  if (hi < 0 || !std::isdigit(static_cast<unsigned char>(b))) return -1;
  return hi * 10 + (b - '0');
}

// "YYYY " followed by the rest; the year or -1.
int LeadingYear(const std::string& s) {
  // At least one character must follow the blank, because the callers then index s[5].
  if (s.size() < 6 || !AllDigits(s, 0, 4) || s[4] != ' ') return -1;
  return std::stoi(s.substr(0, 4));
}

std::string Pad8(std::string s) {
  if (s.size() < 8) s.append(8 - s.size(), ' ');
  return s;
}

bool IsCometType(char c) { return c == 'P' || c == 'C' || c == 'D' || c == 'X' || c == 'A' || c == 'I'; }

}  // namespace

std::string PackNumber(long long n) {
  char buf[16];
  if (n < 1) return "";
  // There are three ranges: five plain digits below 100000; a base-62 leading digit for the
  // ten-thousands up to 619999 (123456 gives "C3456"); then "~" and four base-62 digits of n -
  // 620000, so 620000 is "~0000" and 620061 is "~000z".
  if (n < 100000) {
    std::snprintf(buf, sizeof buf, "%05lld", n);
    return buf;
  }
  if (n < 620000) {
    std::snprintf(buf, sizeof buf, "%c%04lld", kBase62[n / 10000], n % 10000);
    return buf;
  }
  long long rest = n - 620000;
  // Four base-62 digits hold 62^4 = 14,776,336 values, which makes 15,396,335 the largest number.
  if (rest >= 62LL * 62 * 62 * 62) return "";
  std::string s = "~0000";
  for (int i = 4; i >= 1; --i) {
    s[static_cast<size_t>(i)] = kBase62[rest % 62];
    rest /= 62;
  }
  return s;
}

long long UnpackNumber(const std::string& packed) {
  const std::string p = TrimBlanks(packed);
  if (p.size() != 5) return -1;
  if (p[0] == '~') {
    long long v = 0;
    for (size_t i = 1; i < 5; ++i) {
      const int d = Base62Value(p[i]);
      if (d < 0) return -1;
      v = v * 62 + d;
    }
    return 620000 + v;
  }
  if (!AllDigits(p, 1, 5)) return -1;
  const int lead = Base62Value(p[0]);
  if (lead < 0) return -1;
  // The n >= 1 check rejects "00000".
  const long long n = lead * 10000LL + std::stoll(p.substr(1));
  return n >= 1 ? n : -1;
}

std::string PackProvisional(const std::string& readable) {
  const std::string s = TrimBlanks(readable);
  // Survey designations: "2040 P-L", "3138 T-1", "1010 T-2", "4101 T-3".
  if (s.size() == 8 && AllDigits(s, 0, 4) && s[4] == ' ') {
    const std::string survey = s.substr(5);
    if (survey == "P-L") return "PLS" + s.substr(0, 4);
    if (survey == "T-1" || survey == "T-2" || survey == "T-3")
      return std::string("T") + survey[2] + "S" + s.substr(0, 4);
  }
  const int year = LeadingYear(s);
  const char century = CenturyLetter(year);
  if (!century || s.size() < 7) return "";
  const char half = s[5], second = s[6];
  if (!IsUpper(half) || half == 'I' || half == 'Z' || !IsUpper(second) || second == 'I') return "";
  int cycle = 0;
  if (s.size() > 7) {
    // At most three cycle digits are allowed; PackTwo then rejects cycles above 619.
    if (!AllDigits(s, 7, s.size()) || s.size() > 10) return "";
    cycle = std::stoi(s.substr(7));
  }
  const std::string two = PackTwo(cycle);
  if (two.empty()) return "";
  // The layout is century letter, last two year digits, half-month letter, packed cycle, then
  // second letter: "2007 TA418" gives K, 07, T, f8, A.
  std::string p;
  p += century;
  p += s.substr(2, 2);
  p += half;
  p += two;
  p += second;
  return p;
}

std::string UnpackProvisional(const std::string& packed) {
  const std::string p = TrimBlanks(packed);
  if (p.size() != 7) return "";
  if ((p.compare(0, 3, "PLS") == 0 || (p[0] == 'T' && p[1] >= '1' && p[1] <= '3' && p[2] == 'S')) &&
      AllDigits(p, 3, 7))
    return p.substr(3) + (p[0] == 'P' ? std::string(" P-L") : std::string(" T-") + p[1]);
  const int century = CenturyOf(p[0]);
  if (century < 0 || !AllDigits(p, 1, 3) || !IsUpper(p[3]) || !IsUpper(p[6])) return "";
  const int cycle = UnpackTwo(p[4], p[5]);
  if (cycle < 0) return "";
  std::string s = std::to_string(century + std::stoi(p.substr(1, 2))) + " " + p[3] + p[6];
  // A cycle of zero is left off, so "K07T00A" unpacks to "2007 TA".
  if (cycle > 0) s += std::to_string(cycle);
  return s;
}

std::string PackCometProvisional(const std::string& readable) {
  std::string s = TrimBlanks(readable);
  char fragment = '0';
  const size_t dash = s.find('-');
  if (dash != std::string::npos) {
    if (dash + 2 != s.size() || !IsUpper(s[dash + 1])) return "";
    fragment = static_cast<char>(std::tolower(static_cast<unsigned char>(s[dash + 1])));
    s = s.substr(0, dash);
  }
  const int year = LeadingYear(s);
  const char century = CenturyLetter(year);
  // Once a fragment is split off, sizes 7..9 leave one to three digits for the order number; order
  // 0 is rejected through the "00" check.
  if (!century || s.size() < 7 || s.size() > 9) return "";
  const char half = s[5];
  if (!IsUpper(half) || half == 'I' || half == 'Z' || !AllDigits(s, 6, s.size())) return "";
  const std::string two = PackTwo(std::stoi(s.substr(6)));
  if (two.empty() || two == "00") return "";
  std::string p;
  p += century;
  p += s.substr(2, 2);
  p += half;
  p += two;
  // The seventh character is the lowercase fragment letter, or '0' without one: "1993 F2-B" gives
  // J, 93, F, 02, b.
  p += fragment;
  return p;
}

std::string UnpackCometProvisional(const std::string& packed) {
  const std::string p = TrimBlanks(packed);
  if (p.size() != 7) return "";
  const int century = CenturyOf(p[0]);
  if (century < 0 || !AllDigits(p, 1, 3) || !IsUpper(p[3])) return "";
  const int order = UnpackTwo(p[4], p[5]);
  if (order <= 0) return "";
  std::string s = std::to_string(century + std::stoi(p.substr(1, 2))) + " " + p[3] + std::to_string(order);
  if (p[6] >= 'a' && p[6] <= 'z') s += std::string("-") + static_cast<char>(std::toupper(p[6]));
  return s;
}

std::string UnpackMinorKey(const std::string& key) {
  const long long n = UnpackNumber(key);
  // A packed number is tried first and shown in parentheses, then a provisional designation, else
  // the trimmed key as it stands.
  if (n > 0) {
    std::string s = "(";
    s += std::to_string(n);
    s += ')';
    return s;
  }
  const std::string u = UnpackProvisional(key);
  return u.empty() ? TrimBlanks(key) : u;
}

std::string UnpackCometKey(const std::string& key) {
  if (key.size() >= 5 && AllDigits(key, 0, 4) && IsCometType(key[4])) {
    // stoi drops the leading zeros: "0073Pb  " gives "73P-B", while a blank after the type letter
    // adds no fragment.
    std::string s = std::to_string(std::stoi(key.substr(0, 4))) + key[4];
    if (key.size() > 5 && key[5] >= 'a' && key[5] <= 'z')
      s += std::string("-") + static_cast<char>(std::toupper(key[5]));
    return s;
  }
  // Otherwise the first character is the type letter and the next seven are the packed provisional
  // designation.
  if (key.size() >= 8 && IsCometType(key[0])) {
    const std::string u = UnpackCometProvisional(key.substr(1, 7));
    if (!u.empty()) return std::string(1, key[0]) + "/" + u;
  }
  return TrimBlanks(key);
}

std::string QueryKey(const std::string& text, bool& provisional) {
  provisional = false;
  const std::string s = TrimBlanks(text);
  // "C/2020 F3", "P/1993 F2-B": the type letter stays, the rest is packed.
  if (s.size() > 2 && IsCometType(s[0]) && s[1] == '/') {
    const std::string p = PackCometProvisional(s.substr(2));
    if (!p.empty()) return std::string(1, s[0]) + p;
  }
  // Numbered periodic comets: "73P", "73P-B".
  {
    size_t digits = 0;
    while (digits < s.size() && std::isdigit(static_cast<unsigned char>(s[digits]))) ++digits;
    // One to four digits followed by P or D are accepted, so "73P-B" becomes "0073Pb  ". A zero
    // number or any other tail falls through to the later forms.
    if (digits >= 1 && digits <= 4 && digits < s.size() && (s[digits] == 'P' || s[digits] == 'D')) {
      const std::string tail = s.substr(digits + 1);
      const int n = std::stoi(s.substr(0, digits));
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d%c", n, s[digits]);
      if (n > 0 && tail.empty()) return Pad8(buf);
      if (n > 0 && tail.size() == 2 && tail[0] == '-' && IsUpper(tail[1]))
        return Pad8(std::string(buf) + static_cast<char>(std::tolower(static_cast<unsigned char>(tail[1]))));
    }
  }
  const std::string prov = PackProvisional(s);
  if (!prov.empty()) {
    provisional = true;
    return Pad8(prov);
  }
  // Allowing at most eight digits keeps stoll in range; numbers that PackNumber cannot hold are
  // padded as typed.
  if (AllDigits(s, 0, s.size()) && s.size() <= 8) {
    const std::string n = PackNumber(std::stoll(s));
    if (!n.empty()) return Pad8(n);
  }
  return Pad8(s);
}
