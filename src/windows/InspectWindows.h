// The inspection windows of a document: the histogram (fHisto), the statistics (fStats), the
// local zoom (fZoom) and the FITS header editor (fHeader). This unit registers them with the
// tool-window registry the View menu opens them through, and holds what they share: where a new
// one goes in the frame, the hooks tests answer (modal dialogs, the help page), the view-range
// steps of their keys and wheel, and the doors the frame and the image window use (whether a
// histogram owns the view range, the zoom window's keys and pointer following).
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <functional>

class QDialog;
class QWidget;
class QMdiSubWindow;
class TAstroDocument;

// The four windows into the registry, the header editor's part in a save (ApplyHeaderEdits of
// the image window). Called once at start-up; calling again changes nothing.
void RegisterInspectionWindows();

// ---- doors for the frame and the image window ----

// True while any histogram window is open: it owns the view range then (the tone bar's arrows
// do not drag).
bool IsHistogramOpen();
// The document has a zoom window.
bool HasZoomWindow(const TAstroDocument* doc);
// A key the image window passes on while doc has a zoom window (Enter, End, the arrows, B, with
// Qt's key codes): true when the zoom window acted on it.
bool ZoomWindowKey(TAstroDocument* doc, int qtKey, bool shift);
// Centres doc's zoom window on image pixel (x, y) and lets it ignore the next skip pointer
// moves (after a click measured a star there, the zoom stays on it for a few moves).
void CentreZoomWindow(TAstroDocument* doc, int x, int y, int skip);
// "Lock 3D/Zoom" of the image window: while locked the zoom window stops following the
// pointer. The lock lives with the zoom window (a new one follows again).
bool ZoomFollowLocked(const TAstroDocument* doc);
void SetZoomFollowLocked(TAstroDocument* doc, bool locked);

// ---- shared by the windows ----

// The help page at one of its sections ("histogram", "zoom", ...).
void ShowInspectHelp(const char* anchor);
// "Transfer function files  *.trf|*.trf" as a file dialog filter: "Transfer function files (*.trf)".
QString DialogFilter(const char* pairs);

// Puts a new tool window's content into the frame: an MDI child of the frame beside doc's image
// window, or, when that window is maximized (or not in a frame), a floating window above the
// frame, floatOffset plus 0 ... 49 random pixels from the frame's top-left corner. size is the
// content's size. Answers the MDI sub-window, or null when the window floats.
QMdiSubWindow* PlaceToolWindow(QWidget* content, TAstroDocument& doc, QSize size, QPoint floatOffset);
// The window around content: its MDI sub-window, or content itself when it floats.
QWidget* ToolFrame(QWidget* content);
bool IsToolWindowActive(QWidget* content);
void BringToolWindowForward(QWidget* content);
// The document's image window to the front.
void BringImageWindowForward(TAstroDocument& doc);

// Page Up / Page Down on the view range (and the mouse wheel: up is Page Up), with Shift
// moving the low end and Ctrl taking finer steps; then the views repaint.
//   Page Up: high + R/(a - 1) + e, Page Down: high - R/a,
//   Shift+Page Up: low + R/(b + 1), Shift+Page Down: low - e - R/b,
// with R the range's width, a = 5 and b = 20 (20 and 80 with Ctrl), and e = 1 (1/50 for
// floating-point data) when |R| < b, else 0, so that a narrow range still moves.
void StepDocViewRange(TAstroDocument& doc, bool pageUp, bool shift, bool ctrl);
