// Visualization: the display tables that turn pixel values into display levels 0 ... 255 for
// each transfer function, the automatic view, and the one rule (DisplayLevel) every renderer
// applies.
#pragma once

#include <cstdint>

#include "core/ImaVisuData.h"
#include "visual/Palette.h"

class TAImage;
class TBWImage;

// The user curve smoothed into 4097 values in [0, 1] (entry 4096 repeats 4095), with the
// smoothing kernel's weights. Built per call, so that nothing process-wide changes.
struct TCurveTable {
  float Values[4097] = {};
  float Kernel[151] = {};
  // Values[i clamped into 0 ... 4095], clamped into [0, 1].
  float At(int i) const;
};
TCurveTable BuildCurveTable(const TCurve& c);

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

// Fills the display tables of visu for a transfer code over low ... high; plane is read only
// for codes 1000 and 1001 (its histogram).
void BuildViewTables(TVisu& visu, const TBWImage& plane, int32_t code, float high, float low);
// red and blue null for a grey image. Samples at most 9,000 pixels.
TAutoView ComputeAutoView(const TBWImage& main, const TBWImage* red, const TBWImage* blue);

// The image's view range and transfer code (integral bounds for integer data) with its tables.
void SetViewRange(TAImage& image, int32_t code, float high, float low);
// Range and transfer code both chosen from a sample of the pixels (see ComputeAutoView).
void AutoViewRange(TAImage& image);
