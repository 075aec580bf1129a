// The part of the raw decoder module that talks to LibRaw, kept apart because LibRaw's headers
// declare a global "decode" of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rawlib {

enum TOutcome { kOk, kNotMine, kUndecodable, kTooLarge, kUnsupported, kNoMemory };

// Rows of 16-bit samples: Height rows of Width * Channels samples, Pitch bytes apart. Rows is
// null when the colour rows are made on demand (TRawFile::SendColourRows).
struct TPicture {
  int Width = 0, Height = 0, Channels = 1;
  size_t Pitch = 0;
  const uint8_t* Rows = nullptr;
};

class TRawFile {
 public:
  TRawFile();
  ~TRawFile();
  TRawFile(const TRawFile&) = delete;
  TRawFile& operator=(const TRawFile&) = delete;

  // Parses the file's bytes (which must outlive this object); sides above maxSide are TooLarge.
  TOutcome Open(const char* data, size_t size, int maxSide);
  // Raw sensor size, for the work budget.
  double RawPixels() const;
  // "KEY=value" lines: ISO, EXPTIME, TIME, FLIP, MAKE, MODEL, PATTERN ("RGGB"... or empty).
  std::string Meta();
  // The picture Mosaic or Colour (full size) is expected to give, known once the file is open;
  // false when it cannot be told in advance (half size, stretched or turned-by-45-degree sensors).
  bool ExpectedSize(bool mosaic, bool bin, int& width, int& height, int& channels) const;
  // The sensor's values of the visible area.
  TOutcome Mosaic(TPicture& picture);
  // LibRaw's colour image: 16-bit linear sRGB without automatic brightening.
  TOutcome Colour(bool hq, bool cameraWb, bool autoWb, bool halfSize, TPicture& picture);
  // The rows of a colour picture whose Rows is null, top first, in batches of about 1 MB
  // handed to write (false from it stops); false when stopped.
  bool SendColourRows(bool (*write)(const void* data, size_t bytes));

 private:
  struct TImpl;
  TImpl* Impl;
};

}  // namespace rawlib
