/*
 * Registers the histogram, statistics, local zoom and header windows, gives the image window
 * narrow calls into a document's local zoom window, and places tool windows. PlaceToolWindow makes
 * a tool window an MDI child beside its image when the image window sits in an area and is not
 * maximized, else a floating tool window over the frame. ToolFrame, IsToolWindowActive and
 * BringToolWindowForward then handle both kinds alike by checking whether the content's parent is
 * an MDI sub-window.
 */
#include "windows/InspectWindows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QLayout>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRandomGenerator>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "doc/DocViewRange.h"
#include "doc/KOMaster.h"
#include "doc/uAstroDoc.h"
#include "windows/ToolWindows.h"
#include "windows/WindowHost.h"
#include "windows/fHeader.h"
#include "windows/fHisto.h"
#include "windows/fStats.h"
#include "windows/fZoom.h"

void RegisterInspectionWindows() {
  RegisterToolWindow(TToolKind::Histogram, [](TAstroDocument* doc) { TFormHisto::ShowHistogram(doc); });
  RegisterToolWindow(TToolKind::Statistics, [](TAstroDocument* doc) { TFormStats::ShowStatistics(doc); });
  RegisterToolWindow(TToolKind::LocalZoom, [](TAstroDocument* doc) { TFormZoom::OpenZoomWindow(doc); });
  RegisterToolWindow(TToolKind::Header, [](TAstroDocument* doc) { TFormHeader::OpenHeaderEditor(doc); });
}

// ---------------------------------------------------------------------------------------------
// Doors

bool IsHistogramOpen() { return TFormHisto::OpenCount() > 0; }

bool HasZoomWindow(const TAstroDocument* doc) { return TFormZoom::For(doc) != nullptr; }

// False without a zoom window for doc, or when that window does not take the key.
bool ZoomWindowKey(TAstroDocument* doc, int qtKey, bool shift) {
  TFormZoom* z = TFormZoom::For(doc);
  return z && z->HandleKey(qtKey, shift);
}

// With no zoom window for doc nothing happens; the skip count is stored after centring.
void CentreZoomWindow(TAstroDocument* doc, int x, int y, int skip) {
  if (TFormZoom* z = TFormZoom::For(doc)) {
    z->CentreOn(x, y);
    z->FollowSkip = skip;
  }
}

bool ZoomFollowLocked(const TAstroDocument* doc) {
  const TFormZoom* z = TFormZoom::For(doc);
  return z && z->FollowLocked;
}

void SetZoomFollowLocked(TAstroDocument* doc, bool locked) {
  if (TFormZoom* z = TFormZoom::For(doc)) z->FollowLocked = locked;
}

// ---------------------------------------------------------------------------------------------
// Hooks

void ShowInspectHelp(const char* anchor) {
  WindowServices().OpenUrl(HelpPageAddress(anchor));
}

// Turns "Name  extra|*.a;*.b|..." pairs into Qt's "Name (*.a *.b);;..." form; text after a name's
// first double space is dropped and a trailing unpaired part is ignored. E.g. "FITS
// images|*.fits;*.fit" gives "FITS (*.fits *.fit)".
QString DialogFilter(const char* pairs) {
  const QStringList parts = QString::fromUtf8(pairs).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2)
    out << parts[i].trimmed().section("  ", 0, 0).trimmed() + " (" + parts[i + 1].trimmed().replace(';', ' ') + ")";
  return out.join(";;");
}

// ---------------------------------------------------------------------------------------------
// Placement

namespace {

// Null when the document's view is not an MDI sub-window, which makes the tool window float.
QMdiSubWindow* ImageWindowOf(TAstroDocument& doc) { return dynamic_cast<QMdiSubWindow*>(doc.View); }

}  // namespace

QMdiSubWindow* PlaceToolWindow(QWidget* content, TAstroDocument& doc, QSize size, QPoint floatOffset) {
  QMdiSubWindow* image = ImageWindowOf(doc);
  QMdiArea* area = image ? image->mdiArea() : nullptr;
  // The window is never smaller than what its controls need.
  if (content->layout()) content->layout()->activate();
  size = size.expandedTo(content->minimumSize()).expandedTo(content->minimumSizeHint());
  content->resize(size);
  if (area && !image->isMaximized()) {
    QMdiSubWindow* sub = area->addSubWindow(content);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(content->windowIcon());
    sub->show();
    // The frame around the content is what the style gives it.
    const QSize decoration = sub->size() - content->size();
    const QRect room = area->viewport()->rect();
    // The content size plus the frame, but no larger than the visible area.
    sub->resize((size + decoration).boundedTo(room.size()));
    const QSize outer = sub->size();  // no smaller than the window's own minimum
    // Beside the image where it fits whole (right of it, then below it), else down the right
    // edge of the area below the other tool windows there: the first place that covers no
    // other window, else the first that covers no other tool window, else the area's top-right
    // corner.
    QList<QRect> windows, tools;
    for (QMdiSubWindow* w : area->subWindowList()) {
      if (w == sub || !w->isVisible() || w->isMinimized()) continue;
      windows << w->geometry();
      // Hidden and minimized windows and the new one are no obstacles; tool windows are told from
      // image windows by their content being a TBoundWindow.
      if (dynamic_cast<TBoundWindow*>(w->widget())) tools << w->geometry();
    }
    const QRect beside = image->geometry();
    // Candidates in order: right of the image, below it, the area's top-right, then below each
    // tool window, right-aligned and then left-aligned.
    QList<QPoint> tries = {QPoint(beside.right() + 1, beside.top()), QPoint(beside.left(), beside.bottom() + 1)};
    const int rightX = room.right() + 1 - outer.width();
    tries << QPoint(rightX, room.top());
    for (const QRect& r : tools) tries << QPoint(rightX, r.bottom() + 1) << QPoint(r.left(), r.bottom() + 1);
    auto firstFree = [&](const QList<QRect>& avoid, QPoint& at) {
      for (const QPoint& p : tries) {
        const QRect place(p, outer);
        if (!room.contains(place)) continue;
        bool free = true;
        for (const QRect& r : avoid) free = free && !r.intersects(place);
        if (free) return at = p, true;
      }
      return false;
    };
    // E.g. an image at (0,0) sized 400x300 and a 250x200 tool window in an 800x600 area with
    // nothing else: (400,0) lies inside and covers nothing, so the window goes right of the image.
    QPoint at(rightX, room.top());
    // With no place clear of all windows, one that covers only image windows is taken; with none
    // of either, at keeps the top-right default.
    if (!firstFree(windows, at)) firstFree(tools, at);
    // rightX is negative when the window's own minimum makes it wider than the viewport; clamping
    // keeps its top-left inside the area.
    sub->move(std::max(0, at.x()), std::max(0, at.y()));
    area->setActiveSubWindow(sub);
    return sub;
  }
  // A maximized image window would cover a child: the window floats above the frame instead.
  QWidget* frame = image ? image->window() : QApplication::activeWindow();
  // Without an image window or an active window, frame is null and the content becomes a top-level
  // tool window.
  content->setParent(frame, Qt::Tool);
  content->resize(size);
  if (frame) {
    auto* rnd = QRandomGenerator::global();
    // A random 0 to 49 pixels each way on top of floatOffset keeps floating windows from landing
    // exactly on one another.
    const int dy = rnd->bounded(50), dx = rnd->bounded(50);
    content->move(frame->geometry().topLeft() + floatOffset + QPoint(dx, dy));
  }
  content->show();
  content->raise();
  content->activateWindow();
  // Null tells the caller the window floats instead of sitting in the area.
  return nullptr;
}

QWidget* ToolFrame(QWidget* content) {
  // For an MDI child the frame to move or resize is the sub-window; otherwise it is the content
  // itself.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(content->parentWidget())) return sub;
  return content;
}

bool IsToolWindowActive(QWidget* content) {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(content->parentWidget()))
    return sub->mdiArea() && sub->mdiArea()->activeSubWindow() == sub;
  return content->isActiveWindow();
}

void BringToolWindowForward(QWidget* content) {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(content->parentWidget())) {
    if (sub->isMinimized()) sub->showNormal();
    if (sub->mdiArea()) sub->mdiArea()->setActiveSubWindow(sub);
    sub->raise();
    return;
  }
  content->show();
  content->raise();
  content->activateWindow();
}

void BringImageWindowForward(TAstroDocument& doc) {
  if (DocumentSet()) DocumentSet()->BringToFront(doc);
}

// ---------------------------------------------------------------------------------------------
// View range steps

void StepDocViewRange(TAstroDocument& doc, bool pageUp, bool shift, bool ctrl) {
  StepViewRange(doc, pageUp, shift, ctrl);  // the image window's steps (doc/DocViewRange.h)
}
