// The image child window: one document, which it owns, shown in the zooming, scrolling panel
// with the statistics line at the bottom. The view is rendered lazily in tiles; the window keeps
// no full-size bitmap of it. It is the document's TDocView: the document reaches its window
// only through that interface, and the frame through TChildHost.
#pragma once

#include <QImage>
#include <QMdiSubWindow>
#include <memory>

#include "core/Bitmap32.h"
#include "doc/uAstroDoc.h"
#include "visual/ViewTiles.h"
#include "widgets/ImaPanelWidget.h"

class QLabel;
class TAImage;
class TMainChild;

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
};

class TMainChild : public QMdiSubWindow, public TDocView {
  Q_OBJECT
 public:
  // Made by the frame's view factory for doc, hidden until the document shows it.
  TMainChild(TAstroDocument& doc, int zoom, TChildHost* host);
  ~TMainChild() override;

  // The window takes the document (every window ends up owning its document).
  void Adopt(std::unique_ptr<TAstroDocument> doc);
  bool OwnsDocument() const { return Owned != nullptr; }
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
  QLabel* StatusLine() const { return LabStat; }

  // After any change of pixels, view settings, palette, annotations or mask: the tiles are
  // dropped and the visible part is rendered again on the next paint.
  void RebuildView();
  // Zoom step, clamped; the caption shows it when not 100 %.
  void SetZoom(int step) { SetZoom(step, true); }
  // Sizes the window for the picture within room (the frame's free area): at the window's zoom
  // when it fits there, else at the largest reduction that does.
  void SizeToImage(QSize room);

  // Closes without the save question (Close all, closing the views of a document).
  void CloseDiscarding();
  // Window > Fit to window and Fit to image.
  void FitToWindow();
  void FitToImage();
  // A window whose document was dropped by the command that made it (never adopted): it lets
  // go of the pointer without touching it (the frame then deletes the window).
  void ForgetDocument();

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
  // The header editor's pending edits (through the tool-window registry).
  bool HeaderEditsPending() const override;
  bool ApplyHeaderEdits() override;
  void ClearHeaderEdits() override;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void SetContent();
  void SyncOverlays();

  TAstroDocument* Doc;
  std::unique_ptr<TAstroDocument> Owned;
  TChildHost* Host;
  TViewTiles Tiles;
  TBitmap32 Icon;  // 16 x 16 thumbnail
  TMarksOverlay Marks;
  TSelectionOverlay Selection;
  bool Discarding = false;
  bool ShownOnce = false;
  int StartZoom = 0;
  TImaPanel* ImPanel = nullptr;
  QLabel* LabStat = nullptr;
};
