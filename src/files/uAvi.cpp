#include "files/uAvi.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/DecodeRun.h"

namespace {

bool HasAviExtension(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".avi";
}

// The preview keeps its width as the longer side of the picture.
void FitFramePreview(TBitmap32& preview, int width, int height) {
  const int64_t side = preview.Width;
  if (height > width)
    preview.SetSize(static_cast<int>(std::max<int64_t>(1, width * side / height)),
                    static_cast<int>(side));
  else
    preview.SetSize(static_cast<int>(side),
                    static_cast<int>(std::max<int64_t>(1, height * side / width)));
}

// Nearest-pixel stretch of the frame over the whole preview.
void DrawFramePreview(const TRgbFrame& frame, TBitmap32& preview) {
  for (int r = 0; r < preview.Height; ++r) {
    const int sr = static_cast<int>((2 * static_cast<int64_t>(r) + 1) * frame.Height /
                                    (2 * static_cast<int64_t>(preview.Height)));
    const uint8_t* src = frame.ScanLine(sr);
    uint32_t* dst = preview.ScanLine(r);
    for (int c = 0; c < preview.Width; ++c) {
      const int sc = static_cast<int>((2 * static_cast<int64_t>(c) + 1) * frame.Width /
                                      (2 * static_cast<int64_t>(preview.Width)));
      const uint8_t* p = src + 3 * static_cast<size_t>(sc);
      dst[c] = Rgb32(p[0], p[1], p[2]);
    }
  }
}

// Image row i is the frame's scan line height - 1 - i (row 0 at the bottom).
void ImportFrame(TAImage& image, const TRgbFrame& frame) {
  const bool color = image.IsColor();
  for (int i = 0; i < frame.Height; ++i) {
    const uint8_t* src = frame.ScanLine(frame.Height - 1 - i);
    float* g = image.MainPlane.Row(i);
    if (color) {
      float* r = image.RedPlane->Row(i);
      float* b = image.BluePlane->Row(i);
      for (int x = 0; x < frame.Width; ++x) {
        r[x] = src[3 * x];
        g[x] = src[3 * x + 1];
        b[x] = src[3 * x + 2];
      }
    } else {
      for (int x = 0; x < frame.Width; ++x) g[x] = src[3 * x + 1];
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Frame bitmap

void TRgbFrame::SetSize(int width, int height) {
  Width = std::max(width, 1);
  Height = std::max(height, 1);
  // Rows aligned and a spare tail: the converter's vector code may store whole blocks.
  Stride = (3 * static_cast<size_t>(Width) + 63) & ~static_cast<size_t>(63);
  Pixels.assign(Stride * static_cast<size_t>(Height) + 64, 0);
}

bool TRgbFrame::IsColor() const {
  for (int r = 0; r < Height; ++r) {
    const uint8_t* p = ScanLine(r);
    for (int x = 0; x < Width; ++x, p += 3)
      if (p[0] != p[1] || p[2] != p[1]) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// AVI file

TAvi::TAvi() { FrameBitmap.SetSize(16, 16); }

TAvi::~TAvi() { Close(); }

void TAvi::Close() {
  Opened = false;
  Path.clear();
  FrameCount = 0;
}

int TAvi::OpenAndRead(const std::string& path, int i, bool& frameRead) {
  Close();
  Width = Height = StreamStart = 0;
  Failure = 0;
  frameRead = false;
  int code = -1;
  bool frame = false, wrongFrame = false;
  std::vector<std::string> args;
  if (i >= 0) args.push_back("--frame=" + std::to_string(i));
  const uint32_t flags = RunDecoder(
      decode::kKindVideo, path, args,
      [&](const TDecodedHead& h) {
        const decode::THead& head = h.Head;
        if (head.Status != decode::kDecoded && head.Status != decode::kInfoOnly &&
            head.Status != decode::kUndecodable) {
          if (head.Status == decode::kNoMemory) throw std::bad_alloc();
          if (head.Status == decode::kNoSandbox)
            Failure = LoadFlag::Failed | DecoderFailure::Flag(DecoderFailure::NoSandbox);
          return false;
        }
        code = head.Info[0] == 0 || head.Info[0] == -2 ? head.Info[0] : -1;
        Width = head.Info[1];
        Height = head.Info[2];
        FrameCount = head.Info[3];
        StreamStart = head.Info[4];
        if (head.Status != decode::kDecoded) return false;
        // The frame must be what was asked for: 8-bit red, green, blue rows from the top.
        if (code != 0 || head.Sample != decode::kU8 || head.Channels != 3 || !(head.Layout & decode::kTopDown)) {
          wrongFrame = true;
          return false;
        }
        FrameBitmap.SetSize(head.Width, head.Height);
        frame = true;
        return true;
      },
      [&](int r, const uint8_t* p) {
        std::memcpy(FrameBitmap.ScanLine(r), p, 3 * static_cast<size_t>(FrameBitmap.Width));
      });
  if (wrongFrame) Failure = LoadFlag::Failed | DecoderFailure::Flag(DecoderFailure::Malformed);
  if (flags) Failure = flags;
  if (Failure) return -1;
  Path = path;
  Opened = code == 0;
  frameRead = Opened && frame;
  return code;
}

int TAvi::Open(const std::string& path) {
  bool frame;
  return OpenAndRead(path, -1, frame);
}

bool TAvi::ReadFrame(int i) {
  if (!Opened || i < 0) return false;
  const std::string path = Path;  // OpenAndRead starts by closing
  bool frame = false;
  OpenAndRead(path, i, frame);
  return frame;
}

// ---------------------------------------------------------------------------------------------
// Reader

void ReadAvi(const std::string& path, TBitmap32* preview, TAImage& image, const TLoadOptions&) {
  if (!HasAviExtension(path)) return;
  if (!OutsideDecodersEnabled()) {
    image.LoadFlags |= LoadFlag::Failed;
    return;
  }
  TAvi avi;
  bool read = false;
  const int opened = avi.OpenAndRead(path, 0, read);
  if (avi.Failure) {
    image.LoadFlags |= avi.Failure;
    return;
  }
  if (opened == -1) {
    image.LoadFlags |= LoadFlag::Failed;
    return;
  }
  if (opened == -2) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::Unsupported;
    return;
  }
  if (avi.Width <= 0 || avi.Height <= 0) return;
  if (avi.Width > kMaxDimension || avi.Height > kMaxDimension) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::TooLarge;
    return;
  }
  if (!read) {
    image.LoadFlags |= LoadFlag::Failed;
    return;
  }

  const TRgbFrame& frame = avi.FrameBitmap;
  const bool color = frame.IsColor();
  // The header states the planes the image really gets: a grey video is one plane.
  image.Header.SetDefaultHeader(frame.Width, frame.Height, color, 8);
  image.LoadFlags |= LoadFlag::Picture8 | LoadFlag::Range8Bit | LoadFlag::Loaded;
  if (preview) {
    image.LoadFlags |= LoadFlag::PreviewDrawn;
    FitFramePreview(*preview, frame.Width, frame.Height);
    DrawFramePreview(frame, *preview);
    return;
  }
  image.Allocate(frame.Width, frame.Height, color);
  ImportFrame(image, frame);
}
