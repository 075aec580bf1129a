// The first frame of an AVI file as an image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TAImage;
class TBitmap32;
struct TLoadOptions;

// A decoded 24-bit frame: rows top first, bytes red, green, blue. Rows may be padded (Stride).
struct TRgbFrame {
  int Width = 0, Height = 0;
  size_t Stride = 0;
  std::vector<uint8_t> Pixels;

  void SetSize(int width, int height);
  // Scan line r counted from the top of the picture.
  const uint8_t* ScanLine(int r) const { return Pixels.data() + static_cast<size_t>(r) * Stride; }
  uint8_t* ScanLine(int r) { return Pixels.data() + static_cast<size_t>(r) * Stride; }
  // True when any pixel has red, green and blue not all equal.
  bool IsColor() const;
};

// An AVI file, its first video stream and the decoder of that stream (FFmpeg underneath).
class TAvi {
 public:
  TAvi();
  ~TAvi();
  TAvi(const TAvi&) = delete;
  TAvi& operator=(const TAvi&) = delete;

  // 0 success; -1 the file cannot be opened as AVI or holds no video stream; -2 no decoder for
  // the video stream. Whatever was acquired is released again on failure. A stream whose size
  // is 0 or above the dimension limit opens without a decoder: Width and Height tell, and
  // ReadFrame fails.
  int Open(const std::string& path);
  // Decodes frame StreamStart + i into FrameBitmap (sized to the decoded frame). False on any
  // failure, also for a frame larger than the reader's dimension limit.
  bool ReadFrame(int i);
  void Close();

  int32_t Width = 0, Height = 0;  // from the stream header
  int32_t FrameCount = 0;
  TRgbFrame FrameBitmap;  // 16 x 16 until a frame is read
  int32_t StreamStart = 0;

 private:
  struct TState;
  std::unique_ptr<TState> State;
};

void ReadAvi(const std::string& path, TBitmap32* preview, TAImage& image,
             const TLoadOptions& options);
