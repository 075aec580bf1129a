/*
 * Estimates how many more bytes the process can commit as the smaller of two bounds. The first is
 * MemAvailable plus SwapFree from /proc/meminfo. The second is the soft RLIMIT_AS minus the
 * current size from /proc/self/statm. A bound that cannot be read is skipped, so with neither the
 * result stays UINT64_MAX.
 */
#include "core/MemoryRoom.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The kB value of a "Name:" line of /proc/meminfo, or -1.
int64_t MeminfoKb(const char* text, const char* name) {
  const char* p = std::strstr(text, name);
  if (!p) return -1;
  long long kb = -1;
  // The blank in " %lld" skips the spaces after the colon, so "MemAvailable:   2048 kB" gives
  // 2048; a failed scan gives -1.
  return std::sscanf(p + std::strlen(name), " %lld", &kb) == 1 ? kb : -1;
}

}  // namespace

uint64_t CommittableBytes() {
  uint64_t room = UINT64_MAX;
  if (std::FILE* f = std::fopen("/proc/meminfo", "re")) {
    char text[8192];
    // One byte is kept back for the terminator below; a longer file is read only up to its first
    // 8191 bytes.
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    const int64_t available = MeminfoKb(text, "MemAvailable:"), swap = MeminfoKb(text, "SwapFree:");
    // A missing SwapFree counts as 0. For example, 2048 kB available and 1024 kB swap give 3072 *
    // 1024 = 3145728 bytes.
    if (available >= 0) room = uint64_t(available + std::max<int64_t>(swap, 0)) * 1024;
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    uint64_t used = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "re")) {
      unsigned long long pages = 0;
      // The first statm field is the total size in pages, turned into bytes here; if the file
      // cannot be read, used stays 0.
      if (std::fscanf(f, "%llu", &pages) == 1) used = pages * uint64_t(sysconf(_SC_PAGESIZE));
      std::fclose(f);
    }
    // Usage at or above the limit gives 0 instead of wrapping below zero.
    room = std::min<uint64_t>(room, limit.rlim_cur > used ? limit.rlim_cur - used : 0);
  }
  return room;
}
