// The image child window: one open image in the zooming, scrolling panel. The view is
// rendered lazily in tiles; the window keeps no full-size bitmap of it.
#pragma once

#include <QImage>
#include <QMdiSubWindow>
#include <memory>

#include "annot/uAnnotate.h"
#include "visual/ViewTiles.h"

class TAImage;
class TBitmap32;
class TImaPanel;

// A bottom-up view bitmap as a top-down RGB32 picture (a null QImage when it cannot be had).
QImage BitmapToQImage(const TBitmap32& bitmap);
// The image through its view range, transfer function and palette, as the window shows it.
QImage RenderView(const TAImage& img);

class TMainChild : public QMdiSubWindow {
  Q_OBJECT
 public:
  // Takes the image.
  TMainChild(std::unique_ptr<TAImage> image, const QString& title, QWidget* parent = nullptr);
  ~TMainChild() override;

  const TAImage& Image() const { return *ImageData; }
  TAImage& Image() { return *ImageData; }
  bool HasView() const { return true; }
  QSize ViewSize() const;
  // A top-down copy of the whole view as shown, annotations and mask overlay included (for
  // tests and exports; null when the memory cannot be had).
  QImage ViewImage() const;
  TImaPanel* Panel() const { return ImPanel; }
  TViewTiles& View() { return Tiles; }
  const TAnnotationList& Annotations() const { return AnnotationList; }

  // After any change of pixels, view settings, palette, annotations or mask: the tiles are
  // dropped and the visible part is rendered again on the next paint.
  void RebuildView();
  // Zoom step, clamped; the caption shows it when not 100 %.
  void SetZoom(int step);
  int Zoom() const;
  // Sizes the window for the picture within room (the frame's free area, in the frame's
  // logical pixels): at 100 % when it fits there, else at the largest reduction that does.
  void SizeToImage(QSize room);

 private:
  void UpdateCaption();
  std::unique_ptr<TAImage> ImageData;
  TAnnotationList AnnotationList;  // read from the header on load
  TViewTiles Tiles;
  TImaPanel* ImPanel = nullptr;
  QString Title;
};
