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
  if (type != 1 && type != 2 && type != 3) return;  // run-length and other types
  if (width > kMaxDimension || height > kMaxDimension) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::TooLarge;
    return;
  }
  // Pixel sizes other than these would be read as bytes of another layout.
  const bool color = type == 2;
  int bytesPerPixel;
  if (!color && depth == 8)
    bytesPerPixel = 1;
  else if (color && (depth == 24 || depth == 32))
    bytesPerPixel = depth / 8;
  else {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::Unsupported;
    return;
  }
  // The image ID and the colour map come before the data. A map whose length field is 0 is
  // taken as the usual 256 entries of 3 bytes.
  const int idLength = h[0];
  const int mapEntries = h[5] | (h[6] << 8);
  int64_t offset = 18 + idLength;
  if (entryBits != 0) offset += mapEntries != 0 ? int64_t(mapEntries) * ((entryBits + 7) / 8) : 768;

  image.Allocate(width, height, color);
  image.Fill(0.0f);
  image.IsFloat = false;
  image.Header.SetDefaultHeader(width, height, color, 8);
  // The row buffer is as long as a row, whatever the width (a 32-bit row of 20,000 pixels
  // holds 80,000 bytes).
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
  std::vector<unsigned char> row(rowBytes);
  TByteStream in(file, offset);
  for (int y = 0; y < height; ++y) {
    const size_t got = in.Read(row.data(), rowBytes);
    const size_t pixels = got / static_cast<size_t>(bytesPerPixel);
    if (!color) {
      float* g = image.MainPlane.Row(y);
      for (size_t x = 0; x < pixels; ++x) g[x] = row[x];  // palette indexes as grey values
    } else {
      float* r = image.RedPlane->Row(y);
      float* g = image.MainPlane.Row(y);
      float* b = image.BluePlane->Row(y);
      for (size_t x = 0; x < pixels; ++x) {
        const unsigned char* p = row.data() + x * static_cast<size_t>(bytesPerPixel);
        b[x] = p[0];
        g[x] = p[1];
        r[x] = p[2];
      }
    }
    if (got < rowBytes) break;
  }
  // Rows are stored from the bottom up unless the descriptor says the origin is at the top.
  if (h[17] & 0x20) image.MirrorY();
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
