// The blink window: several open images of one field shown in turn in one panel, in order of
// their exposure times and each brought onto the first by the series aligner, so that the stars
// stand still and a moving object jumps. One zoom and pan serve every frame; the view range is
// either the first frame's for all (shared) or each image's own; the difference mode shows each
// frame minus the first. Every frame keeps its own tile cache, so that changing frames copies
// what is cached instead of rendering the image.
//
// Keys: Space pauses and resumes, Right/Left (also Page Down/Up) step forward and back,
// Home goes to the first frame, + and - zoom. With "Measure" checked, a left click measures the
// object under the pointer in that frame's image (the hook given by the frame); otherwise the
// left and right buttons pan.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "astro/BlinkSeries.h"
#include "visual/ViewTiles.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QMouseEvent;
class QPushButton;
class QTimer;
class TAstroDocument;
class TDragger;
class TImaPanel;

class TFormBlink : public QWidget {
  Q_OBJECT
 public:
  // Aligns the documents' images (this takes a moment for large frames) and shows the first.
  explicit TFormBlink(const std::vector<TAstroDocument*>& docs, QWidget* parent = nullptr);
  ~TFormBlink() override;

  int FrameCount() const { return static_cast<int>(Frames.size()); }
  int Current() const { return Index; }
  // The document shown as frame i (null once it has closed).
  TAstroDocument* FrameDocument(int i) const;
  const TBlinkFrame& Frame(int i) const { return *Frames[size_t(i)].Data; }
  void ShowFrame(int i);
  void Step(int delta);

  bool Playing() const;
  void SetPlaying(bool on);
  // Seconds each frame stays, 0.05 - 5.
  void SetInterval(double seconds);
  double Interval() const;
  void SetSharedRange(bool on);
  void SetDifference(bool on);
  bool Difference() const { return DiffMode; }
  void SetMeasureMode(bool on);

  TImaPanel* Panel() const { return ImPanel; }
  QString NoteText() const;

  // A click in measure mode: the document of the frame shown and the pixel (0-based, y up) of
  // that document's image under the pointer. Set by whoever keeps the measurement list.
  static std::function<void(TAstroDocument& doc, double x, double y)>& MeasureHook();

 signals:
  void FrameShown(int index);

 private:
  struct TSlot {
    std::unique_ptr<TBlinkFrame> Data;
    TAstroDocument* Doc = nullptr;
    std::unique_ptr<TViewTiles> Tiles;      // of Data->Shown
    std::unique_ptr<TViewTiles> DiffTiles;  // of Data->Difference
  };
  void ApplyRanges();
  TViewTiles& TilesOf(TSlot& s);
  void UpdateCaption();
  bool HandleKey(QKeyEvent* e);
  void MouseDown(QMouseEvent* e, int x, int y);
  void MouseMove(QMouseEvent* e, int x, int y);
  void MouseUp(QMouseEvent* e, int x, int y);
  void DocumentClosing(TAstroDocument* doc);

  std::vector<TSlot> Frames;
  int Index = 0;
  bool Shared = true, DiffMode = false, Measuring = false;
  TImaPanel* ImPanel = nullptr;
  QTimer* Timer = nullptr;
  QPushButton* PlayButton = nullptr;
  QDoubleSpinBox* IntervalBox = nullptr;
  QCheckBox* SharedBox = nullptr;
  QCheckBox* DiffBox = nullptr;
  QPushButton* MeasureButton = nullptr;
  QLabel* Note = nullptr;
  std::unique_ptr<TDragger> Tool;
};

// Window > Blink: the open images, or those the user ticks when there are more than two.
void RegisterBlinkWindow();
// The blink window open now, if any (tests).
TFormBlink* OpenBlinkWindow();
