/*
 * Implements the local zoom window and its picture box. A table kept for the whole program run
 * maps each document to its one zoom window: OpenZoomWindow either switches between an existing
 * window and its image, or creates, places and lays out a new one. The window hands layout, keys,
 * mouse drags and centring to its TLocalZoom model, then Show copies the model's bitmap and
 * readout into the box and label. It follows its document through the document hub: pointer moves
 * recentre it, changes redraw or re-lay it out, and closing the document detaches and deletes it.
 * The Closing flag, set by Detach and closeEvent, makes later layout, refresh and key calls return
 * early.
 */
#include "windows/fZoom.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "widgets/Icons.h"
#include "widgets/UXLang.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/Notify.h"
#include "doc/DocClipboard.h"
#include "doc/KOMaster.h"
#include "doc/ViewCommands.h"
#include "doc/uAstroDoc.h"
#include "doc/uFilMan.h"
#include "visual/Palette.h"
#include "windows/DocHub.h"
#include "windows/InspectWindows.h"
#include "windows/WindowHost.h"

namespace {

// The table is a function-local static, so it is built on first use. It has one entry per
// document. Entries are removed in closeEvent, in Detach and in the destructor.
QHash<const TAstroDocument*, TFormZoom*>& Windows() {
  static QHash<const TAstroDocument*, TFormZoom*> windows;
  return windows;
}

// The size of the last zoom window closed, for the next one (while the program runs).
QSize gLastSize;

// The size in pixels of each of the three panel buttons. LayoutPanel places them leftwards from
// the right edge, one kButtonW apart.
constexpr int kButtonW = 24, kButtonH = 15;

// The contrast button's picture: a disc half dark, half light.
QIcon ContrastIcon() {
  // A 16x16 transparent pixmap holding a light circle of diameter 11 with a dark outline.
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 40, 40), 1));
  p.setBrush(QColor(245, 245, 245));
  p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
  QPainterPath half;
  // The path starts at the top of the circle and arcs 180 degrees counter-clockwise from the
  // 90-degree point to the bottom. Closing it fills the left half dark.
  half.moveTo(8, 2.5);
  half.arcTo(QRectF(2.5, 2.5, 11, 11), 90, 180);
  half.closeSubpath();
  p.fillPath(half, QColor(40, 40, 40));
  return QIcon(pm);
}

// Return and Enter both map to Enter. Any other key maps to Other, which HandleKey rejects so the
// key goes on to QWidget.
TZoomKey KeyOf(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Left: return TZoomKey::Left;
    case Qt::Key_Right: return TZoomKey::Right;
    case Qt::Key_Up: return TZoomKey::Up;
    case Qt::Key_Down: return TZoomKey::Down;
    case Qt::Key_Return:
    case Qt::Key_Enter: return TZoomKey::Enter;
    case Qt::Key_Space: return TZoomKey::Space;
    case Qt::Key_PageUp: return TZoomKey::PageUp;
    case Qt::Key_PageDown: return TZoomKey::PageDown;
    case Qt::Key_Plus: return TZoomKey::Plus;
    case Qt::Key_Minus: return TZoomKey::Minus;
    case Qt::Key_Menu: return TZoomKey::Menu;
    default: return TZoomKey::Other;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The picture box

TZoomBox::TZoomBox(QWidget* parent) : QWidget(parent) {
  // paintEvent always covers the whole rectangle, either with the image or with black, so Qt need
  // not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::OpenHandCursor);
  // Right-button presses reach the Pressed/Moved/Released signals as drags; the menu opens from
  // BoxReleased instead.
  setContextMenuPolicy(Qt::PreventContextMenu);
}

void TZoomBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (Picture.isNull()) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  // Every image pixel a block of Magnification x Magnification screen pixels.
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // drawImage stretches the picture to the box rectangle. With smoothing off, the stretch keeps
  // hard-edged pixel blocks.
  p.drawImage(rect(), Picture);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

TFormZoom* TFormZoom::For(const TAstroDocument* doc) { return doc ? Windows().value(doc, nullptr) : nullptr; }

TFormZoom* TFormZoom::OpenZoomWindow(TAstroDocument* doc) {
  // Without a document, or with a document that has no image, no window is made and the result is
  // null.
  if (!doc || !doc->Image) return nullptr;
  if (TFormZoom* z = For(doc)) {
    // A second choice toggles between the zoom and its image.
    if (IsToolWindowActive(z))
      BringImageWindowForward(*doc);
    else
      BringToolWindowForward(z);
    return z;
  }
  auto* z = new TFormZoom(*doc);
  // The remembered size is used only when it is wider than 200 px; otherwise the window opens at
  // 384x300. For example, a last window closed at 180 px wide gives the default.
  const QSize size = gLastSize.width() > 200 ? gLastSize : QSize(384, 300);
  PlaceToolWindow(z, *doc, size, QPoint(200, 100));
  // Layout runs after placement so the model sizes the box to the window's real size.
  z->Layout();
  return z;
}

TFormZoom::TFormZoom(TAstroDocument& doc) : Doc(&doc) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("FormZoom");
  setMinimumSize(120, 80);
  setFocusPolicy(Qt::StrongFocus);
  // The window is registered before anything else, so For finds it from this point on.
  Windows().insert(Doc, this);
  TitleText = TrStd("Zoom") + " " + Doc->Title();
  Zoom.Magnification = TLocalZoom::InitialMagnification(Doc->Image->Width(), Doc->Image->Height());
  // Fills TakenPalette, so that later DocumentChanged comparisons start from the image's current
  // palette. It needs only Doc, not the widgets built below.
  TakeImagePalette();

  ZPBox = new TZoomBox(this);
  BotPanel = new QWidget(this);
  BotPanel->setAutoFillBackground(true);
  LabStat = new QLabel(BotPanel);
  QFont font = LabStat->font();
  // Calibri is used only when installed; otherwise the label keeps its default family, at 11 px.
  if (QFontDatabase::families().contains("Calibri")) font.setFamily("Calibri");
  font.setPixelSize(11);
  LabStat->setFont(font);
  LabStat->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto button = [this](const QIcon& icon, const char* hint) {
    auto* b = new QToolButton(BotPanel);
    b->setIcon(icon);
    b->setIconSize(QSize(13, 13));
    b->setAutoRaise(true);
    b->setToolTip(Tr(hint));
    // With no focus, a click on a button leaves the keyboard focus on the window, so arrow keys
    // keep working.
    b->setFocusPolicy(Qt::NoFocus);
    b->resize(kButtonW, kButtonH);
    return b;
  };
  ButUp = button(ToolbarIcon("zoom-in"), "Zoom In");
  ButDown = button(ToolbarIcon("zoom-out"), "Zoom Out");
  ButAutoCntr = button(ContrastIcon(), "AutoContrast");
  ButAutoCntr->setCheckable(true);
  connect(ButUp, &QToolButton::clicked, this, [this] { ZoomIn(); });
  connect(ButDown, &QToolButton::clicked, this, [this] { ZoomOut(); });
  // The checked state goes into the model, and Refresh re-renders with or without the local
  // stretch.
  connect(ButAutoCntr, &QToolButton::toggled, this, [this](bool on) {
    Zoom.AutoContrast = on;
    Refresh();
  });
  connect(ZPBox, &TZoomBox::Pressed, this, [this](QMouseEvent* e) { BoxPressed(e); });
  connect(ZPBox, &TZoomBox::Moved, this, [this](QMouseEvent* e) { BoxMoved(e); });
  connect(ZPBox, &TZoomBox::Released, this, [this](QMouseEvent* e) { BoxReleased(e); });
  BuildMenu();

  TDocHub& hub = DocHub();
  connect(&hub, &TDocHub::DocumentChanged, this, &TFormZoom::DocumentChanged);
  connect(&hub, &TDocHub::PointerMoved, this, &TFormZoom::PointerMoved);
  connect(&hub, &TDocHub::DocumentClosing, this, [this](TAstroDocument* d) {
    // Only the closing of this window's own document detaches it.
    if (d == Doc) Detach();
  });
  setWindowTitle(QString::fromStdString(Zoom.Caption(TitleText)));
  TUXLang::Translate(this);
}

TFormZoom::~TFormZoom() {
  // The entry is removed only while the table still maps Doc to this window. After Detach, Doc is
  // null and the entry is already gone.
  if (Doc && Windows().value(Doc) == this) Windows().remove(Doc);
}

// Clearing Doc makes every hub handler and command return early. Closing stops Layout. The
// enclosing tool frame is hidden now and deleted by deleteLater once control returns to the event
// loop.
void TFormZoom::Detach() {
  Windows().remove(Doc);
  Doc = nullptr;
  Closing = true;
  QWidget* frame = ToolFrame(this);
  frame->hide();
  frame->deleteLater();
}

void TFormZoom::closeEvent(QCloseEvent* e) {
  // Closing is set before the base handler, so resizes during the close do not lay out again. The
  // size is kept for the next window.
  Closing = true;
  gLastSize = size();
  if (Doc) Windows().remove(Doc);
  QWidget::closeEvent(e);
}

// ---------------------------------------------------------------------------------------------
// Layout and drawing

void TFormZoom::resizeEvent(QResizeEvent*) { Layout(); }

void TFormZoom::Layout() {
  if (Closing) return;
  // After Detach the model is laid out without an image. The steps run in order: the model
  // computes the box geometry and caption, then the box and panel are placed, then Show copies the
  // bitmap.
  Zoom.Layout(Doc ? Doc->Image.get() : nullptr, width(), height(), kPanelHeight);
  setWindowTitle(QString::fromStdString(Zoom.Caption(TitleText)));
  ZPBox->setGeometry(Zoom.BoxLeft, Zoom.BoxTop, Zoom.BoxWidth, Zoom.BoxHeight);
  LayoutPanel();
  Show();
  update();
}

void TFormZoom::LayoutPanel() {
  const int pw = width();
  BotPanel->setGeometry(0, height() - kPanelHeight, pw, kPanelHeight);
  bool up = false, down = false, contrast = false;
  // The model decides from the width which buttons fit.
  TLocalZoom::ButtonsShown(pw, up, down, contrast);
  // Contrast is rightmost, then zoom out, then zoom in. For a width of 384 this gives x = 359, 335
  // and 311; y = (16-15)/2 = 0.
  const int right = pw - kButtonW - 1;
  ButAutoCntr->move(right, (kPanelHeight - kButtonH) / 2);
  ButDown->move(right - kButtonW, (kPanelHeight - kButtonH) / 2);
  ButUp->move(right - 2 * kButtonW, (kPanelHeight - kButtonH) / 2);
  ButAutoCntr->setVisible(contrast);
  ButDown->setVisible(down);
  ButUp->setVisible(up);
  // The readout runs up to the buttons.
  const int first = up ? ButUp->x() : down ? ButDown->x() : contrast ? ButAutoCntr->x() : pw;
  // The readout starts at x=3 and stops 5 px before the first visible button, capped at the
  // model's ReadoutWidth and never negative. For example, with zoom in at 311 the width is
  // min(ReadoutWidth, 306).
  LabStat->setGeometry(3, 0, std::max(0, std::min(Zoom.ReadoutWidth, first - 5)), kPanelHeight);
}

void TFormZoom::Show() {
  const TBitmap32& b = Zoom.Bitmap;
  // With an empty bitmap, the old picture stays. The QImage is reallocated only when the bitmap
  // size changes.
  if (b.Width > 0 && b.Height > 0) {
    QImage& pic = ZPBox->Picture;
    if (pic.width() != b.Width || pic.height() != b.Height) pic = QImage(b.Width, b.Height, QImage::Format_RGB32);
    for (int r = 0; r < b.Height; ++r) {
      auto* dst = reinterpret_cast<QRgb*>(pic.scanLine(r));
      const uint32_t* src = b.ScanLine(r);
      // Format_RGB32 expects the top byte set to 0xFF, so each source pixel is ORed with
      // 0xFF000000.
      for (int x = 0; x < b.Width; ++x) dst[x] = 0xFF000000u | src[x];
    }
  }
  LabStat->setText(QString::fromStdString(Zoom.Readout));
  // The tooltip repeats the text, so a readout clipped by the buttons can still be read in full.
  LabStat->setToolTip(LabStat->text());
  ZPBox->update();
}

void TFormZoom::paintEvent(QPaintEvent*) {
  // A one-pixel sunken frame around the picture area, above the bottom panel.
  QPainter p(this);
  // The frame's bottom line is the last row above the panel. The darker left and top edges against
  // the lighter right and bottom give the sunken look.
  const int right = width() - 1, bottom = height() - kPanelHeight - 1;
  p.setPen(palette().color(QPalette::Mid));
  p.drawLine(0, bottom, 0, 0);
  p.drawLine(0, 0, right, 0);
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(right, 0, right, bottom);
  p.drawLine(right, bottom, 0, bottom);
}

void TFormZoom::CentreOn(int x, int y) {
  // Nothing happens once detached or closing, because the model needs the document's image.
  if (!Doc || Closing) return;
  Zoom.CentreOn(*Doc->Image, x, y);
  Show();
}

void TFormZoom::Refresh() {
  if (!Doc || Closing) return;
  Zoom.Refresh(*Doc->Image);
  Show();
}

void TFormZoom::TakeImagePalette() {
  if (!Doc) return;
  Zoom.TakeImagePalette(*Doc->Image);
  // The whole 256-entry table is copied, so DocumentChanged can tell a new image palette from a
  // view-range change.
  std::memcpy(TakenPalette, Doc->Image->Visu.Palette.Colors, sizeof TakenPalette);
}

void TFormZoom::ZoomIn() {
  // The window is laid out again only when the model reports that the magnification changed.
  if (Zoom.ZoomIn()) Layout();
}

void TFormZoom::ZoomOut() {
  if (Zoom.ZoomOut()) Layout();
}

// ---------------------------------------------------------------------------------------------
// Following the document

void TFormZoom::DocumentChanged(TAstroDocument* doc, uint32_t what) {
  if (doc != Doc || !Doc || Closing) return;
  // The caption is refreshed on its own flag. Changes without pixel, view or shape flags stop
  // after it.
  if (what & kChangedCaption) {
    TitleText = TrStd("Zoom") + " " + Doc->Title();
    setWindowTitle(QString::fromStdString(Zoom.Caption(TitleText)));
  }
  if (!(what & (kChangedPixels | kChangedView | kChangedShape))) return;
  // A new palette of the image replaces the zoom's own choice; other changes keep it.
  if (std::memcmp(TakenPalette, Doc->Image->Visu.Palette.Colors, sizeof TakenPalette) != 0) TakeImagePalette();
  // A shape change needs a full layout; pixel and view changes only re-render.
  if (what & kChangedShape)
    Layout();  // grey or colour, and the area stays inside the new size
  else
    Refresh();
}

void TFormZoom::PointerMoved(TAstroDocument* doc, double x, double y) {
  if (doc != Doc || !Doc || Closing || FollowLocked) return;
  // After a star was measured the zoom stays on it for a few moves.
  if (FollowSkip >= 0) --FollowSkip;
  if (FollowSkip >= 0) return;
  // floor(x+0.5) rounds halves upwards: 10.5 gives 11, and -0.5 gives 0.
  CentreOn(int(std::floor(x + 0.5)), int(std::floor(y + 0.5)));
}

// ---------------------------------------------------------------------------------------------
// Mouse and keys

void TFormZoom::BoxPressed(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
  const QPoint at = e->position().toPoint();
  // The model is told whether the drag uses the right button.
  Zoom.MouseDown(at.x(), at.y(), e->button() == Qt::RightButton);
  ZPBox->setCursor(Qt::ClosedHandCursor);
}

void TFormZoom::BoxMoved(QMouseEvent* e) {
  // Drags count only while the left or right button is held.
  if (!Doc || !(e->buttons() & (Qt::LeftButton | Qt::RightButton))) return;
  const QPoint at = e->position().toPoint();
  Zoom.MouseMove(*Doc->Image, at.x(), at.y());
  Show();
}

void TFormZoom::BoxReleased(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) return;
  ZPBox->setCursor(Qt::OpenHandCursor);
  const QPoint at = e->position().toPoint();
  // The menu opens at the pointer only when the model's MouseUp returns true.
  if (Zoom.MouseUp(at.x(), at.y())) Popup->popup(e->globalPosition().toPoint());
}

void TFormZoom::wheelEvent(QWheelEvent* e) {
  // The event is accepted first, so even an ignored wheel turn is not passed to the parent.
  e->accept();
  if (!Doc || e->angleDelta().y() == 0) return;
  // Holding the middle button acts like Shift. A turn away from the user (positive y) steps
  // upward.
  const bool shift = (e->modifiers() & Qt::ShiftModifier) || (e->buttons() & Qt::MiddleButton);
  StepDocViewRange(*Doc, e->angleDelta().y() > 0, shift, e->modifiers() & Qt::ControlModifier);
}

void TFormZoom::keyPressEvent(QKeyEvent* e) {
  // Keys the zoom does not act on go to the base handler.
  if (!HandleKey(e->key(), e->modifiers() & Qt::ShiftModifier)) QWidget::keyPressEvent(e);
}

bool TFormZoom::HandleKey(int qtKey, bool shift) {
  if (!Doc || Closing) return false;
  const TZoomKey key = KeyOf(qtKey);
  if (key == TZoomKey::Other) return false;
  // Control is read from the application's live modifier state, because callers pass only Shift,
  // including keys forwarded from the image window.
  const bool ctrl = QApplication::keyboardModifiers() & Qt::ControlModifier;
  switch (Zoom.KeyDown(*Doc->Image, key, shift, width(), height(), kPanelHeight)) {
    case TZoomKeyEffect::None: return false;
    case TZoomKeyEffect::Moved: Show(); break;
    case TZoomKeyEffect::Magnified: Layout(); break;
    case TZoomKeyEffect::AddStar: AddStar(); break;
    case TZoomKeyEffect::SelectPoint: Doc->SelectPoint(Zoom.CentreX, Zoom.CentreY); break;
    case TZoomKeyEffect::StepViewRange:
      StepDocViewRange(*Doc, key == TZoomKey::PageUp, shift, ctrl);
      break;
    // The menu opens at a fixed offset from the window's top-left corner.
    case TZoomKeyEffect::OpenMenu: Popup->popup(mapToGlobal(QPoint(200, 50))); break;
  }
  // Every effect other than None counts as handled.
  return true;
}

void TFormZoom::AddStar() {
  // The star is measured as a click in the image window measures it: its own background from
  // the ring, the apertures of the star options.
  Zoom.Busy = true;
  // Busy is cleared on both paths. On an EImageError the error box is shown and the overlays are
  // not updated.
  try {
    Doc->AddMeasuredStar(Zoom.CentreX, Zoom.CentreY, kMeasureBackground);
  } catch (const EImageError& e) {
    Zoom.Busy = false;
    ShowError("Error", e.what());
    return;
  }
  Doc->UpdateOverlays();
  Zoom.Busy = false;
}

// ---------------------------------------------------------------------------------------------
// Popup

void TFormZoom::BuildMenu() {
  Popup = new QMenu(this);
  QMenu* pointer = Popup->addMenu(Tr("Pointer"));
  // The group is exclusive, so the three pointer kinds act as radio items. The initial check
  // follows the model's current Pointer.
  auto* marks = new QActionGroup(this);
  const std::pair<const char*, TZoomPointer> kinds[] = {
      {"None", TZoomPointer::None}, {"Cross", TZoomPointer::Cross}, {"Dot", TZoomPointer::Dot}};
  for (const auto& [name, kind] : kinds) {
    QAction* a = pointer->addAction(Tr(name), this, [this, kind] {
      Zoom.Pointer = kind;
      Refresh();
    });
    a->setCheckable(true);
    a->setChecked(kind == Zoom.Pointer);
    marks->addAction(a);
  }
  // The View menu's palette rows, on the zoom's own picture.
  QMenu* palette = Popup->addMenu(Tr("Palette"));
  for (const char* id : {"palette-gray", "palette-negative", "palette-sawtooth", "", "palette-color",
                         "palette-rainbow", "palette-flame", "palette-jazz"}) {
    const TCommand* row = FindCommand(id);
    // An id FindCommand does not know adds a separator instead of a row.
    if (!row) {
      palette->addSeparator();
      continue;
    }
    // The row is applied to the zoom's own image palette, not to the document's.
    palette->addAction(Tr(row->Caption), this, [this, row] { SetZoomPalette(*row); });
  }
  palette->addAction(Tr("Open ..."), this, [this] { OpenZoomPalette(); });
  Popup->addSeparator();
  Popup->addAction(Tr("Create new image"), this, [this] { CreateNewImage(); });
  Popup->addAction(Tr("Copy to clipboard"), this, [this] { CopyToClipboard(); });
  Popup->addSeparator();
  Popup->addAction(Tr("Help"), this, [] { ShowInspectHelp("zoom"); });
}

void TFormZoom::SetZoomPalette(const TCommand& row) {
  TCommandCall call;
  call.Prompts = PromptHost();
  // The picture is redrawn only when the palette command reports Done.
  if (ChoosePalette(row, call, Zoom.ZoomImage->Visu.Palette) == TCommandStatus::Done) Refresh();
}

void TFormZoom::OpenZoomPalette() {
  QFileDialog dialog(this, Tr("Palette"));
  // A non-native dialog that accepts only an existing file and starts in the palette folder.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDirectory(QString::fromStdString(PaletteFolder()));
  if (WindowServices().RunDialog(dialog) && !dialog.selectedFiles().isEmpty()) {
    TCommandCall call;
    call.Args = {dialog.selectedFiles().front().toStdString()};
    call.WithArgs = true;
    // The chosen path is handed to the palette-file command as its argument. Any result other than
    // Done is reported as an incompatible format.
    if (ChoosePalette(*FindCommand("palette-file"), call, Zoom.ZoomImage->Visu.Palette) !=
        TCommandStatus::Done)
      ShowError(TrStd("Palette"), TrStd("Incompatible file format"));
  }
  // Refresh runs even when the dialog was cancelled.
  Refresh();
}

void TFormZoom::CreateNewImage() {
  if (!Doc) return;
  int x1, y1, x2, y2;
  // The image rectangle the zoom currently shows, cropped into a new document with Doc as its
  // source.
  Zoom.ShownRect(x1, y1, x2, y2);
  MasterImage().CropToNew(x1, y1, x2, y2, Doc, PromptHost());  // the new image's window shows it
}

void TFormZoom::CopyToClipboard() {
  // The clipboard is emptied first, so with no picture it stays empty. The copy is the bitmap as
  // held in the box, not as stretched on screen.
  EmptyClipboard();
  const QImage& pic = ZPBox->Picture;
  if (!pic.isNull()) QGuiApplication::clipboard()->setImage(pic);
}
