#include "visual/NorthEastMark.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/TextRaster.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"

namespace {

constexpr uint32_t kLineColour = Rgb32(48, 144, 48);
constexpr uint32_t kTextColour = Rgb32(56, 152, 56);
constexpr uint32_t kOpaque = 0xFF000000u;  // canvas words: alpha in the top byte
// The letters are painted on a small picture whose origin lies this far inside it, so that
// parts reaching left of or above the picture's corner are simply cut off.
constexpr int kMargin = 40, kCanvas = 160;

int Round(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

bool NorthEastAngles(const TAImage& image, double& north, double& east) {
  north = east = 0;
  if (!image.HasAstrometry || image.Width() < 1 || image.Height() < 1) return false;
  const double cx = image.Width() / 2.0, cy = image.Height() / 2.0;
  double ra0, dec0;
  image.PixelToSky(cx, cy, ra0, dec0);
  double bestDec = -1e300, bestRa = -1e300;
  bool found = false;
  for (int k = 0; k < 48; ++k) {
    const double t = k * 2 * std::numbers::pi / 48;
    double ra, dec;
    image.PixelToSky(cx + std::cos(t), cy - std::sin(t), ra, dec);
    // Right ascension measured from the centre's, so that a field on the 0 h line does not
    // take a step of 360 degrees for the largest value.
    double dra = std::fmod(ra - ra0, 360.0);
    if (dra > 180) dra -= 360;
    if (dra <= -180) dra += 360;
    if (dec > bestDec) bestDec = dec, north = t, found = true;
    if (dra > bestRa) bestRa = dra, east = t;
  }
  return found;
}

void TNorthEastMark::Build(const TAImage& image) {
  Pixels.clear();
  Lowest = 0;
  double a, b;
  if (!NorthEastAngles(image, a, b)) return;
  const int W = image.Width(), H = image.Height();
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  const int ox = 25 - Round(9 * (ca + cb)), oy = 25 - Round(9 * (sa + sb));
  // Picture coordinates from the top-left corner, shifted by kMargin; words with their alpha
  // in the top byte.
  std::vector<uint32_t> canvas(static_cast<size_t>(kCanvas) * kCanvas, 0);
  auto at = [&](int x, int y) -> uint32_t* {
    return x >= 0 && y >= 0 && x < kCanvas && y < kCanvas ? &canvas[static_cast<size_t>(y) * kCanvas + x] : nullptr;
  };
  auto put = [&](int x, int y, uint32_t c) {
    if (uint32_t* p = at(x + kMargin, y + kMargin)) *p = c;
  };
  // Two solid lines of 14 pixels.
  for (const auto& d : {std::pair{ca, sa}, std::pair{cb, sb}}) {
    int x0 = ox, y0 = oy;
    const int x1 = ox + Round(14 * d.first), y1 = oy + Round(14 * d.second);
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
      put(x0, y0, kOpaque | kLineColour);
      if (x0 == x1 && y0 == y1) break;
      const int e2 = 2 * err;
      if (e2 >= dy) err += dy, x0 += sx;
      if (e2 <= dx) err += dx, y0 += sy;
    }
  }
  // The letters on black cells, when a font engine is at hand (as for annotation labels).
  TTextRasterizer* raster = GetTextRasterizer();
  TTextFont font;
  font.Name = "Tahoma";
  font.PixelSize = 11;  // 8 points at 96 dots per inch
  const struct {
    double C, S;
    const char* Text;
  } letters[] = {{ca, sa, "N"}, {cb, sb, "E"}};
  TTextCanvas area;
  area.Width = area.Height = kCanvas;
  area.ClipRight = area.ClipBottom = kCanvas - 1;
  TTextMetrics m;
  for (const auto& l : letters) {
    if (!raster || !raster->Measure(font, l.Text, m)) break;
    const int x = ox + Round(22 * l.C) - 3 + kMargin, y = oy + Round(22 * l.S) - 5 + kMargin;
    for (int j = y; j < y + m.Height; ++j)
      for (int i = x; i < x + m.Advance; ++i)
        if (uint32_t* p = at(i, j)) *p = kOpaque;
    TTextCoverage cover;
    raster->Line(font, l.Text, x, y + m.Ascent, TTextAnchor::BaselineLeft, area, cover);
    // The text colour over what lies below, as a painter lays it over its picture.
    for (int j = 0; j < cover.Height; ++j)
      for (int i = 0; i < cover.Width; ++i) {
        const uint32_t a = cover.Alpha[static_cast<size_t>(j) * cover.Width + i];
        uint32_t* p = at(cover.X + i, cover.Y + j);
        if (!p || a == 0) continue;
        const uint32_t below = *p >> 24, out = a + below * (255 - a) / 255;
        auto mix = [&](uint32_t s, uint32_t d) {
          return out ? (s * a + d * below * (255 - a) / 255 + out / 2) / out : 0;
        };
        *p = (out << 24) | Rgb32(mix(RedOf(kTextColour), RedOf(*p)), mix(GreenOf(kTextColour), GreenOf(*p)),
                                 mix(BlueOf(kTextColour), BlueOf(*p)));
      }
  }
  for (int y = 0; y < kCanvas; ++y) {
    const int py = y - kMargin;
    if (py < 0 || py >= H) continue;
    for (int x = 0; x < kCanvas; ++x) {
      const int px = x - kMargin;
      const uint32_t c = canvas[static_cast<size_t>(y) * kCanvas + x];
      if (px < 0 || px >= W || (c >> 24) == 0) continue;
      Pixels.push_back({px, H - 1 - py, c & 0xFFFFFFu, static_cast<uint8_t>(c >> 24)});
    }
  }
  Lowest = H;
  for (const TPixel& p : Pixels) Lowest = std::min(Lowest, p.Y);
}

void TNorthEastMark::Draw(uint32_t* words, int width, int y0, int rows) const {
  for (const TPixel& p : Pixels) {
    if (p.Y < y0 || p.Y >= y0 + rows || p.X >= width) continue;
    uint32_t& d = words[static_cast<size_t>(p.Y - y0) * width + p.X];
    if (p.Alpha == 255) {
      d = p.Colour;
      continue;
    }
    const uint32_t a = p.Alpha;
    auto mix = [a](uint32_t s, uint32_t t) { return (s * a + t * (255 - a) + 127) / 255; };
    d = Rgb32(mix(RedOf(p.Colour), RedOf(d)), mix(GreenOf(p.Colour), GreenOf(d)),
              mix(BlueOf(p.Colour), BlueOf(d)));
  }
}
