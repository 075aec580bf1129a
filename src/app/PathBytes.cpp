/*
 * Converts between raw path bytes and QString without losing bytes that are not UTF-8. QtPath
 * decodes valid sequences and keeps each stray byte as the lone surrogate 0xDC00 plus that byte;
 * LocalPathBytes turns such surrogates back into the byte. A path read from the system therefore
 * round-trips to the same bytes. IsRegularFile stats the re-encoded bytes.
 */
#include "app/PathBytes.h"

#include <sys/stat.h>

#include "core/Utf8.h"

namespace {

// The code point of the valid UTF-8 sequence at p (end e), its length in n; -1 when there is
// none (a stray byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
int32_t DecodeOne(const unsigned char* p, const unsigned char* e, int& n) {
  const unsigned char c = *p;
  if (c < 0x80) {
    n = 1;
    return c;
  }
  int32_t cp;
  int32_t least;
  if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F, least = 0x80;
  else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F, least = 0x800;
  else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07, least = 0x10000;
  else return -1;
  // A lead byte whose continuation bytes would run past the end counts as cut short.
  if (e - p < n) return -1;
  for (int i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Example: C0 80 builds the value 0, below the 0x80 minimum, so it is overlong and both bytes
  // are treated as stray.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

}  // namespace

QString QtPath(const QByteArray& bytes) {
  QString out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const unsigned char* e = p + bytes.size();
  while (p < e) {
    int n = 1;
    const int32_t cp = DecodeOne(p, e, n);
    if (cp < 0) {
      // ASCII always decodes, so only bytes 0x80 to 0xFF reach this point. They land in 0xDC80 to
      // 0xDCFF, the range that LocalPathBytes maps back, and decoding starts again one byte later.
      out += QChar(char16_t(0xDC00 + *p));
      ++p;
      continue;
    }
    // Example: U+1F600 minus 0x10000 is 0xF600, which gives the high half 0xD83D and the low half
    // 0xDE00.
    if (cp >= 0x10000) {
      out += QChar(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
      out += QChar(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out += QChar(char16_t(cp));
    }
    p += n;
  }
  return out;
}

QByteArray LocalPathBytes(const QString& path) {
  std::string out;
  out.reserve(size_t(path.size()));
  const qsizetype n = path.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = path[i].unicode();
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && path[i + 1].unicode() >= 0xDC00 &&
        path[i + 1].unicode() <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (path[i + 1].unicode() - 0xDC00));
      ++i;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      out += static_cast<char>(u - 0xDC00);  // a byte that was not UTF-8
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return QByteArray(out.data(), qsizetype(out.size()));
}

bool IsRegularFile(const QString& path) {
  struct stat st;
  return stat(LocalPathBytes(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}
