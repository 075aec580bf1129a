// Star measurement: aperture photometry with a background ring, widths at half maximum, the
// intensity-weighted centroid, sky position and magnitude from the image's solutions; the
// test whether a measurable star lies near a pixel. (The star list itself is plain data, in
// core/StarList.h, so that the document keeps one without the measurement.)
//
// Every value read is a luminance (0.59 green + 0.30 red + 0.11 blue for colour images):
// mirrored at the image edges, except the width estimate, which reads the outside value.
// Nothing here keeps state between calls, so measurements may run on several threads.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/StarList.h"

class TAImage;

// The smallest step of the data that the star finder's integer tiles and the detection noise
// floor count in: 1 (an ADU) for integer data and ordinary floating-point data; for
// floating-point data whose whole range (the image's cached statistics) is below 256, such as
// frames normalised to 0..1, a 65535th of that range, as if the frame had been scaled to
// 16 bits. It never reaches a measured number: fluxes and signal-to-noise ratios are in the
// data's own units.
double DataUnit(const TAImage& image);
// The unit a fixed detector gain is counted in by the bright-star finder: 1, but for
// floating-point data normalised into -1..1, where one unit is the whole range, a 65535th of
// the range (the gain of 3.5 electrons then means 3.5 per 16-bit step).
double GainUnit(const TAImage& image);

// Receives the pixels of the gap and of a thin circle just outside the background ring.
using TRingCallback = std::function<void(int x, int y)>;

// Measures item in place at (X, Y) with its R1, R2, R3 (see the source for the geometry).
// measureBackground (or a Background of kMeasureBackground) takes the sky level from the ring;
// otherwise the given Background is subtracted unchanged. gain and variance make the
// signal-to-noise ratio; iterative picks the ring estimator. Throws EImageError("Star R1")
// for an R1 of 0 or above 200.
void MeasureStar(const TAImage& image, TStarItem& item, bool measureBackground,
                 const TRingCallback& ring, double gain, double variance, bool iterative);

// True when the flux is positive, both widths are below 50 and minSNR <= SNR <= maxSNR.
bool IsValidStar(const TStarItem& item, double maxSNR, double minSNR);

// Sky level and spread of a background ring's samples (reordered): the median and half the
// spread of the middle third; the iterative form drops outliers first and averages the
// middle third. Fewer than 10 samples: the median form; none: (0, 0).
void RingBackgroundMedian(float* samples, int n, float& level, float& spread);
void RingBackgroundIterative(float* samples, int n, float& level, float& spread);

// Widths at half maximum along x and y through pixel (x, y) above background; 0.5 each for
// a pixel on or next to the image border.
void EstimateFWHM(const TAImage& image, int x, int y, float background, float& fwX, float& fwY);

// Centroid of the light above threshold within radius of (u, t), over the square of columns
// Round(u - 0.25) - lo ... + hi (rows likewise). Returns the total weight; without any light
// the centroid is the square's centre pixel.
double WeightedCentroid(const TAImage& image, int lo, int hi, float radius, float u, float t,
                        float threshold, float& cx, float& cy);

// The centroid of the light above threshold within radius of the light itself: starting from
// the disc around (u, t), the disc is moved onto the centroid until it settles (a few passes).
// A disc that stays on the pixel cuts an off-centre star unevenly and pulls the centroid
// towards the pixel's centre by up to a few tenths of a pixel. Returns the total weight (0 and
// the pixel (u, t) rounded when there is no light).
double RefinedCentroid(const TAImage& image, float radius, float u, float t, float threshold,
                       float& cx, float& cy);

// Sky level and spread around (x, y) from 341 samples on every third row of a 31 x 31 box.
void LocalSkyNoise(const TAImage& image, int x, int y, float& level, float& spread);

// Moves (px, py) to the lower-left pixel of the 2 x 2 block that holds most of the light, when
// (px, py) is the brightest pixel of its 3 x 3 neighbourhood (even apertures sit on corners).
void RefineCornerCentre(const TAImage& image, int& px, int& py);

// Whether a star lies at (x, y) or one of its eight neighbours: bright enough above the local
// sky (k times its spread), not a lone pixel, widths within [fwMin, fwMax] and not too
// elongated. (fx, fy) is the star's brightest pixel (refined to a corner when refine).
bool DetectStarNear(const TAImage& image, int x, int y, bool refine, double k, double fwMax,
                    double fwMin, int& fx, int& fy);
