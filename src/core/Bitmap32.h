// A 32-bit bitmap of 0x00RRGGBB words (the top byte is free for a transparency where a caller
// needs one). Rows are stored bottom-up: word x + y * Width is pixel (x, y) with y = 0 the
// bottom row of the picture, the same convention as image coordinates. Shown on screen through
// a QImage in RGB32 format, flipped.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/LibOS.h"

// The word store of a bitmap: a vector-like owning buffer whose large allocations are pixel
// blocks (AllocPixelBlock) left uninitialised. A view bitmap is rewritten whole by every
// render, so clearing 64 MB first would only double the page faults and the memory traffic.
class TBitmapWords {
 public:
  TBitmapWords() = default;
  TBitmapWords(const TBitmapWords& o) { CopyFrom(o); }
  TBitmapWords(TBitmapWords&& o) noexcept { Take(o); }
  TBitmapWords& operator=(const TBitmapWords& o) {
    if (this != &o) {
      Release();
      CopyFrom(o);
    }
    return *this;
  }
  TBitmapWords& operator=(TBitmapWords&& o) noexcept {
    if (this != &o) {
      Release();
      Take(o);
    }
    return *this;
  }
  ~TBitmapWords() { Release(); }

  // n words; small stores are zeroed, large ones are not. Keeps the block when n is unchanged.
  // Throws std::bad_alloc when the memory cannot be had (the old contents are then gone).
  void Resize(size_t n) {
    if (n == Count && Data) {
      if (!IsLarge(n)) std::memset(Data, 0, n * sizeof(uint32_t));
      return;
    }
    Release();
    if (n == 0) return;
    const size_t bytes = n * sizeof(uint32_t);
    if (n > SIZE_MAX / sizeof(uint32_t)) throw std::bad_alloc();
    void* p;
    if (IsLarge(n)) {
      p = AllocPixelBlock(bytes);
    } else {
      p = std::calloc(n, sizeof(uint32_t));
    }
    if (!p) throw std::bad_alloc();
    Data = static_cast<uint32_t*>(p);
    Count = n;
  }

  uint32_t* data() { return Data; }
  const uint32_t* data() const { return Data; }
  size_t size() const { return Count; }
  bool empty() const { return Count == 0; }
  uint32_t& operator[](size_t i) { return Data[i]; }
  const uint32_t& operator[](size_t i) const { return Data[i]; }
  uint32_t* begin() { return Data; }
  uint32_t* end() { return Data + Count; }
  const uint32_t* begin() const { return Data; }
  const uint32_t* end() const { return Data + Count; }

 private:
  static bool IsLarge(size_t n) { return n * sizeof(uint32_t) >= kLargeBlockBytes; }
  void Release() {
    std::free(Data);
    Data = nullptr;
    Count = 0;
  }
  void CopyFrom(const TBitmapWords& o) {
    if (o.Count == 0) return;
    Resize(o.Count);
    std::memcpy(Data, o.Data, o.Count * sizeof(uint32_t));
  }
  void Take(TBitmapWords& o) {
    Data = std::exchange(o.Data, nullptr);
    Count = std::exchange(o.Count, 0);
  }
  uint32_t* Data = nullptr;
  size_t Count = 0;
};

class TBitmap32 {
 public:
  TBitmap32() = default;
  TBitmap32(int width, int height) { SetSize(width, height); }

  // Sizes below 1 become 1. Bitmaps under 4 MB are cleared to 0; the contents of larger ones
  // are undefined after SetSize (their owner writes every pixel).
  void SetSize(int width, int height) {
    Width = width < 1 ? 1 : width;
    Height = height < 1 ? 1 : height;
    Words.Resize(static_cast<size_t>(Width) * static_cast<size_t>(Height));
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
  void Fill(uint32_t v) { std::fill(Words.begin(), Words.end(), v); }

  int Width = 0, Height = 0;
  TBitmapWords Words;
};

inline constexpr uint32_t Rgb32(uint32_t r, uint32_t g, uint32_t b) {
  return ((r & 255u) << 16) | ((g & 255u) << 8) | (b & 255u);
}
inline constexpr uint32_t RedOf(uint32_t w) { return (w >> 16) & 255u; }
inline constexpr uint32_t GreenOf(uint32_t w) { return (w >> 8) & 255u; }
inline constexpr uint32_t BlueOf(uint32_t w) { return w & 255u; }
