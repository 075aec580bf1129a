#include "app/fChild.h"

#include "annot/uAnnotate.h"

#include <QIcon>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <cstring>
#include <new>

#include "core/ImaColor.h"
#include "visual/ImaRender.h"

namespace {

// Paints the view bitmap at 100 %. Only the exposed part is turned over into a small
// top-down tile per paint, so no second full-size copy of a large view is kept.
class TViewWidget : public QWidget {
 public:
  explicit TViewWidget(const TBitmap32& view) : View(view) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(view.Width, view.Height);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    const QRect r = e->rect().intersected(QRect(0, 0, View.Width, View.Height));
    if (r.isEmpty()) return;
    QImage tile(r.size(), QImage::Format_RGB32);
    if (tile.isNull()) return;
    for (int i = 0; i < r.height(); ++i) {
      const uint32_t* src = View.ScanLine(r.top() + i) + r.left();
      auto* dst = reinterpret_cast<uint32_t*>(tile.scanLine(i));
      for (int x = 0; x < r.width(); ++x) dst[x] = 0xFF000000u | src[x];
    }
    QPainter p(this);
    p.drawImage(r.topLeft(), tile);
  }

 private:
  const TBitmap32& View;  // the child's view bitmap, which outlives this widget
};

QIcon IconOf(const TAImage& img) {
  TBitmap32 icon;
  IconTo(img, icon);
  QImage q(16, 16, QImage::Format_ARGB32);
  for (int r = 0; r < 16; ++r) {
    const uint32_t* src = icon.ScanLine(r);
    auto* dst = reinterpret_cast<uint32_t*>(q.scanLine(r));
    for (int x = 0; x < 16; ++x)
      dst[x] = src[x] == kIconTransparent ? 0u : (0xFF000000u | src[x]);
  }
  return QIcon(QPixmap::fromImage(q));
}

}  // namespace

QImage BitmapToQImage(const TBitmap32& bitmap) {
  QImage out(bitmap.Width, bitmap.Height, QImage::Format_RGB32);
  if (out.isNull() || bitmap.Empty()) return QImage();
  // Row 0 of the bitmap is the bottom of the picture; QImage rows run top down.
  for (int r = 0; r < bitmap.Height; ++r) {
    auto* line = reinterpret_cast<uint32_t*>(out.scanLine(r));
    const uint32_t* src = bitmap.ScanLine(r);
    for (int x = 0; x < bitmap.Width; ++x) line[x] = 0xFF000000u | src[x];
  }
  return out;
}

QImage RenderView(const TAImage& img) {
  try {
    TBitmap32 bitmap(img.Width(), img.Height());
    RenderTo(img, bitmap);
    return BitmapToQImage(bitmap);
  } catch (const std::bad_alloc&) {
    return QImage();
  }
}

TMainChild::TMainChild(std::unique_ptr<TAImage> image, const QString& title, QWidget* parent)
    : QMdiSubWindow(parent), ImageData(std::move(image)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title);
  try {
    Bitmap.SetSize(ImageData->Width(), ImageData->Height());
    RenderTo(*ImageData, Bitmap);
    // Annotations travel in the FITS header; they are drawn into the view bitmap.
    if (ImageData->LoadFlags & LoadFlag::FitsHeader) {
      ReadAnnotationCards(ImageData->Header, Annotations);
      if (Annotations.Count() > 0) DrawAll(Annotations, *ImageData, Bitmap);
    }
    HasBitmap = true;
  } catch (const std::bad_alloc&) {
    HasBitmap = false;  // the frame reports the failed view
  }
  setWindowIcon(IconOf(*ImageData));
  Picture = new TViewWidget(Bitmap);
  Scroll = new QScrollArea;
  Scroll->setBackgroundRole(QPalette::Dark);
  Scroll->setWidget(Picture);
  Scroll->setWidgetResizable(false);
  setWidget(Scroll);
}

TMainChild::~TMainChild() = default;
