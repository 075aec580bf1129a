// The image child window: one document, which it owns, shown through its view bitmap in a
// scrolling picture, with the statistics line at the bottom. It is the document's TDocView:
// the document reaches its window only through that interface, and the frame through
// TChildHost. The picture is one member widget (Picture inside Scroll), so that the zooming
// image panel can take its place.
#pragma once

#include <QImage>
#include <QMdiSubWindow>
#include <memory>

#include "core/Bitmap32.h"
#include "doc/uAstroDoc.h"

class QLabel;
class QScrollArea;
class TAImage;
class TChildPicture;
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

  bool HasView() const { return HasBitmap; }
  QSize ViewSize() const { return HasBitmap ? QSize(Bitmap.Width, Bitmap.Height) : QSize(); }
  // A top-down copy of the view as shown (for tests and exports; the window keeps none).
  QImage ViewImage() const { return HasBitmap ? BitmapToQImage(Bitmap) : QImage(); }
  const TBitmap32& ViewBitmap() const { return Bitmap; }
  // The 16 x 16 thumbnail (IconTo) of the recent list.
  const TBitmap32& Thumbnail() const { return Icon; }
  QScrollArea* ScrollArea() const { return Scroll; }
  TChildPicture* PictureWidget() const { return Picture; }
  QLabel* StatusLine() const { return LabStat; }

  // Closes without the save question (Close all, closing the views of a document).
  void CloseDiscarding();
  // Window > Fit to window and Fit to image.
  void FitToWindow();
  void FitToImage();

  // ---- TDocView ----
  void UpdateViews() override;
  void UpdateOverlays() override;
  void SetCaption(const std::string& caption, bool selected) override;
  void ShowStatus(int panel, const std::string& text) override;
  void Show() override;
  void CloseViews() override;
  int Zoom() const override { return ZoomCode; }
  void SetZoom(int code, bool relayout) override;
  void ViewCentre(int& x, int& y) const override;
  void ImageShapeChanged() override;
  // A window whose document was dropped by the command that made it (never adopted): it lets
  // go of the pointer without touching it (the frame then deletes the window).
  void ForgetDocument();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void Render();
  void SetupForImage();
  void SizeToPicture(QSize room);

  TAstroDocument* Doc;
  std::unique_ptr<TAstroDocument> Owned;
  TChildHost* Host;
  TBitmap32 Bitmap;  // the full-resolution view, bottom-up
  TBitmap32 Icon;    // 16 x 16 thumbnail
  bool HasBitmap = false;
  bool Discarding = false;
  bool ShownOnce = false;
  int ZoomCode = 0;
  QScrollArea* Scroll = nullptr;
  TChildPicture* Picture = nullptr;
  QLabel* LabStat = nullptr;
};
