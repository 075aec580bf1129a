// The helper's side of the answer: the file comes in as standard input, the answer goes out
// through standard output (DecodeProtocol.h). Shared by the helper and its decoder modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "decode/DecodeProtocol.h"

namespace decode {

inline constexpr int kFileFd = 0;
inline constexpr int kAnswerFd = 1;
// The largest side a picture may have (the readers' dimension limit).
inline constexpr int kMaxSide = 20000;

// A head with the magic and the given status, everything else 0.
THead MakeHead(int32_t status);
// Writes everything or returns false (the reader has gone).
bool WriteAll(const void* data, size_t n);
bool SendHead(const THead& head);
// The size the answer is expected to have (DecodeProtocol.h); at most once, before the head.
void SendSizeHint(int32_t width, int32_t height, int32_t channels);
// The hint's bytes alone, unchecked and unlocked (the misbehaving test helper sends them
// where the protocol forbids).
bool WriteSizeHint(int32_t width, int32_t height, int32_t channels);
// A head that carries only a status, followed by the end mark.
void SendStatus(int32_t status);
// The end mark, which closes the answer.
bool SendEnd();

// The CPU time (all threads, seconds since the helper started) the decoding may take: while it
// is not used up, a watchdog thread tells the reader every few moments (--beat-ms, a quarter
// of the reader's no-progress limit) that the helper is still working, until the head goes
// out. Decoders raise it once they know the picture's size.
inline constexpr double kDefaultWorkSeconds = 2.0;
void SetWorkBudget(double cpuSeconds);
// Starts the watchdog (once, before the sandbox closes), beating every beatMs milliseconds.
void StartWatchdog(int beatMs);

// The value of "--name=value" among the arguments, or fallback.
std::string Option(int argc, char** argv, const char* name, const char* fallback = "");
bool HasFlag(int argc, char** argv, const char* name);

// Positioned reads of the file; the size of the file from its end.
size_t ReadFileAt(int64_t offset, void* dst, size_t n);
int64_t FileSize();

}  // namespace decode

// What a decoder module exports (C names, looked up by the helper after loading it).
extern "C" {
// Before the sandbox closes: load and set up the library, read the options. 0 when ready.
using TDecodePrepare = int (*)(int argc, char** argv);
// Inside the sandbox: decode standard input and answer on standard output.
using TDecodeRun = void (*)(int argc, char** argv);
}
