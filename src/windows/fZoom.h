// The local zoom window of a document: a magnified neighbourhood of one image pixel (the pixel
// under the pointer in the image window), rendered from its own copy of that neighbourhood, with
// an optional local contrast stretch, a pointer mark on the centre pixel and a one-line
// statistics readout. The window forwards its events to the zoom engine (visual/LocalZoom.h)
// and paints its picture; it follows the pointer through the document hub, redraws on every
// change of its document and closes with it. One window per document.
#pragma once

#include <QImage>
#include <QWidget>

#include "visual/LocalZoom.h"
#include "windows/ToolWindows.h"

class QLabel;
class QMenu;
class QToolButton;
class TAstroDocument;
struct TCommand;

// The magnified picture; the mouse goes to the window.
class TZoomBox : public QWidget {
  Q_OBJECT
 public:
  explicit TZoomBox(QWidget* parent = nullptr);
  QImage Picture;  // the zoom bitmap, top row first

 signals:
  void Pressed(QMouseEvent* e);
  void Moved(QMouseEvent* e);
  void Released(QMouseEvent* e);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override { emit Pressed(e); }
  void mouseMoveEvent(QMouseEvent* e) override { emit Moved(e); }
  void mouseReleaseEvent(QMouseEvent* e) override { emit Released(e); }
};

class TFormZoom : public QWidget, public TBoundWindow {
  Q_OBJECT
 public:
  // View > Local zoom: a second choice brings the image window forward when the zoom window is
  // active, else the zoom window; otherwise a new window. Null without a document.
  static TFormZoom* OpenZoomWindow(TAstroDocument* doc);
  static TFormZoom* For(const TAstroDocument* doc);
  ~TFormZoom() override;

  TAstroDocument* BoundDocument() const override { return Doc; }

  // Shows the neighbourhood of image pixel (x, y) (clamped into the image).
  void CentreOn(int x, int y);
  void Refresh();
  // The document image's palette into the zoom's own.
  void TakeImagePalette();
  // A key (Qt key code) of this window or passed on by the image window: true when it acted.
  bool HandleKey(int qtKey, bool shift);
  void ZoomIn();
  void ZoomOut();

  // Pointer moves of the image window still to be ignored (it stays on a star just measured),
  // and "Lock 3D/Zoom" of the image window.
  int FollowSkip = -1;
  bool FollowLocked = false;

  // Parts (tests).
  TLocalZoom& Model() { return Zoom; }
  TZoomBox* Box() const { return ZPBox; }
  QLabel* Readout() const { return LabStat; }
  QToolButton* AutoContrastButton() const { return ButAutoCntr; }
  QToolButton* ZoomInButton() const { return ButUp; }
  QToolButton* ZoomOutButton() const { return ButDown; }
  QMenu* PopupMenu() const { return Popup; }
  static constexpr int kPanelHeight = 16;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  explicit TFormZoom(TAstroDocument& doc);
  void Layout();
  void Show();  // the model's picture and readout into the widgets
  void LayoutPanel();
  void BoxPressed(QMouseEvent* e);
  void BoxMoved(QMouseEvent* e);
  void BoxReleased(QMouseEvent* e);
  void DocumentChanged(TAstroDocument* doc, uint32_t what);
  void PointerMoved(TAstroDocument* doc, double x, double y);
  void Detach();
  void BuildMenu();
  void SetZoomPalette(const TCommand& row);
  void OpenZoomPalette();
  void CreateNewImage();
  void CopyToClipboard();
  void AddStar();

  TAstroDocument* Doc;
  TLocalZoom Zoom;
  std::string TitleText;
  // The image palette last taken, so that a palette change of the image replaces the zoom's own
  // choice while other changes (the view range) keep it.
  uint32_t TakenPalette[256] = {};
  TZoomBox* ZPBox = nullptr;
  QWidget* BotPanel = nullptr;
  QLabel* LabStat = nullptr;
  QToolButton* ButAutoCntr = nullptr;
  QToolButton* ButUp = nullptr;
  QToolButton* ButDown = nullptr;
  QMenu* Popup = nullptr;
  bool Closing = false;
};
