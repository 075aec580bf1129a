// Reading the element files: streamed in blocks, one fixed-column line at a time, so that the
// whole text of a 300 MB catalogue is never in memory.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string_view>

#include "astro/Calendar.h"
#include "astro/MpcDesignation.h"
#include "astro/uMinorPn.h"
#include "files/FileAccess.h"

namespace {

constexpr size_t kBlock = 1 << 20;
constexpr size_t kMaxLine = 4096;  // longer lines are not element lines
constexpr size_t kGrowStep = 100000;

// Calls onLine for every line of the file (without its line end). Opened is false when the
// file cannot be opened; ReadError is set when a read fails on the way.
void ForEachLine(const std::string& path, const std::function<void(std::string_view)>& onLine,
                 TCatalogFileStats& st, size_t* sizeHint) {
  long long& lines = st.Lines;
  // Only a regular file: a FIFO or a device of that name would be read for ever.
  const int fd = OpenRegularFile(path);
  st.Opened = fd >= 0;
  if (fd < 0) {
    st.ReadError = errno == ENODEV;  // there, but not a file: a failure, not an absence
    return;
  }
  if (sizeHint) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    *sizeHint = end > 0 ? static_cast<size_t>(end) : 0;
    ::lseek(fd, 0, SEEK_SET);
  }
  std::string buffer(kBlock + kMaxLine, '\0');
  size_t have = 0;      // bytes in buffer
  bool skipping = false;  // inside an over-long line
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data() + have, buffer.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    const bool eof = n == 0;
    have += static_cast<size_t>(n);
    size_t start = 0;
    for (;;) {
      const char* nl = static_cast<const char*>(std::memchr(buffer.data() + start, '\n', have - start));
      if (!nl) break;
      size_t len = static_cast<size_t>(nl - (buffer.data() + start));
      if (!skipping) {
        if (len > 0 && buffer[start + len - 1] == '\r') --len;
        ++lines;
        onLine(std::string_view(buffer.data() + start, len));
      }
      skipping = false;
      start += static_cast<size_t>(nl - (buffer.data() + start)) + 1;
    }
    // Keep the unfinished line; one that cannot be an element line is dropped.
    std::memmove(buffer.data(), buffer.data() + start, have - start);
    have -= start;
    if (have >= kMaxLine) {
      if (!skipping) ++lines;
      skipping = true;
      have = 0;
    }
    if (eof) {
      if (have > 0 && !skipping) {
        ++lines;
        size_t len = have;
        if (buffer[len - 1] == '\r') --len;
        onLine(std::string_view(buffer.data(), len));
      }
      break;
    }
  }
  ::close(fd);
  st.ReadError = !ok;
}

// A fixed-width decimal field: blanks around, optional sign, digits with one optional point.
bool Field(std::string_view line, size_t from, size_t to, double& v) {
  if (to > line.size()) return false;
  size_t i = from;
  while (i < to && line[i] == ' ') ++i;
  size_t end = to;
  while (end > i && line[end - 1] == ' ') --end;
  if (i >= end) return false;
  bool neg = false;
  if (line[i] == '-' || line[i] == '+') {
    neg = line[i] == '-';
    ++i;
  }
  double whole = 0, scale = 1, frac = 0;
  bool digits = false, point = false;
  for (; i < end; ++i) {
    const char c = line[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      if (point) {
        scale *= 0.1;
        frac += (c - '0') * scale;
      } else {
        whole = whole * 10 + (c - '0');
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  v = neg ? -(whole + frac) : whole + frac;
  return true;
}

bool Blank(std::string_view line, size_t from, size_t to) {
  for (size_t i = from; i < to && i < line.size(); ++i)
    if (line[i] != ' ') return false;
  return true;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// 1..9, A.. for 10.. in the packed epoch.
int PackedDigit(char c) {
  if (c >= '1' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'V') return c - 'A' + 10;
  return -1;
}

int32_t Units(double v, double per) { return static_cast<int32_t>(std::nearbyint(v * per)); }

bool Angle(std::string_view line, size_t from, size_t to, int32_t& out) {
  double v;
  if (!Field(line, from, to, v) || v < -360.0 || v > 720.0) return false;
  out = Units(v, 1e5);
  return true;
}

bool Inclination(std::string_view line, size_t from, size_t to, TMinorEntry& e) {
  double v;
  if (!Field(line, from, to, v) || v < 0 || v > 180) return false;
  const double r = v * 3.14159265358979323846 / 180.0;
  e.CosI = Units(std::cos(r), 1e7);
  e.SinI = Units(std::sin(r), 1e7);
  return true;
}

int16_t Hundredths(double v) {
  return static_cast<int16_t>(std::clamp(std::nearbyint(v * 100), -32000.0, 32000.0));
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The file of that name in folder, letter case ignored (the files come from another system).
std::string FindFile(const std::string& folder, const std::string& name) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(folder + name, ec)) return folder + name;
  const std::string want = Lower(name);
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().size() == want.size() &&
        Lower(entry.path().filename().string()) == want && entry.is_regular_file(ec))
      return entry.path().string();
  }
  return folder + name;
}

}  // namespace

void TMinorPlanetCatalog::Append(const TMinorEntry& e, const char* name, size_t nameLength) {
  if (Entries.size() == Entries.capacity()) Entries.reserve(Entries.size() + kGrowStep);
  TMinorEntry copy = e;
  nameLength = std::min<size_t>(nameLength, 255);
  copy.NameOffset = static_cast<uint32_t>(Names.size());
  copy.NameLength = static_cast<uint8_t>(nameLength);
  Names.append(name, nameLength);
  Entries.push_back(copy);
}

TCatalogFileStats TMinorPlanetCatalog::LoadMpcorb(const std::string& path) {
  TCatalogFileStats st;
  size_t size = 0;
  // An element line has over 190 bytes: one reservation from the file size instead of many
  // copies; beyond it the entries grow in steps of 100,000.
  auto onLine = [&](std::string_view line) {
    // Element lines carry the decimal points of M, peri and node in these columns; the
    // header does not.
    if (line.size() < 52 || line[29] != '.' || line[40] != '.' || line[51] != '.') return;
    TMinorEntry e;
    double h = 0, g = 0.15, ecc, a;
    const bool hasH = Field(line, 8, 13, h);
    if (!Field(line, 14, 19, g)) g = 0.15;
    if (line.size() < 103 || Blank(line, 0, 7) || line[7] != ' ') {
      ++st.Skipped;
      return;
    }
    // Epoch "K2455": century letter, year, month, day.
    const std::string_view ep = line.substr(20, 5);
    const int century = ep[0] >= 'I' && ep[0] <= 'K' ? (ep[0] - 'A' + 10) : -1;
    const int month = PackedDigit(ep[3]), day = PackedDigit(ep[4]);
    const bool yearOk = ep[1] >= '0' && ep[1] <= '9' && ep[2] >= '0' && ep[2] <= '9';
    int32_t m0, peri, node;
    if (century < 0 || !yearOk || month < 1 || month > 12 || day < 1 || day > 31 ||
        !Angle(line, 26, 35, m0) || !Angle(line, 37, 46, peri) || !Angle(line, 48, 57, node) ||
        !Inclination(line, 59, 68, e) || !Field(line, 70, 79, ecc) || !Field(line, 92, 103, a) ||
        !(ecc >= 0 && ecc < 1) || !(a > 0 && a < 1e6)) {
      ++st.Skipped;
      return;
    }
    const int year = century * 100 + (ep[1] - '0') * 10 + (ep[2] - '0');
    e.T0 = JulianDay(year, month, day);
    e.AQ = a;
    e.M0 = m0;
    e.Peri = peri;
    e.Node = node;
    e.Ecc = Units(ecc, 1e7);
    e.Mag1 = Hundredths(h);
    e.Mag2 = Hundredths(g);
    if (!hasH) e.Flags |= kMinorNoMagnitude;
    std::memcpy(e.Key, line.data(), 7);
    e.Key[7] = ' ';
    // The readable designation: "(4) Vesta", "(12345) 1990 XY" or "2010 AB"; the name is
    // what follows the number, nothing when it only repeats the provisional designation.
    std::string_view name;
    if (line.size() > 166) {
      name = Trimmed(line.substr(166, 28));
      if (!name.empty() && name.front() == '(') {
        const size_t close = name.find(')');
        name = close == std::string_view::npos ? std::string_view() : Trimmed(name.substr(close + 1));
      } else if (!name.empty() && UnpackProvisional(std::string(e.Key, 7)) == name) {
        name = std::string_view();
      }
    }
    if (Entries.empty() && size > 0) Entries.reserve(size / 190 + 1000);
    Append(e, name.data(), name.size());
    ++st.Entries;
  };
  ForEachLine(path, onLine, st, &size);
  return st;
}

TCatalogFileStats TMinorPlanetCatalog::LoadComets(const std::string& path) {
  TCatalogFileStats st;
  auto onLine = [&](std::string_view line) {
    if (line.size() < 55 || line[32] != '.' || line[42] != '.' || line[54] != '.') return;
    TMinorEntry e;
    e.Flags = kMinorComet;
    double year, month, day, q, ecc;
    if (line.size() < 79 || !Field(line, 14, 18, year) || !Field(line, 19, 21, month) ||
        !Field(line, 22, 29, day) || !Field(line, 30, 39, q) || !Field(line, 41, 49, ecc) ||
        !Angle(line, 51, 59, e.Peri) || !Angle(line, 61, 69, e.Node) || !Inclination(line, 71, 79, e) ||
        !(q > 0 && q < 1e6) || !(ecc >= 0 && ecc < 100) || month < 1 || month > 12 || day < 0 ||
        day >= 32 || year < -4000 || year > 10000) {
      ++st.Skipped;
      return;
    }
    // Key: number and type ("0073P", fragment letter after it) or type and packed
    // provisional designation ("CK20F030").
    const bool numbered = !Blank(line, 0, 4);
    if (numbered) {
      for (int i = 0; i < 4; ++i)
        if (line[static_cast<size_t>(i)] < '0' || line[static_cast<size_t>(i)] > '9') {
          ++st.Skipped;
          return;
        }
      std::memcpy(e.Key, line.data(), 5);
      if (Blank(line, 5, 11) && line[11] >= 'a' && line[11] <= 'z') e.Key[5] = line[11];
    } else {
      if (Blank(line, 5, 12) || line[4] == ' ') {
        ++st.Skipped;
        return;
      }
      std::memcpy(e.Key, line.data() + 4, 8);
    }
    e.T0 = JulianDay(static_cast<int>(year), static_cast<int>(month), day);
    e.AQ = q;
    e.Ecc = Units(ecc, 1e7);
    double g, k;
    if (Field(line, 91, 95, g) && Field(line, 96, 100, k)) {
      e.Mag1 = Hundredths(g);
      e.Mag2 = Hundredths(k);
    } else {
      e.Flags |= kMinorNoMagnitude;
    }
    // "C/2020 F3 (NEOWISE)" -> "NEOWISE", "1P/Halley" -> "Halley"; an unnamed comet has no
    // name beside its designation.
    std::string_view name;
    if (line.size() > 102) {
      const std::string_view text = Trimmed(line.substr(102, 56));
      const size_t open = text.find('('), close = text.rfind(')');
      const size_t slash = text.find('/');
      if (open != std::string_view::npos && close != std::string_view::npos && close > open)
        name = Trimmed(text.substr(open + 1, close - open - 1));
      else if (numbered && slash != std::string_view::npos)
        name = Trimmed(text.substr(slash + 1));
    }
    Append(e, name.data(), name.size());
    ++st.Entries;
  };
  ForEachLine(path, onLine, st, nullptr);
  return st;
}

bool TMinorPlanetCatalog::Load(const std::string& folderIn) {
  Clear();
  std::string folder = folderIn;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  try {
    MpcStats = LoadMpcorb(FindFile(folder, "MPCORB.DAT"));
    CmtStats = LoadComets(FindFile(folder, "CometEls.txt"));
    if (CmtStats.Entries == 0 && !CmtStats.ReadError) CmtStats = LoadComets(FindFile(folder, "COMET.DAT"));
    if (MpcStats.ReadError || CmtStats.ReadError) {
      Clear();
      return false;
    }
    Names.shrink_to_fit();
    BuildIndex();
  } catch (const std::bad_alloc&) {
    Clear();
    return false;
  }
  return Count() > 0;
}
