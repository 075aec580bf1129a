// Helpers of the PNG tests: ImageMagick as the peer that makes and reads reference files.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "core/ImaColor.h"
#include "files/ImaFiles.h"
#include "files/uPng.h"

namespace pngtest {

inline const char* kConvert = "/usr/bin/convert";

inline bool HaveConvert() { return testutil::HavePeer(kConvert); }

// Runs convert with args; true on success.
inline bool Convert(const std::string& args) {
  std::string out;
  return testutil::Run(std::string(kConvert) + " " + args, &out, true) == 0;
}

// Bit depth, colour type and interlace method from a file's IHDR (all -1 when unreadable).
struct TIhdr {
  int Depth = -1, Type = -1, Interlace = -1;
};
inline TIhdr ReadIhdr(const std::string& path) {
  std::string b = testutil::ReadFile(path);
  TIhdr h;
  if (b.size() < 29) return h;
  h.Depth = static_cast<unsigned char>(b[24]);
  h.Type = static_cast<unsigned char>(b[25]);
  h.Interlace = static_cast<unsigned char>(b[28]);
  return h;
}

// Pixels as ImageMagick decodes them: 16-bit red, green, blue (and alpha when asked),
// top row first.
struct TRef {
  int Width = 0, Height = 0, Channels = 3;
  std::vector<uint16_t> V;
  uint16_t At(int x, int top, int c) const {
    return V[(static_cast<size_t>(top) * Width + x) * Channels + c];
  }
};
inline bool Reference(const std::string& path, TRef& ref, bool withAlpha = false) {
  std::string size;
  if (testutil::Run(std::string("/usr/bin/identify -format '%w %h' '") + path + "'", &size) != 0)
    return false;
  if (sscanf(size.c_str(), "%d %d", &ref.Width, &ref.Height) != 2) return false;
  ref.Channels = withAlpha ? 4 : 3;
  std::string raw;
  const std::string fmt = withAlpha ? "rgba:-" : "rgb:-";
  if (testutil::Run(std::string(kConvert) + " '" + path + "' -depth 16 -endian MSB " + fmt, &raw) !=
      0)
    return false;
  size_t n = static_cast<size_t>(ref.Width) * ref.Height * ref.Channels;
  if (raw.size() != 2 * n) return false;
  ref.V.resize(n);
  for (size_t i = 0; i < n; ++i)
    ref.V[i] = static_cast<uint16_t>((static_cast<unsigned char>(raw[2 * i]) << 8) |
                                     static_cast<unsigned char>(raw[2 * i + 1]));
  return true;
}

inline uint32_t ReadPng(const std::string& path, TAImage& image) {
  ReadPngFits(path, nullptr, image, TLoadOptions{});
  return image.LoadFlags;
}

// ---- A minimal PNG builder, independent of the codec, for crafted and damaged files ----

inline std::string Be32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}
inline const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

inline std::string Chunk(const std::string& type, const std::string& data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  return Be32(static_cast<uint32_t>(data.size())) + type + data +
         Be32(static_cast<uint32_t>(crc));
}
inline std::string IhdrData(uint32_t w, uint32_t h, int depth, int type, int interlace = 0) {
  std::string d = Be32(w) + Be32(h);
  d += static_cast<char>(depth);
  d += static_cast<char>(type);
  d += '\0';
  d += '\0';
  d += static_cast<char>(interlace);
  return d;
}
inline std::string Deflate(const std::string& raw) {
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &n, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  out.resize(n);
  return out;
}

// Scan lines (lineBytes bytes each, no filter byte) filtered with filters[line % size].
inline std::string FilterLines(const std::string& raw, size_t lineBytes, size_t bpp,
                               const std::vector<int>& filters) {
  std::string out;
  const size_t lines = raw.size() / lineBytes;
  for (size_t y = 0; y < lines; ++y) {
    const int f = filters[y % filters.size()];
    out += static_cast<char>(f);
    auto at = [&](size_t yy, size_t i) -> int {
      return static_cast<unsigned char>(raw[yy * lineBytes + i]);
    };
    for (size_t i = 0; i < lineBytes; ++i) {
      int a = i >= bpp ? at(y, i - bpp) : 0, b = y > 0 ? at(y - 1, i) : 0,
          c = (i >= bpp && y > 0) ? at(y - 1, i - bpp) : 0;
      int pred = 0;
      if (f == 1) pred = a;
      if (f == 2) pred = b;
      if (f == 3) pred = (a + b) / 2;
      if (f == 4) {
        int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      }
      out += static_cast<char>((at(y, i) - pred) & 255);
    }
  }
  return out;
}

// A complete file: IHDR, the extra chunks, one IDAT of the given stream, IEND.
inline std::string MakePng(const std::string& ihdr, const std::string& stream,
                           const std::string& extraChunks = "") {
  return kSignature + Chunk("IHDR", ihdr) + extraChunks + Chunk("IDAT", stream) +
         Chunk("IEND", "");
}

}  // namespace pngtest
