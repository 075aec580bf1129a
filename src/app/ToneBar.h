// The tone bar at the right edge of the frame: the active image's palette from dark (bottom) to
// bright (top) with two arrows, the high end of the view range on the left and the low end on
// the right. Dragging an arrow sets the range; a click beside an arrow moves that end by a
// fiftieth of the range; a double click asks for a palette file. The scale is logarithmic-like
// (more room for the faint end): value v sits at (H - h) ln(1 + t (e^2 - 1)) / 2 with t its
// place between the data minimum and maximum.
#pragma once

#include <QWidget>
#include <functional>

class TAstroDocument;

class TToneBar : public QWidget {
  Q_OBJECT
 public:
  explicit TToneBar(QWidget* parent = nullptr);
  // The active document, or null (a grey ramp, arrows at the ends).
  void SetDocument(TAstroDocument* doc);
  TAstroDocument* Document() const { return Doc; }
  // Redraws the gradient and places the arrows from the document's range (not while the arrows
  // themselves are being applied).
  void Refresh();

  // Arrow tops in pixels (tests and the drawing).
  int MaxTop() const { return TopMax; }
  int MinTop() const { return TopMin; }
  int BarHeight() const;
  static constexpr int kArrowHeight = 12;
  // The value an arrow top stands for, and the top a value gets.
  double ValueAt(int top) const;
  int TopOf(double value) const;

  // True while another window owns the range (the histogram): no dragging then.
  std::function<bool()> RangeOwnedElsewhere;

 signals:
  void PaletteFileRequested();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  QSize sizeHint() const override { return QSize(28, 257); }

 private:
  void PlaceArrows();
  void ApplyArrows();
  QRect MaxRect() const;
  QRect MinRect() const;
  TAstroDocument* Doc = nullptr;
  int TopMax = 0, TopMin = 0;
  int Dragging = 0;  // 1 the high arrow, 2 the low arrow
  bool Applying = false;
};
