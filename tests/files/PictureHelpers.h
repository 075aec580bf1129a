// Helpers of the picture format tests: test pictures made by ImageMagick, its raw dumps as the
// reference, and direct calls of the picture readers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "files/ImaFiles.h"
#include "files/uBmpMng.h"

namespace pictest {

inline const char* kConvert = "/usr/bin/convert";

using TReader = void (*)(const std::string&, TBitmap32*, TAImage&, const TLoadOptions&);

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs convert with the given arguments; fails the test when it does not succeed.
inline bool Convert(const std::string& args) {
  std::string out;
  int rc = testutil::Run(std::string(kConvert) + " " + args, &out, true);
  // libtiff here does not know the predictor tag that ImageMagick sets for floats; the file is
  // written all the same.
  if (rc != 0 && out.find("Unknown tag 317") != std::string::npos &&
      out.find('\n') == out.size() - 1)
    rc = 0;
  EXPECT_EQ(rc, 0) << "convert " << args << "\n" << out;
  return rc == 0;
}

// Channel value of the test pattern at column x of the row r counted from the top.
inline int PatternValue(int x, int r, int c) {
  switch (c) {
    case 0: return (x * 37 + r * 11 + 5) & 255;
    case 1: return (x * 5 + r * 53 + 40) & 255;
    default: return (x * x + r * 3 + 200) & 255;
  }
}

// A binary PPM (colour) or PGM (grey) of the pattern; 16-bit samples spread the pattern over
// the whole range (v * 257 + x) so that both bytes matter.
inline std::string WritePattern(const std::string& path, int w, int h, bool grey, bool sixteen) {
  std::string data = std::string(grey ? "P5\n" : "P6\n") + std::to_string(w) + " " +
                     std::to_string(h) + "\n" + (sixteen ? "65535\n" : "255\n");
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < (grey ? 1 : 3); ++c) {
        int v = PatternValue(x, r, grey ? 0 : c);
        if (sixteen) {
          int s = v * 257 - (x & 7);
          if (s < 0) s = 0;
          data += static_cast<char>(s >> 8);
          data += static_cast<char>(s & 255);
        } else {
          data += static_cast<char>(v);
        }
      }
  testutil::WriteFile(path, data);
  return path;
}

// ImageMagick's own decode: RGB samples, top row first; 8 or 16 bits (little-endian), or
// 32-bit floats when floating.
struct TDump {
  int Width = 0, Height = 0, Depth = 8;
  bool Floating = false;
  std::string Bytes;
  double At(int x, int r, int c) const {
    size_t i = (static_cast<size_t>(r) * Width + x) * 3 + c;
    if (Floating) {
      float f;
      std::memcpy(&f, Bytes.data() + 4 * i, 4);
      return f;
    }
    if (Depth == 16)
      return static_cast<uint8_t>(Bytes[2 * i]) | (static_cast<uint8_t>(Bytes[2 * i + 1]) << 8);
    return static_cast<uint8_t>(Bytes[i]);
  }
};

// extra: further options for the decode ("-auto-orient" for a file whose rows are stored in
// another order than the picture's).
inline TDump Dump(const std::string& path, int depth = 8, bool floating = false,
                  const std::string& extra = "") {
  TDump d;
  d.Depth = depth;
  d.Floating = floating;
  std::string size;
  testutil::Run(std::string(kConvert) + " " + Quote(path) + "[0] " + extra + " -format '%w %h' info:", &size);
  sscanf(size.c_str(), "%d %d", &d.Width, &d.Height);
  std::string args = floating ? " -define quantum:format=floating-point -depth 32"
                              : " -depth " + std::to_string(depth);
  testutil::Run(std::string(kConvert) + " " + Quote(path) + "[0] " + extra + args +
                    " -endian LSB rgb:-",
                &d.Bytes);
  EXPECT_EQ(d.Bytes.size(), static_cast<size_t>(d.Width) * d.Height * 3 * (floating ? 4 : depth / 8))
      << path;
  return d;
}

struct TRead {
  std::unique_ptr<TAImage> Image = std::make_unique<TAImage>();
  uint32_t Flags() const { return Image->LoadFlags; }
  bool Loaded() const {
    return (Image->LoadFlags & LoadFlag::Loaded) && !(Image->LoadFlags & LoadFlag::Failed);
  }
};

inline TRead ReadWith(TReader reader, const std::string& path, TBitmap32* preview = nullptr) {
  TRead r;
  try {
    reader(path, preview, *r.Image, TLoadOptions{});
  } catch (const std::exception&) {
    r.Image->LoadFlags |= LoadFlag::Failed;  // what the loader does with a raised error
  }
  return r;
}

// Compares every pixel with the dump: image row height-1-r is the dump's row r. scale maps the
// dump value to the image's value. Returns the largest difference.
inline double CompareWithDump(const TAImage& image, const TDump& d, double scale = 1.0) {
  EXPECT_EQ(image.Width(), d.Width);
  EXPECT_EQ(image.Height(), d.Height);
  double worst = 0;
  if (image.Width() != d.Width || image.Height() != d.Height) return 1e30;
  for (int r = 0; r < d.Height; ++r)
    for (int x = 0; x < d.Width; ++x) {
      const int y = d.Height - 1 - r;
      TRGB p = image.GetRGB(x, y);
      double got[3] = {p.R, p.G, p.B};
      if (!image.IsColor()) got[0] = got[1] = got[2] = image.GetPixel(x, y);
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(got[c] - d.At(x, r, c) * scale));
    }
  return worst;
}

inline bool HaveConvert() { return testutil::HavePeer(kConvert); }

}  // namespace pictest

#define REQUIRE_CONVERT() \
  if (!pictest::HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed"
