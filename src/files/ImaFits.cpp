#include "files/ImaFits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "core/LibThreads.h"
#include "files/FileAccess.h"
#include "files/ImaFitsHdu.h"
#include "files/SafeFile.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Low-level I/O

// Reads up to size bytes at the current position, looping over partial reads. Returns the
// number of bytes read; *error is set when the read stopped on an error rather than at the end.
size_t ReadFully(int fd, void* dst, size_t size, bool* error) {
  char* p = static_cast<char*>(dst);
  size_t got = 0;
  if (error) *error = false;
  while (got < size) {
    // Stay below the kernel's per-call limit (about 2 GiB).
    size_t chunk = std::min<size_t>(size - got, size_t(1) << 30);
    ssize_t n = read(fd, p + got, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = true;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

size_t PReadFully(int fd, void* dst, size_t size, off_t offset, bool* error) {
  char* p = static_cast<char*>(dst);
  size_t got = 0;
  if (error) *error = false;
  while (got < size) {
    ssize_t n = pread(fd, p + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = true;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// ---------------------------------------------------------------------------------------------
// Header text: the file holds 8-bit Latin-1, the program keeps UTF-8.

std::string Latin1ToUtf8(const char* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0) {
      out += ' ';  // some writers pad cards with NULs
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Utf8ToLatin1(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    bool valid = len > 0 && i + len <= s.size();
    for (int k = 1; valid && k < len; ++k)
      valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (!valid) {  // not UTF-8: keep the byte as it is
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (len == 2 && c <= 0xC3)
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F));
    else
      out += '?';
    i += static_cast<size_t>(len);
  }
  return out;
}

bool IsBlankCard(const std::string& card) {
  return card.find_first_not_of(' ') == std::string::npos;
}

// ---------------------------------------------------------------------------------------------
// Sample conversion

inline uint16_t Bswap16(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t Bswap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t Bswap64(uint64_t v) { return __builtin_bswap64(v); }

// One raw sample of a kind at index i of buf, in its own type (float, double for the IEEE
// kinds).
template <TRawKind K>
inline auto RawValue(const unsigned char* buf, size_t i, bool swap) {
  if constexpr (K == TRawKind::UInt8) {
    return buf[i];
  } else if constexpr (K == TRawKind::Int8) {
    return static_cast<int8_t>(buf[i]);
  } else if constexpr (K == TRawKind::Int16 || K == TRawKind::UInt16) {
    uint16_t v;
    std::memcpy(&v, buf + 2 * i, 2);
    if (swap) v = Bswap16(v);
    if constexpr (K == TRawKind::Int16) return static_cast<int16_t>(v);
    else return v;
  } else if constexpr (K == TRawKind::Int32 || K == TRawKind::UInt32 || K == TRawKind::Float32) {
    uint32_t v;
    std::memcpy(&v, buf + 4 * i, 4);
    if (swap) v = Bswap32(v);
    if constexpr (K == TRawKind::Int32) return static_cast<int32_t>(v);
    else if constexpr (K == TRawKind::UInt32) return v;
    else {
      float f;
      std::memcpy(&f, &v, 4);
      return f;
    }
  } else {
    uint64_t v;
    std::memcpy(&v, buf + 8 * i, 8);
    if (swap) v = Bswap64(v);
    if constexpr (K == TRawKind::Int64) return static_cast<int64_t>(v);
    else {
      double d;
      std::memcpy(&d, &v, 8);
      return d;
    }
  }
}

// Reads one plane from fd's position as plain samples (no scaling). Pixels beyond the end of
// the file are 0. Returns false on a read error.
bool ReadPlaneRaw(int fd, TBWImage& plane, TRawKind kind, bool swap) {
  const size_t count = static_cast<size_t>(plane.Count);
  const int bytes = RawKindBytes(kind);
  bool error = false;
  size_t samples = 0;  // samples the file delivered
  if (bytes <= 4) {
    // The whole plane in one read straight into the pixel buffer, converted in place.
    unsigned char* raw = reinterpret_cast<unsigned char*>(plane.Data);
    const size_t want = count * static_cast<size_t>(bytes);
    size_t got = ReadFully(fd, raw, want, &error);
    samples = got / static_cast<size_t>(bytes);
    if (got < want) std::memset(raw + got, 0, want - got);  // the part the file lacks reads 0
    plane.ConvertRawInPlace(kind, swap);
  } else {
    // 64-bit samples go through a row buffer: they do not fit in place.
    const size_t w = static_cast<size_t>(plane.Width);
    std::vector<unsigned char> row(w * 8);
    for (int y = 0; y < plane.Height && !error; ++y) {
      size_t got = ReadFully(fd, row.data(), row.size(), &error) / 8;
      float* out = plane.Row(y);
      for (size_t x = 0; x < got; ++x)  // one rounding, straight from the sample to float
        out[x] = kind == TRawKind::Int64
                     ? static_cast<float>(RawValue<TRawKind::Int64>(row.data(), x, swap))
                     : static_cast<float>(RawValue<TRawKind::Float64>(row.data(), x, swap));
      samples += got;
      if (got < w) break;
    }
  }
  if (samples < count) std::fill(plane.Data + samples, plane.Data + count, 0.0f);
  return !error;
}

// ---------------------------------------------------------------------------------------------
// Writer helpers

// Nearest integer, ties to even, without a library call per pixel (exact: below 2^23 adding
// and removing 2^23 rounds in the current (nearest-even) mode; above it floats are integral).
inline float RoundTiesEven(float v) {
  float a = std::fabs(v);
  if (!(a < 8388608.0f)) return v;
  float r = (a + 8388608.0f) - 8388608.0f;
  return std::copysign(r, v);
}

template <typename T>
inline T Saturate(float v) {
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  double d = RoundTiesEven(v);
  if (std::isnan(d)) return 0;
  if (d < lo) return std::numeric_limits<T>::min();
  if (d > hi) return std::numeric_limits<T>::max();
  return static_cast<T>(d);
}

// 16-bit samples: value - zero rounded (ties to even), saturated, NaN as 0, big-endian; the
// same as Saturate<int16_t>(RoundTiesEven(v) - zero), written so that the loop becomes vector
// code (the subtraction of two integral floats below 2^24 is exact, so rounding once is
// enough), and built for AVX2 too (the same elementwise operations).
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void Convert16Row(const float* src, int n, float zero, unsigned char* dst) {
  for (int x = 0; x < n; ++x) {
    float v = RoundEvenF(src[x]) - zero;
    v = std::min(std::max(v, -32768.0f), 32767.0f);
    const int32_t i = v == v ? static_cast<int32_t>(v) : 0;
    const uint16_t u = static_cast<uint16_t>(i);
    dst[2 * x] = static_cast<unsigned char>(u >> 8);
    dst[2 * x + 1] = static_cast<unsigned char>(u);
  }
}

void ConvertRow(const float* src, int n, int code, unsigned char* dst) {
  switch (code) {
    case 8:
      for (int x = 0; x < n; ++x) dst[x] = Saturate<uint8_t>(src[x]);
      break;
    case 16:
      Convert16Row(src, n, 0.0f, dst);
      break;
    case 17:
      Convert16Row(src, n, 32768.0f, dst);
      break;
    case 32:
      for (int x = 0; x < n; ++x) {
        uint32_t s = Bswap32(static_cast<uint32_t>(Saturate<int32_t>(src[x])));
        std::memcpy(dst + 4 * x, &s, 4);
      }
      break;
    default:
      for (int x = 0; x < n; ++x) {
        uint32_t s;
        std::memcpy(&s, &src[x], 4);
        s = Bswap32(s);
        std::memcpy(dst + 4 * x, &s, 4);
      }
      break;
  }
}

int BytesOfCode(int code) { return code == 8 ? 1 : code == 16 || code == 17 ? 2 : 4; }

// The raw sample an integer code writes for a value (as ConvertRow does).
int64_t RawOf(float v, int code) {
  switch (code) {
    case 8: return Saturate<uint8_t>(v);
    case 16: return Saturate<int16_t>(v);
    case 17: return Saturate<int16_t>(RoundTiesEven(v) - 32768.0f);
    default: return Saturate<int32_t>(v);
  }
}

void RawRange(int code, int64_t& lo, int64_t& hi) {
  lo = code == 8 ? 0 : code == 32 ? INT32_MIN : -32768;
  hi = code == 8 ? 255 : code == 32 ? INT32_MAX : 32767;
}

// The BLANK value for integer data with blank pixels: the header's own when no pixel holding
// data is written as it, else the lowest or the highest raw value of the code. False when every
// candidate is taken by data (all 256 values of 8-bit data, say).
bool ChooseBlankValue(const TAImage& image, int code, int64_t& blank) {
  int64_t lo, hi;
  RawRange(code, lo, hi);
  std::vector<int64_t> candidates;
  bool found = false;
  const double wish = image.Header.ReadNumber("BLANK", found);
  if (found && wish == std::floor(wish) && wish >= double(lo) && wish <= double(hi))
    candidates.push_back(int64_t(wish));
  candidates.push_back(lo);
  candidates.push_back(hi);
  std::vector<bool> used(candidates.size(), false);
  for (int i = 0; i < 3; ++i) {
    const TBWImage* p = image.Plane(i);
    if (!p || !p->Data) continue;
    for (int64_t k = 0; k < p->Count; ++k) {
      if (p->IsBlankAt(k)) continue;
      const int64_t raw = RawOf(p->Data[k], code);
      for (size_t c = 0; c < candidates.size(); ++c)
        if (raw == candidates[c]) used[c] = true;
    }
  }
  for (size_t c = 0; c < candidates.size(); ++c)
    if (!used[c]) {
      blank = candidates[c];
      return true;
    }
  return false;
}

// Blank pixels of a converted row get the BLANK value (NaN for code 33).
void PatchBlanks(const TBWImage& plane, int y, int code, int64_t blank, unsigned char* dst) {
  const int w = plane.Width;
  const int bytes = BytesOfCode(code);
  const uint32_t nanBits = 0x7FC00000u;
  for (int x = 0; x < w; ++x) {
    if (!plane.IsBlankAt(int64_t(y) * w + x)) continue;
    unsigned char* d = dst + size_t(x) * size_t(bytes);
    const uint32_t v = code == 33 ? nanBits : uint32_t(blank);
    for (int b = 0; b < bytes; ++b) d[b] = static_cast<unsigned char>(v >> (8 * (bytes - 1 - b)));
  }
}

}  // namespace

// -------------------------------------------------------------------------------------------
// Header blocks

bool ParseHeaderBlock(const char* block, TFitsStrings& list) {
  for (int c = 0; c < kFitsBlock / kFitsCard; ++c) {
    const char* card = block + c * kFitsCard;
    size_t len = kFitsCard;
    while (len > 0 && (card[len - 1] == ' ' || card[len - 1] == '\0')) --len;
    std::string text = Latin1ToUtf8(card, len);
    bool blank = IsBlankCard(text);
    if (!(blank && list.Count() > 0 && IsBlankCard(list.Lines.back())))
      list.Lines.push_back(std::move(text));
    if (std::memcmp(card, "END ", 4) == 0) return true;
  }
  return false;
}

int ReadHeaderBlocks(TFitsStrings& list, int fd) {
  list.Clear();
  char block[kFitsBlock];
  int blocks = 0;
  bool anyRead = false;
  for (;;) {
    ++blocks;
    if (blocks > kMaxHeaderBlocks) break;
    bool error = false;
    size_t got = PReadFully(fd, block, sizeof block,
                            static_cast<off_t>(blocks - 1) * kFitsBlock, &error);
    if (error && !anyRead) return 0;
    if (got < sizeof block) break;
    anyRead = true;
    if (ParseHeaderBlock(block, list)) return blocks;
  }
  // No END: keep what a single block holds and take the data from the second block.
  if (list.Lines.size() > 36) list.Lines.resize(36);
  return 1;
}

std::string HeaderBlocksText(TFitsStrings& list) {
  list.NormalizeEnd();
  std::string out;
  size_t cards = list.Lines.size();
  size_t total = (cards + 35) / 36 * 36;
  if (total == 0) total = 36;
  out.reserve(total * kFitsCard);
  for (const std::string& line : list.Lines) {
    std::string card = Utf8ToLatin1(line);
    card.resize(kFitsCard, ' ');
    out += card;
  }
  out.resize(total * kFitsCard, ' ');
  return out;
}

bool ReadPlane(int fd, TBWImage& plane, TRawKind kind, bool swap) {
  if (!plane.Data || plane.Count <= 0) return false;
  return ReadPlaneRaw(fd, plane, kind, swap);
}

bool HasFitsExtension(const std::string& path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".fits" || ext == ".fit" || ext == ".fts";
}

bool IsFitsFileName(const std::string& path) {
  if (HasFitsExtension(path)) return true;
  const std::string ext = LowerCaseExtension(path);
  if (ext == ".fz") return true;
  if (ext != ".gz") return false;
  return HasFitsExtension(path.substr(0, path.size() - 3));
}

// -------------------------------------------------------------------------------------------
// Writer

int ChooseFitsFormat(TAImage& image) {
  if (image.IsFloat) return 33;
  int classes = 0;
  bool negative = false;
  const bool vec = VectorInUse();
  for (int i = 0; i < 3; ++i) {
    TBWImage* p = image.Plane(i);
    if (!p || !p->Data) continue;
    float fmn, fmx;
    p->MinMax(vec, fmn, fmx);
    // Compare in double: 2147483647 is not a float and would round up to 2^31.
    double mn = fmn, mx = fmx;
    int c;
    if (mn >= 0 && mx <= 255) c = 1;
    else if (mn >= -32768 && mx <= 32767) c = 2;
    else if (mn >= 0 && mx <= 65535) c = 4;
    else if (mn >= -2147483648.0 && mx <= 2147483647.0) c = 8;
    else c = 16;
    classes |= c;
    if (mn < 0) negative = true;
  }
  if (classes >= 16) return 33;
  if (classes >= 8) return 32;
  if (classes == 1) return 8;
  if (classes == 2 || classes == 3) return 16;
  if (classes == 6 || classes == 7) return negative ? 32 : 17;
  return 17;  // 4 or 5
}

bool WriteFits(TAImage& image, const std::string& path) {
  // The header is changed to describe the file; a failed save must not leave it that way.
  const std::vector<std::string> savedHeader = image.Header.Lines;
  auto fail = [&]() {
    image.Header.Lines = savedHeader;
    return false;
  };

  for (int i = 0; i < 3; ++i)  // an image whose allocation failed has nothing to save
    if (i == 0 || image.IsColor())
      if (!image.Plane(i) || !image.Plane(i)->Data) return false;
  int code = ChooseFitsFormat(image);
  // Blank pixels go back as NaN, or as the BLANK value of integer data: one no pixel with data
  // is written as, in a wider integer format when the narrow one has none left.
  const bool blanks = image.HasBlanks();
  int64_t blankValue = 0;
  while (blanks && code != 33 && !ChooseBlankValue(image, code, blankValue))
    code = code == 8 ? 16 : code == 32 ? 33 : 32;
  const int bitpix = code == 8 ? 8 : code == 16 || code == 17 ? 16 : code == 32 ? 32 : -32;
  const bool color = image.IsColor();
  const int width = image.Width(), height = image.Height();
  // Axes past the third of a cube the image was read from do not describe this file.
  auto& lines = image.Header.Lines;
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const std::string& c) {
                               if (c.size() < 9 || c[8] != '=' || c.compare(0, 5, "NAXIS") != 0)
                                 return false;
                               const int n = std::atoi(c.substr(5, 3).c_str());
                               return n >= 4 && c.find_first_not_of("0123456789 ", 5) >= 8;
                             }),
              lines.end());
  image.Header.SetDefaultHeader(width, height, color, bitpix);
  if (code == 17) image.Header.SetBZero(32768);
  // A BLANK card describes blank pixels of integer data, and nothing else.
  image.Header.DeleteKey("BLANK");
  if (blanks && code != 33) image.Header.WriteCard("BLANK   = " + FormatCardInt(blankValue));

  TSafeFile file(path);
  if (!file.IsOpen()) return fail();
  const std::string headerText = HeaderBlocksText(image.Header);
  if (!file.Write(headerText.data(), headerText.size())) return fail();
  if (code == 17) image.Header.DeleteKey("BZERO");

  // Rows are converted in batches of about 4 MiB to keep the number of writes small, the rows of
  // a batch on the workers, each into its own part of the buffer. With threads, a batch is
  // written on a thread of its own while the next is converted, so that the two overlap.
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(BytesOfCode(code));
  const int rowsPerBatch = static_cast<int>(std::max<size_t>(1, (size_t(4) << 20) / rowBytes));
  TBatchWriter writer(file, rowBytes * static_cast<size_t>(rowsPerBatch), WorkerCount() > 1);
  const TBWImage* order[3] = {image.RedPlane.get(), &image.MainPlane, image.BluePlane.get()};
  uint64_t dataBytes = 0;
  for (const TBWImage* plane : order) {
    if (!plane) continue;
    for (int y = 0; y < height; y += rowsPerBatch) {
      int rows = std::min(rowsPerBatch, height - y);
      unsigned char* buffer = writer.Next();
      if (!buffer) return fail();
      ParallelRows(rows, [&](int r) {
        ConvertRow(plane->Row(y + r), width, code, buffer + rowBytes * r);
        if (plane->HasBlanks()) PatchBlanks(*plane, y + r, code, blankValue, buffer + rowBytes * r);
        return true;
      });
      size_t n = rowBytes * static_cast<size_t>(rows);
      writer.Put(n);
      dataBytes += n;
    }
  }
  if (!writer.Finish()) return fail();
  size_t pad = static_cast<size_t>((kFitsBlock - dataBytes % kFitsBlock) % kFitsBlock);
  if (pad > 0) {
    std::vector<unsigned char> zeros(pad, 0);
    if (!file.Write(zeros.data(), pad)) return fail();
  }
  if (!file.Commit()) return fail();
  return true;
}
