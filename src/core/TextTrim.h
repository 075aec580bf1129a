// Trimming of the text the program reads (catalogue lines, designations, query words, header
// values): blanks and control characters, every byte up to ' ', go at both ends.
#pragma once

#include <string>

inline std::string TrimBlanks(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}
