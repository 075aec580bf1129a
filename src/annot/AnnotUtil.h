// Small helpers shared by the annotation units.
#pragma once

#include <cmath>
#include <cstdint>

// Coordinates and sizes stay within +-1e9 so that sums, differences and frame sizes of any
// two of them fit in 32 bits whatever a header or a chain of operations asks for.
inline constexpr int64_t kCoordLimit = 1000000000;

inline int32_t SaturateCoord(int64_t v) {
  return static_cast<int32_t>(v < -kCoordLimit ? -kCoordLimit : v > kCoordLimit ? kCoordLimit : v);
}

// Nearest integer, ties to even, saturated; NaN gives 0.
inline int32_t RoundCoord(double v) {
  if (!(v == v)) return 0;
  if (v <= -double(kCoordLimit)) return static_cast<int32_t>(-kCoordLimit);
  if (v >= double(kCoordLimit)) return static_cast<int32_t>(kCoordLimit);
  return static_cast<int32_t>(std::nearbyint(v));
}
