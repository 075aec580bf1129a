// The streamed inflation of gzip FITS files. The first input byte chooses: odd, the rest is
// taken as gzip bytes as they stand; even, the rest is FITS bytes that this target compresses
// in one or two members (split where the byte says), and what comes back must be exactly a
// prefix of them - the inflater may stop where the headers' claims end, never invent a byte.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "FuzzUtil.h"
#include "files/ImaFitsHdu.h"

namespace {

std::string Gzip(const uint8_t* data, size_t size) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, uLong(size)), '\0');
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(size);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Setup();
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const uint8_t* body = data + 1;
  const size_t n = size - 1;
  std::string gz;
  if (mode & 1) {
    gz.assign(reinterpret_cast<const char*>(body), n);
  } else {
    const size_t split = n ? size_t(mode >> 1) * 97 % (n + 1) : 0;
    gz = Gzip(body, split) + (split < n ? Gzip(body + split, n - split) : std::string());
  }
  TFitsBytes bytes;
  std::string message;
  try {
    if (!bytes.OpenMemory(reinterpret_cast<const unsigned char*>(gz.data()), gz.size(), message)) {
      if (message != kMsgFitsDamaged && message != kMsgFitsBomb) __builtin_trap();
      if (!(mode & 1) && gz.size() >= 18 && message == kMsgFitsDamaged) __builtin_trap();  // our own gzip
      return 0;
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (!(mode & 1)) {
    if (uint64_t(bytes.Size()) > n) __builtin_trap();
    if (bytes.Size() > 0 && std::memcmp(bytes.Memory(), body, size_t(bytes.Size())) != 0) __builtin_trap();
  }
  return 0;
}
