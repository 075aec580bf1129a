// RCD (ratio corrected demosaicing), the high-quality debayer; used through Debayer
// (ops/IPDebayer.h).
#pragma once

#include "core/ImaColor.h"
#include "ops/IPDebayer.h"

// Fills the three planes of image (colour, width x height, allocated) from the grey mosaic
// (row-major, width x height; both sides at least 16) whose values lie in lo ... hi. With
// integer the results are rounded to integers (ties to even).
void DebayerRcd(const float* mosaic, int width, int height, float lo, float hi, const TMosaic& mo,
                bool integer, TAImage& image);
