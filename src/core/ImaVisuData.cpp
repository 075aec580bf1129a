#include "core/ImaVisuData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

// ---------------------------------------------------------------------------------------------
// User curve

void ResetCurve(TCurve& c) {
  c.CurvePointCount = 1;
  c.CurveX[0] = 0.3f;
  c.CurveY[0] = 0.65f;
  for (int i = 1; i < 4; ++i) {
    c.CurveX[i] = -1.0f;
    c.CurveY[i] = 0.0f;
  }
}

void SetCurvePoint(TCurve& c, int index, float x, float y) {
  if (index < 0 || index > 3) return;
  x = std::clamp(x, 0.001f, 0.999f);
  y = std::clamp(y, 0.001f, 0.999f);
  c.CurveX[index] = x;
  c.CurveY[index] = y;
  // The abscissas stay in order around the moved point.
  for (int i = index + 1; i < 4; ++i)
    if (c.CurveX[i] < x) c.CurveX[i] = x;
  for (int i = 0; i < index; ++i)
    if (c.CurveX[i] > x) c.CurveX[i] = x;
}

// ---------------------------------------------------------------------------------------------
// Palette

namespace {

constexpr uint32_t Word(const TPalettePoint& p) {
  return (uint32_t(p.Red) << 16) | (uint32_t(p.Green) << 8) | uint32_t(p.Blue);
}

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

// ---------------------------------------------------------------------------------------------
// Display tables

void TVisu::CopyTablesTo(TVisu& dst) const {
  if (&dst == this) return;
  std::memcpy(dst.ByteTable, ByteTable, sizeof ByteTable);
  std::memcpy(dst.LevelTable, LevelTable, sizeof LevelTable);
  dst.Curve = Curve;
}

void TVisu::CopyPaletteTo(TVisu& dst) const { Palette.CopyTo(dst.Palette); }

void TVisu::SetLinearTables() {
  ByteTable[0] = 0;
  ByteTable[4095] = 255;
  LevelTable[0] = 0.0f;
  LevelTable[4095] = 255.0f;
  for (int i = 1; i < 4095; ++i) {
    LevelTable[i] = static_cast<float>(i * 255.0 / 4095.0);
    ByteTable[i] = static_cast<uint8_t>(i / 16);
  }
}
