#include "app/ChildOverlays.h"

#include <QImage>
#include <QPainter>
#include <cmath>

#include "widgets/tools/Dragger.h"
#include "astro/StarOptions.h"
#include "astro/StarRings.h"
#include "doc/uAstroDoc.h"
#include "visual/MaskOutline.h"
#include "core/ImaVisuData.h"

void TMaskOutlineOverlay::PaintOverlay(TImaPanel& panel, QPainter& p) {
  if (!Enabled || !Document || !Document->Image->Mask.IsActive()) return;
  auto* surface = dynamic_cast<QImage*>(p.device());
  if (!surface || surface->format() != QImage::Format_RGB32) return;
  // Written straight into the paint box's pixels, within the painter's clip.
  const QRect clip = p.hasClipping() ? p.clipBoundingRect().toAlignedRect() & surface->rect() : surface->rect();
  if (clip.isEmpty()) return;
  const TPaintTarget t{reinterpret_cast<uint32_t*>(surface->bits()), surface->bytesPerLine() / 4, clip.left(),
                       clip.top(), clip.right() + 1, clip.bottom() + 1};
  PaintMaskOutline(Document->Image->Mask, panel.Layout(), Phase, panel.Px(4), t);
}

void TToolOverlay::PaintOverlay(TImaPanel&, QPainter& p) {
  if (!Tool) return;
  if (TDragger* t = Tool()) {
    p.save();
    t->DrawFeedback(p);
    p.restore();
  }
}

namespace {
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
      pen.setWidthF(k.PenWidth * s);
      p.setPen(pen);
      if (k.Kind == TRingStroke::Circle) {
        p.drawEllipse(QPointF(k.X1 + 0.5, k.Y1 + 0.5), k.Radius, k.Radius);
      } else {
        // Ticks are screen lengths: they grow with the screen's scale about the star.
        const double cx = 2.0 * k.X1 - k.X2, cy = 2.0 * k.Y1 - k.Y2;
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
    const int a = panel.Px(7), b = panel.Px(30);
    p.drawLine(c.X - b, c.Y, c.X - a, c.Y);
    p.drawLine(c.X + a, c.Y, c.X + b, c.Y);
    p.drawLine(c.X, c.Y - b, c.X, c.Y - a);
    p.drawLine(c.X, c.Y + a, c.X, c.Y + b);
  }
  p.restore();
}
