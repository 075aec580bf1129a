// What an image keeps of how it is viewed: the user transfer curve, the 256-colour palette and
// the two 4096-entry display tables. Plain data with the few rules that keep it consistent; the
// visualization code (src/visual) computes the tables, the automatic view and renders.
#pragma once

#include <cstdint>

// Transfer codes besides 0 (linear), -20 ... -1 (arc) and 1 ... 20 (power law).
inline constexpr int32_t kCodeEqualized = 1000;
inline constexpr int32_t kCodeGauss = 1001;
inline constexpr int32_t kCodeCurve = 1002;

struct TCurve {
  int32_t CurvePointCount = 1;
  float CurveX[4] = {0.3f, -1.0f, -1.0f, -1.0f};
  float CurveY[4] = {0.65f, 0.0f, 0.0f, 0.0f};
};

void ResetCurve(TCurve& c);
void SetCurvePoint(TCurve& c, int index, float x, float y);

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

// The 256-colour palette of a grey image: a few control points, linear in between.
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
};

// The image's visualization: curve, palette and the display tables the renderers read.
class TVisu {
 public:
  TVisu() { SetLinearTables(); }
  TCurve Curve;
  TAPalette Palette;
  uint8_t ByteTable[4096] = {};
  float LevelTable[4096] = {};

  // Tables and curve, not the palette.
  void CopyTablesTo(TVisu& dst) const;
  void CopyPaletteTo(TVisu& dst) const;
  // The tables of the linear transfer (code 0).
  void SetLinearTables();
};
