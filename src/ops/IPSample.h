// Helpers shared by the geometric operations: the fixed-point mask sampler and the row loop
// with progress.
#pragma once

#include <cstdint>
#include <functional>

#include "core/ImaBW.h"
#include "core/ImaMask.h"

namespace ipsample {

// The selection weight at a real source position, bilinear in 1/128-pixel steps with integer
// arithmetic; positions outside take the nearest edge weight (zeroOutside: weight 0 beyond
// half a pixel outside instead).
uint16_t MaskAt(const TAMask& m, float x, float y, bool zeroOutside = false);

// dst (already width x height) takes src resampled the way resize and binning do it: dst
// (col, row) from src (col · srcW / dstW, row · srcH / dstH); copied when the sizes are equal.
// Nothing when src is inactive.
void ResampleMask(TAMask& dst, const TAMask& src);

// Rows 0..rows-1 of one destination plane over the worker threads; each finished row is
// reported as progress of that plane. False when cancelled.
bool PlaneRows(const TBWImage& progressPlane, int rows, const std::function<void(int)>& row);

}  // namespace ipsample
