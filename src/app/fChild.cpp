#include "app/fChild.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <cmath>

#include "core/ImaColor.h"

namespace {

// Paints the view bitmap at 100 %, only the exposed part; no pixmap copy of a large image.
class TViewWidget : public QWidget {
 public:
  explicit TViewWidget(const QImage& view) : View(view) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(view.size());
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    p.drawImage(e->rect(), View, e->rect());
  }

 private:
  QImage View;  // shares the child's pixels (implicit sharing), no copy
};

}  // namespace

QImage RenderGreyLinear(const TAImage& img) {
  const int w = img.Width(), h = img.Height();
  QImage out(w, h, QImage::Format_RGB32);
  if (out.isNull()) return out;
  const double lo = img.DataMin, range = static_cast<double>(img.DataMax) - img.DataMin;
  const double k = range > 0 ? 255.0 / range : 0.0;
  const bool color = img.IsColor();
  for (int row = 0; row < h; ++row) {
    // Image row 0 is the bottom of the picture; QImage rows run top down.
    const int y = h - 1 - row;
    auto* line = reinterpret_cast<uint32_t*>(out.scanLine(row));
    for (int x = 0; x < w; ++x) {
      double v = color ? img.Luminance(x, y) : img.MainPlane.At(x, y);
      double level = std::nearbyint((v - lo) * k);
      if (!(level > 0)) level = 0;  // also NaN
      if (level > 255) level = 255;
      uint32_t g = static_cast<uint32_t>(level);
      line[x] = (g << 16) | (g << 8) | g;
    }
  }
  return out;
}

TMainChild::TMainChild(std::unique_ptr<TAImage> image, const QString& title, QWidget* parent)
    : QMdiSubWindow(parent), ImageData(std::move(image)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title);
  View = RenderGreyLinear(*ImageData);
  Picture = new TViewWidget(View);
  Scroll = new QScrollArea;
  Scroll->setBackgroundRole(QPalette::Dark);
  Scroll->setWidget(Picture);
  Scroll->setWidgetResizable(false);
  setWidget(Scroll);
}

TMainChild::~TMainChild() = default;
