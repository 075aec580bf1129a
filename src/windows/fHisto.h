// The histogram window of a document: the histogram on a logarithmic count scale over an
// adjustable range of values, with the transfer function drawn over it, the two sliders that set
// the view range, the up/down buttons (plotted span, brightness, contrast, transfer function,
// equalization), mouse panning and stretching of the plotted range, the value and count
// readouts, and transfer-function files. The window forwards every event to the histogram
// engine (visual/Histogram.h) and paints its plot model; every view change goes through the
// document's SetVisualization and repaints the image window at once.
//
// One window per document. While any histogram window is open it counts as the live preview
// (another one, the paste window, cannot start) and owns the view range.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <string>

#include "visual/Histogram.h"
#include "windows/ToolWindows.h"

class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QTimer;
class TAstroDocument;

// A button split in a left and a right half ("-" and "+"); a half held down repeats its step
// every 100 ms.
class THistoUpDown : public QWidget {
  Q_OBJECT
 public:
  explicit THistoUpDown(const QString& text, QWidget* parent = nullptr);
  void SetText(const QString& text);
  QString Text() const { return Label; }
  QSize sizeHint() const override;

 signals:
  void Step(bool rightHalf);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QString Label;
  QTimer* Repeat;
  int Held = 0;  // 0 none, 1 left half, 2 right half
};

// The plot: draws the window's plot picture and hands the mouse to the window.
class THistoPlotPanel : public QWidget {
  Q_OBJECT
 public:
  explicit THistoPlotPanel(QWidget* parent = nullptr);
  QImage Picture;

 signals:
  void Resized();
  void Pressed(QMouseEvent* e);
  void Moved(QMouseEvent* e);
  void Released(QMouseEvent* e);
  void Wheel(QWheelEvent* e);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override { emit Pressed(e); }
  void mouseMoveEvent(QMouseEvent* e) override { emit Moved(e); }
  void mouseReleaseEvent(QMouseEvent* e) override { emit Released(e); }
  void wheelEvent(QWheelEvent* e) override { emit Wheel(e); }
};

class TFormHisto : public QWidget, public TBoundWindow {
  Q_OBJECT
 public:
  // View > Histogram: brings doc's window forward, or makes, shows and fills one. Null without
  // a document, or when another live preview is open.
  static TFormHisto* ShowHistogram(TAstroDocument* doc);
  static TFormHisto* For(const TAstroDocument* doc);
  static int OpenCount();
  ~TFormHisto() override;

  TAstroDocument* BoundDocument() const override { return Doc; }

  // Counts again and redraws (a change made elsewhere).
  void Refresh();
  // Draws the plot and places the sliders and labels (the counts are kept).
  void Redraw();

  // The popup's commands.
  void OpenTransferFunction();
  void SaveTransferFunction();
  void CopyTransferFunction();
  // The file parts of the first two (false: nothing changed / not written; reported).
  bool OpenTransferFile(const std::string& path);
  bool SaveTransferFile(const std::string& path);
  // A clicked readout asks for a value ("ADU ? ") and shows its count.
  void AskValue();

  // Parts (tests and the benchmark).
  THistogram& Model() { return Histo; }
  THistoPlotPanel* Plot() const { return PnHist; }
  QSlider* SliderHigh() const { return TBMax; }
  QSlider* SliderLow() const { return TBMin; }
  THistoUpDown* Button(THistoButton b) const;
  QPushButton* SplitButton() const { return ButSplit; }
  QLabel* ValueLabel() const { return LabVal; }
  QLabel* CountLabel() const { return LabCount; }
  QMenu* PopupMenu() const { return Popup; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  explicit TFormHisto(TAstroDocument& doc);
  void Apply(const THistoAction& a);
  void SliderMoved(bool upper, int position);
  void PlotPressed(QMouseEvent* e);
  void PlotMoved(QMouseEvent* e);
  void PlotReleased(QMouseEvent* e);
  void DocumentChanged(TAstroDocument* doc, uint32_t what);
  void PointerMoved(TAstroDocument* doc, double x, double y);
  void UpdateCaption();
  void Detach();

  TAstroDocument* Doc;
  THistogram Histo;
  THistoPlotPanel* PnHist = nullptr;
  QSlider* TBMax = nullptr;
  QSlider* TBMin = nullptr;
  THistoUpDown* ButBit = nullptr;
  THistoUpDown* ButLum = nullptr;
  THistoUpDown* ButCntr = nullptr;
  THistoUpDown* ButExp = nullptr;
  THistoUpDown* ButEqu = nullptr;
  QPushButton* ButSplit = nullptr;
  QLabel* LabVal = nullptr;
  QLabel* LabCount = nullptr;
  QMenu* Popup = nullptr;
  bool Placing = false;   // the sliders are being placed by the window itself
  bool Updating = false;  // this window's own UpdateViews is running
  int64_t TypedAt = -1;   // when a value was typed in (the readouts hold it for 2 s)
};
