#include "astro/StarRings.h"

#include <cmath>

#include "core/ImaBW.h"

namespace {
constexpr uint32_t Rgb(int r, int g, int b) {
  return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}
}  // namespace

void ImageToScreenReal(const TRingPanel& p, double x, double y, int& sx, int& sy) {
  const int z = p.ZoomFactor;
  sx = z / 96 + static_cast<int>(RoundEven(z * (x - p.ScrollX) / 48));
  sy = z / 96 + static_cast<int>(RoundEven(z * ((p.ImageHeight - y - 1) - p.ScrollY) / 48));
}

void StarRingColours(const TStarItem& s, bool negativePalette, uint32_t& c1, uint32_t& c2) {
  const bool astro = s.AstroReference && s.SkyValid;
  const bool photo = s.PhotoReference && s.MagnitudeValid;
  if (astro && photo) {
    c1 = Rgb(0, 184, 255), c2 = Rgb(0, 120, 196);
  } else if (astro || photo) {
    c1 = Rgb(160, 176, 160), c2 = Rgb(96, 112, 96);
  } else if (s.Flagged) {
    c1 = Rgb(176, 128, 176), c2 = Rgb(144, 112, 144);
  } else {
    c1 = Rgb(239, 144, 0), c2 = Rgb(191, 96, 0);
  }
  if (negativePalette) {
    c1 &= 0xFF00FFu;
    c2 &= 0xFF00FFu;
  }
}

std::vector<TRingStroke> StarRingStrokes(const TStarList& list, const TRingPanel& panel,
                                         const TStarOptions& options) {
  std::vector<TRingStroke> out;
  const bool ticks = panel.ZoomStep <= 0 && options.DrawRingsOnlyZoomed;
  const int z = panel.ZoomFactor;
  const int pen = panel.ZoomStep == 0 ? 3 : 2;
  for (const TStarItem& s : list.Items) {
    uint32_t c1, c2;
    StarRingColours(s, panel.NegativePalette, c1, c2);
    int x, y;
    ImageToScreenReal(panel, s.CentroidX, s.CentroidY, x, y);
    if (x < -50 || y < -50 || x > panel.Width + 30 || y > panel.Height + 30) continue;
    if (ticks) {
      for (int dx : {-1, 1})
        for (int dy : {-1, 1}) {
          TRingStroke t;
          t.Kind = TRingStroke::Line;
          t.X1 = x + 3 * dx, t.Y1 = y + 3 * dy, t.X2 = x + 6 * dx, t.Y2 = y + 6 * dy;
          t.Colour = c1;
          t.PenWidth = 1;
          out.push_back(t);
        }
      continue;
    }
    auto circle = [&](int radius, uint32_t colour) {
      TRingStroke c;
      c.Kind = TRingStroke::Circle;
      c.X1 = x - 1, c.Y1 = y - 1;
      c.Radius = radius;
      c.Colour = colour;
      c.PenWidth = pen;
      out.push_back(c);
    };
    circle(z * s.R1 / 96, c1);
    if (options.DrawR2) circle(z * (2 * s.R2 + s.R1) / 96, c2);
    if (options.DrawR3) circle(z * (2 * s.R2 + s.R1 + s.R3) / 96, c2);
  }
  return out;
}
