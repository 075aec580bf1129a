// Repair of a bad row or column, and filling inside or outside a rectangle or selection with a
// value plus optional synthetic noise (operations 8, 9, 59, 60). In place; with an active
// selection every changed pixel blends with its old value by its weight.
#pragma once

#include <cstdint>

#include "core/ImaColor.h"

// The row or column parameter as the registry hands it over: rounded (ties to even) and
// clamped to [0, 1000000]; NaN gives 0.
int RepairIndexParam(double v);

// Every pixel of row y (column x) becomes the mean of its two neighbours in the same plane; a
// missing neighbour reads as the outside value. A row or column outside the image changes
// nothing.
void RepairRowImage(TAImage& image, int y);
void RepairColumnImage(TAImage& image, int x);

enum class TFillMode : int { Overwrite = 0, Add = 1, Subtract = 2 };

struct TFillParams {
  float Value = 0;  // v
  float Noise = 0;  // sigma: standard deviation of the added noise (about)
  TFillMode Mode = TFillMode::Overwrite;
  // The rectangle, inclusive; ignored for Fill inside while a selection mask is active.
  int X1 = 0, Y1 = 0, X2 = -1, Y2 = -1;
  // Noise of one seed is the same on every run, whatever the threads (NewNoiseSeed for a fresh
  // one).
  uint64_t Seed = 0;
};

// The fill dialog's record layout (Params[0] value, [1] noise, [2] mode, [4] x1, [5] y1,
// [6] x2, [7] y2); numbers are rounded where integers are needed and the mode clamped to 0..2.
TFillParams FillParamsFromRecord(const double params[8], uint64_t seed);

// Fill inside: every pixel of the area becomes v + s, s = 0 ("Overwrite") or the pixel
// ("Add"; "Subtract" negates v), plus noise. The area is the rectangle (clipped to the image),
// or with an active selection the whole image blended by the weights.
void FillInside(TAImage& image, const TFillParams& p);
// Fill outside: the same for the pixels outside the rectangle, or with an active selection
// blended by the inverted weights (the unselected part is filled).
void FillOutside(TAImage& image, const TFillParams& p);

// Seven uniform numbers in [0, 1) summed, minus 3.5: symmetric, standard deviation sqrt(7/12).
// From the process-wide generator.
float GaussNoise();
void SeedGaussNoise(uint64_t seed);
// The same distribution for one pixel of one plane, fixed by the seed: independent of the
// order in which pixels are visited.
float GaussNoiseAt(uint64_t seed, int plane, int x, int y);
// A seed from the high-resolution clock (different on every run).
uint64_t NewNoiseSeed();
