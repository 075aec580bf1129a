#include "decode/DecodeMisbehave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode/DecodeIO.h"

namespace decode {

namespace {

void Sleep(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

// A grey 8-bit picture of the given rows; with announced >= 0 a trailing text of that length
// follows, of which the first `text.size()` bytes are sent.
void SendPicture(const std::vector<std::string>& rows, long pauseMs = 0, int32_t announced = -1,
                 const std::string& text = {}) {
  THead h = MakeHead(kDecoded);
  h.Width = static_cast<int32_t>(rows.empty() ? 0 : rows[0].size());
  h.Height = static_cast<int32_t>(rows.size());
  h.Sample = kU8;
  h.Channels = 1;
  h.Layout = kTopDown;
  if (announced >= 0) {
    h.Layout |= kTrailingText;
    h.Info[kTextLengthInfo] = announced;
  }
  SendHead(h);
  for (const std::string& r : rows) {
    if (pauseMs) Sleep(pauseMs);
    WriteAll(r.data(), r.size());
  }
  WriteAll(text.data(), text.size());
  if (announced < 0 || size_t(announced) == text.size()) SendEnd();
}

// The head of a picture sent top row first.
bool SendPictureHead(int32_t width, int32_t height, int32_t sample, int32_t channels) {
  THead h = MakeHead(kDecoded);
  h.Width = width;
  h.Height = height;
  h.Sample = sample;
  h.Channels = channels;
  h.Layout = kTopDown;
  return SendHead(h);
}

}  // namespace

void Misbehave(uint64_t memoryLimit) {
  char text[256] = {};
  const size_t n = ReadFileAt(0, text, sizeof text - 1);
  static const char kMark[] = "NUBILA-MISBEHAVE ";
  if (n < sizeof kMark - 1 || std::memcmp(text, kMark, sizeof kMark - 1) != 0) return;
  const std::string line(text + sizeof kMark - 1, std::strcspn(text + sizeof kMark - 1, "\r\n"));
  const size_t blank = line.find(' ');
  const std::string what = line.substr(0, blank);
  const std::string arg = blank == std::string::npos ? std::string() : line.substr(blank + 1);
  SetWorkBudget(0);  // none of this is decoding work

  if (what == "crash") {
    volatile int* p = nullptr;
    *p = 1;
  } else if (what == "hang") {
    for (;;) asm volatile("");
  } else if (what == "garbage") {
    char junk[4096];
    for (size_t i = 0; i < sizeof junk; ++i) junk[i] = static_cast<char>((i * 7919u) >> 3);
    WriteAll(junk, sizeof junk);
  } else if (what == "huge") {
    THead h = MakeHead(kDecoded);
    h.Width = 1 << 30;
    h.Height = 1 << 30;
    h.Sample = kF64;
    h.Channels = 4;
    SendHead(h);
    char row[65536] = {};
    for (int i = 0; i < 64; ++i) WriteAll(row, sizeof row);
  } else if (what == "short") {
    THead h = MakeHead(kDecoded);
    h.Width = 100;
    h.Height = 100;
    h.Sample = kU8;
    h.Channels = 1;
    SendHead(h);
    char row[100] = {};
    for (int i = 0; i < 50; ++i) WriteAll(row, sizeof row);
  } else if (what == "extra") {
    SendPictureHead(2, 2, kU8, 1);
    WriteAll("abcd", 4);
    WriteAll(kEndMagic, sizeof kEndMagic);
    WriteAll("more", 4);
  } else if (what == "twohints") {
    WriteSizeHint(4, 4, 1);
    WriteSizeHint(4, 4, 1);
    SendPicture({"h"});
  } else if (what == "badhint") {
    WriteSizeHint(0, 4, 1);
    SendPicture({"h"});
  } else if (what == "hinted") {
    // A hint the head then contradicts (64 x 64 colour), and a 13 x 2 colour picture of 16-bit
    // samples: sample i of the rows holds 1000 + 37 * i, the last one 65535.
    WriteSizeHint(64, 64, 3);
    SendPictureHead(13, 2, kU16, 3);
    std::vector<uint16_t> rows(13 * 2 * 3);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint16_t(1000 + 37 * i);
    rows.back() = 65535;
    WriteAll(rows.data(), rows.size() * 2);
    SendEnd();
  } else if (what == "text") {
    SendPicture({"tx"}, 0, 7, "ISO=800");
  } else if (what == "longtext") {
    SendPicture({"tx"}, 0, kMaxTrailingText + 1, std::string(size_t(kMaxTrailingText) + 1, 'x'));
  } else if (what == "shorttext") {
    SendPicture({"tx"}, 0, 100, "ISO=800");
  } else if (what == "open") {
    const int fd = open(arg.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) _exit(3);
    char secret[64] = {};
    const ssize_t got = read(fd, secret, sizeof secret);
    SendPicture({std::string(secret, got > 0 ? static_cast<size_t>(got) : 1)});
  } else if (what == "exec") {
    char sh[] = "/bin/sh";
    char* args[] = {sh, nullptr};
    execve(sh, args, nullptr);
    SendPicture({"x"});  // only if the start was allowed
  } else if (what == "memory") {
    // Up to a quarter more than the limit; getting all of it means the limit did not hold.
    const uint64_t goal = memoryLimit + memoryLimit / 4 + (64u << 20);
    uint64_t total = 0;
    while (total < goal) {
      const size_t block = 16u << 20;
      char* p = static_cast<char*>(std::malloc(block));
      if (!p) {
        SendStatus(kNoMemory);
        _exit(0);
      }
      std::memset(p, 1, block);
      total += block;
    }
    SendPicture({"m"});
  } else if (what == "probe") {
    int variables = 0, descriptors = 0;
    for (char** e = environ; e && *e; ++e) ++variables;
    struct stat st;
    for (int fd = 0; fd < 64; ++fd)
      if (syscall(SYS_fstat, fd, &st) == 0) ++descriptors;
    SendPicture({std::string{static_cast<char>(variables), static_cast<char>(descriptors)}});
  } else if (what == "busy") {
    // A decoder at work: a second of processor time before the first byte, within its budget.
    SetWorkBudget(30);
    timespec t;
    double spent = 0;
    do {
      for (int i = 0; i < 100000; ++i) asm volatile("");
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
      spent = static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
    } while (spent < 1.0);
    SendPicture({"b"});
  } else if (what == "pause") {
    // One byte once confined, then a quiet while: time for the test to look at every thread.
    WriteAll(&kStillWorking, 1);
    Sleep(3000);
    SendPicture({"p"});
  } else if (what == "slow") {
    SendPicture(std::vector<std::string>(10, std::string(4, 's')), 100);
  } else {
    return;
  }
  _exit(0);
}

}  // namespace decode
