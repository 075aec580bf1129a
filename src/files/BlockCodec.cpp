/*
 * Compresses and decompresses whole data blocks with zlib, LZ4 (plain or HC) or Zstandard, and
 * shuffles bytes so that the same byte of every item sits together. Decompression is given the
 * exact expected size and succeeds only when the stream yields exactly that many bytes, no fewer
 * and no more. The zlib and Zstandard paths grow their output as data arrives; once the buffer is
 * full they decode into a one-byte probe to catch surplus. DecompressBlock clears its output first
 * and empties it again on failure. CompressBlock appends after whatever the output already holds.
 */
#include "files/BlockCodec.h"

#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The decoded data is written into a buffer that starts small and doubles up to the expected
// size, so that memory follows what the stream really yields.
constexpr size_t kFirstChunk = size_t(4) << 20;

// Grows only once the buffer is full. For a 10 MB size the buffer goes from 4 MB to 8 MB to 10 MB.
// At the full size the call changes nothing, and the callers treat that as the probing state; a
// size of 0 probes at once.
void GrowFor(std::vector<uint8_t>& out, size_t used, size_t size) {
  if (out.size() > used) return;
  size_t next = std::max(kFirstChunk, out.size() * 2);
  out.resize(std::min(next, size));
}

// Input is fed in chunks of at most UINT_MAX bytes because zlib counts in uInt, with read tracking
// the position. The result is true only on Z_STREAM_END with exactly size bytes written.
bool InflateZlib(const uint8_t* src, size_t srcSize, size_t size, std::vector<uint8_t>& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  size_t used = 0, read = 0;
  bool ok = false;
  for (;;) {
    GrowFor(out, used, size);
    // Once every expected byte is there the stream must end without giving another one.
    const bool probing = used == out.size();
    uint8_t probe;
    z.next_out = probing ? &probe : out.data() + used;
    // The output window is capped at UINT_MAX for the same uInt reason; the loop continues for the
    // rest.
    z.avail_out = probing ? 1u : static_cast<uInt>(std::min<size_t>(out.size() - used, UINT_MAX));
    const size_t chunkIn = std::min<size_t>(srcSize - read, UINT_MAX);
    z.next_in = const_cast<Bytef*>(src + read);
    z.avail_in = static_cast<uInt>(chunkIn);
    const uInt outBefore = z.avail_out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const size_t consumed = chunkIn - z.avail_in;
    read += consumed;
    const size_t produced = outBefore - z.avail_out;
    // A byte landing in the probe means the stream holds more than size bytes, which is a failure.
    if (probing && produced != 0) break;
    if (!probing) used += produced;
    if (rc == Z_STREAM_END) {
      ok = used == size;
      break;
    }
    // Z_BUF_ERROR only means no progress was possible this round; the no-progress check below then
    // ends the loop.
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (produced == 0 && consumed == 0) break;  // the input ends before the stream does
  }
  inflateEnd(&z);
  return ok;
}

// Works like the zlib path, but success also needs the whole input consumed at a frame end, so
// trailing frames are decoded too.
bool DecompressZstd(const uint8_t* src, size_t srcSize, size_t size, std::vector<uint8_t>& out) {
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  if (!dctx) return false;
  // The decoder's own window stays within 128 MB whatever the frame asks for.
  ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, 27);
  ZSTD_inBuffer in{src, srcSize, 0};
  size_t used = 0;
  bool ok = false;
  for (;;) {
    GrowFor(out, used, size);
    const bool probing = used == out.size();
    uint8_t probe;
    ZSTD_outBuffer o{probing ? &probe : out.data() + used, probing ? 1 : out.size() - used, 0};
    const size_t inBefore = in.pos;
    const size_t rc = ZSTD_decompressStream(dctx, &o, &in);
    if (ZSTD_isError(rc)) break;
    if (probing && o.pos != 0) break;  // more data than the image holds
    if (!probing) used += o.pos;
    // 0: a frame ended and is flushed; another frame may follow in the block.
    if (rc == 0 && in.pos == in.size) {
      ok = used == size;
      break;
    }
    if (o.pos == 0 && in.pos == inBefore) break;  // the input ends before the stream does
  }
  ZSTD_freeDCtx(dctx);
  return ok;
}

bool DecompressLz4(const uint8_t* src, size_t srcSize, size_t size, std::vector<uint8_t>& out) {
  // LZ4 takes int lengths, so larger sizes are refused outright.
  if (srcSize > size_t(INT_MAX) || size > size_t(INT_MAX)) return false;
  // One LZ4 block expands at most about 255 times: a larger claim is a lie, caught before
  // the buffer is sized by it.
  if (size / 255 > srcSize + 16) return false;
  // The buffer is sized to the exact claim, and the safe decoder never writes past it.
  out.resize(size);
  const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(src),
                                    reinterpret_cast<char*>(out.data()), static_cast<int>(srcSize),
                                    static_cast<int>(size));
  // A negative n is a decoding error; a shorter result fails as well.
  return n >= 0 && static_cast<size_t>(n) == size;
}

}  // namespace

bool ParseBlockCodec(const std::string& name, TBlockCodec& codec) {
  if (name == "zlib") codec = TBlockCodec::Zlib;
  else if (name == "lz4") codec = TBlockCodec::Lz4;
  else if (name == "lz4hc") codec = TBlockCodec::Lz4HC;
  else if (name == "zstd") codec = TBlockCodec::Zstd;
  else return false;
  return true;
}

const char* BlockCodecName(TBlockCodec codec) {
  switch (codec) {
    case TBlockCodec::Zlib: return "zlib";
    case TBlockCodec::Lz4: return "lz4";
    case TBlockCodec::Lz4HC: return "lz4hc";
    case TBlockCodec::Zstd: return "zstd";
    case TBlockCodec::None: break;
  }
  return "";
}

// Byte j of item i goes to out[j * items + i]. With size 10 and itemSize 4 there are 2 items, so
// out is b0 b4 b1 b5 b2 b6 b3 b7, and the leftover b8 b9 are copied unchanged. in and out must be
// separate buffers.
void ShuffleBytes(const uint8_t* in, uint8_t* out, size_t size, size_t itemSize) {
  if (itemSize <= 1) {
    std::memcpy(out, in, size);
    return;
  }
  const size_t items = size / itemSize;
  for (size_t j = 0; j < itemSize; ++j) {
    uint8_t* o = out + j * items;
    const uint8_t* s = in + j;
    for (size_t i = 0; i < items; ++i) o[i] = s[i * itemSize];
  }
  const size_t done = items * itemSize;
  std::memcpy(out + done, in + done, size - done);
}

// The exact inverse of ShuffleBytes for the same size and itemSize, leftover tail included.
void UnshuffleBytes(const uint8_t* in, uint8_t* out, size_t size, size_t itemSize) {
  if (itemSize <= 1) {
    std::memcpy(out, in, size);
    return;
  }
  const size_t items = size / itemSize;
  for (size_t j = 0; j < itemSize; ++j) {
    const uint8_t* s = in + j * items;
    uint8_t* o = out + j;
    for (size_t i = 0; i < items; ++i) o[i * itemSize] = s[i];
  }
  const size_t done = items * itemSize;
  std::memcpy(out + done, in + done, size - done);
}

bool DecompressBlock(TBlockCodec codec, const uint8_t* src, size_t srcSize, size_t size,
                     std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  bool ok = false;
  switch (codec) {
    case TBlockCodec::None:
      // Stored data must already have the expected length.
      ok = srcSize == size;
      if (ok) out.assign(src, src + size);
      break;
    case TBlockCodec::Zlib: ok = InflateZlib(src, srcSize, size, out); break;
    case TBlockCodec::Lz4:
    case TBlockCodec::Lz4HC: ok = DecompressLz4(src, srcSize, size, out); break;
    case TBlockCodec::Zstd: ok = DecompressZstd(src, srcSize, size, out); break;
  }
  if (!ok) {
    error = "The compressed data is damaged";
    out.clear();
    out.shrink_to_fit();
  }
  return ok;
}

// Each branch reserves the library's worst-case bound past start and then shrinks to the real
// length. Zlib uses level 6 and Zstandard level 3.
bool CompressBlock(TBlockCodec codec, const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  switch (codec) {
    case TBlockCodec::None:
      out.insert(out.end(), data, data + size);
      return true;
    case TBlockCodec::Zlib: {
      uLongf n = compressBound(size);
      out.resize(start + n);
      if (compress2(out.data() + start, &n, data, size, 6) != Z_OK) return false;
      out.resize(start + n);
      return true;
    }
    case TBlockCodec::Lz4:
    case TBlockCodec::Lz4HC: {
      // LZ4 accepts at most LZ4_MAX_INPUT_SIZE bytes in one call.
      if (size > size_t(LZ4_MAX_INPUT_SIZE)) return false;
      const int bound = LZ4_compressBound(static_cast<int>(size));
      out.resize(start + static_cast<size_t>(bound));
      char* dst = reinterpret_cast<char*>(out.data() + start);
      const char* s = reinterpret_cast<const char*>(data);
      const int n = codec == TBlockCodec::Lz4
                        ? LZ4_compress_default(s, dst, static_cast<int>(size), bound)
                        : LZ4_compress_HC(s, dst, static_cast<int>(size), bound, LZ4HC_CLEVEL_DEFAULT);
      if (n <= 0) return false;
      out.resize(start + static_cast<size_t>(n));
      return true;
    }
    case TBlockCodec::Zstd: {
      const size_t bound = ZSTD_compressBound(size);
      out.resize(start + bound);
      const size_t n = ZSTD_compress(out.data() + start, bound, data, size, 3);
      if (ZSTD_isError(n)) return false;
      out.resize(start + n);
      return true;
    }
  }
  return false;
}
