/*
 * Shows one document's image alone in a frameless, modal, full-screen dialog over black. The
 * dialog owns its TViewTiles, fed from the document's image and annotations, hangs them in a
 * TImaPanel and routes the panel's mouse, key, context-menu and wheel callbacks into its own
 * handlers. DocHub signals keep it in step: a pixel, view or shape change refills the tiles and
 * re-lays the panel when the image size changed, and the closing of its document detaches the view
 * and closes the dialog. ShowFullScreen builds the form on the stack, places it and runs it with
 * exec; the zoom step lives in one static shared by each full-screen view.
 */
#include "windows/fFullScr.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "widgets/UXLang.h"
#include "widgets/tools/DraggerPan.h"
#include "widgets/tools/DraggerZoom.h"
#include "doc/DocViewRange.h"
#include "doc/uAstroDoc.h"
#include "widgets/ImaPanelWidget.h"
#include "widgets/ViewWheel.h"
#include "windows/DocHub.h"
#include "windows/ToolWindows.h"
#include "windows/WindowHost.h"

namespace {

// Packs the panel position with the widget and global positions and the modifiers into the form
// the dragger tools take.
TToolPointer PointerOf(const QMouseEvent* e, int x, int y) {
  TToolPointer p;
  p.X = x, p.Y = y;
  p.Pos = e->position();
  p.Global = e->globalPosition();
  p.Mods = e->modifiers();
  return p;
}

// A menu caption (with its & accelerator) and the zoom step it selects; step 0 is 100 %.
struct TZoomItem {
  const char* Caption;
  int Step;
};
constexpr TZoomItem kZoomItems[] = {{"&33 %", -2}, {"&50 %", -1},  {"&100 %", 0}, {"&200 %", 1},
                                    {"&300 %", 2}, {"&400 %", 3},  {"&600 %", 4}, {"&800 %", 5},
                                    {"1&200 %", 6}, {"1&600 %", 7}};

// The frame's display switch; a document outside a frame shows its annotations.
bool AnnotationsShownFor(const TAstroDocument* doc) {
  const TWindowHost* host = FrameOf(doc);
  return !host || host->AnnotationsShown();
}

}  // namespace

// A function-local static: one value for the whole program, 0 until a menu step or keypad key
// changes it.
int& TFormFullScreen::FullScreenZoom() {
  static int step = 0;
  return step;
}

TFormFullScreen::TFormFullScreen(TAstroDocument& doc, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), Doc(&doc) {
  setObjectName("TFormFullScreen");
  setWindowTitle(Tr("Full screen"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  ImPanel = new TImaPanel;
  ImPanel->PanelColour = Qt::black;
  ImPanel->PanelColourFixed = true;
  ImPanel->FrameMargin = 0;
  // Zoomed-out views here are always averaged.
  ImPanel->SetAntialias(true);
  ImPanel->setCursor(Qt::ArrowCursor);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(ImPanel);
  // Image, annotations, whether the document's frame shows them, and no mask overlay.
  Tiles.SetContent({Doc->Image.get(), &Doc->Annotations, AnnotationsShownFor(Doc), TMaskOverlay::None});
  ImPanel->SetView(&Tiles);
  ImPanel->OnPBoxMouseDown = [this](QMouseEvent* e, int x, int y) { MouseDown(e, x, y); };
  ImPanel->OnPBoxMouseMove = [this](QMouseEvent* e, int x, int y) { MouseMove(e, x, y); };
  ImPanel->OnPBoxMouseUp = [this](QMouseEvent* e, int x, int y) { MouseUp(e, x, y); };
  ImPanel->OnKey = [this](QKeyEvent* e) { return HandleKey(e); };
  ImPanel->OnContextKey = [this](QPoint) { OpenPopup(ImPanel->mapToGlobal(QPoint(200, 50))); };
  // WheelRest is kept on the form across wheel events for ShiftWheelViewRange.
  ImPanel->OnWheel = [this](QWheelEvent* e) { return ShiftWheelViewRange(e, Doc, WheelRest); };
  // The image window re-renders after a view change; this view follows.
  connect(&DocHub(), &TDocHub::DocumentChanged, this, [this](TAstroDocument* d, uint32_t what) {
    // Only changes of this document's pixels, view or shape matter here.
    if (d != Doc || !(what & (kChangedPixels | kChangedView | kChangedShape))) return;
    Tiles.SetContent({Doc->Image.get(), &Doc->Annotations, AnnotationsShownFor(Doc), TMaskOverlay::None});
    const TPanelModel& m = ImPanel->Layout();
    // The panel is laid out again only when the image size changed, keeping the current zoom step.
    if (m.ImageWidth != Doc->Image->Width() || m.ImageHeight != Doc->Image->Height())
      ImPanel->SetImage(Doc->Image->Width(), Doc->Image->Height(), ImPanel->ZoomIndex());
    ImPanel->RebuildView();
  });
  connect(&DocHub(), &TDocHub::DocumentClosing, this, [this](TAstroDocument* d) {
    if (d != Doc) return;
    // Doc is cleared and the view detached before closing; Place and the Page keys test Doc before
    // using it.
    Doc = nullptr;
    ImPanel->SetView(nullptr);
    reject();
  });
}

// The tiles are a member destroyed before the base class deletes the panel, so the panel must drop
// its pointer to them here.
TFormFullScreen::~TFormFullScreen() {
  Tool.reset();
  ImPanel->SetView(nullptr);
}

void TFormFullScreen::Place() {
  // The screen of the owner's window, else the primary screen; with neither, the geometry is left
  // as it is.
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  if (screen) setGeometry(screen->geometry());
  if (Doc) ImPanel->SetImage(Doc->Image->Width(), Doc->Image->Height(), FullScreenZoom());
}

void TFormFullScreen::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The panel takes the focus so that key presses reach HandleKey through OnKey.
  ImPanel->setFocus();
}

void TFormFullScreen::ShowFullScreen(TAstroDocument* doc, QWidget* parent) {
  if (!doc) return;
  // exec blocks until the form closes, so the stack object outlives the whole modal run.
  TFormFullScreen form(*doc, parent);
  form.Place();
  form.setWindowState(Qt::WindowFullScreen);
  form.exec();
}

void TFormFullScreen::SetZoomStep(int step) {
  // The clamped step is stored, so the next full-screen view starts at it too.
  FullScreenZoom() = ClampZoom(step);
  ImPanel->SetZoom(FullScreenZoom());
  ImPanel->RepaintView();
}

void TFormFullScreen::OpenPopup(QPoint globalPos) {
  QMenu menu(this);
  menu.setObjectName("PopupMenu");
  QAction* close = menu.addAction(Tr("Close"));
  close->setObjectName("close");
  connect(close, &QAction::triggered, this, &QDialog::reject);
  menu.addSeparator();
  for (const TZoomItem& z : kZoomItems) {
    QAction* a = menu.addAction(Tr(z.Caption));
    a->setObjectName(QString("zoom%1").arg(z.Step));
    a->setCheckable(true);
    // The current step is ticked.
    a->setChecked(ImPanel->ZoomIndex() == z.Step);
    const int step = z.Step;
    connect(a, &QAction::triggered, this, [this, step] { SetZoomStep(step); });
  }
  // With RunPopup set, the menu is handed over instead of being run here.
  if (RunPopup)
    RunPopup(menu, globalPos);
  else
    menu.exec(globalPos);
}

// Every key is reported as handled, so none reaches the panel's own handling; Escape and Space
// close only in keyReleaseEvent.
bool TFormFullScreen::HandleKey(QKeyEvent* e) {
  const int key = e->key();
  const bool keypad = e->modifiers() & Qt::KeypadModifier;
  const TPanelModel& m = ImPanel->Layout();
  switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Space: return true;  // closes on release
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      if (Doc)
        StepViewRange(*Doc, key == Qt::Key_PageUp, e->modifiers() & Qt::ShiftModifier,
                      e->modifiers() & Qt::ControlModifier);
      return true;
    // Two image pixels a press, within the picture.
    case Qt::Key_Left: ImPanel->SetScroll(m.ScrollX - 2, m.ScrollY); return true;
    case Qt::Key_Right: ImPanel->SetScroll(m.ScrollX + 2, m.ScrollY); return true;
    case Qt::Key_Up: ImPanel->SetScroll(m.ScrollX, m.ScrollY - 2); return true;
    case Qt::Key_Down: ImPanel->SetScroll(m.ScrollX, m.ScrollY + 2); return true;
    case Qt::Key_Plus:
      // Keypad only: + stops at step 5 (800 %) and - at -2 (33 %); at step 5 a + does nothing, and
      // the main keyboard's + and - are ignored.
      if (keypad && FullScreenZoom() < 5) SetZoomStep(FullScreenZoom() + 1);
      return true;
    case Qt::Key_Minus:
      if (keypad && FullScreenZoom() > -2) SetZoomStep(FullScreenZoom() - 1);
      return true;
    default: return true;  // other keys do nothing
  }
}

void TFormFullScreen::keyReleaseEvent(QKeyEvent* e) {
  // Auto-repeat releases arrive while a key is held, so only the real release closes the view.
  if (!e->isAutoRepeat() && (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Space)) {
    reject();
    return;
  }
  QDialog::keyReleaseEvent(e);
}

void TFormFullScreen::MouseDown(QMouseEvent* e, int x, int y) {
  // A press while a drag runs, such as a second button, is ignored.
  if (Tool) return;
  const TPanelModel& m = ImPanel->Layout();
  // A press outside the image marks a margin click; the view closes on the following release.
  if (x < 0 || y < 0 || x >= m.ImageWidth || y >= m.ImageHeight) {
    MarginPress = true;  // a click on the black around the picture leaves
    return;
  }
  MarginPress = false;
  // Left and right pan, middle zooms; any other button starts nothing.
  if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton)
    Tool = std::make_unique<TDraggerPan>();
  else if (e->button() == Qt::MiddleButton)
    Tool = std::make_unique<TDraggerZoom>();
  else
    return;
  const TToolPointer p = PointerOf(e, x, y);
  Tool->Start(*ImPanel, nullptr, nullptr, p);
  Tool->Press(p);
}

void TFormFullScreen::MouseMove(QMouseEvent* e, int x, int y) {
  if (Tool) Tool->Drag(PointerOf(e, x, y));
}

void TFormFullScreen::MouseUp(QMouseEvent* e, int x, int y) {
  // A margin press closes on its release wherever the pointer is let go.
  if (MarginPress) {
    MarginPress = false;
    reject();
    return;
  }
  if (!Tool) return;
  Tool->Release(PointerOf(e, x, y), e->button());
  // The menu opens only for a right-button pan that stayed a click; a right-button drag just pans.
  const bool menu = Tool->Kind() == TDraggerKind::Pan && Tool->WasClick() && e->button() == Qt::RightButton;
  // The tool is dropped before the menu runs, so no drag is live during its modal loop.
  Tool.reset();
  if (menu) OpenPopup(e->globalPosition().toPoint());
}

void RegisterFullScreenWindow() {
  // Full screen opens over the application's active window.
  RegisterToolWindow(TToolKind::FullScreen, [](TAstroDocument* doc) {
    TFormFullScreen::ShowFullScreen(doc, QApplication::activeWindow());
  });
}
