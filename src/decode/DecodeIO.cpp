#include "decode/DecodeIO.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace decode {

THead MakeHead(int32_t status) {
  THead h;
  std::memset(&h, 0, sizeof h);
  std::memcpy(h.Magic, kHeadMagic, sizeof h.Magic);
  h.Status = status;
  return h;
}

bool WriteAll(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = write(kAnswerFd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

namespace {
std::mutex gHeadLock;  // the head and the watchdog's bytes never interleave
bool gHeadSent = false;
std::atomic<double> gBudget{kDefaultWorkSeconds};

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}
}  // namespace

void SetWorkBudget(double cpuSeconds) { gBudget = cpuSeconds; }

namespace {
int gBeatMs = 1000;

// A plain thread function: the watchdog runs inside the sandbox, where nothing but its own
// few calls may happen.
void* Watchdog(void*) {
  for (;;) {
    timespec beat{gBeatMs / 1000, (gBeatMs % 1000) * 1000000L};
    nanosleep(&beat, nullptr);
    std::lock_guard<std::mutex> lock(gHeadLock);
    if (gHeadSent) return nullptr;
    if (CpuSeconds() < gBudget.load()) WriteAll(&kStillWorking, 1);
  }
}
}  // namespace

void StartWatchdog(int beatMs) {
  gBeatMs = beatMs < 10 ? 10 : beatMs;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, Watchdog, nullptr) == 0) pthread_detach(thread);
}

bool SendHead(const THead& head) {
  std::lock_guard<std::mutex> lock(gHeadLock);
  gHeadSent = true;
  return WriteAll(&head, sizeof head);
}

bool WriteSizeHint(int32_t width, int32_t height, int32_t channels) {
  char bytes[1 + sizeof(TSizeHint)];
  const TSizeHint hint{width, height, channels};
  bytes[0] = kSizeHint;
  std::memcpy(bytes + 1, &hint, sizeof hint);
  return WriteAll(bytes, sizeof bytes);
}

void SendSizeHint(int32_t width, int32_t height, int32_t channels) {
  // Under the head's lock: no "still working" byte can come between the mark and its numbers.
  static bool sent = false;
  std::lock_guard<std::mutex> lock(gHeadLock);
  if (gHeadSent || sent) return;
  sent = true;
  WriteSizeHint(width, height, channels);
}

bool SendEnd() {
  const bool sent = WriteAll(kEndMagic, sizeof kEndMagic);
  // Nothing may follow the end mark: closing the answer lets the reader see its end at once,
  // not only when this process has finished freeing its memory.
  close(kAnswerFd);
  return sent;
}

void SendStatus(int32_t status) {
  if (SendHead(MakeHead(status))) SendEnd();
}

std::string Option(int argc, char** argv, const char* name, const char* fallback) {
  const size_t n = std::strlen(name);
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
  return fallback;
}

bool HasFlag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

size_t ReadFileAt(int64_t offset, void* dst, size_t n) {
  size_t got = 0;
  char* p = static_cast<char*>(dst);
  while (got < n) {
    const ssize_t r = pread(kFileFd, p + got, n - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

int64_t FileSize() {
  const off_t here = lseek(kFileFd, 0, SEEK_CUR);
  const off_t end = lseek(kFileFd, 0, SEEK_END);
  if (here >= 0) lseek(kFileFd, here, SEEK_SET);
  return end < 0 ? 0 : static_cast<int64_t>(end);
}

}  // namespace decode
