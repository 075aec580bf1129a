// QImage pictures for drawing surfaces made with useBitmap, and surfaces drawn into QImages.
#include <QImage>
#include <new>

#include "annot/Img32.h"
#include "core/TextRaster.h"
#include "annot/qt/QtText.h"
#include "core/Errors.h"

namespace {

QImage* CreatePicture(int w, int h, uint32_t*& bits, ptrdiff_t& stride) {
  auto* image = new (std::nothrow) QImage(w, h, QImage::Format_ARGB32);
  if (!image || image->isNull()) {
    delete image;
    return nullptr;
  }
  // A top-down picture: row 0 of the surface is its last scan line.
  bits = reinterpret_cast<uint32_t*>(image->scanLine(h - 1));
  stride = -static_cast<ptrdiff_t>(image->bytesPerLine() / 4);
  return image;
}

void DestroyPicture(QImage* picture) { delete picture; }

const TPictureStore kStore{CreatePicture, DestroyPicture};

}  // namespace

void TImg32::AttachImage(QImage& image) {
  const QImage::Format f = image.format();
  if (image.depth() != 32 || (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 &&
                              f != QImage::Format_ARGB32_Premultiplied))
    throw EImageError("BMP not 32 bit");
  if (image.isNull()) {
    Release();
    return;
  }
  AttachPicture(&image, reinterpret_cast<uint32_t*>(image.scanLine(image.height() - 1)),
                -static_cast<ptrdiff_t>(image.bytesPerLine() / 4), image.width(), image.height());
}

void InstallQtText() {
  SetTextRasterizer(QtTextRasterizer());
  TImg32::SetPictureStore(&kStore);
}
