/*
 * Maps image values to heights on a vertical scale and back, to show and edit the document's view
 * range. PlaceArrows reads ViewLow and ViewHigh through TopOf into the two arrow tops. A drag
 * moves a top, and ApplyArrows turns it back into a value through ValueAt and hands it to
 * SetVisualization. The Applying flag makes any Refresh that arrives during that call leave the
 * dragged tops as they are, so rounding through TopOf cannot move them under the mouse.
 */
#include "app/ToneBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "core/ImaColor.h"
#include "doc/uAstroDoc.h"

namespace {
// With kArrowHeight 12: kHalf is 6, the arrow's middle row, and kH is 10.
constexpr int kHalf = TToneBar::kArrowHeight / 2;
constexpr int kH = TToneBar::kArrowHeight - 2;  // the arrow's span on the scale
const double kE2 = std::exp(2.0);
}  // namespace

TToneBar::TToneBar(QWidget* parent) : QWidget(parent) {
  setFixedWidth(28);
  setMinimumHeight(120);
  setToolTip(QString());
  PlaceArrows();
}

// At least 14 pixels, so H - kH stays positive in TopOf and ValueAt.
int TToneBar::BarHeight() const { return std::max(kArrowHeight + 2, height() - 4); }

void TToneBar::SetDocument(TAstroDocument* doc) {
  Doc = doc;
  Refresh();
}

void TToneBar::Refresh() {
  PlaceArrows();
  update();
}

int TToneBar::TopOf(double v) const {
  const int H = BarHeight();
  const TAImage& im = *Doc->Image;
  const double span = static_cast<double>(im.DataMax) - im.DataMin;
  double t = span > 0 ? (v - im.DataMin) / span : 0;
  // A non-finite place, such as a NaN value, goes to the bottom.
  t = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0);
  // Example with H 120, so 110 pixels of travel: t 0 gives p 0 and top 110; t 1 gives ln(e^2) = 2,
  // p 110 and top 0; t 0.5 gives ln(4.19) = 1.43, p 79 and top 31, well above the middle.
  const double p = (H - kH) * std::log(1 + t * (kE2 - 1)) / 2;
  return H - static_cast<int>(std::nearbyint(p)) - kH;
}

double TToneBar::ValueAt(int top) const {
  const int H = BarHeight();
  const TAImage& im = *Doc->Image;
  // The inverse of TopOf: top 31 gives s = 79/110 = 0.718 and value min + 0.50 of the span. Tops
  // beyond either end are clamped to the data minimum or maximum.
  const double s = std::clamp(static_cast<double>(H - top - kH) / (H - kH), 0.0, 1.0);
  return im.DataMin + (static_cast<double>(im.DataMax) - im.DataMin) * (std::exp(2 * s) - 1) / (kE2 - 1);
}

void TToneBar::PlaceArrows() {
  if (Applying) return;
  // Without an image the high arrow sits at the top and the low one at the bottom.
  if (!Doc || !Doc->Image) {
    TopMax = 0;
    TopMin = BarHeight() - kH;
    return;
  }
  TopMin = TopOf(Doc->Image->ViewLow);
  TopMax = TopOf(Doc->Image->ViewHigh);
}

QRect TToneBar::MaxRect() const { return QRect(0, TopMax, 9, kArrowHeight); }
QRect TToneBar::MinRect() const { return QRect(19, TopMin, 9, kArrowHeight); }

void TToneBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  const int H = BarHeight();
  // The bar: palette entry 255 at the top, 0 at the bottom.
  QImage bar(1, 256, QImage::Format_RGB32);
  // Without an image each row gets equal red, green and blue: a grey ramp from white to black.
  for (int i = 0; i < 256; ++i) {
    const uint32_t c = Doc && Doc->Image ? Doc->Image->Visu.Palette.Colors[255 - i]
                                         : static_cast<uint32_t>((255 - i) * 0x010101);
    bar.setPixel(0, i, 0xFF000000u | c);
  }
  // Starting at kHalf - 1 with H - kH + 2 rows, the bar's ends line up with the arrows' middles at
  // top 0 and at top H - kH.
  const QRect barRect(10, kHalf - 1, 8, H - kH + 2);
  p.drawImage(barRect, bar);
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(barRect.adjusted(-1, -1, 0, 0));
  p.setRenderHint(QPainter::Antialiasing);
  auto arrow = [&](const QRect& r, bool pointsRight, const QColor& fill, const QColor& edge) {
    QPainterPath path;
    const double mid = r.top() + r.height() / 2.0;
    if (pointsRight) {
      // The half-pixel offsets put the outline on pixel centres, which keeps the antialiased edges
      // sharp.
      path.moveTo(r.left() + 0.5, r.top() + 0.5);
      path.lineTo(r.right() + 0.5, mid);
      path.lineTo(r.left() + 0.5, r.bottom() + 0.5);
    } else {
      path.moveTo(r.right() + 0.5, r.top() + 0.5);
      path.lineTo(r.left() + 0.5, mid);
      path.lineTo(r.right() + 0.5, r.bottom() + 0.5);
    }
    path.closeSubpath();
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawPath(path);
  };
  arrow(MaxRect(), true, Qt::white, QColor(60, 60, 60));
  arrow(MinRect(), false, QColor(40, 40, 40), QColor(200, 200, 200));
}

void TToneBar::resizeEvent(QResizeEvent*) { Refresh(); }

void TToneBar::mousePressEvent(QMouseEvent* e) {
  if (!Doc || !Doc->Image) return;
  const QPoint at = e->position().toPoint();
  const bool owned = RangeOwnedElsewhere && RangeOwnedElsewhere();
  // Any button but the right one grabs the high arrow; the low arrow takes only the left button.
  // While the range is owned elsewhere, a left press on an arrow falls through to the step below.
  if (!owned && MaxRect().contains(at) && e->button() != Qt::RightButton) {
    Dragging = 1;
    return;
  }
  if (!owned && MinRect().contains(at) && e->button() == Qt::LeftButton) {
    Dragging = 2;
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  // A click beside the arrows: one fiftieth of the range (at least 1) up or down.
  TAImage& im = *Doc->Image;
  // Range 0..1000 steps by 20; range 0..30 would step by 0.6, so it steps by 1.
  const double f = std::max(1.0, (static_cast<double>(im.ViewHigh) - im.ViewLow) / 50);
  double high = im.ViewHigh, low = im.ViewLow;
  // The left half moves the high end and the right half the low end: up when the click is above
  // that arrow's top, down otherwise.
  if (at.x() < width() / 2)
    high += at.y() < TopMax ? f : -f;
  else
    low += at.y() < TopMin ? f : -f;
  Doc->SetVisualization(im.TransferCode, static_cast<float>(high), static_cast<float>(low));
  Doc->UpdateViews();
}

void TToneBar::mouseMoveEvent(QMouseEvent* e) {
  if (!Dragging || !Doc) return;
  const int H = BarHeight();
  const int top = std::clamp(static_cast<int>(e->position().y()) - kHalf, 0, H - kHalf);
  if (Dragging == 1) {
    TopMax = top;
    // The tops keep TopMax <= TopMin, so the high value never drops below the low one.
    TopMin = std::max(TopMin, TopMax);  // the high arrow pushes the low one down
  } else {
    TopMin = top;
    TopMax = std::min(TopMax, TopMin);  // and the low one pushes the high one up
  }
  ApplyArrows();
}

void TToneBar::mouseReleaseEvent(QMouseEvent*) { Dragging = 0; }

void TToneBar::mouseDoubleClickEvent(QMouseEvent* e) {
  // The band from x 8 to 19 covers the bar and its frame.
  if (QRect(8, 0, 12, height()).contains(e->position().toPoint())) emit PaletteFileRequested();
}

void TToneBar::ApplyArrows() {
  TAImage& im = *Doc->Image;
  const double high = ValueAt(TopMax), low = ValueAt(TopMin);
  Applying = true;
  Doc->SetVisualization(im.TransferCode, static_cast<float>(high), static_cast<float>(low));
  Doc->UpdateViews();
  Applying = false;
  update();
}
