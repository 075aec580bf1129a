/*
 * Loads a palette text file. After a title line and a record count, each record line begins with
 * four integers, an index 0-255 and three components. Anything after them on the line is ignored.
 * Each valid record sets one control point, and Interpolate fills the table between them.
 */
#include "visual/Palette.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/UserFolders.h"

namespace {

// Whitespace-separated integers of a palette file, line aware.
class TIntReader {
 public:
  explicit TIntReader(std::string text) : Text(std::move(text)) {}
  void SkipLine() {
    while (Pos < Text.size() && Text[Pos] != '\n') ++Pos;
    if (Pos < Text.size()) ++Pos;
  }
  // A token runs from whitespace to whitespace. It fails at the end of the text or unless the
  // whole token is an integer, as with "1.5" or "12ab". Pos moves past the token even then.
  bool Next(int64_t& v) {
    while (Pos < Text.size() && std::isspace(static_cast<unsigned char>(Text[Pos]))) ++Pos;
    size_t end = Pos;
    while (end < Text.size() && !std::isspace(static_cast<unsigned char>(Text[end]))) ++end;
    if (end == Pos) return false;
    const char* b = Text.data() + Pos;
    const char* e = Text.data() + end;
    // std::from_chars does not accept a leading '+'.
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    Pos = end;
    return r.ec == std::errc() && r.ptr == e;
  }

 private:
  std::string Text;
  size_t Pos = 0;
};

}  // namespace

bool LoadPaletteFile(TAPalette& pal, const std::string& name) {
  std::error_code ec;
  if (name.empty() || !std::filesystem::is_regular_file(name, ec)) return false;
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  TIntReader r(all.str());
  // Reached only once the file opened, so a missing file leaves the palette untouched.
  pal.ResetRamp();
  r.SkipLine();  // title
  bool ok = false;
  int64_t n = 0;
  // A count below 1 or not a number reads no records; the reset ramp is interpolated and false is
  // returned.
  if (r.Next(n) && n >= 1) {
    ok = true;
    for (int64_t k = 0; k < n; ++k) {
      int64_t v[4];
      bool got = true;
      // After the first failure the later values are not read.
      for (int64_t& x : v) got = got && r.Next(x);
      if (!got) {
        ok = false;
        break;
      }
      // Skips the rest of the record's line.
      r.SkipLine();
      // A record out of range is skipped: storing it would write outside the table.
      bool inRange = v[0] >= 0 && v[0] <= 255;
      for (int c = 1; c < 4; ++c) inRange = inRange && v[c] >= 0 && v[c] <= 255;
      if (inRange)
        pal.ControlPoints[v[0]] = {int32_t(v[1]), int32_t(v[2]), int32_t(v[3]), true};
    }
  }
  // Even a failed load ends interpolated and marked as from a file.
  pal.PaletteKind = PaletteKind::FromFile;
  pal.Interpolate();
  return ok;
}

std::string PaletteFolder() {
  return UserDataRoot() + "/Palette";
}
