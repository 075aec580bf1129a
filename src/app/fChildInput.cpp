// The image window's input: the pointer readout, the mouse tools with their click rules and
// auto-scrolling, the keys, the wheel, the statistics line and the mask outline's timer.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "widgets/UXLang.h"
#include "app/fChild.h"
#include "widgets/tools/DraggerAnnotate.h"
#include "widgets/tools/DraggerPan.h"
#include "widgets/tools/DraggerRect.h"
#include "widgets/tools/DraggerZoom.h"
#include "widgets/ViewWheel.h"
#include "app/uCelestor.h"
#include "doc/DocStars.h"
#include "astro/StarTable.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/Notify.h"
#include "doc/DocViewRange.h"
#include "doc/KOMaster.h"
#include "doc/PointerReadout.h"
#include "doc/ViewCommands.h"
#include "windows/DocHub.h"
#include "windows/ToolWindows.h"
#include "windows/fZoom.h"

namespace {

// The pointer over a star: a small square with a dot, white on black so it shows anywhere.
const QCursor& StarCursor() {
  // Made once on first use and shared by all windows; the hot spot (8, 8) is the centre dot of the
  // 17 x 17 pixmap.
  static const QCursor cursor = [] {
    QPixmap pm(17, 17);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.drawRect(2, 2, 12, 12);
    p.drawRect(4, 4, 8, 8);
    p.setPen(Qt::white);
    // A white square between two black ones gives contrast on both light and dark pixels.
    p.drawRect(3, 3, 10, 10);
    p.fillRect(7, 7, 3, 3, Qt::white);
    p.setPen(Qt::black);
    p.drawPoint(8, 8);
    p.end();
    return QCursor(pm, 8, 8);
  }();
  return cursor;
}

// Bundles the image pixel with the widget position, the global position and the modifiers, so
// tools get everything from one value.
TToolPointer PointerOf(const QMouseEvent* e, int x, int y) {
  TToolPointer p;
  p.X = x;
  p.Y = y;
  p.Pos = e->position();
  p.Global = e->globalPosition();
  p.Mods = e->modifiers();
  return p;
}

// True when the key came from the keypad.
bool IsKeypad(const QKeyEvent* e) { return e->modifiers() & Qt::KeypadModifier; }

}  // namespace

void TMainChild::WireInput() {
  ImPanel->setCursor(Qt::CrossCursor);
  ImPanel->OnPBoxMouseDown = [this](QMouseEvent* e, int x, int y) { MouseDown(e, x, y); };
  ImPanel->OnPBoxMouseMove = [this](QMouseEvent* e, int x, int y) { MouseMove(e, x, y); };
  ImPanel->OnPBoxMouseUp = [this](QMouseEvent* e, int x, int y) { MouseUp(e, x, y); };
  ImPanel->OnKey = [this](QKeyEvent* e) { return HandleKey(e); };
  ImPanel->OnShortcut = [](const QKeyEvent* e) {
    // Ctrl with the keypad's +, - and 5 changes the rectangle, not the zoom of the menus.
    const int k = e->key();
    // Clear stands beside 5 because HandleKey treats the two alike.
    return IsKeypad(e) && (e->modifiers() & Qt::ControlModifier) &&
           (k == Qt::Key_Plus || k == Qt::Key_Minus || k == Qt::Key_5 || k == Qt::Key_Clear);
  };
  ImPanel->OnWheel = [this](QWheelEvent* e) { return HandleWheel(e); };
  // The context-menu key opens the menu at a fixed offset (200, 50) of the panel, not at the
  // pointer.
  ImPanel->OnContextKey = [this](QPoint) { OpenPopup(ImPanel->mapToGlobal(QPoint(200, 50))); };
  // Both timers have this window as parent, so they are deleted with it.
  TimerScroll = new QTimer(this);
  TimerScroll->setInterval(50);
  connect(TimerScroll, &QTimer::timeout, this, [this] { AutoScrollTick(); });
  TimerMask = new QTimer(this);
  TimerMask->setInterval(300);
  connect(TimerMask, &QTimer::timeout, this, [this] { MaskTick(); });
  // Mouse tracking lets moves over the status line reach eventFilter with no button pressed.
  LabStat->setMouseTracking(true);
  LabStat->installEventFilter(this);
  connect(this, &QMdiSubWindow::aboutToActivate, this, [this] { Activated(); });
  // The wheel, the keys and the bars move the picture under a pointer that stays: the readout
  // follows the pixel now under it.
  auto follow = [this] {
    TPanelPoint p;
    // The readout follows only when no tool is active and the pointer is over the picture.
    if (!Dragger && ImPanel->PointerPixel(p)) PointerReadout(p.X, p.Y);
  };
  connect(ImPanel, &TImaPanel::ZoomChanged, this, follow);
  connect(ImPanel, &TImaPanel::Scrolled, this, follow);
}

bool TMainChild::AnnotationMode() const { return KOOptions().IsAnnotationMode(); }

void TMainChild::RunAction(const char* id) {
  // Nothing happens without a host, without a matching action or when the action is disabled, just
  // as with the menu.
  if (QAction* a = Host ? Host->MenuAction(id) : nullptr) {
    if (a->isEnabled()) a->trigger();
  }
}

// ---- the readout ----

void TMainChild::ShowSummary() {
  if (!Doc || !Host) return;
  // The image summary goes to panel 2; panel 1 gets the selection text.
  Host->ShowStatus(2, QString::fromStdString(ImageSummary(*Doc->Image, Doc->AstrometryAllowed, TrStd("Field"))));
  ShowSelection();
}

void TMainChild::ShowSelection() {
  if (!Doc || !Host) return;
  Host->ShowStatus(1, QString::fromStdString(Doc->SelectionText()));
  // Panel 1 holds the selection again, so a later empty readout need not restore it.
  Panel1Readout = false;
}

void TMainChild::PointerReadout(int x, int y) {
  if (!Doc) return;
  const TAImage& im = *Doc->Image;
  const int W = im.Width(), H = im.Height();
  // Up to 8 pixels off the picture still counts. For W = 100, x = 107 reads pixel 99 and x = 108
  // shows the summary.
  if (x < -8 || y < -8 || x >= W + 8 || y >= H + 8) {
    HasCandidate = OverStar = false;
    UpdateCursor();
    ShowSummary();
    return;
  }
  x = std::clamp(x, 0, W - 1);
  y = std::clamp(y, 0, H - 1);
  LastX = x, LastY = y;
  // The star a click would go to, measured where it was found.
  TStarItem found;
  int fx = 0, fy = 0;
  // The found star is kept as the click's snap target, for ClickRules and SnapCandidate.
  HasCandidate = Doc->FindStarNear(x, y, true, fx, fy, &found);
  if (HasCandidate) CandidateX = fx, CandidateY = fy;
  // In annotation mode the candidate is kept, but the pointer does not become the star cursor.
  OverStar = HasCandidate && !AnnotationMode();
  UpdateCursor();
  std::string panel2, panel1;
  if (OverStar) {
    // A measured star there shows its own values (its reference magnitude, its position).
    const int i = Doc->Stars.FindNear(x, y, 3);
    const TStarItem& s = i >= 0 ? Doc->Stars[i] : found;
    // The magnitude shows when the image's photometry is allowed and the star's magnitude is
    // valid, or in any case for a photometric reference star.
    const bool mag = (im.HasPhotometry && Doc->PhotometryAllowed && s.MagnitudeValid) || s.PhotoReference;
    panel2 = StarValueReadout(s, mag);
    panel1 = StarSkyReadout(s, TrStd("Star"));
  } else if (im.HasAstrometry && Doc->AstrometryAllowed) {
    panel1 = PixelSkyReadout(im, x, y, TrStd("RA DEC"));
  }
  // The pixel value always comes last, after any star values.
  panel2 += PixelReadout(im, x, y, TrStd("Value"));
  // A mark of the sky overlay under the pointer says what it is.
  const int mark = SkyMarks.MarkAt(*ImPanel, x, y);
  const QString markText = mark >= 0 ? QString::fromStdString(SkyMarkText(SkyMarks.Sky.Marks[static_cast<size_t>(mark)])) : QString();
  // A sky mark under the pointer takes panel 1 instead of the star or sky position.
  if (mark >= 0) panel1 = markText.toStdString();
  // The tooltip is set only when it changes; with no mark the empty text clears it.
  if (ImPanel->toolTip() != markText) ImPanel->setToolTip(markText);
  if (Host) {
    Host->ShowStatus(2, QString::fromStdString(panel2));
    // Panel 1 is rewritten only when there is readout text, or once to bring the selection back
    // after a readout; otherwise it is left alone on each move.
    if (!panel1.empty()) {
      Host->ShowStatus(1, QString::fromStdString(panel1));
      Panel1Readout = true;
    } else if (Panel1Readout) {
      Host->ShowStatus(1, QString::fromStdString(Doc->SelectionText()));
      Panel1Readout = false;
    }
  }
  DocHub().Pointer(Doc, x, y);
}

bool TMainChild::SnapCandidate(int& x, int& y) const {
  if (!HasCandidate) return false;
  x = CandidateX, y = CandidateY;
  return true;
}

void TMainChild::UpdateCursor() {
  if (Dragger) return;
  if (OverStar)
    ImPanel->setCursor(StarCursor());
  else
    ImPanel->setCursor(Qt::CrossCursor);
}

// ---- the mouse ----

void TMainChild::MouseDown(QMouseEvent* e, int x, int y) {
  if (!Doc) return;
  const TToolPointer p = PointerOf(e, x, y);
  // A second button during a gesture goes to the current tool; no new tool starts.
  if (Dragger) {  // a second button during a gesture
    Dragger->Press(p);
    return;
  }
  switch (e->button()) {
    // Right and middle buttons start pan and zoom tools; only the left-button tools below start
    // the auto-scroll timer.
    case Qt::RightButton: Dragger = std::make_unique<TDraggerPan>(); break;
    case Qt::MiddleButton: Dragger = std::make_unique<TDraggerZoom>(); break;
    case Qt::LeftButton:
      // A point tool, when one is set, gets the click first; true means it took the click and no
      // gesture starts.
      if (const TPointTool& tool = PointTool(); tool && tool(*Doc, x, y)) return;
      // With a rectangle selected, a left press only clears it.
      if (Doc->SelectionKind == 1) {
        // A press on a selected rectangle only lets go of it.
        Doc->SetSelectionKind(0);
        Doc->UpdateOverlays();
        ToolChangedSelection();
        return;
      }
      if (AnnotationMode()) {
        // The hit test picks the annotation under the pointer; when none ends up selected, no drag
        // starts.
        Doc->Annotations.HitTest(x, y);
        Tiles.Changed();  // the selection marks are drawn with the annotations
        ImPanel->RepaintView();
        DocHub().AnnotationsEdited(Doc);
        if (!Doc->Annotations.SelectedItem()) return;
        Dragger = std::make_unique<TDraggerAnnotate>();
      } else {
        Dragger = std::make_unique<TDraggerRect>();
      }
      TimerScroll->start();
      break;
    default: return;
  }
  // Kept for auto-scrolling. The tool is started before it gets the press.
  LastPointer = p;
  Dragger->Start(*ImPanel, Doc, this, p);
  Dragger->Press(p);
  ImPanel->RepaintView();
}

void TMainChild::MouseMove(QMouseEvent* e, int x, int y) {
  if (!Doc) return;
  if (Dragger) {
    // During a gesture the tool's status goes to panel 1, flagged as a readout; DocHub is told the
    // pixel only inside the picture.
    LastPointer = PointerOf(e, x, y);
    Dragger->Drag(LastPointer);
    if (Host) Host->ShowStatus(1, QString::fromStdString(Dragger->StatusText()));
    Panel1Readout = true;
    const TAImage& im = *Doc->Image;
    if (x >= 0 && y >= 0 && x < im.Width() && y < im.Height()) DocHub().Pointer(Doc, x, y);
    return;
  }
  PointerReadout(x, y);
}

void TMainChild::MouseUp(QMouseEvent* e, int x, int y) {
  if (!Dragger) return;
  const TToolPointer p = PointerOf(e, x, y);
  Dragger->Release(p, e->button());
  // A tool that is not finished, for example one still waiting for another button, keeps running.
  if (!Dragger->IsFinished()) return;
  TimerScroll->stop();
  const bool click = Dragger->WasClick();
  const TDraggerKind kind = Dragger->Kind();
  // The tool is dropped before anything else, so UpdateCursor, which does nothing while a tool
  // exists, works and the menu sees no gesture.
  Dragger.reset();
  // A right-button click without a drag opens the window's menu at the pointer.
  if (kind == TDraggerKind::Pan && click) OpenPopup(e->globalPosition().toPoint());
  if (!Doc) return;
  // A left click goes to the click rules; a left drag has made a rectangle, whose text is shown.
  if (kind == TDraggerKind::Rect && click) ClickRules(x, y, e->modifiers());
  if (kind == TDraggerKind::Rect && !click) ShowSelection();
  UpdateOverlays();
  UpdateCursor();
}

void TMainChild::ClickRules(int x, int y, Qt::KeyboardModifiers mods) {
  const TAImage& im = *Doc->Image;
  const int cx = std::clamp(x, 0, im.Width() - 1), cy = std::clamp(y, 0, im.Height() - 1);
  // The candidate counts as near within 3 pixels of the clicked pixel. For a candidate at (10,
  // 10), a click at (12, 12) is 2.83 away and near; (13, 12) is 3.6 and not.
  bool near = HasCandidate && std::hypot(CandidateX - cx, CandidateY - cy) < 3;
  int sx = CandidateX, sy = CandidateY;
  if (mods & Qt::ControlModifier) {
    // Ctrl measures exactly where clicked when no star was found, and marks a point on one.
    sx = cx, sy = cy;
    // With Ctrl near flips: no star near measures at the clicked pixel, and a star near goes to
    // the point branch instead.
    near = !near;
  }
  if (near) {
    // A measured star within 2 pixels is removed, so a second click on it toggles it off;
    // otherwise a new star is measured.
    const int i = Doc->Stars.FindNear(sx, sy, 2);
    if (i >= 0) {
      Doc->Stars.Delete(i);
      if (Doc->StarsWindow) Doc->StarsWindow->RefreshGrid();
    } else {
      try {
        Doc->AddMeasuredStar(sx, sy);
        // The local zoom goes to the new star and stays there for three moves.
        if (TFormZoom* z = TFormZoom::For(Doc); z && !z->FollowLocked) {
          z->CentreOn(sx, sy);
          z->FollowSkip = 3;
        }
      } catch (const EImageError& e) {
        ShowError("Error", e.what());
      }
    }
    // Cleared so that the same candidate is not used by a second click before the pointer moves.
    HasCandidate = false;
  } else {
    // SavedPoints() keeps a copy of the points after each removal or addition; a Shift click where
    // no point lies puts that copy back and clears the selection kind.
    if (Doc->RemovePointNear(cx, cy)) {
      SavedPoints() = Doc->Points;
    } else if (mods & Qt::ShiftModifier) {
      Doc->Points = SavedPoints();
      Doc->SetSelectionKind(0);
    } else {
      Doc->AddPoint(cx, cy);
      SavedPoints() = Doc->Points;
    }
    ShowSelection();
  }
  Doc->UpdateOverlays();
  ToolChangedSelection();
}

void TMainChild::AutoScrollTick() {
  // Stops itself once no tool is active.
  if (!Dragger) return TimerScroll->stop();
  const int kx = Dragger->ScrollKeyX, ky = Dragger->ScrollKeyY;
  // The tool sets ScrollKeyX and ScrollKeyY as arrow keys; both can fire in one tick for a
  // diagonal scroll.
  if (!kx && !ky) return;
  const Qt::KeyboardModifiers shift = Dragger->ScrollShift;
  if (kx) ScrollKey(kx, shift);
  if (ky) ScrollKey(ky, shift);
  // The picture moved under the pointer, which stayed where it was: the band follows.
  TToolPointer p = LastPointer;
  // The picture has moved, so the pointer's unchanged widget position is turned into its new image
  // pixel.
  const TPanelPoint at = ImPanel->WidgetToImage(p.Pos);
  p.X = at.X, p.Y = at.Y;
  Dragger->Drag(p);
  if (Host) Host->ShowStatus(1, QString::fromStdString(Dragger->StatusText()));
}

// ---- TToolHost ----

void TMainChild::ToolChangedAnnotations(bool final) {
  if (!Doc) return;
  if (final) {
    // At the end the render focus is cleared with (-1, -1) and the document does a full update.
    Tiles.FocusAt(-1, -1);
    Doc->UpdateViews();
  } else {
    // While the pointer moves only the picture is made again, where the pointer is first; the
    // rest follows at the end.
    Tiles.FocusAt(LastPointer.X, Doc->Image->Height() - 1 - LastPointer.Y);
    Tiles.Changed();
    ImPanel->RepaintView();
    DocHub().Changed(Doc, kChangedOverlays);
  }
  // Both paths tell DocHub that the annotations were edited.
  DocHub().AnnotationsEdited(Doc);
}

void TMainChild::ToolChangedSelection() {
  if (Host) Host->ChildChanged(*this, kChangedOverlays);
}

std::vector<TImaPanel*> TMainChild::OtherPanels(bool sameSize) {
  std::vector<TImaPanel*> out;
  // Gathers the panels of the other documents in the set; with sameSize only those whose images
  // have this image's size. Documents whose view is not a TMainChild are skipped.
  if (!Doc || !DocumentSet()) return out;
  for (TAstroDocument* d : DocumentSet()->Documents()) {
    auto* c = dynamic_cast<TMainChild*>(d->View);
    if (!c || c == this) continue;
    if (sameSize && (d->Image->Width() != Doc->Image->Width() || d->Image->Height() != Doc->Image->Height()))
      continue;
    out.push_back(c->Panel());
  }
  return out;
}

// ---- keys and wheel ----

void TMainChild::ScrollKey(int key, Qt::KeyboardModifiers mods) {
  const bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
  QScrollBar* bar = horizontal ? ImPanel->HorizontalBar() : ImPanel->VerticalBar();
  // With no visible bar there is nothing to scroll.
  if (!bar->isVisible()) return;
  const TPanelModel& m = ImPanel->Layout();
  const int visible = horizontal ? m.BoxWidth : m.BoxHeight;
  int step = bar->singleStep();
  // Shift steps visible / 5 + 4 and Ctrl+Shift visible / 6 / 5 + 4. With 600 pixels visible that
  // is 124 and 24.
  if (mods & Qt::ShiftModifier) step = ((mods & Qt::ControlModifier) ? visible / 6 : visible) / 5 + 4;
  const int sign = key == Qt::Key_Left || key == Qt::Key_Up ? -1 : 1;
  bar->setValue(bar->value() + sign * step);
}

bool TMainChild::HandleKey(QKeyEvent* e) {
  if (!Doc) return false;
  const int key = e->key();
  const Qt::KeyboardModifiers mods = e->modifiers();
  const bool ctrl = mods & Qt::ControlModifier, shift = mods & Qt::ShiftModifier;
  const bool keypad = IsKeypad(e);
  // The keypad is left out here, so Ctrl+Shift keypad keys reach the cases below.
  if (ctrl && shift && !keypad) {
    switch (key) {
      case Qt::Key_A: RunAction("annot-hide"); return true;
      case Qt::Key_S: {
        // The wait cursor covers the star marking and is restored after it returns.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        MarkDocumentStars(*Doc);
        QApplication::restoreOverrideCursor();
        return true;
      }
      case Qt::Key_O: OpenToolWindow(TToolKind::Coordinates, Doc); return true;
      default: break;
    }
  }
  // Ctrl+Enter is taken for the grid before the local zoom window could see Enter.
  if (ctrl && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
    RunAction("grid");
    return true;
  }
  if (ctrl && keypad) {
    TPlaneRect& r = Doc->SelRect;
    const int W = Doc->Image->Width(), H = Doc->Image->Height();
    switch (key) {
      case Qt::Key_5:
      case Qt::Key_Clear:
        if (Doc->SelectionKind == 1) {
          Doc->SetSelectionKind(0);
          Doc->UpdateOverlays();
        } else {
          // Selects a square reaching 24 pixels on each side of the image centre: with W = 200,
          // columns 76 to 124.
          Doc->SelectRect(W / 2 - 24, W / 2 + 24, H / 2 - 24, H / 2 + 24);
        }
        ShowSelection();
        ToolChangedSelection();
        return true;
      case Qt::Key_Plus:
        // Grows by 5 pixels on each side; nothing here holds it inside the image.
        r.X1 -= 5, r.X2 += 5, r.Y1 -= 5, r.Y2 += 5;
        Doc->UpdateOverlays();
        ShowSelection();
        return true;
      case Qt::Key_Minus:
        // Shrinks only when the width is at least 11, so the width never drops below 1 (11 becomes
        // 1); the height is not checked.
        if (r.X2 - r.X1 + 1 >= 11) r.X1 += 5, r.X2 -= 5, r.Y1 += 5, r.Y2 -= 5;
        Doc->UpdateOverlays();
        ShowSelection();
        return true;
      default: break;
    }
  }
  // The local zoom window, when open, takes Enter, End, the arrows and B as well.
  TFormZoom* zoom = TFormZoom::For(Doc);
  const bool zoomKey = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_End || key == Qt::Key_B ||
                       key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
  // The zoom window gets these keys only without Ctrl. Enter, End and B stop here when it acted on
  // them; the arrows go on to scroll this window too.
  if (zoom && zoomKey && !ctrl) {
    const bool acted = zoom->HandleKey(key, shift);
    if (acted && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_End || key == Qt::Key_B))
      return true;
  }
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      // The keypad's arrows scroll by a fifth of the view, as Shift does.
      ScrollKey(key, keypad ? (mods | Qt::ShiftModifier) : mods);
      return true;
    case Qt::Key_8:
    case Qt::Key_2:
    case Qt::Key_4:
    case Qt::Key_6:
      // The digits scroll only when they come from the keypad; elsewhere they are left to others.
      if (!keypad) return false;
      ScrollKey(key == Qt::Key_8 ? Qt::Key_Up : key == Qt::Key_2 ? Qt::Key_Down : key == Qt::Key_4 ? Qt::Key_Left : Qt::Key_Right,
                mods | Qt::ShiftModifier);
      return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      // Shift and Ctrl are passed on to choose how the view range steps.
      StepViewRange(*Doc, key == Qt::Key_PageUp, shift, ctrl);
      return true;
    case Qt::Key_Asterisk:
      if (!keypad) return false;
      FitToImage();
      return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      if (ctrl) return false;
      // The zoom goes through the menu's action when the host has one, otherwise straight to the
      // document. With Ctrl the key is left to others.
      if (Host && Host->MenuAction("zoom-in")) RunAction("zoom-in"); else Doc->ZoomIn();
      return true;
    case Qt::Key_Minus:
      if (ctrl) return false;
      if (Host && Host->MenuAction("zoom-out")) RunAction("zoom-out"); else Doc->ZoomOut();
      return true;
    default: return false;
  }
}

// WheelRest carries the part of the wheel's turn not yet used from one event to the next.
bool TMainChild::HandleWheel(QWheelEvent* e) { return ShiftWheelViewRange(e, Doc, WheelRest); }

// ---- the statistics line, activation, the mask timer ----

void TMainChild::ResetViewRange() {
  if (!Doc) return;
  const TAImage& im = *Doc->Image;
  // Data outside 0 .. 255 gets the data range with the current transfer code: DataMin 0 and
  // DataMax 4095 give 4095 .. 0. Other data gets 0 .. 255 with code 0.
  if (im.DataMax > 255 || im.DataMin < 0)
    Doc->SetVisualization(im.TransferCode, im.DataMax, im.DataMin);
  else
    Doc->SetVisualization(0, 255, 0);
  Doc->UpdateViews();
  Doc->UpdateCaption(false);
}

bool TMainChild::eventFilter(QObject* watched, QEvent* e) {
  if (watched == LabStat && Doc) {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
        // Only the left button runs "view-auto", but every press on the line is consumed.
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
          RunViewCommand("view-auto", Doc);
        return true;
      case QEvent::MouseButtonDblClick:
        ResetViewRange();
        return true;
      // A move shows the summary and still goes on to the base filter.
      case QEvent::MouseMove: ShowSummary(); break;
      default: break;
    }
  }
  return QMdiSubWindow::eventFilter(watched, e);
}

void TMainChild::Activated() {
  if (!Doc) return;
  ShowSummary();
  // Activation clears any star highlight.
  if (StarRings.Highlighted) SetStarHighlighted(false);
  StartMaskTimer();
}

void TMainChild::HighlightStar(int x, int y) {
  // Always sets and repaints; SetStarHighlighted repaints only on a change.
  StarRings.Highlighted = true;
  StarRings.HighlightX = x;
  StarRings.HighlightY = y;
  ImPanel->RepaintView();
}

void TMainChild::SetStarHighlighted(bool on) {
  if (StarRings.Highlighted == on) return;
  StarRings.Highlighted = on;
  ImPanel->RepaintView();
}

void TMainChild::StartMaskTimer() {
  // Starts only when the mask is active, its outline is enabled and the timer is not already
  // running.
  if (Doc && Doc->Image->Mask.IsActive() && MaskOutline.Enabled && !TimerMask->isActive()) TimerMask->start();
}

void TMainChild::MaskTick() {
  const bool active = mdiArea() && mdiArea()->activeSubWindow() == this;
  // The timer stops itself once the window is hidden or inactive, or the mask is gone; activation
  // and each rebuild start it again.
  if (!Doc || !isVisible() || !active || !Doc->Image->Mask.IsActive() || !MaskOutline.Enabled) {
    TimerMask->stop();
    return;
  }
  // The outline's phase advances by the panel's Px(2) each tick, then the view is repainted.
  MaskOutline.Phase += ImPanel->Px(2);
  ImPanel->RepaintView();
}
