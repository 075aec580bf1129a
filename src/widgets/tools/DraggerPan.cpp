/*
 * Pans the panel by the pointer's travel and, with Ctrl, pans other panels along with it. Press
 * records the screen position for the click test and, with Ctrl, each other panel's scroll offset
 * from this one. Drag scrolls from the start origin by the pointer's panel travel, then moves the
 * followers or the same-size panels to the new origin.
 */
#include "widgets/tools/DraggerPan.h"

#include <cmath>

#include "widgets/ImaPanelWidget.h"

void TDraggerPan::Start(TImaPanel& panel, TAstroDocument* doc, TToolHost* host, const TToolPointer& p) {
  TDragger::Start(panel, doc, host, p);
  panel.setCursor(Qt::BlankCursor);
}

void TDraggerPan::Press(const TToolPointer& p) {
  TDragger::Press(p);
  PressScreenPos = p.Global;
  Followers.clear();
  if ((p.Mods & Qt::ControlModifier) && Document && Host)
    for (TImaPanel* o : Host->OtherPanels(false))
      Followers.push_back({o, o->ScrollX() - Panel->ScrollX(), o->ScrollY() - Panel->ScrollY()});
}

void TDraggerPan::Drag(const TToolPointer& p) {
  if (!Panel) return;
  CurrentPos = p.Pos;
  const QPointF d = p.Global - PressScreenPos;
  MaxTravel = std::max(MaxTravel, std::hypot(d.x(), d.y()));
  // Twice the pointer's travel, in image pixels: device pixels times 48 / Z.
  const double k = 2 * Panel->Scale() * 48.0 / Panel->ZoomFactor();
  // Press minus current: with Scale 1 and ZoomFactor 48, k is 2, so moving the pointer 10 pixels
  // left raises the scroll origin by 20 image pixels.
  const int dx = static_cast<int>(std::lround((PressPos.x() - CurrentPos.x()) * k));
  const int dy = static_cast<int>(std::lround((PressPos.y() - CurrentPos.y()) * k));
  const int x = StartScroll.X + dx, y = StartScroll.Y + dy;
  Panel->ScrollTo(std::max(0, x), std::max(0, y), false, false);
  if (!(p.Mods & Qt::ControlModifier) || !Document || !Host) return;
  // The other panels take the origin read back from this panel after its scroll.
  const int nx = Panel->ScrollX(), ny = Panel->ScrollY();
  if (p.Mods & Qt::ShiftModifier) {
    // Each follower keeps its offset from the press; a QPointer is null once its panel is gone, so
    // closed panels are skipped.
    for (const TFollower& f : Followers)
      if (f.Panel) f.Panel->ScrollTo(std::max(0, nx + f.DX), std::max(0, ny + f.DY), false, false);
  } else {
    for (TImaPanel* o : Host->OtherPanels(true)) o->ScrollTo(nx, ny, false, false);
  }
}

void TDraggerPan::Release(const TToolPointer& p, Qt::MouseButton) {
  CurrentPos = p.Pos;
  if (Panel) Panel->unsetCursor();
}
