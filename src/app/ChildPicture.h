// The picture inside the image child window: the view bitmap drawn at the window's zoom, with
// the overlays (marked points, rectangle selection, grid) on top. Only the exposed part is
// turned into a small top-down tile per paint, so no second full-size copy of the view exists.
#pragma once

#include <QWidget>
#include <functional>

class TAstroDocument;
class TBitmap32;

// Screen pixels per 48 image pixels for zoom codes -7 ... 7.
int ZoomFactor48(int code);

class TChildPicture : public QWidget {
  Q_OBJECT
 public:
  TChildPicture(const TBitmap32& view, QWidget* parent = nullptr);
  void SetDocument(TAstroDocument* doc) { Doc = doc; }
  // Sizes the widget for the view at a zoom code.
  void SetZoom(int code);
  int Zoom() const { return Code; }
  // Image pixel (x, y up) at a widget point, and back (centre of the pixel).
  QPointF ToImage(QPointF widget) const;
  QPointF ToWidget(double x, double y) const;

  // Called once, after the first picture of the process has been painted (start-up timing).
  static void SetFirstPaintHook(std::function<void()> hook);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void PaintOverlays(class QPainter& p, const QRect& r);
  const TBitmap32& View;
  TAstroDocument* Doc = nullptr;
  int Code = 0;
};
