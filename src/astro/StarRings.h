// The image window's overlay of measured stars as geometry: which rings and ticks to draw at
// which screen positions, radii, colours and pen widths. The window paints the strokes.
#pragma once

#include <cstdint>
#include <vector>

#include "astro/StarOptions.h"
#include "astro/uPhotom.h"

// What the overlay needs of the panel that shows the image.
struct TRingPanel {
  int ZoomStep = 0;     // -7..7, 0 = 100 %
  int ZoomFactor = 48;  // screen pixels per 48 image pixels at that step
  int ScrollX = 0, ScrollY = 0;  // first visible column, first visible row from the top
  int ImageHeight = 0;
  int Width = 0, Height = 0;     // the paint box
  bool NegativePalette = false;  // the "Negative" palette takes the green out of the colours
};

struct TRingStroke {
  enum TKind { Line, Circle } Kind = Line;
  // Line: from (X1, Y1) to (X2, Y2). Circle: centre (X1, Y1), Radius.
  int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, Radius = 0;
  uint32_t Colour = 0;  // 0x00RRGGBB
  int PenWidth = 1;
};

// Screen position of an image point, to the centre of its zoomed pixel.
void ImageToScreenReal(const TRingPanel& p, double x, double y, int& sx, int& sy);

// The ring colours of a star: aperture (c1) and outer rings (c2) by its reference state.
void StarRingColours(const TStarItem& s, bool negativePalette, uint32_t& c1, uint32_t& c2);

// The strokes for every star of the list, in list order. At 100 % and below with
// DrawRingsOnlyZoomed, four corner ticks per star; otherwise the aperture circle and, as the
// options say, the gap's and the background ring's outer circles. Stars well outside the
// paint box are left out.
std::vector<TRingStroke> StarRingStrokes(const TStarList& list, const TRingPanel& panel,
                                         const TStarOptions& options);
