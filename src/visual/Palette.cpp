#include "visual/Palette.h"

#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr uint32_t Word(const TPalettePoint& p) {
  return (uint32_t(p.Red) << 16) | (uint32_t(p.Green) << 8) | uint32_t(p.Blue);
}

// Whitespace-separated integers of a palette file, line aware.
class TIntReader {
 public:
  explicit TIntReader(std::string text) : Text(std::move(text)) {}
  void SkipLine() {
    while (Pos < Text.size() && Text[Pos] != '\n') ++Pos;
    if (Pos < Text.size()) ++Pos;
  }
  bool Next(int64_t& v) {
    while (Pos < Text.size() && std::isspace(static_cast<unsigned char>(Text[Pos]))) ++Pos;
    size_t end = Pos;
    while (end < Text.size() && !std::isspace(static_cast<unsigned char>(Text[end]))) ++end;
    if (end == Pos) return false;
    const char* b = Text.data() + Pos;
    const char* e = Text.data() + end;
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

void TAPalette::ResetRamp() {
  for (int i = 0; i < 256; ++i) ControlPoints[i] = {i, i, i, false};
  ControlPoints[0].Defined = true;
  ControlPoints[255].Defined = true;
}

void TAPalette::SetPoint(int index, uint32_t colour) {
  if (index < 0 || index > 255) return;
  ControlPoints[index] = {int32_t((colour >> 16) & 255), int32_t((colour >> 8) & 255),
                          int32_t(colour & 255), true};
}

int TAPalette::NextDefined(int index) const {
  for (int i = std::max(index, 0); i < 255; ++i)
    if (ControlPoints[i].Defined) return i;
  return 255;
}

void TAPalette::Interpolate() {
  ControlPoints[0].Defined = ControlPoints[255].Defined = true;
  int a = NextDefined(1), b = 0;
  for (int i = 1; i <= 254; ++i) {
    TPalettePoint& p = ControlPoints[i];
    if (p.Defined) {
      b = i;
      continue;
    }
    if (i > a) a = NextDefined(i);
    const TPalettePoint& pa = ControlPoints[a];
    const TPalettePoint& pb = ControlPoints[b];
    const double t = double(i - b) / double(a - b);
    auto lerp = [t](int cb, int ca) { return int32_t(std::nearbyint(cb + (ca - cb) * t)); };
    p.Red = lerp(pb.Red, pa.Red);
    p.Green = lerp(pb.Green, pa.Green);
    p.Blue = lerp(pb.Blue, pa.Blue);
    p.Defined = true;
  }
  UpdateColors();
}

void TAPalette::UpdateColors() {
  for (int i = 0; i < 256; ++i) Colors[i] = Word(ControlPoints[i]);
}

void TAPalette::SetKind(int kind, int cycles) {
  if (kind == PaletteKind::SawTooth) {
    if (cycles < 2) kind = PaletteKind::Gray;
    cycles = std::min(cycles, 50);
  }
  PaletteKind = static_cast<uint8_t>(kind);
  ResetRamp();
  switch (kind) {
    case PaletteKind::Negative:
      SetPoint(0, 0xFFFFFF);
      SetPoint(255, 0x000000);
      break;
    case PaletteKind::Color:
      SetPoint(0, 0x200020);
      SetPoint(100, 0xE040E0);
      SetPoint(200, 0xFFFF00);
      SetPoint(255, 0xFFFFC0);
      break;
    case PaletteKind::Flame:
      SetPoint(85, 0xFF0000);
      SetPoint(170, 0xFFFF00);
      break;
    case PaletteKind::Rainbow:
      SetPoint(63, 0x0000FF);
      SetPoint(127, 0x00FF00);
      SetPoint(191, 0xFF0000);
      SetPoint(223, 0xFFFF00);
      break;
    case PaletteKind::Jazz:
      SetPoint(42, 0xFF0000);
      SetPoint(85, 0x0000FF);
      SetPoint(127, 0x00FF00);
      SetPoint(170, 0x007FFF);
      SetPoint(223, 0xFF3F3F);
      break;
    case PaletteKind::SawTooth: {
      const int step = 256 / cycles;
      for (int s = step; s <= 254; s += step) {
        SetPoint(s - 1, 0xFFFFFF);
        SetPoint(s, 0x000000);
      }
      break;
    }
    default:
      break;
  }
  Interpolate();
}

void TAPalette::CopyTo(TAPalette& dst) const {
  if (&dst == this) return;
  std::copy(std::begin(ControlPoints), std::end(ControlPoints), dst.ControlPoints);
  dst.PaletteKind = PaletteKind;
  dst.UpdateColors();
}

bool TAPalette::IsGray() const {
  for (const TPalettePoint& p : ControlPoints)
    if (p.Red != p.Green || p.Green != p.Blue) return false;
  return true;
}

bool TAPalette::LoadFromFile(const std::string& name) {
  std::error_code ec;
  if (name.empty() || !std::filesystem::is_regular_file(name, ec)) return false;
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  TIntReader r(all.str());
  ResetRamp();
  r.SkipLine();  // title
  bool ok = false;
  int64_t n = 0;
  if (r.Next(n) && n >= 1) {
    ok = true;
    for (int64_t k = 0; k < n; ++k) {
      int64_t v[4];
      bool got = true;
      for (int64_t& x : v) got = got && r.Next(x);
      if (!got) {
        ok = false;
        break;
      }
      r.SkipLine();
      // A record out of range is skipped: storing it would write outside the table.
      bool inRange = v[0] >= 0 && v[0] <= 255;
      for (int c = 1; c < 4; ++c) inRange = inRange && v[c] >= 0 && v[c] <= 255;
      if (inRange)
        ControlPoints[v[0]] = {int32_t(v[1]), int32_t(v[2]), int32_t(v[3]), true};
    }
  }
  PaletteKind = PaletteKind::FromFile;
  Interpolate();
  return ok;
}

std::string PaletteFolder() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) base = QStringLiteral(".");
  return (base + QStringLiteral("/Nubila/Palette")).toStdString();
}

bool PaletteFromName(const std::string& name, TAPalette& pal, std::string& message) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const struct {
    const char* Name;
    int Kind;
  } kBuiltIn[] = {{"gray", PaletteKind::Gray},       {"grey", PaletteKind::Gray},
                  {"negative", PaletteKind::Negative}, {"color", PaletteKind::Color},
                  {"colour", PaletteKind::Color},     {"flame", PaletteKind::Flame},
                  {"rainbow", PaletteKind::Rainbow},  {"jazz", PaletteKind::Jazz}};
  for (const auto& b : kBuiltIn)
    if (lower == b.Name) {
      pal.SetKind(b.Kind, 0);
      return true;
    }
  if (lower == "sawtooth" || lower.rfind("sawtooth:", 0) == 0) {
    int cycles = 4;
    if (lower.size() > 8) {
      const char* b = lower.data() + 9;
      const char* e = lower.data() + lower.size();
      auto r = std::from_chars(b, e, cycles);
      if (r.ec != std::errc() || r.ptr != e || b == e || cycles < 2 || cycles > 50) {
        message = "the saw-tooth palette takes 2 ... 50 cycles";
        return false;
      }
    }
    pal.SetKind(PaletteKind::SawTooth, cycles);
    return true;
  }
  std::error_code ec;
  std::string path = name;
  if (!std::filesystem::is_regular_file(path, ec)) {
    std::string inFolder = PaletteFolder() + "/" + name;
    if (std::filesystem::is_regular_file(inFolder, ec)) path = inFolder;
  }
  TAPalette loaded;
  if (!loaded.LoadFromFile(path)) {
    message = "Incompatible file format";
    return false;
  }
  loaded.CopyTo(pal);
  return true;
}
