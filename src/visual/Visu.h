// Per-image visualization state: the user transfer curve and the two 4096-entry display tables.
// Only the linear tables are built here so far; the other transfer functions come with the
// view-range work.
#pragma once

#include <cstdint>

struct TCurve {
  int32_t CurvePointCount = 1;
  float CurveX[4] = {0.3f, -1.0f, -1.0f, -1.0f};
  float CurveY[4] = {0.65f, 0.0f, 0.0f, 0.0f};
};

void ResetCurve(TCurve& c);

class TBWImage;

class TVisu {
 public:
  TVisu() { ResetCurve(Curve); }
  TCurve Curve;
  uint8_t ByteTable[4096] = {};
  float LevelTable[4096] = {};

  void CopyTablesTo(TVisu& dst) const;
  void CopyPaletteTo(TVisu& dst) const;
  void BuildTables(const TBWImage& plane, int32_t code, float high, float low);
};
