// Data format conversion of the Edit menu: integer or floating-point values, grey or colour.
#pragma once

#include "core/ImaColor.h"

// Target codes of the "Data format" menu items.
enum class TDataFormat : int { Integer = 0, FloatingPoint = 1, Graytones = 2, Color = 3 };

// The menu item's code from an untrusted number: 1, 2 and 3 as they are, anything else Integer.
TDataFormat DataFormatFromCode(int code);

// The image is already in the requested state (then a conversion changes nothing and takes
// no undo copy).
bool IsDataFormat(const TAImage& image, TDataFormat target);

// Converts in place and returns true, or returns false when the image already is in that state.
// Integer rounds every value (ties to even; magnitudes of 1e9 and above stay), grey takes
// 0.59 G + 0.30 R + 0.11 B, colour copies the grey plane into red and blue. The statistics are
// recomputed for the format, which also turns NaN and infinities into 0. The caller takes the
// undo copy before and refreshes the views after. Colour that cannot be allocated throws
// EImageError "Out of memory" with the image left grey and unchanged.
bool ConvertDataFormat(TAImage& image, TDataFormat target);
