/*
 * Shows a document's view bitmap in a fixed-size widget at one of fifteen zoom steps and scales it
 * by point sampling in paintEvent. The grid, the marked points and the rectangle selection are
 * then drawn over it. Zoom factors are in 48ths, so code 0 (factor 48) is one widget pixel per
 * view pixel. ToImage and ToWidget convert between widget coordinates (y down) and image
 * coordinates (y up, integer values at pixel centres). An optional hook runs once after the first
 * frame painted.
 */
#include "app/ChildPicture.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/uCelestor.h"
#include "core/Bitmap32.h"
#include "doc/uAstroDoc.h"

namespace {
std::function<void()>& FirstPaintHook() {
  // A single static hook shared by every TChildPicture; whichever widget paints first runs it.
  static std::function<void()> hook;
  return hook;
}
}  // namespace

int ZoomFactor48(int code) {
  static const int kFactor[15] = {3, 4, 6, 8, 12, 16, 24, 48, 96, 144, 192, 288, 384, 576, 768};
  // Codes outside −7..7 are clamped. Code −7 gives 3/48 = 1/16 and code 7 gives 768/48 = 16.
  return kFactor[std::clamp(code, -7, 7) + 7];
}

void TChildPicture::SetFirstPaintHook(std::function<void()> hook) { FirstPaintHook() = std::move(hook); }

TChildPicture::TChildPicture(const TBitmap32& view, QWidget* parent) : QWidget(parent), View(view) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  SetZoom(0);
}

void TChildPicture::SetZoom(int code) {
  Code = std::clamp(code, -7, 7);
  const int f = ZoomFactor48(Code);
  // The size rounds up and is never below 1. Example: width 100 at factor 3 gives (300 + 47) / 48
  // = 7. The product is taken in 64 bits so that large views at 16× do not overflow.
  const int w = std::max(1, static_cast<int>((static_cast<int64_t>(View.Width) * f + 47) / 48));
  const int h = std::max(1, static_cast<int>((static_cast<int64_t>(View.Height) * f + 47) / 48));
  setFixedSize(w, h);
  update();
}

QPointF TChildPicture::ToImage(QPointF w) const {
  const double s = ZoomFactor48(Code) / 48.0;
  // Example at code 0 with view height 100: widget point (0.5, 0.5) maps to image (0, 99), the
  // centre of the top-left pixel.
  return QPointF(w.x() / s - 0.5, View.Height - w.y() / s - 0.5);
}

QPointF TChildPicture::ToWidget(double x, double y) const {
  const double s = ZoomFactor48(Code) / 48.0;
  return QPointF((x + 0.5) * s, (View.Height - 0.5 - y) * s);
}

void TChildPicture::paintEvent(QPaintEvent* e) {
  const QRect r = e->rect().intersected(rect());
  if (r.isEmpty()) return;
  QPainter p(this);
  if (View.Empty()) {
    p.fillRect(r, Qt::black);
    return;
  }
  QImage tile(r.size(), QImage::Format_RGB32);
  if (tile.isNull()) return;
  const int f = ZoomFactor48(Code);
  const int W = View.Width, H = View.Height;
  const bool smooth = f < 48 && KOOptions().Image.ZoomAntialias;
  for (int i = 0; i < r.height(); ++i) {
    auto* dst = reinterpret_cast<uint32_t*>(tile.scanLine(i));
    const int wy = r.top() + i;
    // At factor 48, widget row and column index the view directly; only the alpha byte is forced
    // opaque.
    if (f == 48) {
      const uint32_t* src = View.ScanLine(wy) + r.left();
      for (int x = 0; x < r.width(); ++x) dst[x] = 0xFF000000u | src[x];
      continue;
    }
    // The source row is the view row under the widget row, clamped to the last row. Example at
    // factor 96: widget row 5 reads view row 2.
    const int sy = std::min(H - 1, static_cast<int>(static_cast<int64_t>(wy) * 48 / f));
    const uint32_t* src = View.ScanLine(sy);
    if (!smooth) {
      for (int x = 0; x < r.width(); ++x) {
        const int sx = std::min(W - 1, static_cast<int>(static_cast<int64_t>(r.left() + x) * 48 / f));
        dst[x] = 0xFF000000u | src[sx];
      }
      continue;
    }
    // Reduced views smoothed: the mean of four samples spread over the screen pixel.
    const int step = std::max(1, 48 / f / 2);
    const int sy2 = std::min(H - 1, sy + step);
    const uint32_t* src2 = View.ScanLine(sy2);
    for (int x = 0; x < r.width(); ++x) {
      const int sx = std::min(W - 1, static_cast<int>(static_cast<int64_t>(r.left() + x) * 48 / f));
      const int sx2 = std::min(W - 1, sx + step);
      const uint32_t a = src[sx], b = src[sx2], c = src2[sx], d = src2[sx2];
      auto mean = [&](int shift) {
        return (((a >> shift) & 255) + ((b >> shift) & 255) + ((c >> shift) & 255) +
                ((d >> shift) & 255) + 2) / 4;
      };
      dst[x] = 0xFF000000u | mean(16) << 16 | mean(8) << 8 | mean(0);
    }
  }
  p.drawImage(r.topLeft(), tile);
  PaintOverlays(p, r);
  if (auto& hook = FirstPaintHook()) {
    // The hook is moved out and cleared before it is called, so it runs once even if it causes
    // another paint or installs a new hook.
    auto once = std::move(hook);
    hook = nullptr;
    once();
  }
}

void TChildPicture::PaintOverlays(QPainter& p, const QRect& r) {
  if (!Doc) return;
  const TAImage& im = *Doc->Image;
  const double s = ZoomFactor48(Code) / 48.0;
  p.setClipRect(r);
  // Grid: lines through the centre and every width / GridX (height / GridY) from it.
  const TKOOptions& o = KOOptions();
  if (o.ShowGrid && o.Image.GridX > 0 && o.Image.GridY > 0) {
    const QColor colour((o.Image.GridColor >> 16) & 255, (o.Image.GridColor >> 8) & 255,
                        o.Image.GridColor & 255);
    const double w = width(), h = height();
    // Spacing comes from the widget's size, so the grid scales with the zoom. Lines go out in
    // pairs from the centre while they stay inside the widget.
    const double dx = w / o.Image.GridX, dy = h / o.Image.GridY;
    p.setPen(QPen(colour.darker(140), 1));
    for (int k = 1; w / 2 + k * dx < w; ++k) {
      p.drawLine(QPointF(w / 2 + k * dx, 0), QPointF(w / 2 + k * dx, h));
      p.drawLine(QPointF(w / 2 - k * dx, 0), QPointF(w / 2 - k * dx, h));
    }
    for (int k = 1; h / 2 + k * dy < h; ++k) {
      p.drawLine(QPointF(0, h / 2 + k * dy), QPointF(w, h / 2 + k * dy));
      p.drawLine(QPointF(0, h / 2 - k * dy), QPointF(w, h / 2 - k * dy));
    }
    // The centre lines leave a gap of 4 pixels each side of the centre.
    p.setPen(QPen(colour, 1));
    p.drawLine(QPointF(w / 2, 0), QPointF(w / 2, h / 2 - 4));
    p.drawLine(QPointF(w / 2, h / 2 + 4), QPointF(w / 2, h));
    p.drawLine(QPointF(0, h / 2), QPointF(w / 2 - 4, h / 2));
    p.drawLine(QPointF(w / 2 + 4, h / 2), QPointF(w, h / 2));
  }
  // Marked points: red crosses.
  const double arm = 5 * std::max(1.0, std::sqrt(s));
  p.setPen(QPen(QColor(255, 40, 40), 1));
  for (const TMarkedPoint& pt : Doc->Points) {
    const QPointF c = ToWidget(pt.X, pt.Y);
    p.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - arm), QPointF(c.x(), c.y() + arm));
  }
  // The rectangle selection, corners included.
  if (Doc->SelectionKind == 1 && Doc->Points.empty()) {
    const TPlaneRect& sr = Doc->SelRect;
    // Corners are taken at pixel edges (±0.5), so the rectangle encloses the selected pixels. Y2
    // gives the top edge because image y runs upward.
    const QPointF a = ToWidget(sr.X1 - 0.5, sr.Y2 + 0.5), b = ToWidget(sr.X2 + 0.5, sr.Y1 - 0.5);
    QPen pen(Qt::white, 1, Qt::DashLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(a, b).normalized());
  }
  (void)im;
}
