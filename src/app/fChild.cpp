#include "app/fChild.h"

#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QPixmap>
#include <cstring>
#include <new>

#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "visual/ImaRender.h"
#include "widgets/ImaPanelWidget.h"

namespace {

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
    : QMdiSubWindow(parent), ImageData(std::move(image)), Title(title) {
  setAttribute(Qt::WA_DeleteOnClose);
  // Annotations travel in the FITS header; the view draws them into its tiles.
  if (ImageData->LoadFlags & LoadFlag::FitsHeader) ReadAnnotationCards(ImageData->Header, AnnotationList);
  Tiles.SetContent({ImageData.get(), &AnnotationList, true, TMaskOverlay::None});
  setWindowIcon(IconOf(*ImageData));
  ImPanel = new TImaPanel;
  ImPanel->SetView(&Tiles);
  ImPanel->Compass().SetFromImage(*ImageData);
  setWidget(ImPanel);
  ImPanel->SetImage(ImageData->Width(), ImageData->Height(), 0);
  connect(ImPanel, &TImaPanel::ZoomChanged, this, [this] { UpdateCaption(); });
  UpdateCaption();
}

TMainChild::~TMainChild() = default;

QSize TMainChild::ViewSize() const { return QSize(ImageData->Width(), ImageData->Height()); }

QImage TMainChild::ViewImage() const {
  try {
    QImage out(ImageData->Width(), ImageData->Height(), QImage::Format_RGB32);
    if (out.isNull()) return QImage();
    const TViewContent& c = const_cast<TViewTiles&>(Tiles).Content();
    // A band of rows at a time, straight into the picture: no second full-size copy.
    const int H = ImageData->Height(), band = 256;
    for (int top = 0; top < H; top += band) {
      const int h = std::min(band, H - top);
      RenderViewRect(c, 0, top, ImageData->Width(), h, reinterpret_cast<uint32_t*>(out.scanLine(top)),
                     out.bytesPerLine() / 4);
      for (int r = top; r < top + h; ++r) {
        auto* line = reinterpret_cast<uint32_t*>(out.scanLine(r));
        for (int x = 0; x < out.width(); ++x) line[x] |= 0xFF000000u;
      }
    }
    return out;
  } catch (const std::bad_alloc&) {
    return QImage();
  }
}

void TMainChild::RebuildView() {
  ImPanel->Compass().SetFromImage(*ImageData);
  ImPanel->RebuildView();
  setWindowIcon(IconOf(*ImageData));
}

void TMainChild::SetZoom(int step) { ImPanel->SetZoom(step); }

int TMainChild::Zoom() const { return ImPanel->ZoomIndex(); }

void TMainChild::UpdateCaption() {
  const int step = ImPanel->ZoomIndex();
  setWindowTitle(step == 0 ? Title : Title + "  [" + QString::number(ImPanel->ZoomPercent()) + "%]");
}

void TMainChild::SizeToImage(QSize room) {
  if (layout()) layout()->activate();
  const QSize decoration = size() - ImPanel->size();
  const QSize space = room - decoration;
  int step = 0;
  while (step > kZoomMin) {
    const QSize want = ImPanel->SizeForZoom(step);
    if (want.width() <= space.width() && want.height() <= space.height()) break;
    --step;
  }
  ImPanel->SetZoom(step);
  resize((ImPanel->SizeForZoom(step) + decoration).boundedTo(room).expandedTo(QSize(170, 140)));
}
