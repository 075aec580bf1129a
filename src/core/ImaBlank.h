// Blank pixels: pixels a file marks as holding no data (NaN samples of floating-point FITS data,
// BLANK samples of integer data). A plane keeps one bit per pixel for them, and only when it
// has at least one; a plane without blank pixels carries a null pointer and pays nothing.
//
// A blank pixel still holds a value - the one the readers and the sanitising rules give it
// (0 for NaN, the scaled BLANK value for integer data) - and every operation works on that
// value as on any other. The mark only tells statistics, the automatic view, histograms and
// the star tools to leave the pixel out, the renderer to paint it in the blank colour, and the
// FITS writer to store it as NaN or BLANK again.
//
// What operations do with the marks:
// - operations that compute each pixel from its own value (offsets, scaling, logarithm,
//   clamping, rounding, data format) keep them: no data stays no data;
// - mirrors, half turns, crops and copies carry them with their pixels;
// - combining two images marks a pixel blank when either operand's pixel was blank;
// - everything that gives a pixel a value from other pixels or from a parameter (fill,
//   repair, collapse, shift, rotation, resize, binning) drops the marks of the pixels it
//   writes, which then keep their new values; results of another size have no marks at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TBlankMap {
 public:
  explicit TBlankMap(int64_t pixels);

  int64_t Pixels() const { return PixelCount; }
  bool Test(int64_t i) const { return (Words[size_t(i >> 6)] >> (i & 63)) & 1u; }
  void Set(int64_t i) { Words[size_t(i >> 6)] |= uint64_t(1) << (i & 63); }
  void Reset(int64_t i) { Words[size_t(i >> 6)] &= ~(uint64_t(1) << (i & 63)); }
  void Assign(int64_t i, bool blank) { blank ? Set(i) : Reset(i); }
  // Bit i & 63 of word i >> 6 marks pixel i; bits past the last pixel are always 0.
  uint64_t* WordData() { return Words.data(); }
  const uint64_t* WordData() const { return Words.data(); }
  int64_t WordCount() const { return int64_t(Words.size()); }
  // Number of blank pixels.
  int64_t Population() const;
  bool None() const;
  // Marks every pixel marked in o as well (equal sizes only).
  void Union(const TBlankMap& o);
  // Clears the marks of pixels [from, to).
  void ResetRange(int64_t from, int64_t to);

 private:
  std::vector<uint64_t> Words;
  int64_t PixelCount;
};

// Calls f(i) for every marked pixel index in [0, pixels), in increasing order.
template <class F>
void ForEachBlank(const TBlankMap& m, F f) {
  const uint64_t* w = m.WordData();
  const int64_t n = m.WordCount();
  for (int64_t k = 0; k < n; ++k) {
    uint64_t bits = w[k];
    while (bits) {
      const int b = __builtin_ctzll(bits);
      f(k * 64 + b);
      bits &= bits - 1;
    }
  }
}

// The colour blank pixels are painted in unless the preferences choose another: a dark
// blue-grey, which no grey palette produces and which cannot pass for empty sky.
inline constexpr uint32_t kDefaultBlankColour = (0x2Cu << 16) | (0x34u << 8) | 0x4Cu;
// What the pointer readout shows for a blank pixel instead of its value.
inline constexpr const char* kBlankReadout = "blank";
