#include "core/ImaBlank.h"

#include <algorithm>

TBlankMap::TBlankMap(int64_t pixels)
    : Words(size_t((std::max<int64_t>(pixels, 0) + 63) / 64), 0), PixelCount(std::max<int64_t>(pixels, 0)) {}

int64_t TBlankMap::Population() const {
  int64_t n = 0;
  for (uint64_t w : Words) n += __builtin_popcountll(w);
  return n;
}

bool TBlankMap::None() const {
  return std::all_of(Words.begin(), Words.end(), [](uint64_t w) { return w == 0; });
}

void TBlankMap::Union(const TBlankMap& o) {
  if (o.PixelCount != PixelCount) return;
  for (size_t k = 0; k < Words.size(); ++k) Words[k] |= o.Words[k];
}

void TBlankMap::ResetRange(int64_t from, int64_t to) {
  from = std::max<int64_t>(from, 0);
  to = std::min(to, PixelCount);
  for (int64_t i = from; i < to;) {
    if ((i & 63) == 0 && i + 64 <= to) {
      Words[size_t(i >> 6)] = 0;
      i += 64;
    } else {
      Reset(i++);
    }
  }
}
