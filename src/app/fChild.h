// The image child window: one open image in a scrolling view at 100 %.
#pragma once

#include <QImage>
#include <QMdiSubWindow>
#include <memory>

class QScrollArea;
class TAImage;

// The image as a 32-bit picture (0x00RRGGBB words), grey and linear from DataMin (black) to
// DataMax (white); colour images show their luminance. The picture's top row is the image's
// top row, height - 1. A null QImage when the picture cannot be allocated.
QImage RenderGreyLinear(const TAImage& img);

class TMainChild : public QMdiSubWindow {
  Q_OBJECT
 public:
  // Takes the image; the caller checks ViewImage().isNull() for a failed rendering.
  TMainChild(std::unique_ptr<TAImage> image, const QString& title, QWidget* parent = nullptr);
  ~TMainChild() override;

  const TAImage& Image() const { return *ImageData; }
  const QImage& ViewImage() const { return View; }
  QScrollArea* ScrollArea() const { return Scroll; }

 private:
  std::unique_ptr<TAImage> ImageData;
  QImage View;
  QScrollArea* Scroll = nullptr;
  QWidget* Picture = nullptr;
};
