// Byte-shuffle masks for moving 16-bit samples between vectors (the SSSE3 byte shuffle): used
// where pixels' samples are regrouped eight at a time, by the helper and by the reader.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>
#include <initializer_list>

namespace simd {

// A mask that puts into each of eight 16-bit lanes the input lane given (0 ... 7), or zero for -1.
inline __m128i LaneShuffle(std::initializer_list<int> lanes) {
  alignas(16) int8_t b[16] = {};
  int j = 0;
  for (int lane : lanes) {
    b[2 * j] = int8_t(lane < 0 ? -128 : 2 * lane);
    b[2 * j + 1] = int8_t(lane < 0 ? -128 : 2 * lane + 1);
    if (++j == 8) break;
  }
  return _mm_load_si128(reinterpret_cast<const __m128i*>(b));
}

}  // namespace simd
#endif
