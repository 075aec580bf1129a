// The PNG writer proper: Paeth filtering (plain and SSE2) and the segmented, streamed deflate.
//
// Each batch of scan lines is cut into segments of a fixed number of lines. A segment is
// filtered and compressed on its own as raw deflate data ending on a byte boundary (a sync
// flush; the very last segment ends the stream instead), so the compressed segments simply
// follow each other inside one zlib stream, and the worker threads can take segments in any
// order. The zlib header comes first and the Adler-32 of the whole filtered data, combined
// from the segments', last. With run-length matching (the default strategy) a match never
// reaches back more than one pixel, so starting each segment afresh costs almost nothing.
#include <emmintrin.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/LibThreads.h"
#include "files/SafeFile.h"
#include "files/uPngCodec.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Filtered bytes per segment, and segments per batch (one IDAT chunk each batch).
constexpr int64_t kSegmentBytes = int64_t(256) << 10;
constexpr int kSegmentsPerBatch = 8;
constexpr int64_t kMaxSide = 1 << 20;

void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

int Paeth(int a, int b, int c) {
  int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Eight bytes at once in 16-bit lanes: pred = Paeth(a, b, c), out = cur - pred.
inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

void FilterPaethVector(const uint8_t* cur, const uint8_t* prev, uint8_t* out, size_t n, size_t bpp) {
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i < bpp && i < n; ++i) out[i] = uint8_t(cur[i] - prev[i]);
  for (; i + 8 <= n; i += 8) {
    auto load = [&](const uint8_t* p) {
      return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    const __m128i a = load(cur + i - bpp), b = load(prev + i), c = load(prev + i - bpp);
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    const __m128i pa = Abs16(bc), pb = Abs16(ac), pc = Abs16(_mm_add_epi16(bc, ac));
    // a when pa <= pb and pa <= pc; else b when pb <= pc; else c.
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i takeB = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), notA);
    const __m128i takeC = _mm_andnot_si128(takeB, notA);
    __m128i pred = _mm_andnot_si128(notA, a);
    pred = _mm_or_si128(pred, _mm_and_si128(takeB, b));
    pred = _mm_or_si128(pred, _mm_and_si128(takeC, c));
    const __m128i p8 = _mm_packus_epi16(pred, zero);
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cur + i));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(x, p8));
  }
  for (; i < n; ++i) out[i] = uint8_t(cur[i] - Paeth(cur[i - bpp], prev[i], prev[i - bpp]));
}

bool WriteAll(TSafeFile& file, const void* p, size_t n) { return n == 0 || file.Write(p, n); }

}  // namespace

void PngFilterPaeth(const uint8_t* cur, const uint8_t* prev, uint8_t* out, size_t n, size_t bpp,
                    bool vector) {
  if (!prev) {
    // Above and upper left are 0: the predictor is the left byte.
    for (size_t i = 0; i < bpp && i < n; ++i) out[i] = cur[i];
    for (size_t i = bpp; i < n; ++i) out[i] = uint8_t(cur[i] - cur[i - bpp]);
    return;
  }
  if (vector && n >= bpp + 8) {
    FilterPaethVector(cur, prev, out, n, bpp);
    return;
  }
  for (size_t i = 0; i < bpp && i < n; ++i) out[i] = uint8_t(cur[i] - prev[i]);
  for (size_t i = bpp; i < n; ++i)
    out[i] = uint8_t(cur[i] - Paeth(cur[i - bpp], prev[i], prev[i - bpp]));
}

struct TPngStream::TState {
  explicit TState(const std::string& path) : File(path) {}
  ~TState() {
    for (TSlot& s : Slots)
      if (s.Ready) deflateEnd(&s.Z);
  }
  struct TSlot {
    z_stream Z{};
    bool Ready = false;
    std::vector<uint8_t> Filtered, Packed;
    size_t PackedSize = 0;
    uLong Adler = 1;
    size_t FilteredSize = 0;
    bool Failed = false;
  };
  TSafeFile File;
  int Width = 0, Height = 0;
  size_t Bpp = 1;
  int SegmentRows = 1, BatchRows = 1;
  int LinesDone = 0;        // lines handed over so far
  int InBatch = 0;          // lines of the current batch
  std::vector<uint8_t> Raw;   // the batch's unfiltered lines
  std::vector<uint8_t> Prev;  // the last line of the previous batch
  bool HavePrev = false;
  std::vector<TSlot> Slots;
  uLong Adler = 1;
  bool HeadDone = false;  // zlib header written
  bool Failed = false;
  int Level = 1, Strategy = 3;
};

TPngStream::TPngStream() = default;
TPngStream::~TPngStream() = default;

bool TPngStream::Begin(const std::string& path, int width, int height, int depth, bool color,
                       bool alpha, const std::string& headerText) {
  S.reset();
  Bytes = 0;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || (depth != 8 && depth != 16))
    return false;
  if (headerText.size() > 0x7FFFFFFFu) return false;
  const int channels = (color ? 3 : 1) + (alpha ? 1 : 0);
  try {
    auto st = std::make_unique<TState>(path);
    if (!st->File.IsOpen()) return false;
    st->Width = width;
    st->Height = height;
    st->Bpp = size_t(channels) * depth / 8;
    st->Level = CompressionLevel;
    st->Strategy = CompressionStrategy;
    Bytes = int64_t(width) * channels * depth / 8;
    st->SegmentRows = static_cast<int>(std::clamp<int64_t>(kSegmentBytes / (Bytes + 1), 1, height));
    st->BatchRows = static_cast<int>(std::min<int64_t>(int64_t(st->SegmentRows) * kSegmentsPerBatch, height));
    st->Raw.resize(size_t(st->BatchRows) * size_t(Bytes));
    st->Prev.resize(size_t(Bytes));
    st->Slots.resize(kSegmentsPerBatch);

    uint8_t ihdr[13];
    PutBe32(ihdr, uint32_t(width));
    PutBe32(ihdr + 4, uint32_t(height));
    ihdr[8] = uint8_t(depth);
    ihdr[9] = uint8_t((color ? 2 : 0) + (alpha ? 4 : 0));
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    auto chunk = [&](const char* type, const uint8_t* data, size_t size) {
      uint8_t head[8], crc[4];
      PutBe32(head, uint32_t(size));
      std::memcpy(head + 4, type, 4);
      PutBe32(crc, PngChunkCrc(type, data, size));
      return st->File.Write(head, 8) && WriteAll(st->File, data, size) && st->File.Write(crc, 4);
    };
    if (!st->File.Write(kSignature, 8) || !chunk("IHDR", ihdr, 13)) return false;
    if (!headerText.empty() &&
        !chunk("tEXt", reinterpret_cast<const uint8_t*>(headerText.data()), headerText.size()))
      return false;
    S = std::move(st);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

uint8_t* TPngStream::Line() {
  if (!S || S->Failed || S->LinesDone >= S->Height) return nullptr;
  return S->Raw.data() + size_t(S->InBatch) * size_t(Bytes);
}

bool TPngStream::LineDone() {
  if (!S || S->Failed || S->LinesDone >= S->Height) return false;
  ++S->LinesDone;
  ++S->InBatch;
  if (S->InBatch == S->BatchRows || S->LinesDone == S->Height) return Flush(S->LinesDone == S->Height);
  return true;
}

bool TPngStream::Flush(bool last) {
  TState& st = *S;
  const int lines = st.InBatch;
  const int segments = (lines + st.SegmentRows - 1) / st.SegmentRows;
  const size_t n = size_t(Bytes);
  const bool vector = VectorInUse();
  // Filter and compress every segment; each touches only its own slot.
  ParallelRows(segments, [&](int k) {
    TState::TSlot& slot = st.Slots[size_t(k)];
    slot.Failed = true;
    const int first = k * st.SegmentRows, count = std::min(st.SegmentRows, lines - first);
    try {
      slot.Filtered.resize(size_t(count) * (n + 1));
    } catch (const std::bad_alloc&) {
      return true;
    }
    for (int r = 0; r < count; ++r) {
      const int line = first + r;
      const uint8_t* cur = st.Raw.data() + size_t(line) * n;
      const uint8_t* prev = line > 0 ? cur - n : st.HavePrev ? st.Prev.data() : nullptr;
      uint8_t* dst = slot.Filtered.data() + size_t(r) * (n + 1);
      dst[0] = 4;
      PngFilterPaeth(cur, prev, dst + 1, n, st.Bpp, vector);
    }
    slot.FilteredSize = size_t(count) * (n + 1);
    if (!slot.Ready) {
      if (deflateInit2(&slot.Z, st.Level, Z_DEFLATED, -15, 8, st.Strategy) != Z_OK) return true;
      slot.Ready = true;
    } else if (deflateReset(&slot.Z) != Z_OK) {
      return true;
    }
    const uLong bound = deflateBound(&slot.Z, uLong(slot.FilteredSize)) + 16;
    try {
      if (slot.Packed.size() < bound) slot.Packed.resize(bound);
    } catch (const std::bad_alloc&) {
      return true;
    }
    slot.Z.next_in = slot.Filtered.data();
    slot.Z.avail_in = uInt(slot.FilteredSize);
    slot.Z.next_out = slot.Packed.data();
    slot.Z.avail_out = uInt(slot.Packed.size());
    const bool end = last && k == segments - 1;
    const int ret = deflate(&slot.Z, end ? Z_FINISH : Z_SYNC_FLUSH);
    if (end ? ret != Z_STREAM_END : (ret != Z_OK || slot.Z.avail_in != 0 || slot.Z.avail_out == 0))
      return true;
    slot.PackedSize = slot.Packed.size() - slot.Z.avail_out;
    slot.Adler = adler32(1L, slot.Filtered.data(), uInt(slot.FilteredSize));
    slot.Failed = false;
    return true;
  });

  // One IDAT: (zlib header) segments (Adler-32).
  uint8_t head[2] = {0x78, 0x01};
  uint8_t tail[4];
  size_t size = st.HeadDone ? 0 : 2;
  for (int k = 0; k < segments; ++k) {
    const TState::TSlot& slot = st.Slots[size_t(k)];
    if (slot.Failed) {
      st.Failed = true;
      return false;
    }
    size += slot.PackedSize;
    st.Adler = adler32_combine(st.Adler, slot.Adler, z_off_t(slot.FilteredSize));
  }
  if (last) {
    PutBe32(tail, uint32_t(st.Adler));
    size += 4;
  }
  uint8_t chunkHead[8];
  PutBe32(chunkHead, uint32_t(size));
  std::memcpy(chunkHead + 4, "IDAT", 4);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, chunkHead + 4, 4);
  bool ok = st.File.Write(chunkHead, 8);
  if (!st.HeadDone) {
    crc = crc32(crc, head, 2);
    ok = ok && st.File.Write(head, 2);
    st.HeadDone = true;
  }
  for (int k = 0; k < segments && ok; ++k) {
    const TState::TSlot& slot = st.Slots[size_t(k)];
    crc = crc32(crc, slot.Packed.data(), uInt(slot.PackedSize));
    ok = WriteAll(st.File, slot.Packed.data(), slot.PackedSize);
  }
  if (ok && last) {
    crc = crc32(crc, tail, 4);
    ok = st.File.Write(tail, 4);
  }
  uint8_t crcBytes[4];
  PutBe32(crcBytes, uint32_t(crc));
  ok = ok && st.File.Write(crcBytes, 4);
  // The last line of this batch is the line above the next one.
  if (lines > 0) std::memcpy(st.Prev.data(), st.Raw.data() + size_t(lines - 1) * n, n);
  st.HavePrev = true;
  st.InBatch = 0;
  if (!ok) st.Failed = true;
  return ok;
}

bool TPngStream::Finish() {
  if (!S) return false;
  TState& st = *S;
  bool ok = !st.Failed && st.LinesDone == st.Height;
  if (ok) {
    uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D'};
    PutBe32(iend + 8, PngChunkCrc("IEND", nullptr, 0));
    ok = st.File.Write(iend, 12) && st.File.Commit();
  }
  if (!ok) st.File.Abandon();
  S.reset();
  return ok;
}
