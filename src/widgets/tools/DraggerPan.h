// The pan tool (right button in an image window, left or right in the full-screen view): the
// picture follows the pointer at twice its speed while the cursor is hidden; a right click
// without movement opens the window's menu. With Ctrl the other image windows pan too: with
// Shift all of them, keeping the offsets they had, else those of the same image size, to the
// same origin.
#pragma once

#include <QPointer>
#include <vector>

#include "widgets/tools/Dragger.h"

class TDraggerPan : public TDragger {
 public:
  TDraggerKind Kind() const override { return TDraggerKind::Pan; }
  void Start(TImaPanel& panel, TAstroDocument* doc, TToolHost* host, const TToolPointer& p) override;
  void Press(const TToolPointer& p) override;
  void Drag(const TToolPointer& p) override;
  void Release(const TToolPointer& p, Qt::MouseButton button) override;
  bool WasClick() const override { return MaxTravel < kClickTravel; }

  QPointF PressScreenPos;

 private:
  struct TFollower {
    QPointer<TImaPanel> Panel;
    int DX = 0, DY = 0;  // its scroll origin less this one's at the press
  };
  std::vector<TFollower> Followers;
};
