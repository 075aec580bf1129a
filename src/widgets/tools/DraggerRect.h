// The rectangle tool (left button in the normal mode): a drag draws the rubber band and selects
// the rectangle at the release (with Ctrl a square); a drag while marked points exist only
// clears them. A gesture that stays within a few pixels is a click, which the window turns into
// a marked point or a measured star.
#pragma once

#include "widgets/tools/Dragger.h"

class TDraggerRect : public TDragger {
 public:
  TDraggerKind Kind() const override { return TDraggerKind::Rect; }
  void Drag(const TToolPointer& p) override;
  void Release(const TToolPointer& p, Qt::MouseButton button) override;
  void DrawFeedback(QPainter& painter) override;
  bool WasClick() const override { return MaxTravel < kClickTravel; }
  std::string StatusText() const override;

 private:
  void Follow(const TToolPointer& p);
};
