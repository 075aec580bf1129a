// gzip-compressed FITS files, inflated as a stream. A few kilobytes of gzip can inflate to
// gigabytes, so nothing is sized by the stream: the kept bytes grow only as far as the FITS
// headers met on the way claim, and what follows the last claimed byte is inflated into a
// scratch block and dropped, up to a small allowance.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/MemoryRoom.h"
#include "files/ImaFits.h"
#include "files/ImaFitsHdu.h"

namespace {

// Room for the longest header the reader reads.
constexpr uint64_t kHeaderRoom = uint64_t(kMaxHeaderBlocks) * kFitsBlock;
// What may follow the claimed data (zero padding of some writers, a stray block).
constexpr uint64_t kTrailAllowance = uint64_t(16) << 20;
constexpr size_t kFirstBlock = size_t(1) << 20;

// The HDUs claimed so far, followed as the bytes arrive.
struct TClaims {
  int64_t Next = 0;  // where the next header starts: every byte before it is claimed
  int Index = 0;
  bool Done = false;  // no further HDU: nothing past Next is claimed

  // Follows the headers found in the first n bytes; complete when no more will come.
  void Advance(const unsigned char* data, size_t n, bool complete) {
    while (!Done) {
      bool last = false;
      const int64_t end = FitsHduEnd(data, n, Next, Index, complete, last);
      if (end == 0) return;  // more bytes needed
      if (end < 0) {
        Done = true;
        return;
      }
      Next = end;
      ++Index;
      Done = last;
    }
  }
  // How far the kept bytes may go now.
  uint64_t Limit() const { return Done ? uint64_t(Next) : uint64_t(Next) + kHeaderRoom; }
};

struct TStream {
  z_stream Z{};
  bool Ready = false;
  ~TStream() {
    if (Ready) inflateEnd(&Z);
  }
};

// The common file - one member holding a primary image and little else - in one go with
// libdeflate (two to three times zlib's speed), when the member's own size field and the
// primary header agree that it holds no more than the primary claims (with the allowance). The
// header is read from a first small inflation; anything else (extensions, several members, a
// size field that lies) is left to the stream. False when it did not apply.
bool InflateWhole(const unsigned char* in, size_t n, uint64_t room, TInflated& out, size_t& outSize) {
  const uint64_t stated = uint64_t(in[n - 4]) | uint64_t(in[n - 3]) << 8 | uint64_t(in[n - 2]) << 16 |
                          uint64_t(in[n - 1]) << 24;
  if (stated < uint64_t(kFitsBlock) || stated > room) return false;
  std::vector<unsigned char> head(size_t(std::min<uint64_t>(stated, kHeaderRoom)));
  {
    TStream s;
    if (inflateInit2(&s.Z, 15 + 16) != Z_OK) return false;
    s.Ready = true;
    s.Z.next_in = const_cast<unsigned char*>(in);
    s.Z.avail_in = uInt(std::min<size_t>(n, UINT_MAX));
    s.Z.next_out = head.data();
    s.Z.avail_out = uInt(head.size());
    const int r = inflate(&s.Z, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) return false;
    head.resize(head.size() - s.Z.avail_out);
  }
  TClaims claims;
  claims.Advance(head.data(), head.size(), false);
  if (claims.Index == 0 || stated > uint64_t(claims.Next) + kTrailAllowance) return false;
  void* block = std::malloc(size_t(stated));
  if (!block) return false;
  TInflated whole(static_cast<unsigned char*>(block));
  size_t inUsed = 0, made = 0;
  if (libdeflate_gzip_decompress_ex(ThreadDecompressor(), in, n, whole.get(), size_t(stated), &inUsed, &made) !=
          LIBDEFLATE_SUCCESS ||
      made != stated)
    return false;
  // Another member behind this one: the stream follows all of them.
  if (n - inUsed >= 18 && in[inUsed] == 0x1F && in[inUsed + 1] == 0x8B) return false;
  out = std::move(whole);
  outSize = made;
  return true;
}

}  // namespace

void TInflatedFree::operator()(unsigned char* p) const { std::free(p); }

bool GunzipAll(const unsigned char* in, size_t n, TInflated& out, size_t& outSize, std::string& message) {
  outSize = 0;
  out.reset();
  if (n < 18 || in[0] != 0x1F || in[1] != 0x8B) {
    message = kMsgFitsDamaged;
    return false;
  }
  const uint64_t room = CommittableBytes();
  if (InflateWhole(in, n, room, out, outSize)) return true;
  TStream s;
  if (inflateInit2(&s.Z, 15 + 16) != Z_OK) throw std::bad_alloc();
  s.Ready = true;
  TClaims claims;
  size_t capacity = 0, kept = 0;
  uint64_t dropped = 0;
  unsigned char scratch[65536];
  size_t inPos = 0;
  bool damaged = false;
  for (;;) {
    // Where the next inflated bytes go: the kept block while the claims reach further, else
    // the scratch block.
    const uint64_t limit = claims.Limit();
    unsigned char* dst;
    size_t space;
    if (kept < limit) {
      if (kept == capacity) {
        if (limit > room) throw std::bad_alloc();  // the claims cannot fit: refused before any of it
        const size_t grown = size_t(std::min<uint64_t>(limit, std::max<uint64_t>(kFirstBlock, uint64_t(capacity) * 2)));
        void* bigger = std::realloc(out.get(), grown);
        if (!bigger) throw std::bad_alloc();
        (void)out.release();
        out.reset(static_cast<unsigned char*>(bigger));
        capacity = grown;
      }
      dst = out.get() + kept;
      space = size_t(std::min<uint64_t>(capacity, limit)) - kept;
    } else {
      if (dropped > kTrailAllowance) {
        message = kMsgFitsBomb;
        out.reset();
        return false;
      }
      dst = scratch;
      space = sizeof scratch;
    }
    s.Z.next_in = const_cast<unsigned char*>(in + inPos);
    s.Z.avail_in = uInt(std::min<size_t>(n - inPos, UINT_MAX));
    s.Z.next_out = dst;
    s.Z.avail_out = uInt(std::min<size_t>(space, UINT_MAX));
    const int r = inflate(&s.Z, Z_NO_FLUSH);
    const size_t made = size_t(s.Z.next_out - dst);
    inPos = size_t(s.Z.next_in - in);
    if (dst == scratch) {
      dropped += made;
    } else {
      kept += made;
      claims.Advance(out.get(), kept, false);
    }
    if (r == Z_MEM_ERROR) throw std::bad_alloc();
    if (r == Z_STREAM_END) {
      // Another member may follow; anything else after the last one (zero padding of some
      // writers) is not data.
      if (n - inPos < 18 || in[inPos] != 0x1F || in[inPos + 1] != 0x8B) break;
      if (inflateReset(&s.Z) != Z_OK) throw std::bad_alloc();
      continue;
    }
    if (r == Z_OK) continue;
    // A buffer error with input left is only a full output block (never here: space > 0);
    // without input the stream ended early.
    if (r == Z_BUF_ERROR && made > 0) continue;
    damaged = true;
    break;
  }
  if (damaged) {
    out.reset();
    message = kMsgFitsDamaged;
    return false;
  }
  outSize = kept;
  return true;
}
