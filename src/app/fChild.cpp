/*
 * Implements the image child window: it owns its document and shows it in a TImaPanel whose view
 * is the tile cache, with six overlays attached to the panel by slot. Document changes arrive
 * through the TDocView methods, which rebuild the view or only the overlays, then notify the
 * DocHub and the frame through TChildHost. At first show, and when asked, the window sizes itself
 * by picking the largest zoom step whose picture fits the frame's free room. The destructor lets
 * go of tool, host, view and document in a fixed order so that nothing calls back into a window
 * being destroyed. Free helpers convert TBitmap32 pictures and icons to QImage.
 */
#include "app/fChild.h"

#include <QAction>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMenu>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>
#include <new>

#include "app/PlaneBar.h"
#include "app/uCelestor.h"
#include "astro/FindOptions.h"
#include "astro/uMinorPn.h"
#include "core/ImaColor.h"
#include "visual/ImaRender.h"
#include "windows/DocHub.h"
#include "windows/ToolWindows.h"
#include "widgets/BusyCursor.h"
#include "windows/WindowHost.h"

QImage BitmapToQImage(const TBitmap32& bitmap) {
  QImage out(bitmap.Width, bitmap.Height, QImage::Format_RGB32);
  // The QImage is made before the check, so a zero size, a failed allocation or an empty bitmap
  // all come back as a null QImage.
  if (out.isNull() || bitmap.Empty()) return QImage();
  // Row 0 of the bitmap is the bottom of the picture; QImage rows run top down.
  for (int r = 0; r < bitmap.Height; ++r) {
    auto* line = reinterpret_cast<uint32_t*>(out.scanLine(r));
    const uint32_t* src = bitmap.ScanLine(r);
    // The top byte is forced to 0xFF, so every pixel is opaque whatever the source's top byte
    // held.
    for (int x = 0; x < bitmap.Width; ++x) line[x] = 0xFF000000u | src[x];
  }
  return out;
}

// Only bad_alloc is caught: an image too large to render gives a null QImage; any other exception
// from RenderTo passes through.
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
  // fill(0) makes every pixel fully transparent; an icon that is not exactly 16 x 16, or is empty,
  // comes back as this blank image.
  q.fill(0);
  if (icon.Width != 16 || icon.Height != 16 || icon.Empty()) return q;
  for (int r = 0; r < 16; ++r) {
    const uint32_t* src = icon.ScanLine(r);
    auto* dst = reinterpret_cast<uint32_t*>(q.scanLine(r));
    // Pixels equal to kIconTransparent become fully transparent; every other one gets full alpha.
    for (int x = 0; x < 16; ++x)
      dst[x] = src[x] == kIconTransparent ? 0u : (0xFF000000u | src[x]);
  }
  return q;
}

// Doc is initialised from Owned, which works because Owned is declared before Doc. The start zoom
// is clamped to kZoomMin..kZoomMax.
TMainChild::TMainChild(std::unique_ptr<TAstroDocument> doc, int zoom, TChildHost* host)
    : Owned(std::move(doc)),
      Doc(Owned.get()),
      Host(host),
      StartZoom(std::clamp(zoom, kZoomMin, kZoomMax)) {
  // Closing the window deletes it, which runs the destructor and frees the document.
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumSize(170, 140);
  ImPanel = new TImaPanel;
  ImPanel->SetView(&Tiles);
  // The overlays are members of this window, so the panel holds pointers into it; the destructor
  // clears the panel's view for that reason.
  ImPanel->SetOverlay(TOverlaySlot::MaskOutline, &MaskOutline);
  ImPanel->SetOverlay(TOverlaySlot::StarMarks, &Marks);
  ImPanel->SetOverlay(TOverlaySlot::Selection, &Selection);
  ImPanel->SetOverlay(TOverlaySlot::Tool, &ToolFeedback);
  ImPanel->SetOverlay(TOverlaySlot::MeasuredStars, &StarRings);
  ImPanel->SetOverlay(TOverlaySlot::Sky, &SkyMarks);
  MaskOutline.Document = StarRings.Document = Doc;
  // A lambda rather than a pointer, because Dragger is replaced for each gesture; the overlay
  // always sees the current tool or null.
  ToolFeedback.Tool = [this] { return Dragger.get(); };
  LabStat = new TFieldLabel;
  LabStat->setFixedHeight(16);
  LabStat->setContentsMargins(4, 0, 4, 0);
  auto* body = new QWidget;
  auto* v = new QVBoxLayout(body);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  // Stretch 1 gives the panel all spare height; the plane bar and the 16-pixel status line keep
  // their own.
  v->addWidget(ImPanel, 1);
  Planes = new TPlaneBar(*this, host);
  v->addWidget(Planes);
  v->addWidget(LabStat);
  setWidget(body);
  connect(ImPanel, &TImaPanel::ZoomChanged, this, [this] {
    // The caption, which shows the zoom, is refreshed only while the window is visible; DocHub and
    // the host are told in either case.
    if (Doc && isVisible()) Doc->UpdateCaption(false);
    DocHub().Changed(Doc, kChangedZoom);
    if (Host) Host->ChildChanged(*this, kChangedZoom);
  });
  // WireInput must come after the panel and status label exist: it hooks the panel's callbacks and
  // installs an event filter on the label.
  WireInput();
  // The window's own menu closes with Ctrl+F4 only: Ctrl+W is Image > Resize.
  if (systemMenu())
    for (QAction* a : systemMenu()->actions())
      if (a->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_W))) a->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
}

TMainChild::~TMainChild() {
  // The tool goes first. The host is told while the window is still whole. The panel, a child
  // widget destroyed after this class's members, must drop its pointer to Tiles before that member
  // goes. The document is unhooked from DocHub before it is freed.
  Dragger.reset();
  if (Host) Host->ChildClosing(*this);
  ImPanel->SetView(nullptr);
  if (Doc) {
    DocHub().Closing(Doc);
    Doc->View = nullptr;  // the document must not call back into a window being destroyed
  }
  // The document is freed here, in the body, while every member and widget of the window still
  // exists.
  Owned.reset();
}

QSize TMainChild::ViewSize() const { return Doc ? QSize(Doc->Image->Width(), Doc->Image->Height()) : QSize(); }

// The picture is rendered 256 rows at a time straight into the output's memory, with the row
// stride in 32-bit pixels. For a height of 600 the bands start at 0, 256 and 512, and are 256, 256
// and 88 rows high.
QImage TMainChild::ViewImage() const {
  if (!Doc) return QImage();
  try {
    const TAImage& im = *Doc->Image;
    QImage out(im.Width(), im.Height(), QImage::Format_RGB32);
    if (out.isNull()) return QImage();
    const TViewContent& c = Tiles.Content();
    // A band of rows at a time, straight into the picture: no second full-size copy.
    const int H = im.Height(), band = 256;
    for (int top = 0; top < H; top += band) {
      const int h = std::min(band, H - top);
      RenderViewRect(c, 0, top, im.Width(), h, reinterpret_cast<uint32_t*>(out.scanLine(top)),
                     out.bytesPerLine() / 4);
      for (int r = top; r < top + h; ++r) {
        auto* line = reinterpret_cast<uint32_t*>(out.scanLine(r));
        // Each rendered row is then made opaque.
        for (int x = 0; x < out.width(); ++x) line[x] |= 0xFF000000u;
      }
    }
    return out;
  } catch (const std::bad_alloc&) {
    return QImage();
  }
}

void TMainChild::SetContent() {
  // The content names the image, its annotations and the preference that shows them; the mask
  // overlay is passed as None.
  Tiles.SetContent({Doc->Image.get(), &Doc->Annotations, KOOptions().ShowAnnotations, TMaskOverlay::None});
}

void TMainChild::RebuildView() {
  if (!Doc) return;
  // The image may have changed size or colour-ness: the panel follows the picture.
  const TPanelModel& m = ImPanel->Layout();
  if (m.ImageWidth != Doc->Image->Width() || m.ImageHeight != Doc->Image->Height())
    ImPanel->SetImage(Doc->Image->Width(), Doc->Image->Height(), ImPanel->ZoomIndex());
  SetContent();
  ImPanel->Compass().SetFromImage(*Doc->Image);
  ImPanel->SetAntialias(KOOptions().Image.ZoomAntialias);
  SyncOverlays();
  ImPanel->RebuildView();
  StartMaskTimer();
  try {
    // The icon is optional: when memory runs out the window keeps its previous icon and the
    // rebuild goes on.
    IconTo(*Doc->Image, Icon);
    setWindowIcon(QIcon(QPixmap::fromImage(IconImage(Icon))));
  } catch (const std::bad_alloc&) {
  }
  // One plane of a cube says which: "plane k of n".
  std::string status = Doc->Image->StatusText();
  // Four spaces and the plane text are appended only when PlaneStatusText returns something.
  if (const std::string plane = PlaneStatusText(Doc->Image->Source); !plane.empty()) status += "    " + plane;
  LabStat->setText(QString::fromStdString(status));
  Planes->Sync();
}

// Marked points, the rectangle selection and the grid, as the document and the preferences
// have them now.
void TMainChild::SyncOverlays() {
  if (!Doc) return;
  // The points are copied again from the document each time, so removed points disappear too.
  Marks.Points.clear();
  for (const TMarkedPoint& p : Doc->Points) Marks.Points.push_back({p.X, p.Y});
  // The rectangle is drawn only for selection kind 1 with no marked point; its corners are copied
  // in every case.
  Selection.Active = Doc->SelectionKind == 1 && Doc->Points.empty();
  Selection.Corner1 = {Doc->SelRect.X1, Doc->SelRect.Y1};
  Selection.Corner2 = {Doc->SelRect.X2, Doc->SelRect.Y2};
  const TKOOptions& o = KOOptions();
  TGridOverlay& g = ImPanel->Grid();
  g.Enabled = o.ShowGrid;
  g.GridX = o.Image.GridX;
  g.GridY = o.Image.GridY;
  // Only the low 24 bits of the stored colour are kept.
  g.Colour = static_cast<uint32_t>(o.Image.GridColor) & 0xFFFFFFu;
  ImPanel->Compass().Enabled = Doc->AstrometryAllowed;
  SyncSkyOverlay();
}

void TMainChild::SyncSkyOverlay() {
  const TAImage& im = *Doc->Image;
  // Called from SyncOverlays only after Doc has been checked. The marks need the preference,
  // permission for astrometry and an image that has astrometry; otherwise they are switched off
  // and nothing is computed.
  SkyMarks.Enabled = KOOptions().ShowSkyOverlay && Doc->AstrometryAllowed && im.HasAstrometry;
  if (!SkyMarks.Enabled) return;
  TMinorPlanetCatalog& catalog = MinorPlanets();
  TSkyOverlayOptions options;
  const TFindOptions& find = FindOptions();
  options.Site.Parallax = find.UseCoordinatesParallax;
  options.Site.Lat = find.Lat;
  options.Site.Lon = find.Lon;
  options.IndexFolder = IndexFolderOf(PlateSolveOptions());
  options.MaxStars = 3000;  // more would hide the picture
  // The signature sums up the image, the number of catalogue entries and the options. When it
  // equals the stored one, the costly BuildSkyOverlay is skipped; a change in any of them, such as
  // a new site latitude, builds the marks again.
  const std::string signature = SkySignature(im, catalog.Count(), options);
  if (signature == SkyMarks.Signature) return;
  TBusyCursor busy;
  SkyMarks.Sky = BuildSkyOverlay(im, &catalog, options);
  // The signature is stored only after the build returned, so a build that throws is tried again
  // on the next sync.
  SkyMarks.Signature = signature;
}

void TMainChild::UpdateViews() {
  // A full rebuild, then both listeners are told that pixels and view changed.
  RebuildView();
  DocHub().Changed(Doc, kChangedPixels | kChangedView);
  if (Host) Host->ChildChanged(*this, kChangedPixels | kChangedView);
}

void TMainChild::UpdateOverlays() {
  // The lighter path: the overlays are synced and the panel repainted, with no tile rebuild.
  SyncOverlays();
  ImPanel->SetAntialias(KOOptions().Image.ZoomAntialias);
  ImPanel->RepaintView();
  StartMaskTimer();
  DocHub().Changed(Doc, kChangedOverlays);
}

void TMainChild::SetCaption(const std::string& caption, bool) {
  setWindowTitle(QString::fromStdString(caption));
  Planes->Sync();  // a save under another name makes the image a file of its own
  DocHub().Changed(Doc, kChangedCaption);
  if (Host) Host->ChildChanged(*this, kChangedCaption);
}

void TMainChild::ShowStatus(int panel, const std::string& text) {
  if (Host) Host->ShowStatus(panel, QString::fromStdString(text));
}

void TMainChild::Show() {
  // A new window follows the active one: maximized when that one is, as MDI users expect.
  QMdiSubWindow* active = mdiArea() ? mdiArea()->activeSubWindow() : nullptr;
  // Decided before any showing. Because of !isVisible(), only a window not yet on screen follows
  // the active window's maximized state.
  const bool maximized = active && active != this && active->isMaximized() && !isVisible();
  // First placement happens once per window, and only with a document and a host.
  if (!ShownOnce && Doc && Host) {
    ShownOnce = true;
    const QSize room = Host->ChildRoom();
    QPoint at = Host->NextCascadePosition();
    // Shown once so that the title bar and borders are what the style gives them; the area
    // must not maximize it on the way (it would when the active window is maximized), or the
    // sizing below would leave it maximized in state but not in shape. The size made here is
    // the one it gets back when the user restores it.
    QMdiArea* area = mdiArea();
    // The area's own setting is saved here and put back after sizing, so the caller's choice
    // survives.
    const bool kept = area && area->testOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    if (area) area->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, true);
    show();
    // The room used is what lies between the cascade position and the area's far corner, at least
    // 100 pixels each way: a room of 1000 x 700 at (900, 650) gives 100 x 100.
    SizeToImage(QSize(std::max(100, room.width() - at.x()), std::max(100, room.height() - at.y())));
    if (area) area->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, kept);
    // A large window is pulled back so it stays in view.
    at.setX(std::max(0, std::min(at.x(), room.width() - width())));
    at.setY(std::max(0, std::min(at.y(), room.height() - height())));
    move(at);
  }
  if (maximized)
    showMaximized();
  else
    show();
  if (mdiArea()) mdiArea()->setActiveSubWindow(this);
}

void TMainChild::SizeToImage(QSize room) {
  if (!Doc) return;
  // The panel takes the document's size at StartZoom only when its current size differs.
  if (ImPanel->Layout().ImageWidth != Doc->Image->Width() || ImPanel->Layout().ImageHeight != Doc->Image->Height())
    ImPanel->SetImage(Doc->Image->Width(), Doc->Image->Height(), StartZoom);
  // The layout is made current first, so that window size minus panel size is the true decoration.
  if (layout()) layout()->activate();
  const QSize decoration = size() - ImPanel->size();
  const QSize space = room - decoration;
  // Sizing starts from the user's zoom when it was changed after the first show, otherwise from
  // StartZoom. The loop steps down until the picture fits and stops at kZoomMin even if nothing
  // fits.
  int step = ShownOnce && ImPanel->ZoomIndex() != StartZoom ? ImPanel->ZoomIndex() : StartZoom;
  while (step > kZoomMin) {
    const QSize want = ImPanel->SizeForZoom(step);
    if (want.width() <= space.width() && want.height() <= space.height()) break;
    --step;
  }
  ImPanel->SetZoom(step);
  // The final size is capped to the room and kept at least the minimum size.
  resize(WholeSize().boundedTo(room).expandedTo(minimumSize()));
}

QSize TMainChild::WholeSize() const {
  const QSize decoration = size() - ImPanel->size();
  const QSize picture = ImPanel->SizeForZoom(ImPanel->ZoomIndex());
  const QMargins m = LabStat->contentsMargins();
  // The status width is the text's pixel width plus the label's margins and 2. With text 420 wide
  // and margins of 4 and 4 it is 430, which wins over a picture 300 wide.
  const int status = LabStat->fontMetrics().horizontalAdvance(LabStat->text()) + m.left() + m.right() + 2;
  return QSize(std::max(picture.width(), status), picture.height()) + decoration;
}

void TMainChild::CloseViews() { CloseDiscarding(); }

void TMainChild::CloseDiscarding() {
  // Set before close(), so closeEvent skips the save question.
  Discarding = true;
  close();
}

void TMainChild::closeEvent(QCloseEvent* e) {
  // The save question is asked only when the window is not discarding and has both a document and
  // a host; a "no" keeps the window open.
  if (!Discarding && Doc && Host && !Host->CloseQuery(*this)) {
    e->ignore();
    return;
  }
  QMdiSubWindow::closeEvent(e);
}

int TMainChild::Zoom() const { return ImPanel->ZoomIndex(); }

// The second parameter is unused.
void TMainChild::SetZoom(int code, bool) {
  // The panel keeps the picture's centre where it was.
  ImPanel->SetZoom(std::clamp(code, kZoomMin, kZoomMax));
}

void TMainChild::ViewCentre(int& x, int& y) const {
  // Without a document the centre is (0, 0); otherwise the panel's centre is clamped into the
  // image.
  if (!Doc) return void(x = y = 0);
  const TPanelPoint c = ImPanel->Layout().PaintCentreInImage();
  x = std::clamp(c.X, 0, Doc->Image->Width() - 1);
  y = std::clamp(c.Y, 0, Doc->Image->Height() - 1);
}

void TMainChild::ImageShapeChanged() {
  RebuildView();
  DocHub().Changed(Doc, kChangedShape);
  if (Host) Host->ChildChanged(*this, kChangedShape);
}

// These three forward to the tool-window registry. Without a document nothing is pending, and
// applying counts as done.
bool TMainChild::HeaderEditsPending() const { return Doc && WindowServices().HeaderEditsPending(*Doc); }
bool TMainChild::ApplyHeaderEdits() { return !Doc || WindowServices().ApplyHeaderEdits(*Doc); }
void TMainChild::ClearHeaderEdits() {
  if (Doc) WindowServices().ClearHeaderEdits(*Doc);
}

void TMainChild::FitToWindow() {
  if (!Doc) return;
  // The panel computes the step that fits; the document applies it.
  Doc->ApplyZoom(ImPanel->FitStep());
}

void TMainChild::FitToImage() {
  // Does nothing while maximized or without a host.
  if (!Doc || isMaximized() || !Host) return;
  const QSize room = Host->ChildRoom();
  if (layout()) layout()->activate();
  const QSize decoration = size() - ImPanel->size();
  // The free space runs from the window's top-left corner to the room's far corner, at least 50 x
  // 70. The picture at its current zoom plus decoration is capped to it.
  const QSize space(std::max(50, room.width() - x()), std::max(70, room.height() - y()));
  resize((ImPanel->SizeForZoom(ImPanel->ZoomIndex()) + decoration).boundedTo(space).expandedTo(minimumSize()));
}
