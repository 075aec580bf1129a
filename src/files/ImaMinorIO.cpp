// File access shared by the readers of the small formats.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/ImaHeader.h"
#include "files/ImaMinor.h"

// Little-endian, so bytes 0x34 0x12 give 0x1234; a short read also gives 0, and callers cannot
// tell it from a stored 0.
uint16_t TByteFile::U16At(int64_t offset) const {
  unsigned char b[2];
  if (ReadAt(offset, b, 2) != 2) return 0;
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint8_t TByteFile::U8At(int64_t offset) const {
  unsigned char b = 0;
  return ReadAt(offset, &b, 1) == 1 ? b : 0;
}

// The string is sized for n bytes, cut to the count actually read, then cut again at the first
// NUL.
std::string TByteFile::TextAt(int64_t offset, size_t n) const {
  std::string s(n, '\0');
  s.resize(ReadAt(offset, s.data(), n));
  size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

// ---------------------------------------------------------------------------------------------

namespace {
constexpr size_t kStreamBuffer = size_t(1) << 16;
}

// Drops the consumed prefix and advances Pos by it, then appends up to 64 KiB read from the handle
// after the bytes it already holds. EINTR is retried; any other failure sets Error and, like a
// 0-byte read, Eof, after which Fill returns false.
bool TByteStream::Fill() {
  if (Error || Eof) return false;
  // Keep the unread tail, then top the buffer up.
  if (Start > 0) {
    Buf.erase(Buf.begin(), Buf.begin() + static_cast<ptrdiff_t>(Start));
    Pos += static_cast<int64_t>(Start);
    Start = 0;
  }
  size_t have = Buf.size();
  Buf.resize(have + kStreamBuffer);
  int64_t at = Pos + static_cast<int64_t>(have);
  ssize_t r;
  do {
    r = pread(File.Handle(), Buf.data() + have, kStreamBuffer, static_cast<off_t>(at));
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    Error = true;
    r = 0;
  }
  if (r == 0) Eof = true;
  Buf.resize(have + static_cast<size_t>(r));
  return r > 0;
}

// Copies from the buffer and refills it when empty; once it is empty, a remainder of 64 KiB or
// more goes straight into dst, and a short direct read marks Eof.
size_t TByteStream::Read(void* dst, size_t n) {
  unsigned char* out = static_cast<unsigned char*>(dst);
  size_t got = 0;
  while (got < n) {
    if (Start >= Buf.size()) {
      Pos += static_cast<int64_t>(Start);
      Buf.clear();
      Start = 0;
      // Large requests bypass the buffer.
      if (n - got >= kStreamBuffer) {
        if (Error || Eof) break;
        const size_t want = n - got;
        const size_t r = File.ReadAt(Pos, out + got, want);
        Pos += static_cast<int64_t>(r);
        got += r;
        if (r < want) Eof = true;
        break;
      }
      if (!Fill()) break;
    }
    size_t take = std::min(n - got, Buf.size() - Start);
    std::memcpy(out + got, Buf.data() + Start, take);
    Start += take;
    got += take;
  }
  return got;
}

void TByteStream::Skip(int64_t n) {
  if (n <= 0) return;
  // A skip inside the buffered bytes only moves Start; otherwise Pos jumps past the buffer and the
  // next read refills from there, so skipping beyond the end shows up as end of file on that read.
  if (n <= static_cast<int64_t>(Buf.size() - Start)) {
    Start += static_cast<size_t>(n);
    return;
  }
  Pos += static_cast<int64_t>(Start) + n;
  Buf.clear();
  Start = 0;
}

bool TByteStream::ReadLine(std::string& line) {
  // A line longer than any line of a text format keeps only its start: a binary file without
  // line ends must not be pulled into memory whole.
  constexpr size_t kMaxLine = 4096;
  line.clear();
  // any records that at least one byte was available, so a last line without LF returns true,
  // while end of file with nothing left returns false.
  bool any = false;
  auto keep = [&line](const unsigned char* b, size_t n) {
    if (line.size() < kMaxLine)
      line.append(reinterpret_cast<const char*>(b), std::min(n, kMaxLine - line.size()));
  };
  for (;;) {
    if (Start >= Buf.size() && !Fill()) break;
    any = true;
    const unsigned char* b = Buf.data() + Start;
    const size_t n = Buf.size() - Start;
    const void* lf = std::memchr(b, '\n', n);
    if (lf) {
      const size_t len = static_cast<size_t>(static_cast<const unsigned char*>(lf) - b);
      keep(b, len);
      // The LF is consumed but not kept; the CR check runs after truncation, so a CR beyond 4096
      // characters has already been dropped.
      Start += len + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    keep(b, n);
    Start = Buf.size();
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any && !Error;
}

// Reads in chunks of 32768 samples (64 KiB) to bound the buffer; the division by 2 ignores an odd
// trailing byte, and the first short read ends the loop.
size_t ReadU16Samples(TByteFile& file, int64_t offset, float* dst, size_t count) {
  constexpr size_t kChunk = size_t(1) << 15;  // samples per read
  std::vector<unsigned char> buf(std::min(count, kChunk) * 2);
  size_t done = 0;
  while (done < count) {
    size_t want = std::min(count - done, kChunk);
    size_t got = file.ReadAt(offset + static_cast<int64_t>(done) * 2, buf.data(), want * 2) / 2;
    for (size_t i = 0; i < got; ++i)
      dst[done + i] = static_cast<float>(buf[2 * i] | (buf[2 * i + 1] << 8));
    done += got;
    if (got < want) break;
  }
  return done;
}

std::string Latin1ToUtf8Text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // For example, 0xB0 becomes 0xC2 0xB0; each byte from 0x80 to 0xFF takes two UTF-8 bytes, and
    // tabs and other control characters become blanks.
    if (c < 0x20 || c == 0x7f) {
      out += ' ';
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void AddLatin1Comment(TFitsStrings& header, const std::string& text) {
  std::string s = Latin1ToUtf8Text(text);
  // The card holds 72 bytes after "COMMENT ": never split a two-byte character.
  if (s.size() > 72) {
    // If byte 72 is the second byte of a pair, the cut moves back to that pair's first byte so the
    // pair is dropped whole: a character at bytes 71..72 leaves 71 bytes.
    size_t cut = 72;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
  }
  header.AddComment(s);
}

// The given extensions must be lower case with the dot, since they are compared with the result of
// LowerCaseExtension.
bool ExtensionIs(const std::string& path, std::initializer_list<const char*> extensions) {
  const std::string ext = LowerCaseExtension(path);
  for (const char* e : extensions)
    if (ext == e) return true;
  return false;
}
