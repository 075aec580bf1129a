// The image window's overlays that come from its document: the marching-ants outline of an
// active selection mask, the active mouse tool's feedback, and the measured stars' aperture
// rings (corner ticks at 100 % and below) with the highlight of one star.
#pragma once

#include <functional>

#include "widgets/ImaPanelWidget.h"

class TAstroDocument;
class TDragger;

// White and black dashes along the mask's edge; Phase moves them.
class TMaskOutlineOverlay : public TPanelOverlay {
 public:
  const TAstroDocument* Document = nullptr;
  bool Enabled = true;
  int Phase = 0;
  void PaintOverlay(TImaPanel& panel, QPainter& p) override;
};

// Whatever tool the window holds now (none between gestures).
class TToolOverlay : public TPanelOverlay {
 public:
  std::function<TDragger*()> Tool;
  void PaintOverlay(TImaPanel& panel, QPainter& p) override;
};

// The measured stars of the document, then a white dotted cross (four 23-pixel arms from 7
// pixels off the point) around a highlighted star.
class TStarRingsOverlay : public TPanelOverlay {
 public:
  const TAstroDocument* Document = nullptr;
  bool Enabled = true;
  bool Highlighted = false;
  int HighlightX = 0, HighlightY = 0;
  void PaintOverlay(TImaPanel& panel, QPainter& p) override;
};
