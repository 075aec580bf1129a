/*
 * A clickable colour square holding a 0xRRGGBB word. A press asks for a colour through the
 * replaceable AskColor callback, which by default is the Qt colour dialog, or copies colours to or
 * from a partner swatch. ColorPicked is emitted after each change. Painting fills the square, or a
 * smaller inner square when dimmed, and draws a three-line bevel from tints of the colour.
 */
#include "widgets/ColorSwatch.h"

#include <QColorDialog>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Bits above 23 are ignored.
QColor ToQColor(int32_t rgb) { return QColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255); }

// The colour mixed with white by weight / 256.
QColor Mixed(const QColor& c, int weight) {
  // Weight 0 keeps the colour and 256 gives white. For example, v = 100 with weight 180 gives
  // (7600 + 45900) / 256 = 208.
  auto mix = [weight](int v) { return (v * (256 - weight) + 255 * weight) / 256; };
  return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}

// The dialog's custom colours, set once.
void SetCustomColors() {
  // The custom colours are installed on the first dialog only, once per process.
  static bool done = false;
  if (done) return;
  done = true;
  const uint32_t kCustom[] = {0xF0F0F0, 0xF0F0D0, 0xF8D8D8, 0xD0F0F0, 0xD8D8F8,
                              0xD8D8D8, 0xD8D8B8, 0xE0C0C0, 0xB8D8D8, 0xC0C0E0};
  for (int i = 0; i < 10; ++i) QColorDialog::setCustomColor(i, QColor::fromRgb(kCustom[i]));
}

}  // namespace

TColorSwatch::TColorSwatch(QWidget* parent) : QWidget(parent) {
  setFixedSize(53, 53);
  setCursor(Qt::PointingHandCursor);
  AskColor = [this](int32_t& rgb) {
    SetCustomColors();
    const QColor c = QColorDialog::getColor(ToQColor(rgb), window(), QString());
    if (!c.isValid()) return false;
    rgb = (c.red() << 16) | (c.green() << 8) | c.blue();
    return true;
  };
}

void TColorSwatch::SetColor(int32_t rgb) {
  // The top byte is masked off, so Color() returns 24 bits only.
  Value = rgb & 0xFFFFFF;
  update();
}

void TColorSwatch::SetDimmed(bool dimmed) {
  Dimmed = dimmed;
  update();
}

void TColorSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor c = ToQColor(Value);
  QRect r = rect();
  if (Dimmed) {
    p.fillRect(r, palette().button());
    // The 14-pixel inset on each side leaves a 25-pixel square inside the 53-pixel swatch.
    r = r.adjusted(14, 14, -14, -14);
  }
  p.fillRect(r, c);
  // The bevel: lighter along the top and left, darker along the bottom and right.
  const QColor light = Mixed(c, 180), dark = c.darker(160), mid = c.darker(125);
  // These are three nested outlines, each one pixel further in. The outermost uses the strongest
  // light and dark shades.
  for (int i = 0; i < 3; ++i) {
    const QRect b = r.adjusted(i, i, -i - 1, -i - 1);
    p.setPen(i == 0 ? light : Mixed(c, 45));
    p.drawLine(b.topLeft(), b.topRight());
    p.drawLine(b.topLeft(), b.bottomLeft());
    p.setPen(i == 0 ? dark : mid);
    p.drawLine(b.bottomLeft(), b.bottomRight());
    p.drawLine(b.topRight(), b.bottomRight());
  }
}

void TColorSwatch::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::MiddleButton) {
    if (!Partner) return;
    SetColor(Partner->Color());
    emit ColorPicked();
    return;
  }
  if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
  int32_t rgb = Value;
  // An empty AskColor or a Cancel leaves the colour unchanged and emits nothing.
  if (!AskColor || !AskColor(rgb)) return;
  SetColor(rgb);
  // Only a right click also gives the partner the new colour.
  if (e->button() == Qt::RightButton && Partner) Partner->SetColor(rgb);
  emit ColorPicked();
}
