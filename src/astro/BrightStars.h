// Proper names of bright stars with their J2000 positions, for the coordinates dialog.
#pragma once

#include <string>

struct TBrightStar {
  const char* Name;  // lower case, at most 23 characters
  float RaHours;     // J2000, hours
  float DecDeg;      // J2000, degrees
  int Hip;           // Hipparcos number, 0 when unidentified
  bool Known;        // false: a name without a published identification (never resolves)
};

inline constexpr int kBrightStarCount = 258;
extern const TBrightStar kBrightStars[kBrightStarCount];

// Index of the first record whose name equals name exactly (the caller lower-cases it); -1
// when there is none or that record has no position.
int FindBrightStar(const std::string& name);
