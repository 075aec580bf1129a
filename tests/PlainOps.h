// Plain versions of operations the engine carries out with more rules (selection weights,
// parallel planes, the geometry map): the oracles tests compare the engine's results with.
#pragma once

#include <cmath>

#include "core/ImaBW.h"
#include "core/ImaBlank.h"
#include "core/ImaColor.h"

namespace oracle {

// Row y becomes the mean of the rows above and below (the outside value past an edge); the
// row's blank marks go.
inline void RepairRow(TBWImage& p, int y) {
  if (!p.Data || y < 0 || y >= p.Height) return;
  float* d = p.Row(y);
  for (int x = 0; x < p.Width; ++x) d[x] = (p.GetPixel(x, y - 1) + p.GetPixel(x, y + 1)) * 0.5f;
  if (p.Blanks) {
    p.Blanks->ResetRange(int64_t(y) * p.Width, int64_t(y + 1) * p.Width);
    p.PruneBlanks();
  }
}

inline void RepairColumn(TBWImage& p, int x) {
  if (!p.Data || x < 0 || x >= p.Width) return;
  for (int y = 0; y < p.Height; ++y) p.Row(y)[x] = (p.GetPixel(x - 1, y) + p.GetPixel(x + 1, y)) * 0.5f;
  if (p.Blanks) {
    for (int y = 0; y < p.Height; ++y) p.Blanks->Reset(int64_t(y) * p.Width + x);
    p.PruneBlanks();
  }
}

inline void RepairRow(TAImage& im, int y) {
  for (int i = 0; i < 3; ++i)
    if (TBWImage* p = im.Plane(i)) RepairRow(*p, y);
}

// Every plane moved by (dx, dy), whole pixels when asked or when there is no fraction; the
// astrometric solution moves by what the pixels moved.
inline void Shift(TAImage& im, double dx, double dy, bool integerOnly, bool moveCalibration) {
  if (dx == 0.0 && dy == 0.0) return;
  for (int i = 0; i < 3; ++i)
    if (TBWImage* p = im.Plane(i)) p->Shift(dx, dy, integerOnly);
  if (!moveCalibration) return;
  const double fx = std::fabs(dx - std::trunc(dx)), fy = std::fabs(dy - std::trunc(dy));
  if (integerOnly || (fx < 1e-9 && fy < 1e-9)) {
    dx = std::nearbyint(dx);
    dy = std::nearbyint(dy);
  }
  im.RotateSolution(1.0, 0.0, -dx, -dy);
}

}  // namespace oracle
