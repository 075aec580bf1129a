// Mouse tools: everything the user does with the mouse on a picture, other than reading pixel
// values, is one short-lived tool object made when a button goes down and freed when the
// gesture is over. The window feeds it the presses, moves and releases, paints its feedback
// over the picture, and asks it at the end whether the gesture was a click. Tools change a
// document only through the document's own operations.
#pragma once

#include <QPointF>
#include <QPointer>
#include <string>
#include <vector>

#include "visual/ImaPanel.h"

class QPainter;
class TAstroDocument;
class TImaPanel;

// The pointer as a tool sees it.
struct TToolPointer {
  int X = 0, Y = 0;   // the image pixel under it (row 0 at the bottom), outside the image too
  QPointF Pos;        // in the panel, logical pixels
  QPointF Global;     // on the screen, logical pixels
  Qt::KeyboardModifiers Mods;
};

// What the window offers a tool beside its panel and document.
class TToolHost {
 public:
  virtual ~TToolHost() = default;
  // The annotations were moved or reshaped: the picture is made again and the annotation
  // editor follows; final at the end of the gesture.
  virtual void ToolChangedAnnotations(bool final) = 0;
  // The selection changed (the menus follow).
  virtual void ToolChangedSelection() = 0;
  // The panels of the other image windows, with only those showing an image of this one's
  // size when sameSize (pan and zoom with Ctrl act on them too).
  virtual std::vector<TImaPanel*> OtherPanels(bool sameSize) = 0;
};

enum class TDraggerKind { Pan, Zoom, Rect, Annotate };

class TDragger {
 public:
  virtual ~TDragger() = default;
  virtual TDraggerKind Kind() const = 0;

  // Sets the auto-scroll keys from where the pointer is: beyond 14 pixels of a visible bar's
  // edge the arrow key of that side, with Shift+Ctrl from 41 pixels out and Shift from 200.
  virtual void CheckAutoScroll(QPointF pos);
  // The gesture begins: panel, document (null in the full-screen view) and host (may be null).
  virtual void Start(TImaPanel& panel, TAstroDocument* doc, TToolHost* host, const TToolPointer& p);
  // A button went down (the first, or another during the gesture).
  virtual void Press(const TToolPointer& p);
  virtual void Drag(const TToolPointer& p) = 0;
  virtual void Release(const TToolPointer&, Qt::MouseButton) {}
  // The tool's feedback over the picture (paint-box device pixels).
  virtual void DrawFeedback(QPainter&) {}
  virtual bool WasClick() const = 0;
  // Shown in the first status panel while the gesture goes on.
  virtual std::string StatusText() const { return {}; }
  virtual bool IsFinished() const { return true; }

  // Travel below this many logical pixels is a click.
  static constexpr double kClickTravel = 4;

  QPointer<TImaPanel> Panel;
  TAstroDocument* Document = nullptr;
  TToolHost* Host = nullptr;
  int StartZoom = 0;
  double MaxTravel = 0;
  QPointF PressPos, CurrentPos;
  TPanelPoint StartPoint, EndPoint;
  TPanelPoint StartScroll;  // the panel's scroll origin (image pixels) at the start
  // Auto-scrolling: the arrow key (Qt::Key_Left ... Key_Down, 0 for none) and its modifiers.
  int ScrollKeyX = 0, ScrollKeyY = 0;
  Qt::KeyboardModifiers ScrollShift;
};

// The clicks' restore list (Shift+click brings back the marked points a drag cleared).
struct TMarkedPoint;
std::vector<TMarkedPoint>& SavedPoints();
