// TIFF: the tag parser (also used for the EXIF block of JPEG files), the own reader of
// uncompressed files and the two writers.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Bitmap32.h"
#include "core/DecodeRun.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "files/ImaFits.h"
#include "files/PictureRows.h"
#include "files/SafeFile.h"
#include "files/uBmpMng.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Tag parser

const uint8_t kMarkLE[4] = {0x49, 0x49, 0x2A, 0x00};
const uint8_t kMarkBE[4] = {0x4D, 0x4D, 0x00, 0x2A};
constexpr int kMaxEntries = 100;
constexpr int kMaxIfds = 4;  // the first directory and the Exif ones it points to

class TTiffParser {
 public:
  TTiffParser(const TPictureFile& file, TTiffTags& tags) : File(file), Tags(tags) {}

  uint32_t U16(const uint8_t* p) const {
    return Tags.BigEndian ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8);
  }
  uint32_t U32(const uint8_t* p) const {
    return Tags.BigEndian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                          : p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
  // Reads n bytes at an offset relative to the TIFF header.
  bool Read(uint64_t offset, void* dst, size_t n) const {
    if (offset > static_cast<uint64_t>(File.Size())) return false;
    return File.ReadAt(Tags.Base + static_cast<int64_t>(offset), dst, n);
  }

  static int TypeSize(uint32_t type) {
    switch (type) {
      case 1: case 2: case 6: case 7: return 1;
      case 3: case 8: return 2;
      case 4: case 9: case 11: return 4;
      case 5: case 10: case 12: return 8;
      default: return 0;
    }
  }

  // Value i of an integer entry (BYTE, SHORT, LONG and their signed forms).
  bool Value(const uint8_t* entry, uint32_t i, uint32_t& v) const {
    const uint32_t type = U16(entry + 2), count = U32(entry + 4);
    const int size = TypeSize(type);
    if (i >= count || (size != 1 && size != 2 && size != 4) || type == 2 || type == 11) return false;
    uint8_t buf[4];
    const uint8_t* p;
    if (static_cast<uint64_t>(count) * size <= 4) {
      p = entry + 8 + i * size;
    } else {
      if (!Read(static_cast<uint64_t>(U32(entry + 8)) + static_cast<uint64_t>(i) * size, buf, size))
        return false;
      p = buf;
    }
    v = size == 1 ? p[0] : size == 2 ? U16(p) : U32(p);
    return true;
  }

  // Text of an ASCII entry longer than four characters: at most 79, up to the first NUL,
  // trimmed, printable ASCII only (the header holds 80-column text cards).
  bool Text(const uint8_t* entry, std::string& text) const {
    const uint32_t count = U32(entry + 4);
    if (count <= 4) return false;
    char buf[79];
    const size_t n = std::min<uint32_t>(count, sizeof buf);
    if (!Read(U32(entry + 8), buf, n)) return false;
    text.clear();
    for (size_t i = 0; i < n && buf[i]; ++i) {
      unsigned char c = static_cast<unsigned char>(buf[i]);
      text += c >= 32 && c < 127 ? static_cast<char>(c) : ' ';
    }
    size_t a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
    text = a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
    return !text.empty();
  }

  void AddCard(const std::string& card) {
    if (!Tags.Cards.empty()) Tags.Cards += "\r\n";
    Tags.Cards += card;
  }

  // One directory; returns the Exif directory offset seen in it (0 when none).
  uint32_t ParseIfd(uint32_t offset) {
    uint8_t n[2];
    if (!Read(offset, n, 2)) return 0;
    const int count = std::min<int>(static_cast<int>(U16(n)), kMaxEntries);
    uint32_t exif = 0;
    for (int e = 0; e < count; ++e) {
      uint8_t entry[12];
      if (!Read(static_cast<uint64_t>(offset) + 2 + 12ull * e, entry, 12)) break;
      const uint32_t tag = U16(entry), type = U16(entry + 2), cnt = U32(entry + 4);
      uint32_t v = 0;
      switch (tag) {
        case 256: if (Value(entry, 0, v)) Tags.Width = static_cast<int>(std::min<uint32_t>(v, 0x7FFFFFFF)); break;
        case 257: if (Value(entry, 0, v)) Tags.Height = static_cast<int>(std::min<uint32_t>(v, 0x7FFFFFFF)); break;
        case 258:
          if (Value(entry, 0, v)) BitsPerSample = static_cast<int>(std::min<uint32_t>(v, 1024));
          for (uint32_t i = 1, w; i < std::min<uint32_t>(cnt, 16) && Value(entry, i, w); ++i)
            Tags.MixedBits = Tags.MixedBits || w != v;
          break;
        case 259: if (Value(entry, 0, v)) Tags.Compression = static_cast<int>(std::min<uint32_t>(v, 65535)); break;
        case 262: if (Value(entry, 0, v)) Tags.Photometric = static_cast<int>(std::min<uint32_t>(v, 65535)); break;
        case 273: if (Value(entry, 0, v)) Tags.DataOffset = Tags.Base + v; std::memcpy(Strips, entry, 12); break;
        case 274: if (Value(entry, 0, v)) Tags.Orientation = static_cast<int>(std::min<uint32_t>(v, 65535)); break;
        case 278: if (Value(entry, 0, v)) Tags.RowsPerStrip = v; break;
        case 277: if (Value(entry, 0, v)) Samples = static_cast<int>(std::min<uint32_t>(v, 65535)); break;
        case 279: std::memcpy(Counts, entry, 12); break;
        case 284: if (Value(entry, 0, v)) Tags.Planar = static_cast<int>(std::min<uint32_t>(v, 65535)); break;
        case 322: case 323: case 324: case 325: Tags.Tiled = true; break;
        case 339: if (Value(entry, 0, v)) Tags.SampleFormat = static_cast<int>(std::min<uint32_t>(v, 65535)); break;
        case 34665: if (Value(entry, 0, v)) exif = v; break;
        case 33434: Exposure(entry); break;
        case 36868: break;  // DateTimeDigitized
        default:
          if (type == 2 && cnt > 4) {
            std::string text;
            if (!Text(entry, text)) break;
            if (tag == 306 || tag == 36867) {
              if (text.size() > 10) {
                text[4] = '-';
                text[7] = '-';
                text[10] = 'T';
              }
              // The quoted value must end within the 80 columns of the card.
              AddCard("DATE-OBS= '" + text.substr(0, 68) + "'");
            } else {
              AddCard("COMMENT " + text);
            }
          }
          break;
      }
    }
    return exif;
  }

  void Exposure(const uint8_t* entry) {
    const uint32_t type = U16(entry + 2);
    if (type != 5 && type != 10) return;
    uint8_t r[8];
    if (!Read(U32(entry + 8), r, 8)) return;
    double num = type == 5 ? double(U32(r)) : double(int32_t(U32(r)));
    double den = type == 5 ? double(U32(r + 4)) : double(int32_t(U32(r + 4)));
    double seconds = den > 0 ? num / den : num;
    if (seconds < 0.001) seconds = 0.001;
    char buf[64];
    std::snprintf(buf, sizeof buf, "EXPOSURE= %20.3f", seconds);
    AddCard(buf);
  }

  // Every strip offset, read in one go (a picture of legal size has at most one strip per row
  // and sample).
  void ReadStripOffsets() {
    const uint32_t type = U16(Strips + 2), n = U32(Strips + 4);
    const int size = TypeSize(type);
    if (n == 0 || n > 4u * 20000u || (size != 2 && size != 4) || (type != 3 && type != 4)) return;
    std::vector<uint8_t> raw(static_cast<size_t>(n) * size);
    if (raw.size() <= 4) {
      std::memcpy(raw.data(), Strips + 8, raw.size());
    } else if (!Read(U32(Strips + 8), raw.data(), raw.size())) {
      return;
    }
    Tags.StripOffsets.resize(n);
    for (uint32_t i = 0; i < n; ++i)
      Tags.StripOffsets[i] = Tags.Base + (size == 2 ? U16(&raw[i * 2u]) : U32(&raw[i * 4u]));
  }

  // Whether every strip follows the one before it (the own reader reads one block).
  void CheckStrips() {
    const uint32_t n = U32(Strips + 4);
    if (n <= 1 || U16(Counts) == 0 || U32(Counts + 4) != n) return;
    if (n > 100000) {  // more strips than any picture of legal size has rows
      Tags.StripsContiguous = false;
      return;
    }
    uint32_t prev = 0, prevCount = 0;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t off, cnt;
      if (!Value(Strips, i, off) || !Value(Counts, i, cnt)) {
        Tags.StripsContiguous = false;
        return;
      }
      if (i > 0 && static_cast<uint64_t>(prev) + prevCount != off) {
        Tags.StripsContiguous = false;
        return;
      }
      prev = off;
      prevCount = cnt;
    }
  }

  int BitsPerSample = 0, Samples = 1;
  uint8_t Strips[12] = {}, Counts[12] = {};

 private:
  const TPictureFile& File;
  TTiffTags& Tags;
};

bool FindTiffStart(const TPictureFile& file, TTiffTags& tags) {
  uint8_t head[16] = {};
  size_t got = file.ReadSome(0, head, sizeof head);
  if (got >= 4 && (std::memcmp(head, kMarkLE, 4) == 0 || std::memcmp(head, kMarkBE, 4) == 0)) {
    tags.Base = 0;
    tags.BigEndian = head[0] == 0x4D;
    return true;
  }
  if (got >= 4 && ((head[0] == 0x49 && head[1] == 0x49 && head[2] == 0x2B && head[3] == 0) ||
                   (head[0] == 0x4D && head[1] == 0x4D && head[2] == 0 && head[3] == 0x2B))) {
    tags.BigTiff = true;
    return false;
  }
  if (got >= 16 && std::memcmp(head + 6, "Exif", 4) == 0 &&
      (std::memcmp(head + 12, kMarkLE, 4) == 0 || std::memcmp(head + 12, kMarkBE, 4) == 0)) {
    tags.Base = 12;
    tags.BigEndian = head[12] == 0x4D;
    return true;
  }
  // A TIFF header with its first directory at 8, somewhere in the first 4096 bytes.
  std::vector<uint8_t> scan(4096);
  size_t n = file.ReadSome(0, scan.data(), scan.size());
  static const uint8_t le[8] = {0x49, 0x49, 0x2A, 0, 8, 0, 0, 0};
  static const uint8_t be[8] = {0x4D, 0x4D, 0, 0x2A, 0, 0, 0, 8};
  for (size_t p = 0; p + 8 <= n; ++p) {
    if (std::memcmp(&scan[p], le, 8) == 0 || std::memcmp(&scan[p], be, 8) == 0) {
      tags.Base = static_cast<int64_t>(p);
      tags.BigEndian = scan[p] == 0x4D;
      return true;
    }
  }
  return false;
}

}  // namespace

TTiffTags ParseTiffTags(const std::string& path) {
  TTiffTags tags;
  TPictureFile file(path);
  if (!file.IsOpen() || !FindTiffStart(file, tags)) return tags;
  TTiffParser parser(file, tags);
  uint8_t first[4];
  if (!parser.Read(4, first, 4)) return tags;
  uint32_t ifd = parser.U32(first);
  std::vector<uint32_t> seen;
  // The first directory, then the Exif directory it points to; next-directory links are not
  // followed. A directory met twice (a crafted loop) ends the walk.
  while (ifd != 0 && static_cast<int>(seen.size()) < kMaxIfds &&
         std::find(seen.begin(), seen.end(), ifd) == seen.end()) {
    seen.push_back(ifd);
    ifd = parser.ParseIfd(ifd);
  }
  parser.CheckStrips();
  parser.ReadStripOffsets();
  tags.BitsPerSample = parser.BitsPerSample;
  tags.SamplesPerPixel = parser.Samples;
  tags.Bits = parser.BitsPerSample;
  if (parser.Samples == 3)
    tags.Bits *= 3;
  else if (parser.Samples != 1)
    tags.Bits = 64;  // alpha, CMYK or extra samples: only FreeImage reads those
  return tags;
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

// The layout the own reader reads: uncompressed strips of 8-, 16-, 32- or 64-bit samples,
// grey or RGB (further samples, such as alpha, are skipped), the samples of a pixel together or
// in planes one after the other, strips anywhere in the file, any of the eight orientations.
struct TTiffLayout {
  int Width = 0, Height = 0;  // as stored
  int Samples = 1, Channels = 1;  // samples per pixel, of which the first Channels are shown
  int Bytes = 1;                  // per sample
  int Format = 1;                 // 1 unsigned, 2 signed, 3 IEEE float
  bool Planes = false;            // planar configuration 2
  int64_t RowsPerStrip = 0;
  int64_t StripsPerPlane = 1;
};

bool OwnLayout(const TTiffTags& t, TTiffLayout& l) {
  if (t.Compression != 1 || t.Tiled || (t.Planar != 1 && t.Planar != 2) || t.MixedBits) return false;
  if (t.Width <= 0 || t.Height <= 0 || t.Orientation < 1 || t.Orientation > 8) return false;
  const int bits = t.BitsPerSample;
  const bool integer = (t.SampleFormat == 1 || t.SampleFormat == 2) && (bits == 8 || bits == 16 || bits == 32);
  const bool real = t.SampleFormat == 3 && (bits == 16 || bits == 32 || bits == 64);
  if (!integer && !real) return false;
  const int samples = t.SamplesPerPixel;
  // White-is-zero, palette, CMYK or YCbCr data would come out as wrong values.
  int channels;
  if (t.Photometric == 1 || (t.Photometric == -1 && samples < 3))
    channels = 1;
  else if (t.Photometric == 2 || (t.Photometric == -1 && samples >= 3))
    channels = 3;
  else
    return false;
  if (samples < channels || samples > 8) return false;
  l.Width = t.Width;
  l.Height = t.Height;
  l.Samples = samples;
  l.Channels = channels;
  l.Bytes = bits / 8;
  l.Format = t.SampleFormat;
  l.Planes = t.Planar == 2 && samples > 1;
  l.RowsPerStrip = t.RowsPerStrip > 0 && t.RowsPerStrip < t.Height ? t.RowsPerStrip : t.Height;
  l.StripsPerPlane = (t.Height + l.RowsPerStrip - 1) / l.RowsPerStrip;
  const int64_t needed = l.StripsPerPlane * (l.Planes ? samples : 1);
  return static_cast<int64_t>(t.StripOffsets.size()) >= needed;
}

TRawKind KindOf(int perSample, int sampleFormat) {
  switch (perSample) {
    case 8: return sampleFormat == 2 ? TRawKind::Int8 : TRawKind::UInt8;
    case 16: return sampleFormat == 2 ? TRawKind::Int16 : TRawKind::UInt16;
    default:
      return sampleFormat == 2 ? TRawKind::Int32 : sampleFormat == 3 ? TRawKind::Float32 : TRawKind::UInt32;
  }
}

// IEEE half precision to float (subnormals, infinities and NaN included).
float HalfToFloat(uint16_t h) {
  const uint32_t sign = uint32_t(h >> 15) << 31;
  const int exp = (h >> 10) & 31;
  const uint32_t mant = h & 1023;
  uint32_t bits;
  if (exp == 31) {
    bits = sign | 0x7F800000u | (mant << 13);
  } else if (exp != 0) {
    bits = sign | (uint32_t(exp + 112) << 23) | (mant << 13);
  } else {
    float v = std::ldexp(static_cast<float>(mant), -24);
    return sign ? -v : v;
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

float Sample(const uint8_t* p, int bytes, int format, bool big) {
  uint8_t b[8];
  for (int i = 0; i < bytes; ++i) b[i] = big ? p[bytes - 1 - i] : p[i];
  uint64_t u = 0;
  for (int i = bytes - 1; i >= 0; --i) u = (u << 8) | b[i];
  switch (bytes) {
    case 1: return format == 2 ? static_cast<float>(static_cast<int8_t>(u)) : static_cast<float>(u);
    case 2:
      if (format == 3) return HalfToFloat(static_cast<uint16_t>(u));
      return format == 2 ? static_cast<float>(static_cast<int16_t>(u)) : static_cast<float>(u);
    case 4: {
      if (format == 3) {
        float f;
        const uint32_t w = static_cast<uint32_t>(u);
        std::memcpy(&f, &w, 4);
        return f;
      }
      return format == 2 ? static_cast<float>(static_cast<int32_t>(u)) : static_cast<float>(u);
    }
    default: {
      double d;
      std::memcpy(&d, &u, 8);
      return static_cast<float>(d);
    }
  }
}

// One plane in a single read when the data allows it: one sample, contiguous strips, upright
// or bottom-up rows, a sample kind the plane reader converts in place.
bool ReadWholePlane(const TPictureFile& file, const TTiffTags& t, const TTiffLayout& l, TAImage& image) {
  if (l.Samples != 1 || l.Bytes == 8 || (l.Format == 3 && l.Bytes != 4) || !t.StripsContiguous ||
      (t.Orientation != 1 && t.Orientation != 4))
    return false;
  if (lseek(file.Handle(), static_cast<off_t>(t.StripOffsets[0]), SEEK_SET) < 0 ||
      !ReadPlane(file.Handle(), image.MainPlane, KindOf(l.Bytes * 8, l.Format), t.BigEndian))
    image.MainPlane.Fill(0.0f);  // a short file leaves the rest 0
  if (t.Orientation == 1) image.MirrorY();  // TIFF rows are stored top first
  return true;
}

void ReadTiffData(const TPictureFile& file, const TTiffTags& t, const TTiffLayout& l, TAImage& image) {
  const bool color = l.Channels == 3;
  const bool turned = t.Orientation >= 5;  // rows and columns exchanged
  const int outW = turned ? l.Height : l.Width, outH = turned ? l.Width : l.Height;
  image.Allocate(outW, outH, color);
  if (!ReadWholePlane(file, t, l, image)) {
    image.Fill(0.0f);
    TBWImage* planes[3] = {color ? image.RedPlane.get() : &image.MainPlane, &image.MainPlane,
                           color ? image.BluePlane.get() : &image.MainPlane};
    // Each stored row of one plane (planar files) or of all samples (interleaved files).
    const int passes = l.Planes ? l.Channels : 1;
    const int perRow = l.Planes ? 1 : l.Samples;
    const size_t rowBytes = static_cast<size_t>(l.Width) * perRow * l.Bytes;
    std::vector<uint8_t> row(rowBytes);
    for (int pass = 0; pass < passes; ++pass) {
      for (int r = 0; r < l.Height; ++r) {
        const int64_t strip = r / l.RowsPerStrip + (l.Planes ? pass * l.StripsPerPlane : 0);
        const int64_t at = t.StripOffsets[static_cast<size_t>(strip)] +
                           (r % l.RowsPerStrip) * static_cast<int64_t>(rowBytes);
        const size_t got = file.ReadSome(at, row.data(), rowBytes);
        std::fill(row.begin() + static_cast<ptrdiff_t>(got), row.end(), 0);
        for (int ch = l.Planes ? pass : 0; ch < (l.Planes ? pass + 1 : l.Channels); ++ch) {
          TBWImage& plane = *planes[color ? ch : 1];
          const int sample = l.Planes ? 0 : ch;
          for (int c = 0; c < l.Width; ++c) {
            const uint8_t* p = row.data() + (static_cast<size_t>(c) * perRow + sample) * l.Bytes;
            int x, y;
            OrientedPlace(t.Orientation, c, r, l.Width, l.Height, x, y);
            plane.Row(outH - 1 - y)[x] = Sample(p, l.Bytes, l.Format, t.BigEndian);
          }
        }
      }
    }
  }
  const bool real = l.Format == 3;
  image.Header.SetDefaultHeader(outW, outH, color, real ? 32 : l.Bytes * 8);
  image.Header.MergeText(t.Cards);
  image.IsFloat = real;
  if (l.Bytes == 1) image.LoadFlags |= LoadFlag::Picture8 | LoadFlag::Range8Bit;
  image.LoadFlags |= LoadFlag::Loaded;
  image.Mask.Release();
}

}  // namespace

void ReadTiff(const std::string& path, TBitmap32*, TAImage& image, const TLoadOptions&) {
  const std::string ext = LowerCaseExtension(path);
  if (ext != ".tif" && ext != ".tiff" && ext != ".237" && ext != ".255") return;
  TTiffTags t = ParseTiffTags(path);
  if (t.BigTiff) {
    LoadWithFreeImage(path, image);
    return;
  }
  // Only a TIFF that starts the file is a TIFF file; an EXIF block found inside something else
  // describes a thumbnail or a camera, not this picture.
  if (t.Base != 0 || t.Width <= 0 || t.Height <= 0) return;
  TTiffLayout layout;
  if (!OwnLayout(t, layout)) {
    // FreeImage keeps the stored order; the orientation tag turns the picture upright.
    LoadWithFreeImage(path, image, t.Orientation);
    if ((image.LoadFlags & LoadFlag::Loaded) && !(image.LoadFlags & LoadFlag::Failed))
      image.Header.MergeText(t.Cards);
    return;
  }
  if (t.Width > kMaxDimension || t.Height > kMaxDimension) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::TooLarge;
    return;
  }
  TPictureFile file(path);
  if (!file.IsOpen() || t.StripOffsets[0] >= file.Size()) {  // the pixel data lies beyond the file
    image.LoadFlags |= LoadFlag::Failed;
    return;
  }
  ReadTiffData(file, t, layout, image);
}

// ---------------------------------------------------------------------------------------------
// Writers

namespace {

void Put16(uint8_t* b, uint32_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The fixed head: header, ten directory entries, no next directory, three bit counts, then
// the pixels from byte 140 in one strip. RowsPerStrip and StripByteCounts are written although
// a minimal reader can do without: ImageMagick misreads 16-bit data without them.
constexpr uint32_t kTiffEntries = 10;
constexpr uint32_t kTiffBitsAt = 8 + 2 + 12 * kTiffEntries + 4;  // 134
constexpr uint32_t kTiffDataAt = kTiffBitsAt + 6;                 // 140

void TiffHead(uint8_t* h, int width, int height, bool color, int bits, uint32_t dataBytes) {
  std::memset(h, 0, kTiffDataAt);
  h[0] = h[1] = 0x49;
  Put16(h + 2, 42);
  Put32(h + 4, 8);
  Put16(h + 8, kTiffEntries);
  const uint32_t entries[kTiffEntries][4] = {
      {254, 4, 1, 0},
      {256, 3, 1, static_cast<uint32_t>(width)},
      {257, 3, 1, static_cast<uint32_t>(height)},
      {258, 3, color ? 3u : 1u, color ? kTiffBitsAt : static_cast<uint32_t>(bits)},
      {259, 3, 1, 1},
      {262, 3, 1, color ? 2u : 1u},
      {273, 4, 1, kTiffDataAt},
      {277, 3, 1, color ? 3u : 1u},
      {278, 4, 1, static_cast<uint32_t>(height)},
      {279, 4, 1, dataBytes},
  };
  for (uint32_t i = 0; i < kTiffEntries; ++i) {
    uint8_t* e = h + 10 + 12 * i;
    Put16(e, entries[i][0]);
    Put16(e + 2, entries[i][1]);
    Put32(e + 4, entries[i][2]);
    Put32(e + 8, entries[i][3]);  // a SHORT value sits in the low half, little-endian
  }
  for (int i = 0; i < 3; ++i) Put16(h + kTiffBitsAt + 2 * i, static_cast<uint32_t>(bits));
}

// Writes the head, then the rows from the top of the picture down, band by band: pack(y0,
// count, out) fills out with the rows y0 + count - 1 down to y0, packed. The bands are packed
// by the worker threads, a slice of rows each, and every band leaves in one write.
template <class F>
bool WriteTiffBands(const std::string& path, int width, int height, bool color, int bits,
                    int bandRows, F pack) {
  // The size fields hold 16 bits and the offsets 32.
  if (width < 1 || height < 1 || width > 65535 || height > 65535) return false;
  const int samples = color ? 3 : 1, bytes = bits / 8;
  const size_t rowBytes = static_cast<size_t>(width) * samples * bytes;
  const uint64_t dataBytes = static_cast<uint64_t>(rowBytes) * height;
  if (kTiffDataAt + dataBytes > 0xFFFFFFFFull) return false;
  try {
    uint8_t head[kTiffDataAt];
    TiffHead(head, width, height, color, bits, static_cast<uint32_t>(dataBytes));
    TSafeFile file(path);
    if (!file.IsOpen() || !file.Write(head, sizeof head)) return false;
    std::vector<uint8_t> out(rowBytes * static_cast<size_t>(bandRows));
    for (int top = height; top > 0; top -= bandRows) {
      const int y0 = std::max(0, top - bandRows), count = top - y0;
      if (!pack(y0, count, out.data(), rowBytes)) return false;
      if (!file.Write(out.data(), rowBytes * static_cast<size_t>(count))) return false;
    }
    return file.Commit();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Rows of a band in parallel: row(r, dst) packs band row r into dst, the band's rows leaving
// top first.
template <class F>
void PackRowsTopFirst(int count, size_t rowBytes, uint8_t* out, F row) {
  ParallelRows(count, [&](int i) {
    row(count - 1 - i, out + rowBytes * static_cast<size_t>(i));
    return true;
  }, count * rowBytes >= (size_t(1) << 18) ? -1 : 1);
}

}  // namespace

bool WriteTiffPicture(TPictureRows& rows, const std::string& path, bool color) {
  const int width = rows.Width(), height = rows.Height();
  return WriteTiffBands(path, width, height, color, 8, BandRowsFor(width, rows.BandRows()),
                        [&](int y0, int count, uint8_t* out, size_t rowBytes) {
    const uint32_t* band = rows.Band(y0, count);
    if (!band) return false;
    PackRowsTopFirst(count, rowBytes, out, [&](int r, uint8_t* p) {
      const uint32_t* src = band + static_cast<size_t>(r) * width;
      if (color) {
        for (int x = 0; x < width; ++x, p += 3) {
          p[0] = static_cast<uint8_t>(RedOf(src[x]));
          p[1] = static_cast<uint8_t>(GreenOf(src[x]));
          p[2] = static_cast<uint8_t>(BlueOf(src[x]));
        }
      } else {
        for (int x = 0; x < width; ++x) p[x] = GreyOfWord(src[x]);
      }
    });
    return true;
  });
}

bool WriteTiffSamples(TSampleRows& rows, const std::string& path, int bits) {
  if (bits != 8 && bits != 16) return false;
  const int width = rows.Width(), height = rows.Height();
  const bool color = rows.Color();
  const float top = bits == 16 ? 65535.0f : 255.0f;
  return WriteTiffBands(path, width, height, color, bits, BandRowsFor(width, rows.BandRows()),
                        [&](int y0, int count, uint8_t* out, size_t rowBytes) {
    const float *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!rows.Band(y0, count, red, green, blue) || !green || (color && (!red || !blue)))
      return false;
    PackRowsTopFirst(count, rowBytes, out, [&](int r, uint8_t* p) {
      const size_t w = static_cast<size_t>(width), at = w * static_cast<size_t>(r);
      thread_local std::vector<uint16_t> q;
      if (q.size() < 3 * w) q.resize(3 * w);
      if (!color && bits == 16) {
        // Little-endian 16-bit samples are the quantized words as they lie in memory.
        QuantizeRow(green + at, reinterpret_cast<uint16_t*>(p), width, top);
        return;
      }
      const int channels = color ? 3 : 1;
      if (color) {
        QuantizeRow(red + at, q.data(), width, top);
        QuantizeRow(green + at, q.data() + w, width, top);
        QuantizeRow(blue + at, q.data() + 2 * w, width, top);
      } else {
        QuantizeRow(green + at, q.data(), width, top);
      }
      for (size_t x = 0; x < w; ++x)
        for (int c = 0; c < channels; ++c) {
          const uint16_t v = q[x + w * c];
          if (bits == 8) {
            *p++ = static_cast<uint8_t>(v);
          } else {
            Put16(p, v);
            p += 2;
          }
        }
    });
    return true;
  });
}

namespace {

// The linear map of the view range onto 0 ... 65535, for the 16-bit TIFF of an image without a
// stretch of its own.
class TLinearViewRows : public TSampleRows {
 public:
  explicit TLinearViewRows(const TAImage& image) : Image(image), Inner(image) {}
  int Width() const override { return Image.Width(); }
  int Height() const override { return Image.Height(); }
  bool Color() const override { return Image.IsColor(); }
  bool Band(int y0, int count, const float*& red, const float*& green, const float*& blue) override {
    const float* src[3] = {};
    if (!Inner.Band(y0, count, src[0], src[1], src[2])) return false;
    const size_t n = static_cast<size_t>(Image.Width()) * count;
    const float low = Image.ViewLow, high = Image.ViewHigh;
    const float gain = high > low ? 65535.0f / (high - low) : 0.0f;
    for (int c = 0; c < 3; ++c) {
      if (!src[c]) continue;
      Buffer[c].resize(n);
      for (size_t i = 0; i < n; ++i) {
        const float v = src[c][i];
        Buffer[c][i] = high > low ? (v - low) * gain : (v >= high ? 65535.0f : 0.0f);
      }
    }
    red = src[0] ? Buffer[0].data() : nullptr;
    green = Buffer[1].data();
    blue = src[2] ? Buffer[2].data() : nullptr;
    return true;
  }

 private:
  const TAImage& Image;
  TImageSampleRows Inner;
  std::vector<float> Buffer[3];
};

// Per-pixel values of a caller as bands.
class TValueRows : public TSampleRows {
 public:
  TValueRows(const TAImage& image, const TStretchValues& values) : Image(image), Values(values) {}
  int Width() const override { return Image.Width(); }
  int Height() const override { return Image.Height(); }
  bool Color() const override { return Image.IsColor(); }
  bool Band(int y0, int count, const float*& red, const float*& green, const float*& blue) override {
    const int w = Image.Width();
    const size_t n = static_cast<size_t>(w) * count;
    for (auto& b : Buffer) b.resize(n);
    for (int r = 0; r < count; ++r)
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(r) * w + x;
        Values(x, y0 + r, Buffer[0][i], Buffer[1][i], Buffer[2][i]);
      }
    red = Buffer[0].data(), green = Buffer[1].data(), blue = Buffer[2].data();
    return true;
  }

 private:
  const TAImage& Image;
  const TStretchValues& Values;
  std::vector<float> Buffer[3];
};

bool PlanesReady(const TAImage& image) {
  return image.MainPlane.Data &&
         (!image.IsColor() || (image.RedPlane->Data && image.BluePlane->Data));
}

}  // namespace

bool WriteTiffBitmap(const TBitmap32& bitmap, const std::string& path, bool color) {
  if (bitmap.Empty()) return false;
  TBitmapRows rows(bitmap);
  return WriteTiffPicture(rows, path, color);
}

bool WriteTiff16(TAImage& image, bool stretched, const std::string& path) {
  if (!PlanesReady(image)) return false;
  image.RecomputeMinMax();
  if (stretched) {
    TLinearViewRows rows(image);
    return WriteTiffSamples(rows, path, 16);
  }
  const int bits = image.DataMax > 255 || image.DataMin < 0 ? 16 : 8;
  TImageSampleRows rows(image);
  return WriteTiffSamples(rows, path, bits);
}

bool WriteTiff16(TAImage& image, const TStretchValues& values, const std::string& path) {
  if (!PlanesReady(image)) return false;
  image.RecomputeMinMax();
  if (!values) {
    TLinearViewRows rows(image);
    return WriteTiffSamples(rows, path, 16);
  }
  TValueRows rows(image, values);
  return WriteTiffSamples(rows, path, 16);
}
