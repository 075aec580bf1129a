#include "widgets/tools/DraggerRect.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "widgets/UXLang.h"
#include "doc/uAstroDoc.h"
#include "widgets/ImaPanelWidget.h"

void TDraggerRect::Follow(const TToolPointer& p) {
  int x = p.X, y = p.Y;
  if (p.Mods & Qt::ControlModifier) {
    // A square on the larger side, towards the pointer.
    const int x0 = StartPoint.X, y0 = StartPoint.Y;
    const int side = std::max(std::abs(x - x0), std::abs(y - y0));
    x = x0 < x ? x0 + side : x0 - side;
    y = y0 < y ? y0 + side : y0 - side;
  }
  CurrentPos = p.Pos;
  const QPointF d = CurrentPos - PressPos;
  MaxTravel = std::max(MaxTravel, std::hypot(d.x(), d.y()));
  EndPoint = {x, y};
}

void TDraggerRect::Drag(const TToolPointer& p) {
  Follow(p);
  CheckAutoScroll(p.Pos);
  if (Panel) Panel->RepaintView();
}

void TDraggerRect::Release(const TToolPointer& p, Qt::MouseButton) {
  Follow(p);
  if (!Document) return;
  Document->SetSelectionKind(0);
  if (WasClick()) return;  // the window's click rules take it from here
  if (!Document->Points.empty()) {
    // The first drag after marking points only clears them; the next one selects.
    Document->ClearPoints();
    Document->UpdateOverlays();
  } else {
    Document->SelectRect(StartPoint.X, EndPoint.X, StartPoint.Y, EndPoint.Y);
    Document->UpdateOverlays();
  }
  if (Host) Host->ToolChangedSelection();
}

void TDraggerRect::DrawFeedback(QPainter& painter) {
  if (Panel) Panel->DrawSelectionShape(painter, StartPoint, EndPoint, false, true);
}

std::string TDraggerRect::StatusText() const {
  if (WasClick()) return {};
  int x1 = std::min(StartPoint.X, EndPoint.X), x2 = std::max(StartPoint.X, EndPoint.X);
  int y1 = std::min(StartPoint.Y, EndPoint.Y), y2 = std::max(StartPoint.Y, EndPoint.Y);
  // What the release would select: the rectangle within the image.
  if (Document) {
    const int w = Document->Image->Width() - 1, h = Document->Image->Height() - 1;
    x1 = std::clamp(x1, 0, w), x2 = std::clamp(x2, 0, w);
    y1 = std::clamp(y1, 0, h), y2 = std::clamp(y2, 0, h);
  }
  char buf[128];
  std::snprintf(buf, sizeof buf, ":  %dx%d  [%d,%d] [%d,%d]", x2 - x1 + 1, y2 - y1 + 1, x1, y1, x2, y2);
  return TrStd("Rectangle") + buf;
}
