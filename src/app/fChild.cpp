#include "app/fChild.h"

#include <QCloseEvent>
#include <QIcon>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QLayout>
#include <QMdiArea>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <new>

#include "annot/uAnnotate.h"
#include "app/ChildPicture.h"
#include "app/uCelestor.h"
#include "core/ImaColor.h"
#include "visual/ImaRender.h"
#include "windows/DocHub.h"

QImage BitmapToQImage(const TBitmap32& bitmap) {
  QImage out(bitmap.Width, bitmap.Height, QImage::Format_RGB32);
  if (out.isNull() || bitmap.Empty()) return QImage();
  // Row 0 of the bitmap is the bottom of the picture; QImage rows run top down.
  for (int r = 0; r < bitmap.Height; ++r) {
    auto* line = reinterpret_cast<uint32_t*>(out.scanLine(r));
    const uint32_t* src = bitmap.ScanLine(r);
    for (int x = 0; x < bitmap.Width; ++x) line[x] = 0xFF000000u | src[x];
  }
  return out;
}

QImage RenderView(const TAImage& img) {
  try {
    TBitmap32 bitmap(img.Width(), img.Height());
    RenderTo(img, bitmap);
    return BitmapToQImage(bitmap);
  } catch (const std::bad_alloc&) {
    return QImage();
  }
}

QImage IconImage(const TBitmap32& icon) {
  QImage q(16, 16, QImage::Format_ARGB32);
  q.fill(0);
  if (icon.Width != 16 || icon.Height != 16 || icon.Empty()) return q;
  for (int r = 0; r < 16; ++r) {
    const uint32_t* src = icon.ScanLine(r);
    auto* dst = reinterpret_cast<uint32_t*>(q.scanLine(r));
    for (int x = 0; x < 16; ++x)
      dst[x] = src[x] == kIconTransparent ? 0u : (0xFF000000u | src[x]);
  }
  return q;
}

TMainChild::TMainChild(TAstroDocument& doc, int zoom, TChildHost* host)
    : Doc(&doc), Host(host), ZoomCode(std::clamp(zoom, -7, 7)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumSize(170, 140);
  Picture = new TChildPicture(Bitmap);
  Picture->SetDocument(Doc);
  Scroll = new QScrollArea;
  Scroll->setBackgroundRole(QPalette::Dark);
  Scroll->setWidget(Picture);
  Scroll->setWidgetResizable(false);
  Scroll->setAlignment(Qt::AlignCenter);
  LabStat = new QLabel;
  LabStat->setFixedHeight(16);
  LabStat->setContentsMargins(4, 0, 4, 0);
  auto* body = new QWidget;
  auto* v = new QVBoxLayout(body);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  v->addWidget(Scroll, 1);
  v->addWidget(LabStat);
  setWidget(body);
  // The window's own menu closes with Ctrl+F4 only: Ctrl+W is Image > Resize.
  if (systemMenu())
    for (QAction* a : systemMenu()->actions())
      if (a->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_W))) a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
}

TMainChild::~TMainChild() {
  if (Host) Host->ChildClosing(*this);
  if (Doc) {
    DocHub().Closing(Doc);
    Doc->View = nullptr;  // the document must not call back into a window being destroyed
  }
  Owned.reset();
}

void TMainChild::Adopt(std::unique_ptr<TAstroDocument> doc) {
  if (doc && doc.get() == Doc) Owned = std::move(doc);
}

void TMainChild::Render() {
  if (!Doc) return;
  const TAImage& im = *Doc->Image;
  try {
    Bitmap.SetSize(im.Width(), im.Height());
    RenderTo(im, Bitmap);
    // Annotations travel in the FITS header; they are drawn into the view bitmap.
    if (KOOptions().ShowAnnotations && Doc->Annotations.Count() > 0) DrawAll(Doc->Annotations, im, Bitmap);
    HasBitmap = true;
  } catch (const std::bad_alloc&) {
    Bitmap.SetSize(1, 1);
    HasBitmap = false;
  }
  try {
    IconTo(im, Icon);
    setWindowIcon(QIcon(QPixmap::fromImage(IconImage(Icon))));
  } catch (const std::bad_alloc&) {
  }
  LabStat->setText(QString::fromStdString(im.StatusText()));
  Picture->SetZoom(ZoomCode);
}

void TMainChild::UpdateViews() {
  Render();
  Picture->update();
  DocHub().Changed(Doc, kChangedPixels | kChangedView);
  if (Host) Host->ChildChanged(*this, kChangedPixels | kChangedView);
}

void TMainChild::UpdateOverlays() {
  Picture->update();
  DocHub().Changed(Doc, kChangedOverlays);
}

void TMainChild::SetCaption(const std::string& caption, bool) {
  setWindowTitle(QString::fromStdString(caption));
  DocHub().Changed(Doc, kChangedCaption);
  if (Host) Host->ChildChanged(*this, kChangedCaption);
}

void TMainChild::ShowStatus(int panel, const std::string& text) {
  if (Host) Host->ShowStatus(panel, QString::fromStdString(text));
}

void TMainChild::Show() {
  if (!ShownOnce) {
    ShownOnce = true;
    SetupForImage();
  }
  show();
  if (mdiArea()) mdiArea()->setActiveSubWindow(this);
}

// The window fits the picture when there is room; otherwise it takes the room and scrolls.
void TMainChild::SizeToPicture(QSize room) {
  if (layout()) layout()->activate();
  const QSize decoration = size() - Scroll->viewport()->size();
  const QSize want = Picture->size() + decoration;
  resize(want.boundedTo(room).expandedTo(minimumSize()));
}

void TMainChild::SetupForImage() {
  Picture->SetZoom(ZoomCode);
  if (!Host) return;
  const QSize room = Host->ChildRoom();
  QPoint at = Host->NextCascadePosition();
  // Shown once so that the title bar and borders are what the style gives them.
  show();
  SizeToPicture(QSize(std::max(100, room.width() - at.x()), std::max(100, room.height() - at.y())));
  // A large window is pulled back so it stays in view.
  at.setX(std::max(0, std::min(at.x(), room.width() - width())));
  at.setY(std::max(0, std::min(at.y(), room.height() - height())));
  move(at);
}

void TMainChild::CloseViews() { CloseDiscarding(); }

void TMainChild::CloseDiscarding() {
  Discarding = true;
  close();
}

void TMainChild::closeEvent(QCloseEvent* e) {
  if (!Discarding && Doc && Host && !Host->CloseQuery(*this)) {
    e->ignore();
    return;
  }
  QMdiSubWindow::closeEvent(e);
}

void TMainChild::SetZoom(int code, bool relayout) {
  code = std::clamp(code, -7, 7);
  if (code == ZoomCode) return;
  // The pixel at the centre of the view stays there.
  int cx = 0, cy = 0;
  ViewCentre(cx, cy);
  ZoomCode = code;
  Picture->SetZoom(code);
  if (relayout) {
    const QPointF c = Picture->ToWidget(cx, cy);
    Scroll->horizontalScrollBar()->setValue(static_cast<int>(c.x()) - Scroll->viewport()->width() / 2);
    Scroll->verticalScrollBar()->setValue(static_cast<int>(c.y()) - Scroll->viewport()->height() / 2);
  }
  if (isVisible() && Doc) Doc->UpdateCaption(false);
  DocHub().Changed(Doc, kChangedZoom);
  if (Host) Host->ChildChanged(*this, kChangedZoom);
}

void TMainChild::ViewCentre(int& x, int& y) const {
  if (!Doc) return void(x = y = 0);
  const QPoint c = Picture->mapFrom(Scroll->viewport(), Scroll->viewport()->rect().center());
  const QPointF p = Picture->ToImage(c);
  x = std::clamp(static_cast<int>(p.x() + 0.5), 0, Doc->Image->Width() - 1);
  y = std::clamp(static_cast<int>(p.y() + 0.5), 0, Doc->Image->Height() - 1);
}

void TMainChild::ImageShapeChanged() {
  Render();
  Picture->SetZoom(ZoomCode);
  DocHub().Changed(Doc, kChangedShape);
  if (Host) Host->ChildChanged(*this, kChangedShape);
}

void TMainChild::ForgetDocument() {
  Doc = nullptr;
  Picture->SetDocument(nullptr);
  hide();
  Discarding = true;
}

void TMainChild::FitToWindow() {
  if (!Doc) return;
  const QSize client = Scroll->maximumViewportSize();
  const double a = std::min((client.width() - 7) * 48.0 / Doc->Image->Width(),
                            (client.height() - 7) * 48.0 / Doc->Image->Height());
  int code = -7;
  for (int c = -7; c <= 7; ++c)
    if (ZoomFactor48(c) <= a) code = c;
  Doc->ApplyZoom(code);
}

void TMainChild::FitToImage() {
  if (!Doc || isMaximized() || !Host) return;
  const QSize room = Host->ChildRoom();
  SizeToPicture(QSize(std::max(50, room.width() - x()), std::max(70, room.height() - y())));
}
