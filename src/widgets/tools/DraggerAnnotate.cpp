/*
 * Moves the selected annotation, or one of its corners, as the pointer drags. Start copies the
 * annotation's corners into Grabbed and Press picks the handle from them. Each Drag rebuilds the
 * corners from Grabbed plus the pointer's offset from the start point, so every move is measured
 * from the press and not from the last move. Release reports a final change only when some drag
 * moved it.
 */
#include "widgets/tools/DraggerAnnotate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "doc/uAstroDoc.h"
#include "widgets/ImaPanelWidget.h"

int TDraggerAnnotate::HandleAt(const int c[4], int x, int y) {
  const int x1 = c[0], y1 = c[1], x2 = c[2], y2 = c[3];
  // A corner must be nearer than the centre (by the larger of its two axis distances) and at most
  // 8 pixels away. E.g. corners (0,0)-(100,100), press (5,3): corner 1 is at 5 against about 65 to
  // the centre, so the handle is 1.
  const double d0 = std::hypot(double(x) - (x1 + x2) / 2, double(y) - (y1 + y2) / 2);
  const int corners[4][2] = {{x1, y1}, {x2, y2}, {x1, y2}, {x2, y1}};
  double best = d0;
  int handle = 0;
  for (int k = 0; k < 4; ++k) {
    const double d = std::max(std::abs(x - corners[k][0]), std::abs(y - corners[k][1]));
    if (d < best) best = d, handle = k + 1;  // the first nearest wins
  }
  return handle != 0 && best <= 8 ? handle : 0;
}

void TDraggerAnnotate::Start(TImaPanel& panel, TAstroDocument* doc, TToolHost* host, const TToolPointer& p) {
  TDragger::Start(panel, doc, host, p);
  Moved = false;
  if (!doc) return;
  if (const TAnnotation* a = doc->Annotations.SelectedItem()) {
    Grabbed[0] = a->X1, Grabbed[1] = a->Y1, Grabbed[2] = a->X2, Grabbed[3] = a->Y2;
  }
}

void TDraggerAnnotate::Press(const TToolPointer& p) {
  TDragger::Press(p);
  Handle = Document && Document->Annotations.SelectedItem() ? HandleAt(Grabbed, p.X, p.Y) : 0;
}

void TDraggerAnnotate::Drag(const TToolPointer& p) {
  CurrentPos = p.Pos;
  const QPointF d = CurrentPos - PressPos;
  MaxTravel = std::max(MaxTravel, std::hypot(d.x(), d.y()));
  // MaxTravel is the largest travel so far, so coming back to the press does not turn a drag back
  // into a click.
  if (MaxTravel < kClickTravel || !Document) return;
  TAnnotation* a = Document->Annotations.SelectedItem();
  if (!a) return;
  const int W = Document->Image->Width(), H = Document->Image->Height();
  int x = p.X, y = p.Y;
  if (Handle == 0) {
    // Moving the whole annotation keeps the pointer's pixel at least one pixel inside the image;
    // max(1, ...) keeps the range valid for images two pixels wide or narrower.
    x = std::clamp(x, 1, std::max(1, W - 2));
    y = std::clamp(y, 1, std::max(1, H - 2));
  } else {
    // A corner may go half the annotation's size beyond the picture.
    const int w = std::abs(Grabbed[2] - Grabbed[0]) + 1, h = std::abs(Grabbed[3] - Grabbed[1]) + 1;
    // E.g. a 20-pixel-wide annotation on a 100-pixel-wide image: x is limited to -10 through 109.
    x = std::clamp(x, -w / 2, W + w / 2 - 1);
    y = std::clamp(y, -h / 2, H + h / 2 - 1);
  }
  const int dx = x - StartPoint.X, dy = y - StartPoint.Y;
  a->X1 = Grabbed[0], a->Y1 = Grabbed[1], a->X2 = Grabbed[2], a->Y2 = Grabbed[3];
  switch (Handle) {
    case 0: a->X1 += dx, a->X2 += dx, a->Y1 += dy, a->Y2 += dy; break;
    case 1: a->X1 += dx, a->Y1 += dy; break;
    case 2: a->X2 += dx, a->Y2 += dy; break;
    case 3: a->X1 += dx, a->Y2 += dy; break;
    case 4: a->X2 += dx, a->Y1 += dy; break;
  }
  EndPoint = {x, y};
  Document->Annotations.Modified = true;
  Moved = true;
  if (Host) Host->ToolChangedAnnotations(false);
  // Only moving the whole annotation auto-scrolls; a corner drag leaves the keys as Start cleared
  // them.
  if (Handle == 0) CheckAutoScroll(p.Pos);
}

void TDraggerAnnotate::Release(const TToolPointer&, Qt::MouseButton) {
  if (Moved && Host) Host->ToolChangedAnnotations(true);
}
