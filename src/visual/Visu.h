// Per-image visualization: the user transfer curve, the palette and the two 4096-entry display
// tables that turn pixel values into display levels 0 ... 255, the automatic view, and the one
// rule (DisplayLevel) every renderer applies.
#pragma once

#include <cstdint>

#include "visual/Palette.h"

class TBWImage;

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
// Fills CurveTable with the smoothed curve (and CurveKernel with its weights).
void BuildCurveTable(const TCurve& c);
// CurveTable[i clamped into 0 ... 4095], clamped into [0, 1].
float CurveValue(int i);

// Process-wide, user interface thread only: the last curve built and its smoothing kernel.
extern float CurveTable[4097];
extern float CurveKernel[151];
// 1024 display levels of a bell-shaped histogram, for the Gaussian transfer (code 1001).
const uint8_t* GaussTable();

// The range part of DisplayLevel, worked out once per render: values at or below Low give
// level 0, values at or above High (high', one unit above low for a degenerate range) give
// 255, the others look up ByteTable[Round(Scale * (v - Low))].
struct TViewScale {
  float Low = 0, High = 1, Scale = 4095;
  bool Degenerate = false;
};
TViewScale MakeViewScale(float low, float high);

// Table index of a value strictly inside (Low, High). Float arithmetic rounded to even, exactly
// what the vector kernels compute; NaN and overflow land inside 0 ... 4095.
inline int ViewIndex(const TViewScale& s, float v) {
  float t = (v - s.Low) * s.Scale;
  t = t > 0.0f ? t : 0.0f;  // also NaN
  t = t < 4095.0f ? t : 4095.0f;
  return static_cast<int>((t + 8388608.0f) - 8388608.0f);  // ties to even, t < 2^23
}

// Where a value goes in a render table of 4098 entries: 0 ... 4095 the display table, 4096 the
// level 0 of values at or below the range (NaN too), 4097 the level 255 of values at or above.
inline constexpr int kSlotBelow = 4096;
inline constexpr int kSlotAbove = 4097;
inline int ViewSlot(const TViewScale& s, float v) {
  if (!(v > s.Low)) return kSlotBelow;
  if (v >= s.High) return kSlotAbove;
  return ViewIndex(s, v);
}

inline int DisplayLevel(const uint8_t* byteTable, const TViewScale& s, float v) {
  if (!(v > s.Low)) return 0;
  if (v >= s.High) return 255;
  return byteTable[ViewIndex(s, v)];
}

// The automatic view of ComputeAutoView, with the spread class it measured.
struct TAutoView {
  int32_t Code = 0;
  float High = 0, Low = 0;
  int SpreadClass = 1;
};

class TVisu {
 public:
  TVisu() { ResetCurve(Curve); }
  TCurve Curve;
  TAPalette Palette;
  uint8_t ByteTable[4096] = {};
  float LevelTable[4096] = {};

  // Tables and curve, not the palette.
  void CopyTablesTo(TVisu& dst) const;
  void CopyPaletteTo(TVisu& dst) const;
  // plane is read only for codes 1000 and 1001.
  void BuildTables(const TBWImage& plane, int32_t code, float high, float low);
  // red and blue null for a grey image. Samples at most 9,000 pixels.
  static TAutoView ComputeAutoView(const TBWImage& main, const TBWImage* red,
                                   const TBWImage* blue);
  // DisplayLevel through this visualization's ByteTable.
  int Level(const TViewScale& s, float v) const { return DisplayLevel(ByteTable, s, v); }
};
