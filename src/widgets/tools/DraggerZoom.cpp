/*
 * Steps the panel's zoom by the pointer's vertical travel on the screen, about the panel point of
 * the press. Start and Press store the press in both screen and panel coordinates. Drag derives
 * the zoom index from StartZoom each time, so steps are counted from the start and are not summed.
 */
#include "widgets/tools/DraggerZoom.h"

#include <cmath>

#include "widgets/ImaPanelWidget.h"

void TDraggerZoom::Start(TImaPanel& panel, TAstroDocument* doc, TToolHost* host, const TToolPointer& p) {
  TDragger::Start(panel, doc, host, p);
  PressPos = CurrentPos = p.Global;
  PressPanelPos = p.Pos;
  LastAppliedY = p.Global.y();
}

void TDraggerZoom::Press(const TToolPointer& p) {
  PressPos = p.Global;
  PressPanelPos = p.Pos;
}

void TDraggerZoom::Drag(const TToolPointer& p) {
  if (!Panel) return;
  CurrentPos = p.Global;
  const QPointF d = CurrentPos - PressPos;
  MaxTravel = std::max(MaxTravel, std::hypot(d.x(), d.y()));
  // Truncated toward zero: 23 pixels either way is no step yet.
  const int steps = static_cast<int>((PressPos.y() - CurrentPos.y()) / 24);
  // E.g. 50 pixels up from StartZoom 10 gives 12 (50 / 24 truncates to 2), kept within kZoomMin to
  // kZoomMax.
  const int code = std::clamp(StartZoom + steps, kZoomMin, kZoomMax);
  // A new zoom also needs 5 pixels of travel since the last one applied, so a pointer resting near
  // a 24-pixel boundary does not switch back and forth.
  if (code == Panel->ZoomIndex() || std::fabs(CurrentPos.y() - LastAppliedY) < 5) return;
  Panel->ZoomAt(code, PressPanelPos);
  LastAppliedY = CurrentPos.y();
  Panel->setCursor(Qt::BlankCursor);
  if (!(p.Mods & Qt::ControlModifier) || !Document || !Host) return;
  for (TImaPanel* o : Host->OtherPanels(!(p.Mods & Qt::ShiftModifier))) o->SetZoom(code);
}

void TDraggerZoom::Release(const TToolPointer&, Qt::MouseButton) {
  if (Panel) Panel->unsetCursor();
}
