/*
 * Paints the image panel's overlays that come from the document: the mask outline, the current
 * tool's feedback, the star rings with a highlight cross, and the sky marks. Each PaintOverlay
 * returns early when its overlay is off or has nothing to show. The star-ring and sky painters
 * wrap their work in save/restore so pen, brush and hints do not carry over to later overlays. The
 * mask outline writes pixels directly rather than through the painter. SkySignature turns the sky
 * overlay's inputs into a string for its Signature field.
 */
#include "app/ChildOverlays.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "widgets/tools/Dragger.h"
#include "astro/SeriesAlign.h"
#include "astro/StarOptions.h"
#include "astro/StarRings.h"
#include "doc/uAstroDoc.h"
#include "visual/MaskOutline.h"
#include "core/ImaVisuData.h"

void TMaskOutlineOverlay::PaintOverlay(TImaPanel& panel, QPainter& p) {
  if (!Enabled || !Document || !Document->Image->Mask.IsActive()) return;
  // Only painting onto an RGB32 QImage is handled; any other paint device gets no outline.
  auto* surface = dynamic_cast<QImage*>(p.device());
  if (!surface || surface->format() != QImage::Format_RGB32) return;
  // Written straight into the paint box's pixels, within the painter's clip.
  const QRect clip = p.hasClipping() ? p.clipBoundingRect().toAlignedRect() & surface->rect() : surface->rect();
  if (clip.isEmpty()) return;
  // The row stride is in 32-bit pixels, and right/bottom get +1 because QRect's right() and
  // bottom() are inclusive.
  const TPaintTarget t{reinterpret_cast<uint32_t*>(surface->bits()), surface->bytesPerLine() / 4, clip.left(),
                       clip.top(), clip.right() + 1, clip.bottom() + 1};
  PaintMaskOutline(Document->Image->Mask, panel.Layout(), Phase, panel.Px(4), t);
}

void TToolOverlay::PaintOverlay(TImaPanel&, QPainter& p) {
  // Tool is a std::function and may be empty, so it is checked before it is called.
  if (!Tool) return;
  if (TDragger* t = Tool()) {
    p.save();
    t->DrawFeedback(p);
    p.restore();
  }
}

namespace {
// Takes 0x00RRGGBB and ignores the top byte.
QColor ColourOf(uint32_t w) { return QColor(int((w >> 16) & 255), int((w >> 8) & 255), int(w & 255)); }
}  // namespace

void TStarRingsOverlay::PaintOverlay(TImaPanel& panel, QPainter& p) {
  if (!Document) return;
  const TPanelModel& m = panel.Layout();
  const double s = panel.Scale();
  p.save();
  // The stars window may have the marks switched off.
  const bool shown = !Document->StarsWindow || Document->StarsWindow->StarMarksShown();
  if (Enabled && shown && !Document->Stars.IsEmpty()) {
    TRingPanel rp;
    rp.ZoomStep = m.ZoomIndex;
    rp.ZoomFactor = m.ZoomFactor();
    rp.ScrollX = m.ScrollX;
    rp.ScrollY = m.ScrollY;
    rp.ImageHeight = m.ImageHeight;
    rp.Width = m.BoxWidth;
    rp.Height = m.BoxHeight;
    rp.NegativePalette = Document->Image->Visu.Palette.Kind() == PaletteKind::Negative;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    for (const TRingStroke& k : StarRingStrokes(Document->Stars, rp, StarOptions())) {
      QPen pen(ColourOf(k.Colour));
      // Stroke widths are scaled by the panel's scale, so they keep their look on high-density
      // screens.
      pen.setWidthF(k.PenWidth * s);
      p.setPen(pen);
      if (k.Kind == TRingStroke::Circle) {
        // The +0.5 puts the ring on the centre of the pixel rather than on its corner.
        p.drawEllipse(QPointF(k.X1 + 0.5, k.Y1 + 0.5), k.Radius, k.Radius);
      } else {
        // Ticks are screen lengths: they grow with the screen's scale about the star.
        const double cx = 2.0 * k.X1 - k.X2, cy = 2.0 * k.Y1 - k.Y2;
        // Each tick is scaled about the point one tick length before X1. Example: X1 10, X2 14
        // gives cx 6; with s 2 the tick runs from 14 to 22 (plus the half-pixel offset).
        p.drawLine(QPointF(cx + (k.X1 - cx) * s + 0.5, cy + (k.Y1 - cy) * s + 0.5),
                   QPointF(cx + (k.X2 - cx) * s + 0.5, cy + (k.Y2 - cy) * s + 0.5));
      }
    }
  }
  if (Highlighted) {
    const TPanelPoint c = m.ImageToScreen(HighlightX, HighlightY);
    QPen pen(Qt::white);
    pen.setStyle(Qt::DotLine);
    pen.setWidth(panel.Px(1));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(pen);
    // The arms run from Px(7) to Px(30) off the point on each side.
    const int a = panel.Px(7), b = panel.Px(30);
    p.drawLine(c.X - b, c.Y, c.X - a, c.Y);
    p.drawLine(c.X + a, c.Y, c.X + b, c.Y);
    p.drawLine(c.X, c.Y - b, c.X, c.Y - a);
    p.drawLine(c.X, c.Y + a, c.X, c.Y + b);
  }
  p.restore();
}

// ---- the sky overlay ----

namespace {

QColor SkyColour(TSkyMarkKind k) {
  switch (k) {
    case TSkyMarkKind::BrightStar: return QColor(255, 214, 80);
    case TSkyMarkKind::Star: return QColor(110, 190, 255);
    case TSkyMarkKind::MinorPlanet: return QColor(255, 130, 60);
    case TSkyMarkKind::Comet: return QColor(110, 240, 110);
  }
  // Reached only for a value that none of the cases names.
  return QColor(110, 190, 255);
}

// The centre of image position (x, y) in paint-box device pixels.
QPointF SkyToBox(const TPanelModel& m, double x, double y) {
  double sx, sy;
  m.ImageToScreenExact(x, y, sx, sy);
  return {sx, sy};
}

}  // namespace

// Rings grow by 0.8 image pixels per magnitude brighter than 12, within 4..14. Example: Mag 7
// gives 4 + 0.8 × 5 = 8; Mag 12 or fainter gives 4; Mag −0.5 or brighter gives 14.
double TSkyMarksOverlay::RingRadius(const TSkyMark& m) {
  if (m.Kind == TSkyMarkKind::MinorPlanet || m.Kind == TSkyMarkKind::Comet) return 9;
  if (std::isnan(m.Mag)) return 4;
  // Brighter stars get larger rings, as their images are larger.
  return std::clamp(4 + 0.8 * (12 - m.Mag), 4.0, 14.0);
}

int TSkyMarksOverlay::MarkAt(const TImaPanel& panel, int x, int y) const {
  if (!Enabled || !Sky.Ok) return -1;
  // Zoom factors are in 48ths, so 48 means one device pixel per image pixel and 24 means half of
  // one.
  const double perImagePixel = panel.Layout().ZoomFactor() / 48.0;  // device pixels
  int best = -1;
  double bestD = 1e300;
  for (size_t i = 0; i < Sky.Marks.size(); ++i) {
    const TSkyMark& m = Sky.Marks[i];
    // The reach is never less than Px(8) screen pixels converted to image pixels, so small rings
    // stay easy to click when zoomed out.
    const double reach = std::max(RingRadius(m), panel.Px(8) / perImagePixel);
    const double d = std::hypot(m.X - x, m.Y - y);
    // The strict "<" keeps the earlier mark when two are at the same distance.
    if (d <= reach && d < bestD) {
      bestD = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

void TSkyMarksOverlay::PaintOverlay(TImaPanel& panel, QPainter& p) {
  if (!Enabled || !Sky.Ok || Sky.Marks.empty()) return;
  const TPanelModel& m = panel.Layout();
  const double s = panel.Scale(), perImagePixel = m.ZoomFactor() / 48.0;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setBrush(Qt::NoBrush);
  QFont font("DejaVu Sans");
  font.setPixelSize(std::max(1, int(std::lround(11 * s))));
  p.setFont(font);
  const QRectF box(0, 0, m.BoxWidth, m.BoxHeight);
  // Index stars first, so that names and moving objects stay on top.
  for (int pass = 0; pass < 2; ++pass)
    for (const TSkyMark& k : Sky.Marks) {
      // Pass 0 draws only index stars, pass 1 everything else.
      if ((k.Kind == TSkyMarkKind::Star) != (pass == 0)) continue;
      const QPointF c = SkyToBox(m, k.X, k.Y);
      // The ring radius in device pixels, never below 4 scaled screen pixels.
      const double r = std::max(RingRadius(k) * perImagePixel, 4.0 * s);
      // Marks whose centre lies outside the box widened by the ring radius, plus 200 × s to the
      // left and 20 × s above, are skipped. The wide left margin lets the label, drawn to the
      // right, show for a mark just off the left edge.
      if (!box.adjusted(-r - 200 * s, -r - 20 * s, r, r).contains(c)) continue;
      const QColor colour = SkyColour(k.Kind);
      QPen pen(colour);
      pen.setWidthF(std::max(1.0, 1.2 * s));
      p.setPen(pen);
      if (k.Kind == TSkyMarkKind::MinorPlanet || k.Kind == TSkyMarkKind::Comet) {
        // Moving objects: a ring with four ticks, told apart from the stars at a glance.
        p.drawEllipse(c, r, r);
        const double a = r + 3 * s, b = r + 9 * s;
        p.drawLine(c + QPointF(a, 0), c + QPointF(b, 0));
        p.drawLine(c - QPointF(a, 0), c - QPointF(b, 0));
        p.drawLine(c + QPointF(0, a), c + QPointF(0, b));
        p.drawLine(c - QPointF(0, a), c - QPointF(0, b));
      } else {
        p.drawEllipse(c, r, r);
      }
      std::string label = k.Name;
      if (label.empty()) {
        // Unnamed marks get their magnitude as a label only at zoom index 0 (100 %) and above and
        // with a known magnitude; otherwise they keep just the ring.
        if (m.ZoomIndex < 0 || std::isnan(k.Mag)) continue;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", k.Mag);
        label = buf;
      }
      const QString text = QString::fromStdString(label);
      const QPointF at = c + QPointF(r * 0.75 + 3 * s, -r * 0.75 - 2 * s);
      // A dark edge keeps the text readable over bright sky.
      p.setPen(QColor(0, 0, 0, 200));
      // The text is drawn four times in dark, offset diagonally by one scaled pixel, before the
      // coloured copy goes on top.
      for (const QPointF d : {QPointF(1, 1), QPointF(-1, 1), QPointF(1, -1), QPointF(-1, -1)}) p.drawText(at + d * s, text);
      p.setPen(colour);
      p.drawText(at, text);
    }
  p.restore();
}

std::string SkySignature(const TAImage& image, int catalogCount, const TSkyOverlayOptions& options) {
  // An unsolved image has an empty signature, the same value that stands for "nothing computed
  // yet".
  if (!image.HasAstrometry) return "";
  std::string s;
  char buf[128];
  for (double a : image.Astrometry) {
    // %.17g keeps each double exact, so any change in the solution changes the string.
    std::snprintf(buf, sizeof buf, "%.17g ", a);
    s += buf;
  }
  // The address of the image's Sky object is part of the signature, so replacing that object
  // changes it.
  std::snprintf(buf, sizeof buf, "%p %d %d %d ", static_cast<const void*>(image.Sky.get()), image.Width(),
                image.Height(), catalogCount);
  s += buf;
  double jd = NAN;
  // jd is set to NaN again when MidExposureJD fails, so the signature does not depend on whatever
  // it left there.
  if (!MidExposureJD(image.Header, jd)) jd = NAN;
  std::snprintf(buf, sizeof buf, "%.17g %d %.17g %.17g ", jd, options.Site.Parallax ? 1 : 0, options.Site.Lat,
                options.Site.Lon);
  s += buf;
  std::snprintf(buf, sizeof buf, "%.17g %d ", options.StarMagLimit, options.MaxStars);
  s += buf;
  s += options.IndexFolder;
  return s;
}
