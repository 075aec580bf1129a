/*
 * Turns Shift+wheel events into view-range steps of a document, one per whole 120-unit notch, and
 * carries the remainder over to the next event.
 */
#include "widgets/ViewWheel.h"

#include <QWheelEvent>
#include <cstdlib>

#include "doc/DocViewRange.h"

bool ShiftWheelViewRange(QWheelEvent* e, TAstroDocument* doc, int& rest) {
  if (!doc || !(e->modifiers() & Qt::ShiftModifier)) return false;  // the panel zooms
  const QPoint a = e->angleDelta();
  rest += a.y() != 0 ? a.y() : a.x();
  const int steps = rest / 120;
  // E.g. a rest of 90 plus 60 gives 150: one step, 30 kept; -150 gives one step down and keeps
  // -30, since the division truncates toward zero.
  rest -= steps * 120;
  const bool low = (e->modifiers() & Qt::ControlModifier) || (e->buttons() & Qt::MiddleButton);
  for (int k = 0; k < std::abs(steps); ++k) WheelViewRange(*doc, steps, low);
  return true;
}
