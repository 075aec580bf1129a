// The 256-colour palette of a grey image: a few control points, linear in between.
#pragma once

#include <cstdint>
#include <string>

namespace PaletteKind {
inline constexpr uint8_t Gray = 0;
inline constexpr uint8_t Negative = 1;
inline constexpr uint8_t Color = 2;
inline constexpr uint8_t Flame = 3;
inline constexpr uint8_t Rainbow = 4;
inline constexpr uint8_t Jazz = 5;
inline constexpr uint8_t SawTooth = 6;
inline constexpr uint8_t FromFile = 7;
}  // namespace PaletteKind

struct TPalettePoint {
  int32_t Red = 0, Green = 0, Blue = 0;
  bool Defined = false;
};

class TAPalette {
 public:
  TAPalette() { SetKind(PaletteKind::Gray, 0); }

  uint8_t PaletteKind = 0;
  uint32_t Colors[256] = {};  // 0x00RRGGBB
  TPalettePoint ControlPoints[256];

  void ResetRamp();
  // colour as 0x00RRGGBB.
  void SetPoint(int index, uint32_t colour);
  int NextDefined(int index) const;
  void Interpolate();
  void UpdateColors();
  void SetKind(int kind, int cycles);
  uint8_t Kind() const { return PaletteKind; }
  void CopyTo(TAPalette& dst) const;
  bool IsGray() const;
  // Plain-text palette file; false when missing (palette untouched) or malformed (entries read
  // before the fault stay, interpolated, kind 7).
  bool LoadFromFile(const std::string& name);
};

// The folder "Palette" under the user data folder (not created here).
std::string PaletteFolder();

// A palette named on a command line: "gray", "negative", "sawtooth[:N]" (4 cycles by default),
// "color", "rainbow", "flame", "jazz" (any case), else a palette file: the name as given when it
// exists, else the same name in PaletteFolder(). False with a message when nothing fits.
bool PaletteFromName(const std::string& name, TAPalette& pal, std::string& message);
