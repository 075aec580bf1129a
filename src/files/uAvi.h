// The first frame of an AVI file as an image. FFmpeg decodes it in the sandboxed decoder helper
// (DecodeRun.h); this side checks and places the frame.
#pragma once

#include <cstdint>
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

// An AVI file, its first video stream and the decoder of that stream. Each Open and ReadFrame
// runs the decoder helper once on the file.
class TAvi {
 public:
  TAvi();
  ~TAvi();
  TAvi(const TAvi&) = delete;
  TAvi& operator=(const TAvi&) = delete;

  // 0 success; -1 the file cannot be opened as AVI or holds no video stream (or the decoder
  // failed: see Failure); -2 no decoder for the video stream. A stream whose size is 0 or above
  // the dimension limit opens: Width and Height tell, and ReadFrame fails.
  int Open(const std::string& path);
  // Decodes frame StreamStart + i into FrameBitmap (sized to the decoded frame). False on any
  // failure, also for a frame larger than the reader's dimension limit.
  bool ReadFrame(int i);
  void Close();

  int32_t Width = 0, Height = 0;  // from the stream header
  int32_t FrameCount = 0;
  TRgbFrame FrameBitmap;  // 16 x 16 until a frame is read
  int32_t StreamStart = 0;
  // The load flags of the helper's last failure (LoadFlag::Failed with a DecoderFailure code),
  // 0 when it answered.
  uint32_t Failure = 0;

  // Open and ReadFrame(i) in one run of the helper: the open code, and with code 0 and a size
  // within the limits whether the frame came out.
  int OpenAndRead(const std::string& path, int i, bool& frameRead);

 private:
  std::string Path;
  bool Opened = false;
};

void ReadAvi(const std::string& path, TBitmap32* preview, TAImage& image,
             const TLoadOptions& options);
