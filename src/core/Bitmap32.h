// A 32-bit bitmap of 0x00RRGGBB words (the top byte is free for a transparency where a caller
// needs one). Rows are stored bottom-up: word x + y * Width is pixel (x, y) with y = 0 the
// bottom row of the picture, the same convention as image coordinates. Shown on screen through
// a QImage in RGB32 format, flipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TBitmap32 {
 public:
  TBitmap32() = default;
  TBitmap32(int width, int height) { SetSize(width, height); }

  // Sizes below 1 become 1; contents are undefined after a size change (zero on growth).
  void SetSize(int width, int height) {
    Width = width < 1 ? 1 : width;
    Height = height < 1 ? 1 : height;
    Words.assign(static_cast<size_t>(Width) * static_cast<size_t>(Height), 0u);
  }
  bool Empty() const { return Words.empty(); }
  uint32_t* Bits() { return Words.data(); }
  const uint32_t* Bits() const { return Words.data(); }
  // Row y in image numbering (0 = bottom).
  uint32_t* Row(int y) { return Words.data() + static_cast<size_t>(y) * Width; }
  const uint32_t* Row(int y) const { return Words.data() + static_cast<size_t>(y) * Width; }
  // Scan line r counted from the top of the picture, as picture formats store them.
  uint32_t* ScanLine(int r) { return Row(Height - 1 - r); }
  const uint32_t* ScanLine(int r) const { return Row(Height - 1 - r); }
  uint32_t Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= Width || y >= Height) return 0;
    return Words[static_cast<size_t>(y) * Width + x];
  }
  void SetPixel(int x, int y, uint32_t v) {
    if (x < 0 || y < 0 || x >= Width || y >= Height) return;
    Words[static_cast<size_t>(y) * Width + x] = v;
  }

  int Width = 0, Height = 0;
  std::vector<uint32_t> Words;
};

inline constexpr uint32_t Rgb32(uint32_t r, uint32_t g, uint32_t b) {
  return ((r & 255u) << 16) | ((g & 255u) << 8) | (b & 255u);
}
inline constexpr uint32_t RedOf(uint32_t w) { return (w >> 16) & 255u; }
inline constexpr uint32_t GreenOf(uint32_t w) { return (w >> 8) & 255u; }
inline constexpr uint32_t BlueOf(uint32_t w) { return w & 255u; }
