/*
 * Base behaviour shared by the mouse tools: Start records the panel, document, host, zoom, scroll
 * origin and start point, and Press moves the press position. CheckAutoScroll turns the pointer's
 * place near the panel's edges into arrow keys and modifiers. The restore list of marked points
 * lives here for the whole process.
 */
#include "widgets/tools/Dragger.h"

#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "doc/uAstroDoc.h"
#include "widgets/ImaPanelWidget.h"

std::vector<TMarkedPoint>& SavedPoints() {
  static std::vector<TMarkedPoint> points;
  return points;
}

void TDragger::CheckAutoScroll(QPointF pos) {
  ScrollKeyX = ScrollKeyY = 0;
  ScrollShift = Qt::NoModifier;
  if (!Panel) return;
  const double w = Panel->width(), h = Panel->height();
  // Negative before the left or top edge (p 14 gives -1, p 0 gives -15), positive beyond size -
  // 16, zero in between.
  auto distance = [](double p, double size) {
    if (p <= 14) return p - 15;
    if (p > size - 16) return p - (size - 16);
    return 0.0;
  };
  double cx = 0, cy = 0;
  if (Panel->HorizontalBar()->isVisible()) {
    cx = distance(pos.x(), w);
    if (cx != 0) ScrollKeyX = cx < 0 ? Qt::Key_Left : Qt::Key_Right;
  }
  if (Panel->VerticalBar()->isVisible()) {
    cy = distance(pos.y(), h);
    if (cy != 0) ScrollKeyY = cy < 0 ? Qt::Key_Up : Qt::Key_Down;
  }
  // The larger overshoot of the two axes picks the modifiers; e.g. cx -50 with cy 0 gives
  // Shift+Ctrl.
  const double e = std::max(std::fabs(cx), std::fabs(cy));
  if (e >= 200)
    ScrollShift = Qt::ShiftModifier;
  else if (e >= 41)
    ScrollShift = Qt::ShiftModifier | Qt::ControlModifier;
}

void TDragger::Start(TImaPanel& panel, TAstroDocument* doc, TToolHost* host, const TToolPointer& p) {
  Panel = &panel;
  Document = doc;
  Host = host;
  StartZoom = panel.ZoomIndex();
  MaxTravel = 0;
  ScrollKeyX = ScrollKeyY = 0;
  ScrollShift = Qt::NoModifier;
  PressPos = CurrentPos = p.Pos;
  StartPoint = EndPoint = {p.X, p.Y};
  StartScroll = {panel.ScrollX(), panel.ScrollY()};
}

void TDragger::Press(const TToolPointer& p) { PressPos = p.Pos; }
