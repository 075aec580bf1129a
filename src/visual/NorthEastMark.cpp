#include "visual/NorthEastMark.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/Bitmap32.h"
#include "core/ImaColor.h"

namespace {

constexpr uint32_t kLineColour = Rgb32(48, 144, 48);
constexpr QRgb kTextColour = qRgb(56, 152, 56);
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
  // Picture coordinates from the top-left corner, shifted by kMargin.
  QImage canvas(kCanvas, kCanvas, QImage::Format_ARGB32);
  if (canvas.isNull()) return;
  canvas.fill(0);
  auto put = [&](int x, int y, QRgb c) {
    x += kMargin, y += kMargin;
    if (x >= 0 && y >= 0 && x < kCanvas && y < kCanvas) canvas.setPixel(x, y, c);
  };
  // Two solid lines of 14 pixels.
  for (const auto& d : {std::pair{ca, sa}, std::pair{cb, sb}}) {
    int x0 = ox, y0 = oy;
    const int x1 = ox + Round(14 * d.first), y1 = oy + Round(14 * d.second);
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
      put(x0, y0, 0xFF000000u | kLineColour);
      if (x0 == x1 && y0 == y1) break;
      const int e2 = 2 * err;
      if (e2 >= dy) err += dy, x0 += sx;
      if (e2 <= dx) err += dx, y0 += sy;
    }
  }
  // The letters on black cells, when Qt's fonts are available.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);  // 8 points at 96 dots per inch
    const QFontMetrics fm(font);
    QPainter p(&canvas);
    p.setFont(font);
    p.setPen(QColor(kTextColour));
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const struct {
      double C, S;
      const char* Text;
    } letters[] = {{ca, sa, "N"}, {cb, sb, "E"}};
    for (const auto& l : letters) {
      const int x = ox + Round(22 * l.C) - 3 + kMargin, y = oy + Round(22 * l.S) - 5 + kMargin;
      const QString text = QString::fromLatin1(l.Text);
      p.fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), Qt::black);
      p.drawText(QPoint(x, y + fm.ascent()), text);
    }
  }
  for (int y = 0; y < kCanvas; ++y) {
    const int py = y - kMargin;
    if (py < 0 || py >= H) continue;
    const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
    for (int x = 0; x < kCanvas; ++x) {
      const int px = x - kMargin;
      const QRgb c = line[x];
      if (px < 0 || px >= W || qAlpha(c) == 0) continue;
      Pixels.push_back({px, H - 1 - py, Rgb32(qRed(c), qGreen(c), qBlue(c)),
                        static_cast<uint8_t>(qAlpha(c))});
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
