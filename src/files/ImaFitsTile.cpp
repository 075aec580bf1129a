// Tile-compressed FITS images (the tiled-image convention, as fpack, cfitsio and astropy write
// them): a binary table with one row per tile, the compressed bytes in its heap.
//
// RICE_1, GZIP_1, GZIP_2 and NOCOMPRESS are decoded here; HCOMPRESS_1 and PLIO_1 by cfitsio's
// own decoders, from the library loaded when the first such tile comes. Floating-point images quantized to integers are restored with the
// convention's subtractive dithering, value for value as cfitsio (and so astropy) does. Every
// offset, length and size in the table is checked against the file before it is used, tiles are
// decoded in parallel, and a damaged tile is an error for the whole image.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "core/LibThreads.h"
#include "files/ImaFits.h"
#include "files/ImaFitsHdu.h"


namespace {

constexpr int64_t kMaxBytes = int64_t(1) << 62;

bool ReadInt(const TFitsStrings& h, const std::string& key, int64_t& v) {
  bool found = false;
  const double d = h.ReadNumber(key, found);
  if (!found || !std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 4e18) return false;
  v = int64_t(d);
  return true;
}

uint32_t Be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint64_t Be64(const unsigned char* p) { return uint64_t(Be32(p)) << 32 | Be32(p + 4); }
double BeDouble(const unsigned char* p) {
  const uint64_t u = Be64(p);
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

// ---------------------------------------------------------------------------------------------
// The dithering sequence of the convention: 10,000 numbers from the minimal standard generator.

constexpr int kRandoms = 10000;

const float* DitherRandoms() {
  static const std::vector<float> table = [] {
    std::vector<float> t(kRandoms);
    const double a = 16807.0, m = 2147483647.0;
    double seed = 1;
    for (int i = 0; i < kRandoms; ++i) {
      const double temp = a * seed;
      seed = temp - m * double(int64_t(temp / m));
      t[size_t(i)] = float(seed / m);
    }
    return t;
  }();
  return table.data();
}

// ---------------------------------------------------------------------------------------------
// The binary table

struct TColumn {
  std::string Name;
  char Type = 0;       // the TFORM letter; for P and Q the element type is in Element
  char Element = 0;
  int64_t Repeat = 1;
  int64_t Offset = 0;  // in the row
  int64_t Width = 0;   // bytes in the row
};

int64_t TypeBytes(char t) {
  switch (t) {
    case 'L': case 'B': case 'A': return 1;
    case 'I': return 2;
    case 'J': case 'E': return 4;
    case 'K': case 'D': case 'C': case 'P': return 8;
    case 'M': case 'Q': return 16;
    default: return 0;
  }
}

bool ParseForm(const std::string& form, TColumn& c) {
  size_t i = 0;
  int64_t repeat = 0;
  bool digits = false;
  while (i < form.size() && std::isdigit(static_cast<unsigned char>(form[i]))) {
    repeat = repeat * 10 + (form[i] - '0');
    digits = true;
    if (repeat > (int64_t(1) << 40)) return false;
    ++i;
  }
  c.Repeat = digits ? repeat : 1;
  if (i >= form.size()) return false;
  c.Type = char(std::toupper(static_cast<unsigned char>(form[i++])));
  if (c.Type == 'P' || c.Type == 'Q') {
    if (i >= form.size()) return false;
    c.Element = char(std::toupper(static_cast<unsigned char>(form[i])));
    c.Width = c.Repeat * TypeBytes(c.Type);
    return TypeBytes(c.Element) > 0;
  }
  if (c.Type == 'X') {
    c.Width = (c.Repeat + 7) / 8;
    return true;
  }
  const int64_t b = TypeBytes(c.Type);
  c.Width = c.Repeat * b;
  return b > 0;
}

struct TTable {
  const unsigned char* Data = nullptr;  // the table and its heap
  int64_t RowBytes = 0, Rows = 0, HeapStart = 0, HeapBytes = 0;
  std::vector<TColumn> Columns;

  const TColumn* Find(const char* name) const {
    for (const TColumn& c : Columns)
      if (c.Name == name) return &c;
    return nullptr;
  }
  const unsigned char* Cell(int64_t row, const TColumn& c) const {
    return Data + row * RowBytes + c.Offset;
  }
  // The heap bytes of a variable-length cell; false when the descriptor points outside it.
  bool Heap(int64_t row, const TColumn& c, const unsigned char*& p, int64_t& elements) const {
    const unsigned char* d = Cell(row, c);
    uint64_t n, off;
    if (c.Type == 'P') {
      n = Be32(d);
      off = Be32(d + 4);
    } else {
      n = Be64(d);
      off = Be64(d + 8);
    }
    const uint64_t size = uint64_t(TypeBytes(c.Element));
    if (n > uint64_t(HeapBytes) / size || off > uint64_t(HeapBytes) - n * size) return false;
    p = Data + HeapStart + int64_t(off);
    elements = int64_t(n);
    return true;
  }
};

// ---------------------------------------------------------------------------------------------
// Decoders. Each fills n values of a tile, or returns false for damaged data.

// Rice coding as the convention defines it: the first value raw, then blocks of nblock
// differences, each block with its split position fs (all zero, raw, or fs low bits after a
// unary high part). Differences are zig-zag mapped and added modulo the value width.
template <int BytePix>
bool RiceDecode(const unsigned char* c, int64_t clen, int32_t* out, int64_t n, int nblock) {
  constexpr int fsbits = BytePix == 1 ? 3 : BytePix == 2 ? 4 : 5;
  constexpr int fsmax = BytePix == 1 ? 6 : BytePix == 2 ? 14 : 25;
  constexpr int bbits = 8 * BytePix;
  constexpr uint32_t mask = BytePix == 4 ? 0xFFFFFFFFu : (1u << bbits) - 1;
  if (clen < BytePix) return false;
  uint32_t last = 0;
  for (int k = 0; k < BytePix; ++k) last = last << 8 | c[k];
  const unsigned char* p = c + BytePix;
  const unsigned char* end = c + clen;
  uint64_t buf = 0;  // bits not yet used, left-aligned at bit 63 - ...
  int have = 0;      // how many
  auto refill = [&]() {
    while (have <= 56 && p < end) {
      buf |= uint64_t(*p++) << (56 - have);
      have += 8;
    }
  };
  auto take = [&](int bits, uint32_t& v) -> bool {  // bits <= 32
    if (have < bits) {
      refill();
      if (have < bits) return false;
    }
    v = bits == 0 ? 0 : uint32_t(buf >> (64 - bits));
    buf = bits == 64 ? 0 : buf << bits;
    have -= bits;
    return true;
  };
  auto store = [&](int64_t i, uint32_t diff) {
    const uint32_t d = (diff & 1) == 0 ? diff >> 1 : ~(diff >> 1);
    last = (d + last) & mask;
    if constexpr (BytePix == 1) out[i] = int32_t(last);
    else if constexpr (BytePix == 2) out[i] = int16_t(uint16_t(last));
    else out[i] = int32_t(last);
  };
  for (int64_t i = 0; i < n;) {
    const int64_t imax = std::min<int64_t>(i + nblock, n);
    uint32_t code;
    if (!take(fsbits, code)) return false;
    const int fs = int(code) - 1;
    if (fs < 0) {  // every difference 0
      for (; i < imax; ++i) store(i, 0);
    } else if (fs == fsmax) {  // differences stored raw
      for (; i < imax; ++i) {
        uint32_t diff;
        if (!take(bbits, diff)) return false;
        store(i, diff);
      }
    } else {
      for (; i < imax; ++i) {
        // Unary part: zeros up to a one bit.
        uint64_t zeros = 0;
        for (;;) {
          if (have == 0) {
            refill();
            if (have == 0) return false;
          }
          if (buf != 0) {
            const int lz = __builtin_clzll(buf);
            if (lz < have) {
              zeros += uint64_t(lz);
              buf <<= lz + 1;
              have -= lz + 1;
              break;
            }
          }
          zeros += uint64_t(have);
          buf = 0;
          have = 0;
        }
        uint32_t low;
        if (!take(fs, low)) return false;
        store(i, uint32_t(zeros << fs) | low);
      }
    }
  }
  return true;
}

// Buffers whose size comes from the header (a tile's pixels) are taken with malloc, so that a
// request the memory cannot serve is an "Out of memory" for the load and nothing worse.
template <class T>
class TScratch {
 public:
  ~TScratch() { std::free(P); }
  T* Get(size_t n) {
    if (n > N || !P) {
      std::free(P);
      P = static_cast<T*>(std::malloc(std::max<size_t>(n, 1) * sizeof(T)));
      N = P ? n : 0;
      if (!P) throw std::bad_alloc();
    }
    return P;
  }

 private:
  T* P = nullptr;
  size_t N = 0;
};

// n values of width bytes, big-endian: widths 1, 2 and 4 into 32-bit words (1: unsigned,
// 2: signed, 4: the bits), width 8 into 64-bit words.
void BigEndianValues(const unsigned char* p, int width, int64_t n, uint32_t* v32, uint64_t* v64) {
  for (int64_t i = 0; i < n; ++i, p += width) {
    switch (width) {
      case 1: v32[i] = p[0]; break;
      case 2: v32[i] = uint32_t(int32_t(int16_t(uint16_t(p[0] << 8 | p[1])))); break;
      case 4: v32[i] = Be32(p); break;
      default: v64[i] = Be64(p); break;
    }
  }
}

// cfitsio, the field's reference library, decodes the HCOMPRESS and PLIO tiles. It is loaded
// when the first such tile comes, not linked: it brings some thirty libraries (curl, TLS,
// Kerberos) into the process, which every other file does without. The calls follow the
// library's interface of versions 3 to 4.2 (Debian 12 has 4.2.0); another version is refused.
struct TCfitsio {
  int (*Hdecompress)(unsigned char*, int, int*, int*, int*, int*, int*) = nullptr;
  int (*Hdecompress64)(unsigned char*, int, long long*, int*, int*, int*, int*) = nullptr;
  int (*PlioDecode)(short*, int, int*, int) = nullptr;
  std::string Error;  // why the decoders cannot be used
};

const TCfitsio& Cfitsio() {
  static const TCfitsio lib = [] {
    TCfitsio c;
    void* h = nullptr;
    for (const char* name : {"libcfitsio.so.10", "libcfitsio.so.9", "libcfitsio.so"})
      if ((h = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
    if (!h) {
      c.Error = "The cfitsio library is missing: HCOMPRESS and PLIO tiles cannot be read";
      return c;
    }
    auto version = reinterpret_cast<float (*)(float*)>(dlsym(h, "ffvers"));
    auto initLock = reinterpret_cast<int (*)()>(dlsym(h, "fitsio_init_lock"));
    c.Hdecompress = reinterpret_cast<decltype(c.Hdecompress)>(dlsym(h, "fits_hdecompress"));
    c.Hdecompress64 = reinterpret_cast<decltype(c.Hdecompress64)>(dlsym(h, "fits_hdecompress64"));
    c.PlioDecode = reinterpret_cast<decltype(c.PlioDecode)>(dlsym(h, "pl_l2pi"));
    float v = 0;
    if (version) version(&v);
    if (!version || !initLock || !c.Hdecompress || !c.Hdecompress64 || !c.PlioDecode || v < 3.0f ||
        v >= 4.03f) {  // ffvers gives 4.020 for 4.2.0
      c.Hdecompress = nullptr;
      c.Error = "The cfitsio library found cannot decode HCOMPRESS and PLIO tiles here";
      return c;
    }
    // The HCOMPRESS decoder holds the library's lock while it decodes and reports a damaged
    // stream through its message stack, which takes the same lock again: the lock must be the
    // recursive one cfitsio sets up when it opens a file, or a damaged tile hangs the thread.
    // This process opens no file through cfitsio, so it is set up here.
    initLock();
    return c;
  }();
  return lib;
}

std::mutex gForeignDecoder;  // cfitsio's HCOMPRESS and PLIO decoders keep static state

bool HDecode(const unsigned char* c, int64_t clen, int64_t n, int smooth, bool wide, uint32_t* out) {
  // The stream's own header first: magic, the two sizes, which must make this tile, and the
  // bit plane counts, which bound how far the decoder may read.
  if (clen < 2 + 4 * 3 + 8 + 3 || c[0] != 0xDD || c[1] != 0x99 || n > INT32_MAX) return false;
  const int64_t nx = int32_t(Be32(c + 2)), ny = int32_t(Be32(c + 6));
  if (nx <= 0 || ny <= 0 || nx * ny != n) return false;
  const int planesMax = wide ? 64 : 32;
  int planes = 0;
  for (int k = 0; k < 3; ++k) {
    if (c[2 + 12 + 8 + k] > planesMax) return false;
    planes = std::max<int>(planes, c[2 + 12 + 8 + k]);
  }
  // The decoder does not know where the data ends: it gets a copy with room for every code it
  // could ask for (at most a byte per pixel and bit plane, and the sign bits).
  const size_t room = size_t(clen) + size_t(n) * size_t(planes + 2) + 1024;
  TScratch<unsigned char> input;
  unsigned char* in = input.Get(room);
  std::memcpy(in, c, size_t(clen));
  std::memset(in + clen, 0, room - size_t(clen));
  int rx = 0, ry = 0, scale = 0, status = 0;
  const TCfitsio& lib = Cfitsio();
  if (!lib.Hdecompress) return false;
  std::lock_guard<std::mutex> lock(gForeignDecoder);
  if (wide) {
    TScratch<long long> a64;
    long long* a = a64.Get(size_t(n));
    lib.Hdecompress64(in, smooth, a, &rx, &ry, &scale, &status);
    if (status != 0 || int64_t(rx) * ry != n) return false;
    // The 64-bit decoder packs its results into 32-bit integers at the front.
    std::memcpy(out, a, size_t(n) * 4);
  } else {
    lib.Hdecompress(in, smooth, reinterpret_cast<int*>(out), &rx, &ry, &scale, &status);
    if (status != 0 || int64_t(rx) * ry != n) return false;
  }
  return true;
}

bool PlioDecode(const unsigned char* c, int64_t shorts, int64_t n, uint32_t* out) {
  // The line list's header gives its length: the third word (old lists), or the fourth and
  // fifth after a header of the second word's length. The decoder reads one word past it.
  if (shorts < 5 || n > std::numeric_limits<int>::max()) return false;
  std::vector<short> list(size_t(shorts) + 1, 0);
  for (int64_t i = 0; i < shorts; ++i)
    list[size_t(i)] = short(int16_t(uint16_t(c[2 * i] << 8 | c[2 * i + 1])));
  const int64_t length = list[2] > 0 ? list[2] : (int64_t(list[4]) << 15) + list[3];
  const int64_t first = list[2] > 0 ? 3 : list[1];
  if (length <= 0 || length > shorts || first < 0 || first > length) return false;
  std::memset(out, 0, size_t(n) * 4);
  const TCfitsio& lib = Cfitsio();
  if (!lib.PlioDecode) return false;
  std::lock_guard<std::mutex> lock(gForeignDecoder);
  lib.PlioDecode(list.data(), 1, reinterpret_cast<int*>(out), int(n));
  return true;
}

// ---------------------------------------------------------------------------------------------
// The image

enum class TCodec { Rice, Gzip1, Gzip2, HCompress, Plio, None };
enum class TQuantize { NoDither, Dither1, Dither2 };

struct TGeometry {
  int Naxis = 0;
  int64_t Size[8] = {};   // ZNAXISn (n = 1..Naxis, index n - 1); axes past 8 must be 1
  int64_t Tile[8] = {};   // ZTILEn
  int64_t Tiles[8] = {};  // tiles along each axis
  int64_t TileCount = 0;
};

struct TDecodeJob {
  TTable Table;
  TGeometry G;
  TCodec Codec = TCodec::Rice;
  int Bitpix = 16;
  int BlockSize = 32, BytePix = 4, Smooth = 0;
  bool Quantized = false;
  TQuantize Quantize = TQuantize::NoDither;
  int64_t DitherSeed = 1;
  double ScaleKey = 1, ZeroKey = 0;  // ZSCALE / ZZERO keywords
  bool HasNullKey = false;
  int64_t NullKey = 0;               // ZBLANK keyword (or BLANK for integer images)
  double BZero = 0, BScale = 1;      // of integer images
  const TColumn* Data = nullptr;     // COMPRESSED_DATA
  const TColumn* GzipData = nullptr; // GZIP_COMPRESSED_DATA
  const TColumn* RawData = nullptr;  // UNCOMPRESSED_DATA
  const TColumn* ScaleCol = nullptr;
  const TColumn* ZeroCol = nullptr;
  const TColumn* NullCol = nullptr;
};

inline float ConvertInt(int64_t v, double zero, double scale, bool plain, bool addFloat) {
  if (plain) return float(v);
  if (addFloat) return float(v) + float(zero);
  return float(zero + scale * double(v));
}

// What a decoded tile holds.
enum class TTileKind { Int32, Int64, Float32, Float64 };

// Decodes tile t (n pixels) into v32 or v64 (as kind says). False when its data is damaged.
bool DecodeTile(const TDecodeJob& job, int64_t t, int64_t n, TScratch<uint32_t>& v32,
                TScratch<uint64_t>& v64, TScratch<unsigned char>& bytes, TTileKind& kind) {
  const unsigned char* p = nullptr;
  int64_t count = 0;
  if (!job.Table.Heap(t, *job.Data, p, count)) return false;
  const int width = std::abs(job.Bitpix) / 8;
  const int intWidth = job.Quantized ? 4 : width;
  auto kindOf = [&](int w, bool isFloat) {
    return isFloat ? (w == 4 ? TTileKind::Float32 : TTileKind::Float64)
                   : (w == 8 ? TTileKind::Int64 : TTileKind::Int32);
  };
  auto unpack = [&](const unsigned char* src, int w, bool isFloat) {
    kind = kindOf(w, isFloat);
    BigEndianValues(src, w, n, w == 8 ? nullptr : v32.Get(size_t(n)),
                    w == 8 ? v64.Get(size_t(n)) : nullptr);
  };
  if (count == 0) {
    // A tile the compressor could not take (not quantizable): stored gzipped or as it is.
    if (job.GzipData && job.Table.Heap(t, *job.GzipData, p, count) && count > 0) {
      unsigned char* b = bytes.Get(size_t(n) * size_t(width));
      if (!InflateExact(p, size_t(count), b, size_t(n) * size_t(width))) return false;
      unpack(b, width, job.Bitpix < 0);
      return true;
    }
    if (job.RawData && job.Table.Heap(t, *job.RawData, p, count) && count > 0) {
      const int w = int(TypeBytes(job.RawData->Element));
      if (count != n || w == 0) return false;
      unpack(p, w, job.RawData->Element == 'E' || job.RawData->Element == 'D');
      return true;
    }
    return false;
  }
  switch (job.Codec) {
    case TCodec::Rice: {
      if (job.Data->Element != 'B') return false;
      int32_t* out = reinterpret_cast<int32_t*>(v32.Get(size_t(n)));
      kind = TTileKind::Int32;
      return job.BytePix == 1   ? RiceDecode<1>(p, count, out, n, job.BlockSize)
             : job.BytePix == 2 ? RiceDecode<2>(p, count, out, n, job.BlockSize)
                                : RiceDecode<4>(p, count, out, n, job.BlockSize);
    }
    case TCodec::Gzip1:
    case TCodec::Gzip2: {
      if (job.Data->Element != 'B') return false;
      const size_t total = size_t(n) * size_t(intWidth);
      unsigned char* b = bytes.Get(total * (job.Codec == TCodec::Gzip2 ? 2 : 1));
      if (!InflateExact(p, size_t(count), b, total)) return false;
      if (job.Codec == TCodec::Gzip2 && intWidth > 1) {
        // The bytes come shuffled: all first bytes of the values, then all second bytes...
        unsigned char* plainBytes = b + total;
        for (int64_t i = 0; i < n; ++i)
          for (int k = 0; k < intWidth; ++k)
            plainBytes[size_t(i * intWidth + k)] = b[size_t(int64_t(k) * n + i)];
        b = plainBytes;
      }
      unpack(b, intWidth, job.Bitpix < 0 && !job.Quantized);
      return true;
    }
    case TCodec::None: {
      const int64_t w = TypeBytes(job.Data->Element);
      if (w != intWidth || count != n) return false;
      unpack(p, intWidth, job.Bitpix < 0 && !job.Quantized);
      return true;
    }
    case TCodec::HCompress:
      if (job.Data->Element != 'B') return false;
      kind = TTileKind::Int32;
      return HDecode(p, count, n, job.Smooth, intWidth > 2, v32.Get(size_t(n)));
    case TCodec::Plio:
      if (job.Data->Element != 'I' || job.Bitpix < 0) return false;
      kind = TTileKind::Int32;
      return PlioDecode(p, count, n, v32.Get(size_t(n)));
  }
  return false;
}

// The size of tile t along each axis, and its first pixel.
void TileBox(const TGeometry& g, int64_t t, int64_t* start, int64_t* size) {
  for (int a = 0; a < g.Naxis; ++a) {
    const int64_t k = t % g.Tiles[a];
    t /= g.Tiles[a];
    start[a] = k * g.Tile[a];
    size[a] = std::min(g.Tile[a], g.Size[a] - start[a]);
  }
}

}  // namespace

bool ReadCompressedPlanes(const TFitsBytes& bytes, const TFitsHdu& hdu, const TFitsStrings& header,
                          int64_t first, TBWImage* const* planes, int count, bool& isFloat,
                          std::string& message) {
  const TFitsStrings& h = hdu.Header;
  auto damaged = [&](const char* what = kMsgFitsDamaged) {
    message = what;
    return false;
  };
  TDecodeJob job;
  TTable& table = job.Table;
  // --- The table and its heap, all inside the file.
  int64_t pcount = 0, theap = 0, tfields = 0;
  if (!ReadInt(h, "NAXIS1", table.RowBytes) || !ReadInt(h, "NAXIS2", table.Rows) ||
      !ReadInt(h, "TFIELDS", tfields))
    return damaged();
  if (h.HasKey("PCOUNT") && !ReadInt(h, "PCOUNT", pcount)) return damaged();
  if (table.RowBytes <= 0 || table.Rows <= 0 || pcount < 0 || tfields <= 0 || tfields > 999 ||
      table.RowBytes > (int64_t(1) << 30) || table.Rows > (kMaxBytes >> 31) || pcount > kMaxBytes)
    return damaged();
  const int64_t tableBytes = table.RowBytes * table.Rows;
  const int64_t total = tableBytes + pcount;
  if (hdu.DataOffset > bytes.Size() || total > bytes.Size() - hdu.DataOffset)
    return damaged(kMsgFitsTruncated);
  theap = tableBytes;
  if (h.HasKey("THEAP") && (!ReadInt(h, "THEAP", theap) || theap < tableBytes || theap > total))
    return damaged();
  table.HeapStart = theap;
  table.HeapBytes = total - theap;
  int64_t offset = 0;
  for (int i = 1; i <= tfields; ++i) {
    TColumn c;
    bool found = false;
    c.Name = FitsUpper(FitsTrimBlanks(h.ReadString("TTYPE" + std::to_string(i), found)));
    if (!ParseForm(FitsUpper(FitsTrimBlanks(h.ReadString("TFORM" + std::to_string(i), found))), c))
      return damaged();
    c.Offset = offset;
    offset += c.Width;
    if (offset > table.RowBytes) return damaged();
    table.Columns.push_back(c);
  }
  if (offset != table.RowBytes) return damaged();
  std::vector<unsigned char> copy;
  if (bytes.Memory()) {
    table.Data = bytes.Memory() + hdu.DataOffset;
  } else {
    copy.resize(size_t(total));
    if (bytes.Read(hdu.DataOffset, copy.data(), copy.size()) != copy.size())
      return damaged(kMsgFitsTruncated);
    table.Data = copy.data();
  }
  job.Data = table.Find("COMPRESSED_DATA");
  job.GzipData = table.Find("GZIP_COMPRESSED_DATA");
  job.RawData = table.Find("UNCOMPRESSED_DATA");
  for (const TColumn* c : {job.Data, job.GzipData, job.RawData})
    if (c && c->Type != 'P' && c->Type != 'Q') return damaged();
  if (!job.Data) return damaged();
  job.ScaleCol = table.Find("ZSCALE");
  job.ZeroCol = table.Find("ZZERO");
  job.NullCol = table.Find("ZBLANK");
  if ((job.ScaleCol && job.ScaleCol->Type != 'D') || (job.ZeroCol && job.ZeroCol->Type != 'D') ||
      (job.NullCol && job.NullCol->Type != 'J'))
    return damaged();

  // --- The image geometry and the tiles.
  TGeometry& g = job.G;
  g.Naxis = hdu.Naxis;
  job.Bitpix = hdu.Bitpix;
  if (job.Bitpix != 8 && job.Bitpix != 16 && job.Bitpix != 32 && job.Bitpix != 64 &&
      job.Bitpix != -32 && job.Bitpix != -64)
    return damaged("Unsupported BITPIX in the compressed image");
  g.TileCount = 1;
  for (int a = 0; a < g.Naxis; ++a) {
    int64_t size = 0, tile = a == 0 ? -1 : 1;
    if (!ReadInt(h, "ZNAXIS" + std::to_string(a + 1), size) || size <= 0) return damaged();
    ReadInt(h, "ZTILE" + std::to_string(a + 1), tile);
    if (tile < 0) tile = size;  // one row per tile unless said otherwise
    if (tile <= 0) return damaged();
    if (a >= 8) {
      if (size != 1) return damaged("Unsupported number of axes in the compressed image");
      continue;
    }
    g.Size[a] = size;
    g.Tile[a] = std::min(tile, size);
    g.Tiles[a] = (size + g.Tile[a] - 1) / g.Tile[a];
    if (g.TileCount > kMaxBytes / g.Tiles[a]) return damaged();
    g.TileCount *= g.Tiles[a];
  }
  g.Naxis = std::min(g.Naxis, 8);
  if (g.TileCount > table.Rows) return damaged();
  int64_t tilePixels = 1;
  for (int a = 0; a < g.Naxis; ++a) tilePixels *= g.Tile[a];
  // A tile deeper than the planes asked for would be decoded whole for a slice of it: such
  // tiles (the whole of a large cube in one) are not read.
  if (tilePixels / (g.Tile[0] * g.Tile[1]) > 64)
    return damaged("Unsupported tiles in the compressed image: too deep");

  // --- Compression parameters.
  bool found = false;
  const std::string codec = FitsUpper(FitsTrimBlanks(h.ReadString("ZCMPTYPE", found)));
  if (codec == "RICE_1" || codec == "RICE_ONE") job.Codec = TCodec::Rice;
  else if (codec == "GZIP_1") job.Codec = TCodec::Gzip1;
  else if (codec == "GZIP_2") job.Codec = TCodec::Gzip2;
  else if (codec == "HCOMPRESS_1") job.Codec = TCodec::HCompress;
  else if (codec == "PLIO_1") job.Codec = TCodec::Plio;
  else if (codec == "NOCOMPRESS") job.Codec = TCodec::None;
  else {
    message = "Unsupported tile compression " + (codec.empty() ? std::string("(none named)") : codec);
    return false;
  }
  job.BytePix = job.Bitpix == 8 ? 1 : job.Bitpix == 16 ? 2 : 4;
  for (int i = 1; i <= 999; ++i) {
    const std::string name = FitsUpper(FitsTrimBlanks(h.ReadString("ZNAME" + std::to_string(i), found)));
    if (!found) break;
    int64_t v = 0;
    if (!ReadInt(h, "ZVAL" + std::to_string(i), v)) continue;
    if (name == "BLOCKSIZE") job.BlockSize = int(std::clamp<int64_t>(v, 0, 1 << 20));
    if (name == "BYTEPIX") job.BytePix = int(v);
    if (name == "SMOOTH") job.Smooth = int(std::clamp<int64_t>(v, 0, 1));
  }
  if (job.Codec == TCodec::Rice &&
      ((job.BytePix != 1 && job.BytePix != 2 && job.BytePix != 4) || job.BlockSize <= 0))
    return damaged();
  if (job.Codec == TCodec::Rice && job.Bitpix == 64) return damaged();

  isFloat = job.Bitpix < 0;
  job.Quantized = isFloat && (job.ScaleCol || h.HasKey("ZSCALE"));
  const std::string quant = FitsUpper(FitsTrimBlanks(h.ReadString("ZQUANTIZ", found)));
  job.Quantize = quant == "SUBTRACTIVE_DITHER_1"   ? TQuantize::Dither1
                 : quant == "SUBTRACTIVE_DITHER_2" ? TQuantize::Dither2
                                                   : TQuantize::NoDither;
  if (h.HasKey("ZDITHER0") && (!ReadInt(h, "ZDITHER0", job.DitherSeed) || job.DitherSeed < 1 ||
                               job.DitherSeed > kRandoms))
    return damaged();
  job.ScaleKey = h.ReadNumber("ZSCALE", found);
  if (!found) job.ScaleKey = 1;
  job.ZeroKey = h.ReadNumber("ZZERO", found);
  job.HasNullKey = ReadInt(h, "ZBLANK", job.NullKey);
  if (!isFloat) {
    // Integer images: BLANK of the image header marks the missing pixels, BZERO and BSCALE
    // scale them as in a plain file.
    if (!job.HasNullKey) job.HasNullKey = ReadInt(header, "BLANK", job.NullKey);
    const TDimensions d = header.ReadDimensions();
    job.BZero = d.BZero;
    job.BScale = d.BScale;
    isFloat = job.BZero != std::floor(job.BZero) || job.BScale != std::floor(job.BScale);
  }
  const bool plain = job.BZero == 0.0 && job.BScale == 1.0;
  const bool addFloat = std::abs(job.Bitpix) <= 16 && job.BScale == 1.0 &&
                        job.BZero == std::floor(job.BZero) && std::fabs(job.BZero) <= 8388608.0;

  if ((job.Codec == TCodec::HCompress || job.Codec == TCodec::Plio) && !Cfitsio().Error.empty()) {
    message = Cfitsio().Error;
    return false;
  }

  // --- Which tiles, and where their pixels go.
  int64_t coord[8] = {};  // the first plane's position along the axes past the second
  {
    int64_t p = first;
    for (int a = 2; a < g.Naxis; ++a) {
      coord[a] = p % g.Size[a];
      p /= g.Size[a];
    }
  }
  // The planes asked for lie along the third axis from the first (three for colour).
  std::vector<int64_t> tiles;
  for (int k = 0; k < count; ++k) {
    int64_t c[8];
    std::copy(coord, coord + 8, c);
    if (g.Naxis > 2) c[2] += k;
    int64_t base = 0, stride = 1;
    for (int a = 0; a < g.Naxis; ++a) {
      if (a >= 2) base += (c[a] / g.Tile[a]) * stride;
      stride *= g.Tiles[a];
    }
    for (int64_t ty = 0; ty < g.Tiles[1]; ++ty)
      for (int64_t tx = 0; tx < g.Tiles[0]; ++tx) tiles.push_back(base + tx + g.Tiles[0] * ty);
  }
  std::sort(tiles.begin(), tiles.end());
  tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());

  const float* randoms = DitherRandoms();
  const int64_t W = g.Size[0];
  std::atomic<bool> failed{false};
  const bool ok = ParallelRows(int(tiles.size()), [&](int item) {
    const int64_t t = tiles[size_t(item)];
    int64_t start[8] = {}, size[8] = {};
    TileBox(g, t, start, size);
    int64_t n = 1;
    for (int a = 0; a < g.Naxis; ++a) n *= size[a];
    TScratch<uint32_t> v32;  // per tile: nothing stays held after the load
    TScratch<uint64_t> v64;
    TScratch<unsigned char> buffer;
    TScratch<float> converted;
    TTileKind kind = TTileKind::Int32;
    if (!DecodeTile(job, t, n, v32, v64, buffer, kind)) {
      failed = true;
      return false;
    }
    // The tile's parameters of quantization and its missing-value code.
    double zscale = job.ScaleKey, zzero = job.ZeroKey;
    if (job.ScaleCol) zscale = BeDouble(job.Table.Cell(t, *job.ScaleCol));
    if (job.ZeroCol) zzero = BeDouble(job.Table.Cell(t, *job.ZeroCol));
    bool hasNull = job.HasNullKey;
    int64_t nullValue = job.NullKey;
    if (job.NullCol) {
      hasNull = true;
      nullValue = int32_t(Be32(job.Table.Cell(t, *job.NullCol)));
    }
    const bool isInt = kind == TTileKind::Int32 || kind == TTileKind::Int64;
    const bool quantized = job.Quantized && isInt;
    auto intAt = [&](int64_t i) -> int64_t {
      return kind == TTileKind::Int32 ? int64_t(int32_t(v32.Get(0)[i])) : int64_t(v64.Get(0)[i]);
    };
    // Values to floats, in the tile's own order (the dithering sequence runs through it).
    float* out = converted.Get(size_t(n));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (kind == TTileKind::Float32) {
      std::memcpy(out, v32.Get(0), size_t(n) * 4);
    } else if (kind == TTileKind::Float64) {
      const uint64_t* u = v64.Get(0);
      for (int64_t i = 0; i < n; ++i) {
        double d;
        std::memcpy(&d, &u[i], 8);
        out[i] = float(d);
      }
    } else if (quantized) {
      const bool dither = job.Quantize != TQuantize::NoDither;
      int64_t iseed = (t + job.DitherSeed - 1) % kRandoms;
      int next = int(randoms[iseed] * 500);
      for (int64_t i = 0; i < n; ++i) {
        const int64_t v = intAt(i);
        if (hasNull && v == nullValue) {
          out[i] = nan;
        } else if (job.Quantize == TQuantize::Dither2 && v == -2147483646) {
          out[i] = 0.0f;
        } else if (dither) {
          out[i] = float((double(v) - randoms[next] + 0.5) * zscale + zzero);
        } else {
          out[i] = float(double(v) * zscale + zzero);
        }
        if (dither && ++next == kRandoms) {
          if (++iseed == kRandoms) iseed = 0;
          next = int(randoms[iseed] * 500);
        }
      }
    } else if (kind == TTileKind::Int32 && !hasNull) {
      // The common case (RICE of 8-, 16- and 32-bit data) in loops that vectorise.
      const int32_t* v = reinterpret_cast<const int32_t*>(v32.Get(0));
      if (plain) {
        for (int64_t i = 0; i < n; ++i) out[i] = float(v[i]);
      } else if (addFloat) {
        const float zf = float(job.BZero);
        for (int64_t i = 0; i < n; ++i) out[i] = float(v[i]) + zf;
      } else {
        const double zero = job.BZero, scale = job.BScale;
        for (int64_t i = 0; i < n; ++i) out[i] = float(zero + scale * double(v[i]));
      }
    } else {
      for (int64_t i = 0; i < n; ++i) {
        const int64_t v = intAt(i);
        out[i] = hasNull && v == nullValue ? nan : ConvertInt(v, job.BZero, job.BScale, plain, addFloat);
      }
    }
    // The slices of the planes asked for that lie in this tile.
    for (int k = 0; k < count; ++k) {
      int64_t c[8];
      std::copy(coord, coord + 8, c);
      if (g.Naxis > 2) c[2] += k;
      bool inside = true;
      int64_t offsetInTile = 0, stride = size[0] * size[1];
      for (int a = 2; a < g.Naxis; ++a) {
        if (c[a] < start[a] || c[a] >= start[a] + size[a]) inside = false;
        offsetInTile += (c[a] - start[a]) * stride;
        stride *= size[a];
      }
      if (!inside) continue;
      TBWImage& plane = *planes[k];
      for (int64_t y = 0; y < size[1]; ++y) {
        const float* src = out + offsetInTile + y * size[0];
        std::copy(src, src + size[0], plane.Data + (start[1] + y) * W + start[0]);
      }
    }
    return true;
  });
  if (!ok || failed) return damaged();
  // Missing pixels become blank: NaN of float data as 0, BLANK of integer data as its value.
  const float blankValue = !job.HasNullKey || job.Bitpix < 0
                               ? 0.0f
                               : ConvertInt(job.NullKey, job.BZero, job.BScale, plain, addFloat);
  for (int k = 0; k < count; ++k) {
    TPlaneStats ignored;
    FinishDecodedPlane(*planes[k], blankValue, ignored);
  }
  return true;
}
