/*
 * Searches names linearly; an unidentified first match returns -1.
 */
#include "astro/BrightStars.h"

int FindBrightStar(const std::string& name) {
  for (int i = 0; i < kBrightStarCount; ++i)
    if (name == kBrightStars[i].Name) return kBrightStars[i].Known ? i : -1;
  return -1;
}
