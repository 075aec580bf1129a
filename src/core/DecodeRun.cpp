#include "core/DecodeRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/InstallPaths.h"
#include "core/LibOS.h"
#include "core/LibThreads.h"
#include "core/StopRequest.h"
#include "decode/LaneShuffle.h"

namespace {

using namespace decode;

std::atomic<bool> gEnabled{true};
std::atomic<int> gTimeoutMs{5000};
std::atomic<uint64_t> gMemoryLimit{0};
std::mutex gProgramLock;
std::string gProgram;

uint64_t DefaultMemoryLimit() {
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  const uint64_t half = pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) / 2 : 0;
  return std::clamp<uint64_t>(half, uint64_t(1) << 30, uint64_t(16) << 30);
}

// Owned by this user or root and writable by nobody else.
bool Guarded(const struct stat& st) {
  return (st.st_uid == getuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A helper this process may start: an executable regular file that only this user or root
// could have put there, in a folder only they can change (after links).
bool IsTrustedProgram(const std::string& path) {
  if (path.empty()) return false;
  char real[PATH_MAX];
  if (!realpath(path.c_str(), real)) return false;
  struct stat st, folder;
  const std::string file(real);
  const std::string dir = file.substr(0, std::max<size_t>(1, file.rfind('/')));
  return stat(real, &st) == 0 && S_ISREG(st.st_mode) && access(real, X_OK) == 0 && Guarded(st) &&
         stat(dir.c_str(), &folder) == 0 && Guarded(folder);
}

int64_t NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A descriptor at 3 or above, so that placing the child's 0 and 1 cannot clobber it.
int AboveStdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

// How often a wait for the helper looks at the stop request.
constexpr int64_t kStopSliceMs = 50;

// The answer ended before it was complete (internal to TChild, never a result).
constexpr uint32_t kEarlyEnd = 0x100;

// The helper process: killed and reaped on every way out unless it ended on its own.
class TChild {
 public:
  ~TChild() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      Reap(-1);
    }
    if (Answer >= 0) close(Answer);
  }

  // Exactly n bytes, each wait for data bounded by the no-progress limit. 0 when done, else
  // TimedOut, Cancelled (the thread's stop request) or kEarlyEnd.
  uint32_t Read(void* dst, size_t n) {
    char* p = static_cast<char*>(dst);
    int64_t quietSince = NowMs();
    while (n > 0) {
      // Waits in short slices, so that a cancelled load stops its helper at once.
      if (StopRequested()) return DecoderFailure::Cancelled;
      const int64_t quiet = NowMs() - quietSince;
      if (quiet >= gTimeoutMs.load()) return DecoderFailure::TimedOut;
      pollfd pfd{Answer, POLLIN, 0};
      const int ready = poll(&pfd, 1, int(std::min<int64_t>(kStopSliceMs, gTimeoutMs.load() - quiet)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) continue;
      if (ready < 0) return kEarlyEnd;
      quietSince = NowMs();
      const ssize_t r = read(Answer, p, n);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (r <= 0) return kEarlyEnd;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return DecoderFailure::None;
  }

  // After the end mark nothing more may come: the pipe must close (the helper exits).
  uint32_t ExpectEnd() {
    char extra;
    const uint32_t r = Read(&extra, 1);
    return r == kEarlyEnd ? DecoderFailure::None : r ? r : DecoderFailure::Malformed;
  }

  // Waits up to timeoutMs (-1: for good; the helper is killed when the time is up) for the
  // helper's end; the failure its end shows.
  uint32_t Reap(int timeoutMs) {
    const int64_t until = NowMs() + timeoutMs;
    int status = 0;
    bool killed = false;
    for (;;) {
      const pid_t r = waitpid(Pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
      if (r == Pid) break;
      if (r < 0 && errno != EINTR) {
        Pid = -1;
        return DecoderFailure::Crashed;
      }
      if (r == 0) {
        if (NowMs() >= until) {
          kill(Pid, SIGKILL);
          killed = true;
          timeoutMs = -1;
          continue;
        }
        timespec pause{0, 1000000};  // 1 ms: a helper that has closed its answer is ending
        nanosleep(&pause, nullptr);
      }
    }
    Pid = -1;
    if (killed) return DecoderFailure::TimedOut;
    if (WIFSIGNALED(status))
      return WTERMSIG(status) == SIGSYS ? DecoderFailure::Blocked : DecoderFailure::Crashed;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? DecoderFailure::None : DecoderFailure::Crashed;
  }

  // After a complete answer the helper has closed it and is ending; the kernel freeing its
  // memory takes a few hundredths of a second after a large picture, which the picture need
  // not wait for. A thread of its own collects the helper instead, stopping it when it has not
  // ended within the no-progress limit. (Its exit code can change nothing any more: the
  // answer was whole and checked.)
  void ReapLater() {
    int status;
    if (waitpid(Pid, &status, WNOHANG) == Pid) {
      Pid = -1;
      return;
    }
    const pid_t pid = Pid;
    const int timeout = gTimeoutMs.load();
    try {
      std::thread([pid, timeout] {
        TChild late;
        late.Pid = pid;
        late.Reap(timeout);
      }).detach();
      Pid = -1;
    } catch (const std::system_error&) {
      Reap(timeout);
    }
  }

  // Ends the helper after a failed read and names the failure: an answer cut short is the
  // helper's death (crash, sandbox) when it died, else malformed; anything else stops it.
  uint32_t Stop(uint32_t why) {
    if (why == kEarlyEnd) {
      const uint32_t end = Reap(gTimeoutMs.load());
      return end ? end : DecoderFailure::Malformed;
    }
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      Reap(-1);
    }
    return why;
  }

  pid_t Pid = -1;
  int Answer = -1;
};

uint32_t MissingLibrary(const char* kind) {
  if (std::strcmp(kind, kKindVideo) == 0) return DecoderFailure::FfmpegMissing;
  if (std::strcmp(kind, kKindJpeg2000) == 0) return DecoderFailure::OpenJpegMissing;
  if (std::strcmp(kind, kKindRaw) == 0) return DecoderFailure::LibRawMissing;
  return DecoderFailure::FreeImageMissing;
}

// The checks every head must pass before anything is sized by it.
bool CheckHead(const THead& h, size_t& rowBytes) {
  if (std::memcmp(h.Magic, kHeadMagic, sizeof h.Magic) != 0) return false;
  if (h.Status < 0 || h.Status >= kStatusCount) return false;
  rowBytes = 0;
  if (h.Status != kDecoded) return true;
  if (h.Width < 1 || h.Height < 1 || h.Width > kMaxDimension || h.Height > kMaxDimension) return false;
  if (h.Channels < 1 || h.Channels > 4 || SampleBytes(h.Sample) == 0) return false;
  rowBytes = static_cast<size_t>(h.Width) * static_cast<size_t>(h.Channels) * SampleBytes(h.Sample);
  if ((h.Layout & kTrailingText) &&
      (h.Info[kTextLengthInfo] < 0 || h.Info[kTextLengthInfo] > kMaxTrailingText))
    return false;
  return true;
}

bool CheckSizeHint(const TSizeHint& h) {
  return h.Width >= 1 && h.Height >= 1 && h.Width <= kMaxDimension && h.Height <= kMaxDimension &&
         h.Channels >= 1 && h.Channels <= 4;
}

}  // namespace

const char* DecoderFailureMessage(uint32_t flags) {
  switch ((flags & DecoderFailure::Mask) >> DecoderFailure::Shift) {
    case DecoderFailure::Crashed: return "Decoder crashed";
    case DecoderFailure::TimedOut: return "Decoder stopped responding";
    case DecoderFailure::Malformed: return "Decoder gave a malformed answer";
    case DecoderFailure::Blocked: return "Decoder stopped by its sandbox";
    case DecoderFailure::HelperMissing: return "Decoder helper nubila-decode not found";
    case DecoderFailure::CannotStart: return "Decoder helper could not be started";
    case DecoderFailure::NoSandbox: return "Decoder sandbox unavailable";
    case DecoderFailure::FreeImageMissing: return "FreeImage library missing";
    case DecoderFailure::FfmpegMissing: return "FFmpeg libraries missing";
    case DecoderFailure::OpenJpegMissing: return "OpenJPEG library missing";
    case DecoderFailure::Cancelled: return "Load cancelled";
    case DecoderFailure::LibRawMissing: return "LibRaw library missing";
    default: return nullptr;
  }
}

void SetDecoderProgram(const std::string& path) {
  std::lock_guard<std::mutex> lock(gProgramLock);
  gProgram = path;
}

std::string DecoderProgram() {
  {
    std::lock_guard<std::mutex> lock(gProgramLock);
    if (!gProgram.empty()) return gProgram;
  }
  // Beside the program (a build tree), then in the installed private folder, both found from
  // the program's own place; never a path of the machine that built it, which may be gone and
  // remade by anyone.
  for (const std::string& folder : PrivateFolders()) {
    const std::string candidate = folder + "/nubila-decode";
    if (IsTrustedProgram(candidate)) return candidate;
  }
  return std::string();
}

void SetDecoderTimeout(int milliseconds) { gTimeoutMs = std::max(1, milliseconds); }

void SetDecoderMemoryLimit(uint64_t bytes) { gMemoryLimit = bytes; }

uint64_t DecoderMemoryLimit() {
  const uint64_t set = gMemoryLimit.load();
  return set ? set : DefaultMemoryLimit();
}

void SetOutsideDecodersEnabled(bool enabled) { gEnabled = enabled; }
bool OutsideDecodersEnabled() { return gEnabled; }

uint32_t RunDecoder(const char* kind, const std::string& path, const std::vector<std::string>& args,
                    const std::function<bool(const TDecodedHead&)>& onHead,
                    const std::function<void(int, const uint8_t*)>& onRow, std::string* text,
                    const std::function<void(const TSizeHint&)>& onSizeHint) {
  using namespace DecoderFailure;
  if (!gEnabled) return LoadFlag::Failed;
  const std::string program = DecoderProgram();
  if (!IsTrustedProgram(program)) return LoadFlag::Failed | Flag(HelperMissing);

  int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (file >= 0 && (fstat(file, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(file);
    file = -1;
  }
  file = AboveStdio(file);
  if (file < 0) return LoadFlag::Failed;
  fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
  int answer[2];
  if (pipe2(answer, O_CLOEXEC) != 0) {
    close(file);
    return LoadFlag::Failed | Flag(CannotStart);
  }
  answer[0] = AboveStdio(answer[0]);
  answer[1] = AboveStdio(answer[1]);
  // A picture of many megabytes passes through the pipe: a wider one wakes each side less
  // often (the system may refuse; the default then serves).
  if (answer[1] >= 0) fcntl(answer[1], F_SETPIPE_SZ, 1 << 20);

  // The helper gets the file, the answer pipe and /dev/null as its only descriptors, default
  // signal handling and no environment but the library path.
  std::vector<std::string> words = {program, kind,
                                    "--memory-mb=" + std::to_string(DecoderMemoryLimit() >> 20),
                                    "--beat-ms=" + std::to_string(std::max(10, gTimeoutMs.load() / 4))};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string libraryPath;
  std::vector<char*> envp;
  if (const char* lp = std::getenv("LD_LIBRARY_PATH")) {
    libraryPath = std::string("LD_LIBRARY_PATH=") + lp;
    envp.push_back(libraryPath.data());
  }
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  bool ready = answer[0] >= 0 && answer[1] >= 0 &&
               posix_spawn_file_actions_adddup2(&actions, file, 0) == 0 &&
               posix_spawn_file_actions_adddup2(&actions, answer[1], 1) == 0 &&
               posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
               posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ready = ready && posix_spawnattr_setsigmask(&attr, &none) == 0 &&
          posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
          posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  TChild child;
  child.Answer = answer[0];
  pid_t pid = -1;
  const int spawned = ready ? posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data()) : -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (answer[1] >= 0) close(answer[1]);
  close(file);
  if (spawned != 0) return LoadFlag::Failed | Flag(CannotStart);
  child.Pid = pid;

  // The head, after any "still working" bytes; even those end after ten minutes.
  TDecodedHead head;
  char* headBytes = reinterpret_cast<char*>(&head.Head);
  const int64_t giveUp = NowMs() + 600000;
  uint32_t why;
  bool hinted = false;
  do {
    why = child.Read(headBytes, 1);
    if (!why && headBytes[0] == kSizeHint) {
      TSizeHint hint;
      why = child.Read(&hint, sizeof hint);
      if (!why && (hinted || !CheckSizeHint(hint))) why = Malformed;
      if (!why && onSizeHint) onSizeHint(hint);
      hinted = true;
      headBytes[0] = kStillWorking;
    }
    if (NowMs() > giveUp) why = TimedOut;
  } while (!why && headBytes[0] == kStillWorking);
  if (!why) why = child.Read(headBytes + 1, sizeof head.Head - 1);
  if (why) return LoadFlag::Failed | Flag(child.Stop(why));
  if (!CheckHead(head.Head, head.RowBytes)) return LoadFlag::Failed | Flag(child.Stop(Malformed));
  if (head.Head.Status == kLibraryMissing) {
    child.Stop(Malformed);
    return LoadFlag::Failed | Flag(MissingLibrary(kind));
  }
  const bool rows = onHead(head) && head.Head.Status == kDecoded;
  if (head.Head.Status == kDecoded && !rows) {
    child.Stop(Malformed);  // the caller wants no rows: nothing more to hear
    return 0;
  }
  if (rows) {
    // Rows are taken in batches of about 1 MB (the pipe's width): a few hundred reads for a
    // picture of 100 MB rather than one (and a wait) for each row.
    const int batch = int(std::clamp<size_t>((size_t(1) << 20) / head.RowBytes, 1, size_t(head.Head.Height)));
    std::vector<uint8_t> some(head.RowBytes * size_t(batch));
    for (int i = 0; i < head.Head.Height; i += batch) {
      const int n = std::min(batch, head.Head.Height - i);
      if ((why = child.Read(some.data(), head.RowBytes * size_t(n)))) return LoadFlag::Failed | Flag(child.Stop(why));
      for (int k = 0; k < n; ++k) onRow(i + k, some.data() + head.RowBytes * size_t(k));
    }
    if (head.Head.Layout & kTrailingText) {
      std::string said(size_t(head.Head.Info[kTextLengthInfo]), '\0');
      if ((why = child.Read(said.data(), said.size()))) return LoadFlag::Failed | Flag(child.Stop(why));
      if (text) *text = std::move(said);
    }
  }
  char end[sizeof kEndMagic];
  if ((why = child.Read(end, sizeof end))) return LoadFlag::Failed | Flag(child.Stop(why));
  if (std::memcmp(end, kEndMagic, sizeof end) != 0) return LoadFlag::Failed | Flag(child.Stop(Malformed));
  if ((why = child.ExpectEnd())) return LoadFlag::Failed | Flag(child.Stop(why));
  child.ReapLater();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Pictures

namespace {

template <class T, class R = float>
R Value(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return static_cast<R>(v);
}

float SampleAt(const uint8_t* p, int32_t sample) {
  switch (sample) {
    case kU8: return *p;
    case kI8: return static_cast<float>(static_cast<int8_t>(*p));
    case kU16: return Value<uint16_t>(p);
    case kI16: return Value<int16_t>(p);
    case kU32: return Value<uint32_t>(p);
    case kI32: return Value<int32_t>(p);
    case kF32: return Value<float>(p);
    default: return Value<double>(p);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// SplitRow of 16-bit three-channel rows eight pixels at a time: each 48 bytes of R G B samples
// are sorted into an R, a G and a B vector by byte shuffles, widened and stored as floats. The
// values are those of the plain loop (a 16-bit integer is exact as a float). Returns how many
// pixels it did; the plain loop does the rest.
__attribute__((target("ssse3,sse4.1"))) int SplitRgb16Sse41(const uint8_t* p, int width, float* out[3],
                                                              uint16_t& least, uint16_t& most) {
  using simd::LaneShuffle;
  // Where each output sample (eight 16-bit lanes) comes from in each of the three input
  // vectors: the lane of that input, or -1.
  const __m128i ra = LaneShuffle({0, 3, 6, -1, -1, -1, -1, -1}), rb = LaneShuffle({-1, -1, -1, 1, 4, 7, -1, -1}),
                rc = LaneShuffle({-1, -1, -1, -1, -1, -1, 2, 5});
  const __m128i ga = LaneShuffle({1, 4, 7, -1, -1, -1, -1, -1}), gb = LaneShuffle({-1, -1, -1, 2, 5, -1, -1, -1}),
                gc = LaneShuffle({-1, -1, -1, -1, -1, 0, 3, 6});
  const __m128i ba = LaneShuffle({2, 5, -1, -1, -1, -1, -1, -1}), bb = LaneShuffle({-1, -1, 0, 3, 6, -1, -1, -1}),
                bc = LaneShuffle({-1, -1, -1, -1, -1, 1, 4, 7});
  __m128i lo = _mm_set1_epi16(-1), hi = _mm_setzero_si128();
  int x = 0;
  for (; x + 8 <= width; x += 8, p += 48) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i ch[3] = {
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ra), _mm_shuffle_epi8(b, rb)), _mm_shuffle_epi8(c, rc)),
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ga), _mm_shuffle_epi8(b, gb)), _mm_shuffle_epi8(c, gc)),
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ba), _mm_shuffle_epi8(b, bb)), _mm_shuffle_epi8(c, bc))};
    for (int k = 0; k < 3; ++k) {
      lo = _mm_min_epu16(lo, ch[k]);
      hi = _mm_max_epu16(hi, ch[k]);
      _mm_storeu_ps(out[k] + x, _mm_cvtepi32_ps(_mm_cvtepu16_epi32(ch[k])));
      _mm_storeu_ps(out[k] + x + 4, _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_srli_si128(ch[k], 8))));
    }
  }
  // The least of the lanes is the first lane of minpos; the largest, of minpos on the inverse.
  const uint16_t l = uint16_t(_mm_cvtsi128_si32(_mm_minpos_epu16(lo)));
  const uint16_t h = uint16_t(~_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(hi, _mm_set1_epi16(-1)))));
  if (x > 0) {
    least = std::min(least, l);
    most = std::max(most, h);
  }
  return x;
}

#endif

// The first one or three samples of each pixel of a row into the planes (the rest, alpha,
// is dropped), widening lo and hi to the values met.
template <class T>
void SplitRow(const uint8_t* p, int width, int channels, float* out[3], float& lo, float& hi) {
  const int used = channels >= 3 ? 3 : 1;
  const size_t pixel = sizeof(T) * size_t(channels);
  T least = std::numeric_limits<T>::max(), most = std::numeric_limits<T>::lowest();
  int x = 0;
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (std::is_same_v<T, uint16_t>)
    if (channels == 3 && VectorInUse() && HasSse41Features()) x = SplitRgb16Sse41(p, width, out, least, most);
#endif
  for (; x < width; ++x)
    for (int c = 0; c < used; ++c) {
      const T v = Value<T, T>(p + pixel * size_t(x) + sizeof(T) * size_t(c));
      least = std::min(least, v);
      most = std::max(most, v);
      out[c][x] = static_cast<float>(v);
    }
  lo = std::min(lo, static_cast<float>(least));
  hi = std::max(hi, static_cast<float>(most));
}

bool IntegerSample(int32_t sample) {
  return sample == kU8 || sample == kI8 || sample == kU16 || sample == kI16 || sample == kU32 || sample == kI32;
}

// Makes the plane's memory present, in slices between which a cancelled load stops: the
// kernel's page faults for a large picture (a tenth of a second for 24 megapixels in colour)
// are paid while the helper still works, not while its rows arrive. One call per slice asks
// for the pages (cheaper than a fault for each); a kernel without that call gets a write to
// each page.
void TouchPages(TBWImage& plane) {
  constexpr size_t kPage = 4096, kSlice = size_t(16) << 20;
  char* const first = reinterpret_cast<char*>(plane.Data);
  const size_t bytes = size_t(plane.Width) * size_t(plane.Height) * sizeof(float);
  for (size_t at = 0; at < bytes && !StopRequested(); at += kSlice) {
    char* const from = first + at;
    char* const to = first + std::min(bytes, at + kSlice);
    char* const a = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(from) + kPage - 1) & ~uintptr_t(kPage - 1));
    char* const b = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(to) & ~uintptr_t(kPage - 1));
#ifdef MADV_POPULATE_WRITE
    if (a < b && madvise(a, size_t(b - a), MADV_POPULATE_WRITE) == 0) {
      *from = 0;  // the parts of pages at the slice's ends
      to[-1] = 0;
      continue;
    }
#endif
    for (char* q = from; q < to; q += kPage) *q = 0;
    to[-1] = 0;
  }
}

}  // namespace

void DecodePicture(const char* kind, const std::string& path, const std::vector<std::string>& args,
                   TAImage& image, int orientation, std::string* text) {
  if (orientation < 1 || orientation > 8) orientation = 1;
  const bool turned = orientation >= 5;
  THead head{};
  uint32_t verdict = 0;
  bool notMine = false;
  // Integer samples are integral already: their range is taken while the rows are converted,
  // and the load's statistics pass is spared.
  float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
  const uint32_t flags = RunDecoder(
      kind, path, args,
      [&](const TDecodedHead& h) {
        head = h.Head;
        switch (h.Head.Status) {
          case kDecoded:
            if (turned)
              image.Allocate(h.Head.Height, h.Head.Width, h.Head.Channels >= 3);
            else
              image.Allocate(h.Head.Width, h.Head.Height, h.Head.Channels >= 3);
            return true;
          case kNotMine: notMine = true; break;
          case kTooLarge: verdict = LoadFlag::Failed | LoadFlag::TooLarge; break;
          case kUnsupported: verdict = LoadFlag::Failed | LoadFlag::Unsupported; break;
          case kNoMemory: verdict = LoadFlag::Failed | LoadFlag::NoMemory; break;
          case kNoSandbox: verdict = LoadFlag::Failed | DecoderFailure::Flag(DecoderFailure::NoSandbox); break;
          case kInfoOnly: verdict = LoadFlag::Failed | DecoderFailure::Flag(DecoderFailure::Malformed); break;
          default: verdict = LoadFlag::Failed; break;
        }
        return false;
      },
      [&](int i, const uint8_t* p) {
        const int width = head.Width;
        const int y = (head.Layout & kTopDown) ? head.Height - 1 - i : i;
        const size_t step = static_cast<size_t>(SampleBytes(head.Sample));
        const size_t pixel = step * static_cast<size_t>(head.Channels);
        if (orientation != 1) {
          // Pixel by pixel to its upright place; r counts the stored rows from the top.
          const int r = head.Height - 1 - y;
          const bool color = head.Channels >= 3;
          const size_t ri = (head.Layout & kBgr) ? 2 : 0, bi = (head.Layout & kBgr) ? 0 : 2;
          auto put = [&](float* to, const uint8_t* q) {
            const float v = SampleAt(q, head.Sample);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            *to = v;
          };
          for (int c = 0; c < width; ++c) {
            int x, top;
            OrientedPlace(orientation, c, r, head.Width, head.Height, x, top);
            const int row = image.Height() - 1 - top;
            const uint8_t* q = p + pixel * c;
            if (!color) {
              put(&image.MainPlane.Row(row)[x], q);
              continue;
            }
            put(&image.RedPlane->Row(row)[x], q + ri * step);
            put(&image.MainPlane.Row(row)[x], q + step);
            put(&image.BluePlane->Row(row)[x], q + bi * step);
          }
          return;
        }
        float* out[3] = {image.MainPlane.Row(y), nullptr, nullptr};
        if (head.Channels >= 3) {
          const bool bgr = (head.Layout & kBgr) != 0;
          out[0] = (bgr ? image.BluePlane : image.RedPlane)->Row(y);
          out[1] = image.MainPlane.Row(y);
          out[2] = (bgr ? image.RedPlane : image.BluePlane)->Row(y);
        }
        // 16-bit rows (camera raw, most large pictures) without the per-sample type switch.
        if (head.Sample == kU16)
          SplitRow<uint16_t>(p, width, head.Channels, out, lo, hi);
        else if (head.Sample == kU8)
          SplitRow<uint8_t>(p, width, head.Channels, out, lo, hi);
        else
          for (int x = 0; x < width; ++x)
            for (int c = 0; c < (head.Channels >= 3 ? 3 : 1); ++c) {
              const float v = SampleAt(p + pixel * x + step * c, head.Sample);
              lo = std::min(lo, v);
              hi = std::max(hi, v);
              out[c][x] = v;
            }
      },
      text,
      [&](const TSizeHint& hint) {
        // The memory the rows will need, made ready while the helper works; the head decides
        // (onHead allocates again only when its size differs). A hint that does not fit in
        // memory is dropped, leaving the head to report it.
        const bool color = hint.Channels >= 3;
        const bool wasOutOfMemory = image.OutOfMemory;
        try {
          if (turned)
            image.Allocate(hint.Height, hint.Width, color);
          else
            image.Allocate(hint.Width, hint.Height, color);
        } catch (const EImageError&) {
          image.OutOfMemory = wasOutOfMemory;
          return;
        }
        for (int i = 0; i < 3; ++i)
          if (TBWImage* plane = image.Plane(i)) TouchPages(*plane);
      });
  if (flags) {
    image.LoadFlags |= flags;
    return;
  }
  if (notMine) return;
  if (verdict) {
    image.LoadFlags |= verdict;
    return;
  }
  const int bytes = SampleBytes(head.Sample);
  const bool isFloat = (head.Layout & kFloatData) != 0;
  const int bitpix = isFloat || bytes >= 4 ? 32 : bytes * 8;
  image.IsFloat = isFloat;
  if (!isFloat && IntegerSample(head.Sample)) {
    image.DataMin = lo <= hi ? lo : 0.0f;
    image.DataMax = lo <= hi ? hi : 0.0f;
    image.RecomputeBackground();
    image.StatisticsValid = true;
  }
  image.Header.SetDefaultHeader(image.Width(), image.Height(), head.Channels >= 3, bitpix);
  image.Mask.Release();  // alpha is not kept
  image.LoadFlags |= LoadFlag::Loaded;
  if (head.Layout & kEightBitPicture) image.LoadFlags |= LoadFlag::Picture8 | LoadFlag::Range8Bit;
}
