// The outline of an active selection mask over the zoomed picture, as marching ants: every
// paint-box pixel that shows a selected image pixel (weight of at least half) next to one that
// is not - as the box shows them, so the line is one device pixel wide at every zoom - takes
// white or black by its place along a diagonal dash pattern shifted by phase. Advancing the
// phase makes the dashes march.
#pragma once

#include "visual/ImaPanel.h"

class TAMask;

// Writes the outline's pixels of box pixels [X0, X1) x [Y0, Y1) of target; other pixels are
// left as they are. Nothing is drawn without an active mask of the panel's image size. dash is
// the length of one white or black run in device pixels.
void PaintMaskOutline(const TAMask& mask, const TPanelModel& panel, int phase, int dash,
                      const TPaintTarget& target);

// Opaque words (the top byte set), as a paint buffer of the screen wants them.
inline constexpr uint32_t kOutlineWhite = 0xFFFFFFFFu, kOutlineBlack = 0xFF000000u;
