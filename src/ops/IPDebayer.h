// Colour from a one-shot-colour frame: the grey mosaic of a sensor behind a Bayer colour filter
// array made into three planes, by bilinear interpolation, by AHD (Hirakawa and Parks'
// adaptive homogeneity-directed interpolation: green interpolated along rows and along columns,
// red and blue from colour differences, and per pixel the direction whose CIELab neighbourhood
// is the more homogeneous) or by RCD (ratio corrected demosaicing, IPDebayerRcd.cpp: as sharp
// at edges for a fraction of AHD's work; the high-quality method the program uses).
#pragma once

#include <string>

#include "core/ImaColor.h"

enum class TDebayerMethod : int { Bilinear = 0, AHD = 1, RCD = 2 };

// "bilinear" / "ahd" / "rcd" (any letter case); false for anything else.
bool ParseDebayerMethod(const std::string& text, TDebayerMethod& method);
const char* DebayerMethodName(TDebayerMethod method);

// The filter colour of each pixel: Colour[y & 1][x & 1] is 0 red, 1 green, 2 blue for the pixel
// at column x and row y of the image (row 0 the first row of a FITS file).
struct TMosaic {
  int Colour[2][2] = {{0, 1}, {1, 2}};
  std::string Pattern = "RGGB";  // as the header named it
};

// The mosaic "RGGB", "GRBG", "GBRG" or "BGGR" (pattern rows from the sensor's first row), with
// offsets of the pattern in x and y, laid on an image of height rows. With bottomUp the image's
// row 0 is the sensor's last row (ROWORDER = 'BOTTOM-UP'). False for another pattern.
bool MakeMosaic(const std::string& pattern, int xOffset, int yOffset, bool bottomUp, int height,
                TMosaic& mosaic);
// The mosaic a header describes: BAYERPAT (or COLORTYP), XBAYROFF, YBAYROFF, ROWORDER. False when
// the header names none (or one of another kind, such as CYYM).
bool MosaicOfHeader(const TFitsStrings& header, int height, TMosaic& mosaic);

// Makes a grey image of at least 2 x 2 pixels colour. Values keep their scale; the header keeps
// its cards (and the astrometric solution, which the pixels keep too) but loses the mosaic cards,
// which no longer describe the data, and gets a HISTORY line. Blank pixel marks are dropped.
// Integer data (not IsFloat) comes out rounded to integers (ties to even).
// False (image unchanged) for a colour or too small image. Throws EImageError on lack of memory.
bool Debayer(TAImage& image, const TMosaic& mosaic, TDebayerMethod method);
