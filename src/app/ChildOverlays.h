// The image window's overlays that come from its document: the marching-ants outline of an
// active selection mask, the active mouse tool's feedback, the measured stars' aperture
// rings (corner ticks at 100 % and below) with the highlight of one star, and the sky overlay.
#pragma once

#include <functional>
#include <string>

#include "astro/SkyOverlay.h"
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

// View > Sky overlay: a ring on each catalogue object of a solved image (bright stars and
// minor planets larger), the names beside them, the index stars' magnitudes from 100 % up.
// Rings grow with the zoom, never below a few screen pixels.
class TSkyMarksOverlay : public TPanelOverlay {
 public:
  bool Enabled = false;
  TSkyOverlay Sky;
  // What Sky was computed for (SkySignature); empty: nothing yet.
  std::string Signature;
  void PaintOverlay(TImaPanel& panel, QPainter& p) override;
  // The ring's radius in image pixels.
  static double RingRadius(const TSkyMark& m);
  // The mark under image pixel (x, y) as the panel shows it now: within its ring or a few
  // screen pixels; -1 for none.
  int MarkAt(const TImaPanel& panel, int x, int y) const;
};

// What the sky overlay of an image depends on: the solution, the size, the observation time
// and the minor planets loaded.
std::string SkySignature(const TAImage& image, int catalogCount, const TSkyOverlayOptions& options);
