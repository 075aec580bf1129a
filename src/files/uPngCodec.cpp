#include "files/uPngCodec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>


namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr char kHeaderKeyword[12] = {'F', 'I', 'T', 'S', '_', 'H', 'E', 'A', 'D', 'E', 'R', 0};
// PNG limits a chunk length to 2^31 - 1.
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;
// Sides beyond this are refused by the codec itself, so that no size computation can overflow;
// the readers apply their own, smaller limit.
constexpr int64_t kCodecMaxSide = 1 << 20;
// A FITS header of a million cards is about 80 MB; anything larger is not a header.
constexpr uint32_t kMaxHeaderText = 96u << 20;
// Deflate cannot expand data more than about 1032 : 1, so a stream much shorter than that
// fraction of the raw image cannot fill it: refused before the raw image is allocated.
constexpr int64_t kMaxInflateRatio = 1040;
// zlib counts in 32-bit units: large buffers are handed over in pieces.
constexpr int64_t kZlibPiece = int64_t(1) << 30;

uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A regular file read by position. Opening does not block (a FIFO named .png must not hang).
class TInFile {
 public:
  explicit TInFile(const std::string& path) {
    Fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0) return;
    struct stat st;
    if (fstat(Fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(Fd);
      Fd = -1;
      return;
    }
    Size = st.st_size;
  }
  ~TInFile() {
    if (Fd >= 0) close(Fd);
  }
  TInFile(const TInFile&) = delete;
  TInFile& operator=(const TInFile&) = delete;
  bool IsOpen() const { return Fd >= 0; }
  bool ReadAt(int64_t pos, void* buffer, size_t n) const {
    if (pos < 0 || pos > Size || static_cast<int64_t>(n) > Size - pos) return false;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (n > 0) {
      ssize_t r = pread(Fd, p, std::min<size_t>(n, size_t(1) << 30), pos);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      p += r;
      pos += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  int64_t Size = 0;

 private:
  int Fd = -1;
};

struct TChunk {
  uint32_t Length = 0;
  char Type[4] = {};
  int64_t Pos = 0;  // of the length field
  int64_t DataPos() const { return Pos + 8; }
  int64_t Next() const { return Pos + 12 + Length; }
  bool Is(const char* t) const { return std::memcmp(Type, t, 4) == 0; }
};

enum class TChunkState { Ok, End, Broken };

// The chunk whose length field is at pos. End when pos is the end of the file; Broken when the
// chunk header or its data and CRC would run past the end of the file.
TChunkState ChunkAt(const TInFile& f, int64_t pos, TChunk& c) {
  if (pos >= f.Size) return TChunkState::End;
  uint8_t h[8];
  if (!f.ReadAt(pos, h, 8)) return TChunkState::Broken;
  c.Length = Be32(h);
  std::memcpy(c.Type, h + 4, 4);
  c.Pos = pos;
  if (c.Length > kMaxChunkLength || c.Next() > f.Size) return TChunkState::Broken;
  return TChunkState::Ok;
}

// Reads a chunk's data into buffer (Length bytes) and checks its CRC.
bool ReadChunkData(const TInFile& f, const TChunk& c, uint8_t* buffer) {
  uint8_t crc[4];
  if (!f.ReadAt(c.DataPos(), buffer, c.Length) || !f.ReadAt(c.DataPos() + c.Length, crc, 4))
    return false;
  return PngChunkCrc(c.Type, buffer, c.Length) == Be32(crc);
}

int Paeth(int a, int b, int c) {
  int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Reverses one line's filter in place; prev is the unfiltered line above or null.
bool Unfilter(int filter, uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp) {
  switch (filter) {
    case 0: return true;
    case 1:
      for (size_t i = bpp; i < n; ++i) cur[i] = uint8_t(cur[i] + cur[i - bpp]);
      return true;
    case 2:
      if (prev)
        for (size_t i = 0; i < n; ++i) cur[i] = uint8_t(cur[i] + prev[i]);
      return true;
    case 3:
      if (prev) {
        for (size_t i = 0; i < bpp && i < n; ++i) cur[i] = uint8_t(cur[i] + (prev[i] >> 1));
        for (size_t i = bpp; i < n; ++i) cur[i] = uint8_t(cur[i] + ((cur[i - bpp] + prev[i]) >> 1));
      } else {
        for (size_t i = bpp; i < n; ++i) cur[i] = uint8_t(cur[i] + (cur[i - bpp] >> 1));
      }
      return true;
    case 4:
      if (prev) {
        for (size_t i = 0; i < bpp && i < n; ++i) cur[i] = uint8_t(cur[i] + prev[i]);
        for (size_t i = bpp; i < n; ++i)
          cur[i] = uint8_t(cur[i] + Paeth(cur[i - bpp], prev[i], prev[i - bpp]));
      } else {
        // Above and upper-left are 0: the predictor is the left byte.
        for (size_t i = bpp; i < n; ++i) cur[i] = uint8_t(cur[i] + cur[i - bpp]);
      }
      return true;
    default: return false;
  }
}

struct TZStream {
  z_stream Z{};
  bool Inflating = false, Ready = false;
  ~TZStream() {
    if (!Ready) return;
    if (Inflating) inflateEnd(&Z);
    else deflateEnd(&Z);
  }
};

}  // namespace

uint32_t PngChunkCrc(const char type[4], const uint8_t* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(type), 4);
  while (size > 0) {
    uInt piece = static_cast<uInt>(std::min<size_t>(size, size_t(1) << 30));
    crc = crc32(crc, data, piece);
    data += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(crc);
}

// ---------------------------------------------------------------------------------------------
// Layout

int TPNGManager::Channels() const {
  if (IsPalette) return 1;
  return (HasColor ? 3 : 1) + (HasAlpha ? 1 : 0);
}

int TPNGManager::FilterBpp() const { return std::max(1, Channels() * BitDepth / 8); }

void TPNGManager::UpdateColorType() {
  ColorType = IsPalette ? 3 : (HasColor ? 2 : 0) + (HasAlpha ? 4 : 0);
}

// The colour type and depth combinations PNG defines, and sides the codec can address.
bool TPNGManager::ValidLayout() const {
  if (Width < 1 || Height < 1 || Width > kCodecMaxSide || Height > kCodecMaxSide) return false;
  switch (ColorType) {
    case 0:
      return BitDepth == 1 || BitDepth == 2 || BitDepth == 4 || BitDepth == 8 || BitDepth == 16;
    case 3: return BitDepth == 1 || BitDepth == 2 || BitDepth == 4 || BitDepth == 8;
    case 2:
    case 4:
    case 6: return BitDepth == 8 || BitDepth == 16;
    default: return false;
  }
}

bool TPNGManager::AllocateData() {
  Data.reset();
  RowBytes = DataSize = 0;
  UpdateColorType();
  if (!ValidLayout()) return false;
  RowBytes = 1 + (int64_t(Channels()) * Width * BitDepth + 7) / 8;
  DataSize = RowBytes * Height;
  Data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(DataSize)]);
  if (!Data) {
    RowBytes = DataSize = 0;
    return false;
  }
  for (int y = 0; y < Height; ++y) Data[static_cast<size_t>(RowBytes * y)] = 0;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Reading

bool TPNGManager::ReadInfo(const std::string& path) {
  Width = Height = 0;
  BitDepth = 8;
  ColorType = 0;
  HasColor = IsPalette = Interlaced = HasAlpha = PaletteInverted = PaletteRead = false;
  HeaderText.clear();
  std::memset(Palette, 0, sizeof Palette);

  TInFile f(path);
  uint8_t sig[8];
  if (!f.IsOpen() || !f.ReadAt(0, sig, 8) || std::memcmp(sig, kSignature, 8) != 0) return false;

  bool haveHeader = false, paletteSeen = false, textFound = false;
  std::vector<uint8_t> buffer;
  TChunk c;
  // One pass over the chunk list; a damaged chunk length ends it with what was found so far.
  for (int64_t pos = 8; ChunkAt(f, pos, c) == TChunkState::Ok; pos = c.Next()) {
    if (c.Is("IEND")) break;
    if (c.Is("IHDR") && !haveHeader) {
      uint8_t h[13];
      if (c.Length != 13 || !ReadChunkData(f, c, h)) return false;
      uint32_t w = Be32(h), hh = Be32(h + 4);
      // Values beyond int32 are kept as "too large" rather than wrapping to small sizes.
      Width = static_cast<int32_t>(std::min<uint32_t>(w, 0x7FFFFFFFu));
      Height = static_cast<int32_t>(std::min<uint32_t>(hh, 0x7FFFFFFFu));
      BitDepth = h[8];
      ColorType = h[9];
      Interlaced = h[12] != 0;
      HasColor = ColorType == 2 || ColorType == 6;
      IsPalette = ColorType == 3;
      HasAlpha = ColorType == 4 || ColorType == 6;
      // Compression and filter methods other than 0 are undefined: no layout to decode.
      if (h[10] != 0 || h[11] != 0) BitDepth = 0;
      haveHeader = true;
    } else if (c.Is("PLTE") && !paletteSeen) {
      paletteSeen = true;
      if (c.Length >= 1 && c.Length <= 768) {
        uint8_t p[768];
        if (ReadChunkData(f, c, p)) {
          std::memcpy(Palette, p, c.Length);
          PaletteRead = true;
        }
      }
    } else if (c.Is("tEXt") && !textFound && c.Length >= 12 && c.Length <= kMaxHeaderText) {
      uint8_t key[12];
      if (!f.ReadAt(c.DataPos(), key, 12) || std::memcmp(key, kHeaderKeyword, 12) != 0) continue;
      // A header chunk with a bad CRC is skipped like any damaged ancillary chunk.
      try {
        buffer.resize(c.Length);
      } catch (const std::bad_alloc&) {
        continue;
      }
      if (!ReadChunkData(f, c, buffer.data())) continue;
      HeaderText.assign(reinterpret_cast<const char*>(buffer.data()), buffer.size());
      textFound = true;
    }
  }
  if (!haveHeader) return false;
  if (IsPalette && PaletteRead) {
    auto bright = [&](int i) { return Palette[3 * i] + 2 * Palette[3 * i + 1] + Palette[3 * i + 2]; };
    PaletteInverted = bright(0) > bright(1);
  }
  return true;
}

bool TPNGManager::ReadImage(const std::string& path) {
  NoMemory = false;
  Data.reset();
  {
    TInFile probe(path);
    if (!probe.IsOpen() || probe.Size <= 19) return false;
  }
  if (!ReadInfo(path) || Interlaced || !ValidLayout()) return false;
  if (IsPalette && !PaletteRead) return false;

  TInFile f(path);
  if (!f.IsOpen()) return false;
  // The IDAT chunks in file order, until IEND or the end of the file. A chunk cut short by
  // the end of the file ends the list too: if image data was lost with it, inflating comes
  // up short and fails below.
  std::vector<TChunk> parts;
  int64_t total = 0;
  TChunk c;
  for (int64_t pos = 8;; pos = c.Next()) {
    if (ChunkAt(f, pos, c) != TChunkState::Ok || c.Is("IEND")) break;
    if (c.Is("IDAT") && c.Length > 0) {
      parts.push_back(c);
      total += c.Length;
    }
  }
  if (total == 0) return false;
  const int64_t rowBytes = 1 + (int64_t(Channels()) * Width * BitDepth + 7) / 8;
  if (rowBytes * Height / kMaxInflateRatio > total + 64) return false;

  std::unique_ptr<uint8_t[]> stream(new (std::nothrow) uint8_t[static_cast<size_t>(total)]);
  if (!stream) {
    NoMemory = true;
    return false;
  }
  int64_t at = 0;
  for (const TChunk& part : parts) {
    if (!ReadChunkData(f, part, stream.get() + at)) return false;  // damaged data
    at += part.Length;
  }
  if (!AllocateData()) {
    NoMemory = ValidLayout();
    return false;
  }

  // Inflate: exactly DataSize bytes, and the stream must end there (its checksum included).
  TZStream zs;
  zs.Inflating = true;
  if (inflateInit(&zs.Z) != Z_OK) return false;
  zs.Ready = true;
  const uint8_t* in = stream.get();
  int64_t inLeft = total;
  uint8_t* out = Data.get();
  int64_t outLeft = DataSize;
  auto refill = [&]() {
    if (zs.Z.avail_in == 0 && inLeft > 0) {
      int64_t n = std::min(inLeft, kZlibPiece);
      zs.Z.next_in = const_cast<Bytef*>(in);
      zs.Z.avail_in = static_cast<uInt>(n);
      in += n;
      inLeft -= n;
    }
    if (zs.Z.avail_out == 0 && outLeft > 0) {
      int64_t n = std::min(outLeft, kZlibPiece);
      zs.Z.next_out = out;
      zs.Z.avail_out = static_cast<uInt>(n);
      out += n;
      outLeft -= n;
    }
  };
  bool ended = false;
  for (;;) {
    refill();
    if (zs.Z.avail_out == 0) break;  // the raw image is full
    int ret = inflate(&zs.Z, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) {
      ended = true;
      break;
    }
    if (ret != Z_OK) return false;  // corrupt data, or the stream stops short
  }
  if (outLeft > 0 || zs.Z.avail_out > 0) return false;  // fewer bytes than the image needs
  if (!ended) {
    // Full image: what follows must be the end of the stream, not more pixels.
    uint8_t extra;
    zs.Z.next_out = &extra;
    zs.Z.avail_out = 1;
    for (;;) {
      if (zs.Z.avail_in == 0 && inLeft > 0) refill();
      int ret = inflate(&zs.Z, Z_NO_FLUSH);
      if (zs.Z.avail_out == 0) return false;
      if (ret == Z_STREAM_END) break;
      if (ret != Z_OK) return false;
    }
  }

  const size_t n = static_cast<size_t>(RowBytes - 1), bpp = static_cast<size_t>(FilterBpp());
  for (int y = 0; y < Height; ++y) {
    uint8_t* line = Data.get() + RowBytes * y;
    const uint8_t* prev = y > 0 ? line - RowBytes + 1 : nullptr;
    if (!Unfilter(line[0], line + 1, prev, n, bpp)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Pixels

namespace {

inline uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

// Sample x of a line packed at depth bits (1, 2, 4), most significant bits first.
inline unsigned PackedSample(const uint8_t* line, int x, int depth) {
  const int64_t bit = int64_t(x) * depth;
  const int shift = 8 - depth - int(bit & 7);
  return (line[bit >> 3] >> shift) & ((1u << depth) - 1u);
}

}  // namespace

bool TPNGManager::GetPixel(int x, int y, uint16_t& alpha, uint16_t& red, uint16_t& green,
                           uint16_t& blue) const {
  if (!Data || x < 0 || y < 0 || x >= Width || y >= Height) return false;
  const uint8_t* line = Line(y);
  alpha = 0;
  if (ColorType == 2 || ColorType == 6) {
    const int ch = ColorType == 6 ? 4 : 3;
    if (BitDepth == 16) {
      const uint8_t* p = line + size_t(x) * ch * 2;
      red = Be16(p);
      green = Be16(p + 2);
      blue = Be16(p + 4);
      if (ch == 4) alpha = Be16(p + 6);
    } else {
      const uint8_t* p = line + size_t(x) * ch;
      red = p[0];
      green = p[1];
      blue = p[2];
      if (ch == 4) alpha = p[3];
    }
  } else if (ColorType == 3) {
    if (BitDepth == 1) {
      // Two-colour palettes are read as black and white, the brighter entry giving 255.
      bool set = PackedSample(line, x, 1) != 0;
      red = green = blue = (set != PaletteInverted) ? 255 : 0;
    } else {
      unsigned i = BitDepth == 8 ? line[x] : PackedSample(line, x, BitDepth);
      red = Palette[3 * i];
      green = Palette[3 * i + 1];
      blue = Palette[3 * i + 2];
    }
  } else {
    const int ch = ColorType == 4 ? 2 : 1;
    uint16_t v;
    if (BitDepth == 16) {
      v = Be16(line + size_t(x) * ch * 2);
      if (ch == 2) alpha = Be16(line + size_t(x) * 4 + 2);
    } else if (BitDepth == 8) {
      v = line[size_t(x) * ch];
      if (ch == 2) alpha = line[size_t(x) * 2 + 1];
    } else {
      // Sub-byte grey is spread over 0..255 so that it reads like the 8-bit picture it shows.
      v = uint16_t(PackedSample(line, x, BitDepth) * 255u / ((1u << BitDepth) - 1u));
    }
    red = green = blue = v;
  }
  return true;
}

void TPNGManager::GetLine(int y, uint16_t* red, uint16_t* green, uint16_t* blue) const {
  if (!Data || y < 0 || y >= Height) return;
  const uint8_t* line = Line(y);
  if (ColorType == 0 && BitDepth == 16) {
    for (int x = 0; x < Width; ++x) red[x] = green[x] = blue[x] = Be16(line + 2 * size_t(x));
    return;
  }
  if (ColorType == 0 && BitDepth == 8) {
    for (int x = 0; x < Width; ++x) red[x] = green[x] = blue[x] = line[x];
    return;
  }
  uint16_t a;
  for (int x = 0; x < Width; ++x) GetPixel(x, y, a, red[x], green[x], blue[x]);
}

void TPNGManager::SetGrey(int x, int y, uint16_t alpha, uint16_t value) {
  SetRGB(x, y, alpha, value, value, value);
}

void TPNGManager::SetRGB(int x, int y, uint16_t alpha, uint16_t red, uint16_t green,
                         uint16_t blue) {
  if (!Data || IsPalette || x < 0 || y < 0 || x >= Width || y >= Height) return;
  if (BitDepth != 8 && BitDepth != 16) return;
  const int ch = Channels();
  uint16_t v[4];
  int k = 0;
  if (HasColor) {
    v[k++] = red;
    v[k++] = green;
    v[k++] = blue;
  } else {
    v[k++] = green;
  }
  if (HasAlpha) v[k++] = alpha;
  uint8_t* line = Line(y);
  if (BitDepth == 16) {
    uint8_t* p = line + size_t(x) * ch * 2;
    for (int i = 0; i < k; ++i) {
      p[2 * i] = uint8_t(v[i] >> 8);
      p[2 * i + 1] = uint8_t(v[i]);
    }
  } else {
    uint8_t* p = line + size_t(x) * ch;
    for (int i = 0; i < k; ++i) p[i] = uint8_t(v[i]);
  }
}

// ---------------------------------------------------------------------------------------------
// Writing

bool TPNGManager::Write(const std::string& path) {
  UpdateColorType();
  if (!Data || Interlaced || IsPalette || !ValidLayout() || (BitDepth != 8 && BitDepth != 16))
    return false;
  const int64_t rowBytes = 1 + (int64_t(Channels()) * Width * BitDepth + 7) / 8;
  if (rowBytes != RowBytes || rowBytes * Height != DataSize) return false;  // stale allocation
  TPngStream stream;
  stream.CompressionLevel = CompressionLevel;
  stream.CompressionStrategy = CompressionStrategy;
  if (!stream.Begin(path, Width, Height, BitDepth, HasColor, HasAlpha, HeaderText)) return false;
  const size_t n = static_cast<size_t>(RowBytes - 1);
  for (int y = 0; y < Height; ++y) {
    uint8_t* line = stream.Line();
    if (!line) return false;
    std::memcpy(line, Line(y), n);
    if (!stream.LineDone()) break;
  }
  return stream.Finish();
}
