// The image child window: one document, which it owns, shown in the zooming, scrolling panel
// with the statistics line at the bottom. The view is rendered lazily in tiles; the window keeps
// no full-size bitmap of it. It is the document's TDocView: the document reaches its window
// only through that interface, and the frame through TChildHost.
#pragma once

#include <QImage>
#include <QMdiSubWindow>
#include <functional>
#include <memory>
#include <vector>

#include "app/ChildOverlays.h"
#include "widgets/tools/Dragger.h"
#include "core/Bitmap32.h"
#include "doc/uAstroDoc.h"
#include "visual/ViewTiles.h"
#include "widgets/FieldLabel.h"
#include "widgets/ImaPanelWidget.h"

class QAction;
class QKeyEvent;
class QLabel;
class QMenu;
class QMouseEvent;
class QTimer;
class QWheelEvent;
class TAImage;
class TMainChild;
class TPlaneBar;

// A bottom-up view bitmap as a top-down RGB32 picture (a null QImage when it cannot be had).
QImage BitmapToQImage(const TBitmap32& bitmap);
// The image through its view range, transfer function and palette, as the window shows it.
QImage RenderView(const TAImage& img);
// A 16 x 16 window icon from IconTo's bitmap (its background transparent).
QImage IconImage(const TBitmap32& icon);

// What the child needs from the frame.
class TChildHost {
 public:
  virtual ~TChildHost() = default;
  virtual void ShowStatus(int panel, const QString& text, bool hold = false) = 0;
  // The save question of a modified image; true when the window may close.
  virtual bool CloseQuery(TMainChild& child) = 0;
  // The window is going away (its document too, when it owns it).
  virtual void ChildClosing(TMainChild& child) = 0;
  // Caption, view or shape changed: menus, tone bar and Window entries follow.
  virtual void ChildChanged(TMainChild& child, uint32_t what) = 0;
  // The room for a new window and where the next one goes.
  virtual QSize ChildRoom() const = 0;
  virtual QPoint NextCascadePosition() = 0;
  // The frame's action of a menu row (the window's menu and keys run the same actions as the
  // menus); null when there is none.
  virtual QAction* MenuAction(const char* /*id*/) const { return nullptr; }
};

class TMainChild : public QMdiSubWindow, public TDocView, public TToolHost {
  Q_OBJECT
 public:
  // Made by the frame's view factory for doc, hidden until the document shows it. The window
  // owns its document from here on and frees it when it closes.
  TMainChild(std::unique_ptr<TAstroDocument> doc, int zoom, TChildHost* host);
  ~TMainChild() override;

  // Null once the document is gone.
  TAstroDocument* Document() const { return Doc; }
  const TAImage& Image() const { return *Doc->Image; }
  TAImage& Image() { return *Doc->Image; }

  bool HasView() const { return Doc != nullptr; }
  QSize ViewSize() const;
  // A top-down copy of the whole view as shown, annotations and mask overlay included (for
  // tests and exports; null when the memory cannot be had).
  QImage ViewImage() const;
  // The 16 x 16 thumbnail (IconTo) of the recent list.
  const TBitmap32& Thumbnail() const { return Icon; }
  TImaPanel* Panel() const { return ImPanel; }
  TViewTiles& View() { return Tiles; }
  TFieldLabel* StatusLine() const { return LabStat; }
  // The plane selector (shown only for one plane of a cube).
  TPlaneBar* PlaneSelector() const { return Planes; }

  // After any change of pixels, view settings, palette, annotations or mask: the tiles are
  // dropped and the visible part is rendered again on the next paint.
  void RebuildView();
  // Zoom step, clamped; the caption shows it when not 100 %.
  void SetZoom(int step) { SetZoom(step, true); }
  // Sizes the window for the picture within room (the frame's free area): at the window's zoom
  // when it fits there, else at the largest reduction that does.
  void SizeToImage(QSize room);
  // The window's size that shows the whole picture at the current zoom and the whole status
  // line (its fields are never cut, but a narrow window drops some).
  QSize WholeSize() const;

  // Closes without the save question (Close all, closing the views of a document).
  void CloseDiscarding();
  // Window > Fit to window and Fit to image.
  void FitToWindow();
  void FitToImage();

  // ---- the pointer, the mouse tools and the keys (fChildInput.cpp) ----
  // The readout of image pixel (x, y) in the frame's status bar (the pixel, its value and sky
  // position, the star under the pointer), or the image summary when the pointer is more than
  // 8 pixels off the picture.
  void PointerReadout(int x, int y);
  void ShowSummary();
  // The selection text in the first panel.
  void ShowSelection();
  // The window's keys; false for keys it leaves to others.
  bool HandleKey(QKeyEvent* e);
  // One scroll step of an arrow key (Qt::Key_Left ... Key_Down): the bar's small step, with
  // Shift a fifth of the visible part, with Ctrl+Shift a thirtieth.
  void ScrollKey(int key, Qt::KeyboardModifiers mods);
  // The wheel: zooms about the pointer; with Shift it steps the view range's high end as Page
  // Up and Page Down do, with Ctrl+Shift the low end.
  bool HandleWheel(QWheelEvent* e);
  TDragger* Tool() const { return Dragger.get(); }
  // The star a click near the pointer goes to (found on the last move), if any.
  bool SnapCandidate(int& x, int& y) const;
  // The last pixel under the pointer.
  int LastPointerX() const { return LastX; }
  int LastPointerY() const { return LastY; }
  // Statistics line: a click runs "Auto ->Auto", a double-click the reset to the data range
  // (or 0 .. 255 for 8-bit data).
  void ResetViewRange();
  // The sky overlay's marks (for tests).
  const TSkyMarksOverlay& SkyOverlay() const { return SkyMarks; }

  // ---- the window's menu (fChildPopup.cpp) ----
  void OpenPopup(QPoint globalPos);
  // Runs the menu (exec by default; tests answer it).
  std::function<void(QMenu&, QPoint)> RunPopup;

  // ---- TToolHost ----
  void ToolChangedAnnotations(bool final) override;
  void ToolChangedSelection() override;
  std::vector<TImaPanel*> OtherPanels(bool sameSize) override;

  // ---- TDocView ----
  void UpdateViews() override;
  void UpdateOverlays() override;
  void SetCaption(const std::string& caption, bool selected) override;
  void ShowStatus(int panel, const std::string& text) override;
  void Show() override;
  void CloseViews() override;
  int Zoom() const override;
  void SetZoom(int code, bool relayout) override;
  void ViewCentre(int& x, int& y) const override;
  void ImageShapeChanged() override;
  void HighlightStar(int x, int y) override;
  bool StarHighlighted() const override { return StarRings.Highlighted; }
  void SetStarHighlighted(bool on) override;
  // The header editor's pending edits (through the tool-window registry).
  bool HeaderEditsPending() const override;
  bool ApplyHeaderEdits() override;
  void ClearHeaderEdits() override;

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void SetContent();
  void SyncOverlays();
  // The sky overlay's marks, computed again when what they depend on changed.
  void SyncSkyOverlay();
  void WireInput();
  void MouseDown(QMouseEvent* e, int x, int y);
  void MouseMove(QMouseEvent* e, int x, int y);
  void MouseUp(QMouseEvent* e, int x, int y);
  void ClickRules(int x, int y, Qt::KeyboardModifiers mods);
  void AutoScrollTick();
  void MaskTick();
  void StartMaskTimer();
  void Activated();
  void UpdateCursor();
  bool AnnotationMode() const;
  void RunAction(const char* id);

  std::unique_ptr<TAstroDocument> Owned;  // the window's document, freed when it closes
  TAstroDocument* Doc;                     // Owned, until the window lets go of it
  TChildHost* Host;
  TViewTiles Tiles;
  TBitmap32 Icon;  // 16 x 16 thumbnail
  TMarksOverlay Marks;
  TSelectionOverlay Selection;
  TMaskOutlineOverlay MaskOutline;
  TToolOverlay ToolFeedback;
  TStarRingsOverlay StarRings;
  TSkyMarksOverlay SkyMarks;
  std::unique_ptr<TDragger> Dragger;
  QTimer* TimerScroll = nullptr;  // 50 ms while a left-button tool is active
  QTimer* TimerMask = nullptr;    // 300 ms: the mask outline marches
  int LastX = 0, LastY = 0;
  TToolPointer LastPointer;  // the last pointer a tool saw (auto-scrolling drags it again)
  bool HasCandidate = false, OverStar = false;
  int CandidateX = 0, CandidateY = 0;
  bool Panel1Readout = false;  // panel 1 shows a readout, not the selection
  int WheelRest = 0;
  bool Discarding = false;
  bool ShownOnce = false;
  int StartZoom = 0;
  TImaPanel* ImPanel = nullptr;
  TFieldLabel* LabStat = nullptr;
  TPlaneBar* Planes = nullptr;
};
