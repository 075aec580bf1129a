// The image child window: one open image in a scrolling view at 100 %.
#pragma once

#include <QImage>
#include <QMdiSubWindow>
#include <memory>

#include "annot/uAnnotate.h"
#include "core/Bitmap32.h"

class QScrollArea;
class TAImage;

// A bottom-up view bitmap as a top-down RGB32 picture (a null QImage when it cannot be had).
QImage BitmapToQImage(const TBitmap32& bitmap);
// The image through its view range, transfer function and palette, as the window shows it.
QImage RenderView(const TAImage& img);

class TMainChild : public QMdiSubWindow {
  Q_OBJECT
 public:
  // Takes the image; the caller checks HasView() for a failed rendering.
  TMainChild(std::unique_ptr<TAImage> image, const QString& title, QWidget* parent = nullptr);
  ~TMainChild() override;

  const TAImage& Image() const { return *ImageData; }
  bool HasView() const { return HasBitmap; }
  QSize ViewSize() const { return HasBitmap ? QSize(Bitmap.Width, Bitmap.Height) : QSize(); }
  // A top-down copy of the view as shown (for tests and exports; the window keeps none).
  QImage ViewImage() const { return HasBitmap ? BitmapToQImage(Bitmap) : QImage(); }
  const TBitmap32& ViewBitmap() const { return Bitmap; }
  QScrollArea* ScrollArea() const { return Scroll; }

 private:
  std::unique_ptr<TAImage> ImageData;
  TAnnotationList Annotations;  // read from the header on load
  TBitmap32 Bitmap;  // the full-resolution view, bottom-up
  bool HasBitmap = false;
  QScrollArea* Scroll = nullptr;
  QWidget* Picture = nullptr;
};
