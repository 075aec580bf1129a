// The program's own PNG codec: chunk structure, scan-line filters and the decoded raw image.
// It reads non-interlaced PNG of every standard colour type and depth, and writes 8- and
// 16-bit grey, grey + alpha, RGB and RGBA with the FITS header in a tEXt chunk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TPNGManager {
 public:
  int32_t Width = 0, Height = 0;
  // 64-bit: a 20000 x 20000 RGBA 16-bit image holds more than 2^31 bytes.
  int64_t DataSize = 0;
  int32_t BitDepth = 8;
  int32_t ColorType = 0;
  bool HasColor = false, IsPalette = false, Interlaced = false, HasAlpha = false;
  // Content of the FITS header tEXt chunk, keyword and NUL included; empty when absent.
  std::string HeaderText;
  uint8_t Palette[768] = {};
  int64_t RowBytes = 0;  // filter byte included
  bool PaletteInverted = false;
  // Scan lines as stored (top line first), each after its filter byte, unfiltered.
  std::unique_ptr<uint8_t[]> Data;

  // Why the last ReadImage failed: the raw image could not be allocated (rather than the file
  // being refused or damaged).
  bool NoMemory = false;
  // zlib settings of Write. Run-length matching (strategy 3) on Paeth residuals is both the
  // fastest and, on noisy sky images, the smallest of the cheap settings: several times faster
  // than level 6 for a file hardly larger.
  int CompressionLevel = 1;
  // zlib strategy (0 default, 1 filtered, 2 Huffman only, 3 run-length).
  int CompressionStrategy = 3;

  TPNGManager() = default;
  TPNGManager(const TPNGManager&) = delete;
  TPNGManager& operator=(const TPNGManager&) = delete;

  bool ReadInfo(const std::string& path);
  bool ReadImage(const std::string& path);

  // y counted from the top scan line; false (values untouched) outside the image or without data.
  bool GetPixel(int x, int y, uint16_t& alpha, uint16_t& red, uint16_t& green,
                uint16_t& blue) const;
  // One whole scan line at once (the same values as GetPixel); arrays of Width entries.
  void GetLine(int y, uint16_t* red, uint16_t* green, uint16_t* blue) const;
  // 8- and 16-bit grey / RGB (with or without alpha) only; ignored outside the image.
  void SetGrey(int x, int y, uint16_t alpha, uint16_t value);
  void SetRGB(int x, int y, uint16_t alpha, uint16_t red, uint16_t green, uint16_t blue);

  // Channels and bytes per pixel (at least 1) of the current colour type and depth.
  int Channels() const;
  int FilterBpp() const;
  // Recomputes ColorType from HasColor / HasAlpha / IsPalette.
  void UpdateColorType();
  // Computes RowBytes and DataSize from the fields and allocates Data (filter bytes 0, pixel
  // bytes undefined). False on invalid fields or when memory is short.
  bool AllocateData();
  // Pixel bytes of scan line y (after its filter byte).
  uint8_t* Line(int y) { return Data.get() + RowBytes * y + 1; }
  const uint8_t* Line(int y) const { return Data.get() + RowBytes * y + 1; }

  // Writes the file through a temporary file that replaces the target only when complete.
  bool Write(const std::string& path);

 private:
  bool PaletteRead = false;  // a PLTE with a valid CRC was found
  bool ValidLayout() const;
};

// PNG's CRC of a chunk: over the 4-byte type and the data.
uint32_t PngChunkCrc(const char type[4], const uint8_t* data, size_t size);

// The Paeth filter of one scan line as the writer applies it: out[i] = cur[i] - Paeth(left,
// above, upper left) over n bytes of bpp bytes per pixel; prev is the unfiltered line above,
// null for the first line. The vector path gives the same bytes as the plain one.
void PngFilterPaeth(const uint8_t* cur, const uint8_t* prev, uint8_t* out, size_t n, size_t bpp,
                    bool vector);

// Writes a PNG file scan line by scan line (top line first), so that no caller needs the whole
// raw image in memory: the lines of a batch are Paeth-filtered and compressed in fixed
// segments that the worker threads share, and each batch leaves as one IDAT chunk. Segments
// are fixed by the line size alone, so the file is the same byte for byte with any number of
// threads. Everything goes through a temporary file that replaces the target only in Finish.
class TPngStream {
 public:
  TPngStream();
  ~TPngStream();
  TPngStream(const TPngStream&) = delete;
  TPngStream& operator=(const TPngStream&) = delete;

  // zlib settings (see TPNGManager), taken by Begin.
  int CompressionLevel = 1;
  int CompressionStrategy = 3;

  // Creates the temporary file and writes signature, IHDR and, when headerText is not empty,
  // its tEXt chunk. depth 8 or 16; grey or RGB, with or without alpha. False when the layout
  // is invalid, memory is short or the file cannot be written.
  bool Begin(const std::string& path, int width, int height, int depth, bool color, bool alpha,
             const std::string& headerText);
  // Pixel bytes of one scan line (its filter byte not counted).
  int64_t LineBytes() const { return Bytes; }
  // The buffer of the next scan line; call LineDone when it is filled.
  uint8_t* Line();
  bool LineDone();
  // After the last line: the last IDAT, IEND, and the temporary file replaces the target.
  // False (target untouched) when any step failed or lines are missing.
  bool Finish();

 private:
  struct TState;
  std::unique_ptr<TState> S;
  int64_t Bytes = 0;
  bool Flush(bool last);
};
