// The zoom tool (middle button): every 24 pixels of upward travel is one zoom step in,
// downward one step out, about the point where the button went down. With Ctrl the other image
// windows take the same step: with Shift all of them, else those of the same image size.
#pragma once

#include "widgets/tools/Dragger.h"

class TDraggerZoom : public TDragger {
 public:
  TDraggerKind Kind() const override { return TDraggerKind::Zoom; }
  void Start(TImaPanel& panel, TAstroDocument* doc, TToolHost* host, const TToolPointer& p) override;
  void Press(const TToolPointer& p) override;
  void Drag(const TToolPointer& p) override;
  void Release(const TToolPointer& p, Qt::MouseButton button) override;
  bool WasClick() const override { return false; }

  // Positions here are screen positions; the zoom keeps the image point under the press.
  QPointF PressPanelPos;
  double LastAppliedY = 0;
};
