// Statistics of an area of an image: a rectangle, optionally restricted to the pixels the
// selection mask holds (weight 32768 and above). The values are the pixel values of a grey
// image and the luminance (0.59 G + 0.30 R + 0.11 B) of a colour one, except the plain minimum
// and maximum, which look at the three planes' own values.
#pragma once

#include <cstdint>

#include "core/ImaBW.h"

class TAImage;

struct TStatsArea {
  TPlaneRect Rect;       // inclusive; clipped to the image
  bool UseMask = false;  // only pixels whose mask weight is at least 32768
};

// A value and where it was found first in scan order (rows bottom to top, each left to right).
struct TValueAt {
  double Value = 0;
  int X = 0, Y = 0;
};

struct TAreaStatistics {
  int64_t Count = 0;     // pixels examined
  TValueAt Min, Max;     // over the planes (colour: main, then red, then blue)
  TValueAt LumMin, LumMax;  // colour images only; 0 at (0, 0) for grey
  double Sum = 0, SumSquares = 0;
  double Mean = 0;
  // Population standard deviation; 0 when rounding makes the variance come out negative.
  double StdDev = 0;
  // Median of up to 5000 values spread evenly over the area (AreaBackground).
  float Background = 0;
};

// The whole image as an area (the mask not applied).
TStatsArea WholeImage(const TAImage& image);

// Every statistic of the area in one pass over its rows (the parallel kit splits the rows;
// the results never depend on the number of threads or on the vector code).
TAreaStatistics ComputeAreaStatistics(const TAImage& image, const TStatsArea& area);

// The background estimate of an area of n pixels: the i-th pixel of the scan (i from 0) is
// kept at place round(i * s), s = min(1, 5000 / n), later ones replacing earlier ones; the
// lower median of the first k places, k = n rounded down to even and at most 5000 (0 when
// k < 2). n is the number of pixels the scan visits, counted here.
float AreaBackground(const TAImage& image, const TStatsArea& area);
