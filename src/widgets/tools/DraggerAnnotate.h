// The annotation tool (left button on an annotation in annotation mode): moves the selected
// annotation, or, when the press was within 8 pixels of one of its corners and nearer to it
// than to the centre, that corner alone. The document's annotations are marked changed, the
// picture is made again and the annotation editor follows on every move.
#pragma once

#include "widgets/tools/Dragger.h"

class TDraggerAnnotate : public TDragger {
 public:
  TDraggerKind Kind() const override { return TDraggerKind::Annotate; }
  void Start(TImaPanel& panel, TAstroDocument* doc, TToolHost* host, const TToolPointer& p) override;
  void Press(const TToolPointer& p) override;
  void Drag(const TToolPointer& p) override;
  void Release(const TToolPointer& p, Qt::MouseButton button) override;
  bool WasClick() const override { return MaxTravel < kClickTravel; }

  // The grabbed annotation's corners at the press, and what is dragged: 0 the whole
  // annotation, 1 corner (x1, y1), 2 (x2, y2), 3 (x1, y2), 4 (x2, y1).
  int Grabbed[4] = {0, 0, 0, 0};
  int Handle = 0;

  // The handle a press at (x, y) grabs on an annotation with corners c.
  static int HandleAt(const int c[4], int x, int y);

 private:
  bool Moved = false;
};
