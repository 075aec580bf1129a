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
    View = BitmapToQImage(Bitmap);
  } catch (const std::bad_alloc&) {
    View = QImage();  // the frame reports the failed view
  }
  setWindowIcon(IconOf(*ImageData));
  Picture = new TViewWidget(View);
  Scroll = new QScrollArea;
  Scroll->setBackgroundRole(QPalette::Dark);
  Scroll->setWidget(Picture);
  Scroll->setWidgetResizable(false);
  setWidget(Scroll);
}

TMainChild::~TMainChild() = default;
