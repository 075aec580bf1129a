// Targa, the raw reader driven by the raw preferences, the 16-bit dump recognised by its file
// size, and the raw dump writer.
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "files/ImaFits.h"
#include "files/ImaMinor.h"
#include "files/SafeFile.h"

static_assert(std::endian::native == std::endian::little,
              "the raw sample conversions assume a little-endian host");

// ---------------------------------------------------------------------------------------------
// Targa

namespace {

// The stored pixels of a Targa file, plain or run-length coded, a row at a time.
class TTargaPixels {
 public:
  TTargaPixels(TByteStream& in, int bytes, bool runLength) : In(in), Bytes(bytes), RunLength(runLength) {}
  // The next count pixels into dst; returns how many the file still held.
  int Row(unsigned char* dst, int count) {
    const size_t bytes = static_cast<size_t>(Bytes);
    if (!RunLength) return static_cast<int>(In.Read(dst, bytes * count) / bytes);
    int done = 0;
    while (done < count) {
      if (Left == 0) {
        unsigned char head;
        if (In.Read(&head, 1) != 1) break;
        Left = (head & 0x7F) + 1;
        Repeat = (head & 0x80) != 0;
        // A repeated pixel is stored once; packets may run on into the next row.
        if (Repeat && In.Read(Held, bytes) != bytes) break;
      }
      const int n = std::min(Left, count - done);
      unsigned char* out = dst + bytes * done;
      if (Repeat) {
        for (int i = 0; i < n; ++i) std::memcpy(out + bytes * i, Held, bytes);
      } else {
        const size_t got = In.Read(out, bytes * n) / bytes;
        if (got < static_cast<size_t>(n)) return done + static_cast<int>(got);
      }
      Left -= n;
      done += n;
    }
    return done;
  }

 private:
  TByteStream& In;
  int Bytes;
  bool RunLength;
  int Left = 0;
  bool Repeat = false;
  unsigned char Held[4] = {};
};

struct TTargaColour {
  uint8_t R = 0, G = 0, B = 0;
};

// A 15- or 16-bit pixel (A RRRRR GGGGG BBBBB, little-endian); 5-bit channels widened to 0..255
// by repeating their top bits (0 stays 0, 31 becomes 255).
TTargaColour From16(const unsigned char* p) {
  const unsigned v = p[0] | (p[1] << 8);
  auto scale = [](unsigned c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
  return {scale((v >> 10) & 31), scale((v >> 5) & 31), scale(v & 31)};
}

// A pixel of 15/16, 24 or 32 bits (blue, green, red, alpha).
TTargaColour FromBytes(const unsigned char* p, int bytes) {
  if (bytes == 2) return From16(p);
  return {p[2], p[1], p[0]};
}

}  // namespace

void ReadTarga(const std::string& path, TBitmap32*, TAImage& image, const TLoadOptions&) {
  if (!ExtensionIs(path, {".tga"})) return;
  TByteFile file(path);
  if (!file.IsOpen()) return;
  unsigned char h[18] = {};
  file.ReadAt(0, h, sizeof h);
  const int type = h[2];
  const int entryBits = h[7];
  const int width = h[12] | (h[13] << 8), height = h[14] | (h[15] << 8);
  const int depth = h[16];
  if (width == 0 || height == 0) return;
  // 1 colour-mapped, 2 true colour, 3 grey; 9, 10, 11 the same run-length coded.
  const bool runLength = type >= 9;
  const int kind = runLength ? type - 8 : type;
  if (kind != 1 && kind != 2 && kind != 3) return;
  if (width > kMaxDimension || height > kMaxDimension) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::TooLarge;
    return;
  }
  // Pixel sizes other than these would be read as bytes of another layout. A 16-bit grey pixel
  // is grey and alpha.
  int bytesPerPixel = 0;
  if ((kind == 1 || kind == 3) && (depth == 8 || (kind == 3 && depth == 16)))
    bytesPerPixel = depth / 8;
  else if (kind == 2 && (depth == 15 || depth == 16 || depth == 24 || depth == 32))
    bytesPerPixel = (depth + 7) / 8;
  if (bytesPerPixel == 0) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::Unsupported;
    return;
  }
  // The image ID and the colour map come before the data. A map whose length field is 0 is
  // taken as the usual 256 entries of 3 bytes.
  const int idLength = h[0];
  const int mapFirst = h[3] | (h[4] << 8);
  const int mapEntries = h[5] | (h[6] << 8);
  const int entryBytes = (entryBits + 7) / 8;
  int64_t offset = 18 + idLength;
  // The colour map of a colour-mapped picture gives its colours: a grey map gives grey values
  // (a ramp, the usual map of a grey picture, gives the indexes themselves), any other a
  // colour picture. Without a usable map the indexes are the grey values.
  std::vector<TTargaColour> map;
  if (entryBits != 0) {
    if (kind == 1 && mapEntries != 0 && (entryBytes == 2 || entryBytes == 3 || entryBytes == 4)) {
      std::vector<unsigned char> raw(static_cast<size_t>(mapEntries) * entryBytes);
      raw.resize(file.ReadAt(offset, raw.data(), raw.size()));
      for (size_t i = 0; i + entryBytes <= raw.size(); i += entryBytes)
        map.push_back(FromBytes(raw.data() + i, entryBytes));
    }
    offset += mapEntries != 0 ? int64_t(mapEntries) * entryBytes : 768;
  }
  bool mapGrey = true;
  for (const TTargaColour& c : map) mapGrey = mapGrey && c.R == c.G && c.G == c.B;
  const bool color = kind == 2 || (kind == 1 && !map.empty() && !mapGrey);

  image.Allocate(width, height, color);
  image.Fill(0.0f);
  image.IsFloat = false;
  image.Header.SetDefaultHeader(width, height, color, 8);
  // Rows are stored from the bottom up unless the descriptor says the origin is at the top,
  // and from the left unless it says right to left.
  const bool top = (h[17] & 0x20) != 0, rightToLeft = (h[17] & 0x10) != 0;
  TByteStream in(file, offset);
  TTargaPixels pixels(in, bytesPerPixel, runLength);
  // The row buffer is as long as a row, whatever the width (a 32-bit row of 20,000 pixels
  // holds 80,000 bytes).
  std::vector<unsigned char> row(static_cast<size_t>(width) * bytesPerPixel);
  for (int r = 0; r < height; ++r) {
    const int got = pixels.Row(row.data(), width);
    const int y = top ? height - 1 - r : r;
    float* g = image.MainPlane.Row(y);
    float* red = color ? image.RedPlane->Row(y) : nullptr;
    float* blue = color ? image.BluePlane->Row(y) : nullptr;
    for (int c = 0; c < got; ++c) {
      const unsigned char* px = row.data() + static_cast<size_t>(c) * bytesPerPixel;
      const int x = rightToLeft ? width - 1 - c : c;
      TTargaColour v;
      if (kind == 2) {
        v = FromBytes(px, bytesPerPixel);
      } else if (kind == 3 || map.empty()) {
        v.R = v.G = v.B = px[0];  // grey, or indexes as grey values
      } else {
        const int index = px[0] - mapFirst;
        if (index >= 0 && index < static_cast<int>(map.size())) v = map[static_cast<size_t>(index)];
      }
      g[x] = v.G;
      if (color) {
        red[x] = v.R;
        blue[x] = v.B;
      }
    }
    if (got < width) break;  // a short file leaves the rest 0
  }
  image.LoadFlags |= LoadFlag::Picture8 | LoadFlag::Range8Bit | LoadFlag::Loaded;
}

// ---------------------------------------------------------------------------------------------
// Raw reader

namespace {

float SampleAt(const unsigned char* p, TRawKind kind, bool swap) {
  switch (kind) {
    case TRawKind::Int16:
    case TRawKind::UInt16: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      if (swap) v = __builtin_bswap16(v);
      return kind == TRawKind::Int16 ? static_cast<float>(static_cast<int16_t>(v))
                                     : static_cast<float>(v);
    }
    case TRawKind::Int32:
    case TRawKind::UInt32:
    case TRawKind::Float32: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      if (swap) v = __builtin_bswap32(v);
      if (kind == TRawKind::Int32) return static_cast<float>(static_cast<int32_t>(v));
      if (kind == TRawKind::UInt32) return static_cast<float>(v);
      return std::bit_cast<float>(v);
    }
    default: return static_cast<float>(*p);
  }
}

std::string LowerText(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

void ReadRaw(const std::string& path, TAImage& image, const TRawOptions& raw) {
  if (raw.Kind < 1 || raw.Kind > 7) return;
  const std::string exts = LowerText(raw.FileExt);
  if (exts.find("*.*") == std::string::npos) {
    // The extension is looked for inside the list; a name without one matches nothing.
    const std::string ext = LowerCaseExtension(path);
    if (ext.empty() || exts.find(ext) == std::string::npos) return;
  }
  if (raw.DimX <= 0 || raw.DimY <= 0) return;
  if (raw.DimX > kMaxDimension || raw.DimY > kMaxDimension) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::TooLarge;
    return;
  }
  TRawKind kind;
  int bitpix;
  switch (raw.BitsKind) {
    case 1:
      kind = raw.UnsignedValues ? TRawKind::UInt16 : TRawKind::Int16;
      bitpix = 16;
      break;
    case 2:
      kind = raw.UnsignedValues ? TRawKind::UInt32 : TRawKind::Int32;
      bitpix = 32;
      break;
    case 3:
      kind = TRawKind::Float32;
      bitpix = -32;
      break;
    default:
      kind = TRawKind::UInt8;
      bitpix = 8;
  }
  const bool swap = !raw.EndianPC;
  const bool color = raw.Kind > 1;
  TByteFile file(path);
  if (!file.IsOpen()) return;

  const int width = raw.DimX, height = raw.DimY;
  image.Allocate(width, height, color);
  image.Fill(0.0f);
  const int64_t offset = std::max(0, raw.DimHeader);
  if (raw.Kind == 1 || raw.Kind == 6 || raw.Kind == 7) {
    // Whole planes one after another.
    TBWImage* order[3] = {&image.MainPlane, nullptr, nullptr};
    if (raw.Kind == 6) {
      order[0] = image.RedPlane.get();
      order[1] = &image.MainPlane;
      order[2] = image.BluePlane.get();
    } else if (raw.Kind == 7) {
      order[0] = image.BluePlane.get();
      order[1] = &image.MainPlane;
      order[2] = image.RedPlane.get();
    }
    if (lseek(file.Handle(), static_cast<off_t>(offset), SEEK_SET) >= 0)
      for (TBWImage* plane : order)
        if (plane) ReadPlane(file.Handle(), *plane, kind, swap);
  } else {
    // Interleaved samples, a row at a time through a buffer as long as the row (a 16-bit RGBA
    // row of 20,000 pixels holds 160,000 bytes).
    const int samples = raw.Kind <= 3 ? 3 : 4;
    const size_t sampleBytes = static_cast<size_t>(RawKindBytes(kind));
    const size_t pixelBytes = sampleBytes * static_cast<size_t>(samples);
    const size_t rowBytes = pixelBytes * static_cast<size_t>(width);
    std::vector<unsigned char> row(rowBytes);
    const bool bgr = raw.Kind == 3 || raw.Kind == 5;
    TBWImage* first = bgr ? image.BluePlane.get() : image.RedPlane.get();
    TBWImage* third = bgr ? image.RedPlane.get() : image.BluePlane.get();
    TByteStream in(file, offset);
    for (int y = 0; y < height; ++y) {
      const size_t got = in.Read(row.data(), rowBytes);
      const size_t pixels = got / pixelBytes;
      float* a = first->Row(y);
      float* g = image.MainPlane.Row(y);
      float* c = third->Row(y);
      for (size_t x = 0; x < pixels; ++x) {
        const unsigned char* p = row.data() + x * pixelBytes;
        a[x] = SampleAt(p, kind, swap);
        g[x] = SampleAt(p + sampleBytes, kind, swap);
        c[x] = SampleAt(p + 2 * sampleBytes, kind, swap);
      }
      if (got < rowBytes) break;
    }
  }
  // Float samples keep their fractions: the loader rounds integer data.
  image.IsFloat = kind == TRawKind::Float32;
  image.Header.SetDefaultHeader(width, height, color, bitpix);
  if (bitpix == 8) image.LoadFlags |= LoadFlag::Range8Bit;
  image.LoadFlags |= LoadFlag::Loaded;
  if (raw.YFlipped) image.MirrorY();
}

void ReadRawFirst(const std::string& path, TBitmap32*, TAImage& image,
                  const TLoadOptions& options) {
  if (options.Raw.Priority) ReadRaw(path, image, options.Raw);
}

void ReadRawLast(const std::string& path, TBitmap32*, TAImage& image,
                 const TLoadOptions& options) {
  if (!options.Raw.Priority) ReadRaw(path, image, options.Raw);
}

// ---------------------------------------------------------------------------------------------
// 16-bit dump recognised by its size

void ReadDump16(const std::string& path, TBitmap32*, TAImage& image, const TLoadOptions&) {
  struct TSize {
    int64_t Bytes;
    int Width, Height;
  };
  static const TSize kSizes[] = {{218080, 376, 290}, {872320, 752, 580}, {165000, 330, 250},
                                 {660000, 660, 500}, {261120, 510, 256}, {295800, 510, 290},
                                 {522240, 510, 512}};
  TByteFile file(path);
  if (!file.IsOpen()) return;
  const TSize* size = nullptr;
  for (const TSize& s : kSizes)
    if (s.Bytes == file.Size()) size = &s;
  if (!size) return;
  image.Allocate(size->Width, size->Height, false);
  image.Fill(0.0f);
  image.IsFloat = false;
  ReadU16Samples(file, 0, image.MainPlane.Data, static_cast<size_t>(image.Count()));
  image.Header.SetDefaultHeader(size->Width, size->Height, false, 16);
  image.MirrorY();
  image.LoadFlags |= LoadFlag::Loaded;
}

// ---------------------------------------------------------------------------------------------
// Raw dump writer

bool WriteRawDump(const TAImage& image, const std::string& path) {
  const TBWImage* order[3] = {image.RedPlane.get(), &image.MainPlane, image.BluePlane.get()};
  const bool color = image.IsColor();
  if (!image.MainPlane.Data) return false;
  TSafeFile file(path);
  if (!file.IsOpen()) return false;
  for (const TBWImage* plane : order) {
    if (!plane || (!color && plane != &image.MainPlane)) continue;
    if (!plane->Data) return false;
    if (!file.Write(plane->Data, static_cast<size_t>(plane->Count) * sizeof(float))) return false;
  }
  return file.Commit();
}
