#include "visual/Visu.h"

#include <cstring>

void ResetCurve(TCurve& c) {
  c.CurvePointCount = 1;
  c.CurveX[0] = 0.3f;
  c.CurveY[0] = 0.65f;
  for (int i = 1; i < 4; ++i) {
    c.CurveX[i] = -1.0f;
    c.CurveY[i] = 0.0f;
  }
}

void TVisu::CopyTablesTo(TVisu& dst) const {
  std::memcpy(dst.ByteTable, ByteTable, sizeof ByteTable);
  std::memcpy(dst.LevelTable, LevelTable, sizeof LevelTable);
  dst.Curve = Curve;
}

void TVisu::CopyPaletteTo(TVisu&) const {}

void TVisu::BuildTables(const TBWImage&, int32_t, float, float) {
  ByteTable[0] = 0;
  ByteTable[4095] = 255;
  LevelTable[0] = 0.0f;
  LevelTable[4095] = 255.0f;
  for (int i = 1; i < 4095; ++i) {
    LevelTable[i] = static_cast<float>(i * 255.0 / 4095.0);
    ByteTable[i] = static_cast<uint8_t>(i / 16);
  }
}
