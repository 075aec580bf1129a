// Anti-aliased figure primitives of the annotation kinds. Each one computes a coverage per
// pixel and blends through BlendPixel; each scans only the rows and spans its figure can
// reach, clipped to the surface first, so figures far larger than the view stay cheap and
// never address pixels outside it.
#include <algorithm>
#include <cmath>

#include "annot/Img32.h"

namespace {

double Clamp01(double v) { return v <= 0 ? 0 : v >= 1 ? 1 : v; }

// Rows [y0, y1] of the clip [first, end) that [lo, hi] reaches; false when none. Every pixel's
// coverage depends on its own position alone, so the clip only bounds the loops.
bool RowRange(double lo, double hi, int first, int end, int& y0, int& y1) {
  if (!(hi >= first) || !(lo <= end - 1) || end <= first) return false;
  y0 = static_cast<int>(std::max(std::ceil(lo), double(first)));
  y1 = static_cast<int>(std::min(std::floor(hi), end - 1.0));
  return y0 <= y1;
}

// Columns [x0, x1] of the clip inside [lo, hi]; false when none.
bool ColumnRange(double lo, double hi, int first, int end, int& x0, int& x1) {
  return RowRange(lo, hi, first, end, x0, x1);
}

// x range of row y that a segment grown by r can reach.
bool SegmentRowSpan(double y, double x1, double y1, double x2, double y2, double r, double& xa,
                    double& xb) {
  const double dy = y2 - y1;
  double s0 = 0, s1 = 1;
  if (std::fabs(dy) < 1e-12) {
    if (std::fabs(y - y1) > r) return false;
  } else {
    s0 = (y - r - y1) / dy;
    s1 = (y + r - y1) / dy;
    if (s0 > s1) std::swap(s0, s1);
    s0 = std::max(s0, 0.0);
    s1 = std::min(s1, 1.0);
    if (s0 > s1) return false;
  }
  const double xs0 = x1 + (x2 - x1) * s0, xs1 = x1 + (x2 - x1) * s1;
  xa = std::min(xs0, xs1) - r;
  xb = std::max(xs0, xs1) + r;
  return true;
}

}  // namespace

void TImg32::DrawRing(double cx, double cy, double a, double b, double t, uint32_t c,
                      double opacity) {
  if (!Bits || !(a > 0) || !(b > 0) || !(t > 0) || !(opacity > 0)) return;
  const double ht = t / 2;
  const double am = std::max(a - ht, 0.25), bm = std::max(b - ht, 0.25);  // middle line
  const double ao = a + 2, bo = b + 2;            // nothing outside this ellipse
  const double ai = a - t - 2, bi = b - t - 2;    // nor inside this one
  int y0, y1;
  if (!RowRange(cy - bo, cy + bo, ClipY0, ClipY1, y0, y1)) return;
  for (int y = y0; y <= y1; ++y) {
    const double v = y - cy;
    const double q = 1 - (v / bo) * (v / bo);
    if (q <= 0) continue;
    const double xo = ao * std::sqrt(q);
    double xi = -1;
    if (ai > 0 && bi > 0 && std::fabs(v) < bi) xi = ai * std::sqrt(1 - (v / bi) * (v / bi));
    auto span = [&](double lo, double hi) {
      int x0, x1;
      if (!ColumnRange(lo, hi, ClipX0, ClipX1, x0, x1)) return;
      for (int x = x0; x <= x1; ++x) {
        const double u = x - cx;
        const double nx = u / am, ny = v / bm;
        const double rho = std::sqrt(nx * nx + ny * ny);
        double dist;
        if (rho < 1e-9) {
          dist = std::min(am, bm);
        } else {
          // First-order distance to the middle ellipse: (rho - 1) / |grad rho|.
          const double gx = nx / am, gy = ny / bm;
          dist = std::fabs(rho - 1) * rho / std::sqrt(gx * gx + gy * gy);
        }
        BlendPixel(x, y, opacity * Clamp01(ht + 0.5 - dist), c);
      }
    };
    if (xi < 0) {
      span(cx - xo, cx + xo);
    } else {
      span(cx - xo, cx - xi);
      span(cx + xi, cx + xo);
    }
  }
}

void TImg32::DrawStroke(double x1, double y1, double x2, double y2, double h, bool head,
                        uint32_t c, double opacity) {
  if (!Bits || !(h > 0) || !(opacity > 0)) return;
  const double dx = x2 - x1, dy = y2 - y1;
  const double length = std::hypot(dx, dy);
  if (!(length >= 0.5) || !std::isfinite(length)) return;
  const double ux = dx / length, uy = dy / length;
  // The head starts 4h + 1 before the end and is 1.5h + 1 wide on each side; an arrow
  // shorter than its head gets a proportionally smaller one.
  const double headLength = head ? std::min(4 * h + 1, length) : 0;
  const double headWidth = head ? (1.5 * h + 1) * headLength / (4 * h + 1) : 0;
  const double base = length - headLength;
  const double shaftEnd = head ? base + std::min(1.0, headLength) : length;
  const double edgeScale = head ? headLength / std::hypot(headLength, headWidth) : 0;
  const double reach = std::max(h, headWidth) + 1.5;
  int y0, yEnd;
  if (!RowRange(std::min(y1, y2) - reach, std::max(y1, y2) + reach, ClipY0, ClipY1, y0, yEnd)) return;
  for (int y = y0; y <= yEnd; ++y) {
    double xa, xb;
    int xs, xe;
    if (!SegmentRowSpan(y, x1, y1, x2, y2, reach, xa, xb)) continue;
    if (!ColumnRange(xa, xb, ClipX0, ClipX1, xs, xe)) continue;
    for (int x = xs; x <= xe; ++x) {
      const double px = x - x1, py = y - y1;
      const double u = px * ux + py * uy;
      const double v = std::fabs(-px * uy + py * ux);
      double cov = Clamp01(h + 0.5 - v) * Clamp01(u + 0.5) * Clamp01(shaftEnd + 0.5 - u);
      if (head && u > base - 0.5) {
        const double half = headWidth * (length - u) / headLength;
        const double hc = Clamp01((half - v) * edgeScale + 0.5) * Clamp01(u - base + 0.5);
        cov = std::max(cov, hc);
      }
      BlendPixel(x, y, opacity * cov, c);
    }
  }
}

void TImg32::DrawArm(double cx, double cy, int dx, int dy, double inner, double outer,
                     double t, uint32_t c, double opacity) {
  if (!Bits || !(t > 0) || !(opacity > 0) || !(outer > inner)) return;
  const double ht = t / 2;
  // The tip widens to the full bar over taper pixels.
  const double taper = std::max(2.0, 1.5 * t);
  const double slope = ht / taper;
  const double edgeScale = 1 / std::sqrt(1 + slope * slope);
  // Bounding box in surface coordinates.
  const double uLo = inner - 1, uHi = outer + 1, vHi = ht + 1;
  double bx0, bx1, by0, by1;
  if (dx != 0) {
    bx0 = cx + dx * (dx > 0 ? uLo : uHi);
    bx1 = cx + dx * (dx > 0 ? uHi : uLo);
    by0 = cy - vHi;
    by1 = cy + vHi;
  } else {
    by0 = cy + dy * (dy > 0 ? uLo : uHi);
    by1 = cy + dy * (dy > 0 ? uHi : uLo);
    bx0 = cx - vHi;
    bx1 = cx + vHi;
  }
  int x0, x1, y0, y1;
  if (!RowRange(by0, by1, ClipY0, ClipY1, y0, y1) || !ColumnRange(bx0, bx1, ClipX0, ClipX1, x0, x1)) return;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const double px = x - cx, py = y - cy;
      const double u = px * dx + py * dy;
      const double v = std::fabs(dx != 0 ? py : px);
      const double halfAt = (u - inner) * slope;
      double cov;
      if (halfAt >= ht) cov = Clamp01(ht + 0.5 - v);
      else cov = Clamp01((halfAt - v) * edgeScale + 0.5);
      cov *= Clamp01(outer + 0.5 - u);
      BlendPixel(x, y, opacity * cov, c);
    }
}

void TImg32::DrawDisc(double cx, double cy, double r, uint32_t c, double opacity) {
  if (!Bits || !(r > 0) || !(opacity > 0)) return;
  int x0, x1, y0, y1;
  if (!RowRange(cy - r, cy + r, ClipY0, ClipY1, y0, y1) || !ColumnRange(cx - r, cx + r, ClipX0, ClipX1, x0, x1))
    return;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      BlendPixel(x, y, opacity * Clamp01(r - std::hypot(x - cx, y - cy)), c);
}

void TImg32::DrawFrameBands(int x1, int y1, int x2, int y2, int t, int corners, uint32_t c,
                            double opacity) {
  if (!Bits || t < 1 || !(opacity > 0)) return;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // 64-bit: frames from a header may lie anywhere in the int range.
  const int64_t X1 = x1, X2 = x2, Y1 = y1, Y2 = y2, T = t, L = corners;
  auto bandRow = [&](int64_t y) { return y < Y1 + T || y > Y2 - T; };
  auto bandCol = [&](int64_t x) { return x < X1 + T || x > X2 - T; };
  auto cornerRow = [&](int64_t y) { return y < Y1 + L || y > Y2 - L; };
  auto cornerCol = [&](int64_t x) { return x < X1 + L || x > X2 - L; };
  const int64_t reach = corners > 0 ? std::max(T, L) : T;
  for (int64_t y = std::max<int64_t>(Y1, ClipY0); y <= std::min<int64_t>(Y2, ClipY1 - 1); ++y) {
    int64_t spans[2][2] = {{X1, X1 + reach - 1}, {X2 - reach + 1, X2}};
    int nSpans = 2;
    if ((corners == 0 && bandRow(y)) || spans[0][1] >= spans[1][0] - 1) {
      spans[0][1] = X2;  // the whole row, or the two ends meet
      nSpans = 1;
    }
    for (int s = 0; s < nSpans; ++s) {
      const int64_t a = std::max<int64_t>(spans[s][0], ClipX0);
      const int64_t b = std::min<int64_t>(spans[s][1], ClipX1 - 1);
      for (int64_t x = a; x <= b; ++x) {
        const bool on = corners == 0 ? (bandRow(y) || bandCol(x))
                                     : (bandRow(y) && cornerCol(x)) || (bandCol(x) && cornerRow(y));
        if (on) BlendPixel(static_cast<int>(x), static_cast<int>(y), opacity, c);
      }
    }
  }
}

void TImg32::DrawSelectionMarks(int x1, int y1, int x2, int y2) {
  if (!Bits) return;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const int64_t X1 = int64_t(x1) - 4, X2 = int64_t(x2) + 4, Y1 = int64_t(y1) - 4,
                Y2 = int64_t(y2) + 4;
  const int64_t len = std::clamp<int64_t>((X2 - X1 + 1) / 3, 8, 12);
  const uint32_t dark = 0x202020u, light = 0xE0E0E0u;
  auto dot = [&](int64_t x, int64_t y, uint32_t col) {
    if (x < -2 || y < -2 || x > Width || y > Height) return;
    FillRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + 1),
             static_cast<int>(y + 1), col);
  };
  for (int64_t k = 0; k < len; k += 2) {
    const uint32_t col = (k / 2) % 2 == 0 ? dark : light;
    // Along the horizontal sides, inwards from each corner...
    dot(X1 + k, Y1, col);
    dot(X2 - 1 - k, Y1, col);
    dot(X1 + k, Y2 - 1, col);
    dot(X2 - 1 - k, Y2 - 1, col);
    // ...and along the vertical sides.
    dot(X1, Y1 + k, col);
    dot(X2 - 1, Y1 + k, col);
    dot(X1, Y2 - 1 - k, col);
    dot(X2 - 1, Y2 - 1 - k, col);
  }
}
