// Text images (reader and writer) and the camera format with a 2048-byte text header.
#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "files/ImaMinor.h"
#include "files/SafeFile.h"

namespace {

bool IsBlankChar(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && IsBlankChar(s[a])) ++a;
  while (b > a && IsBlankChar(s[b - 1])) --b;
  return s.substr(a, b - a);
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A whole text as an integer; 0 when it is not one (or does not fit).
int ParseIntOrZero(const std::string& s) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  if (b == e || *b == '+') return 0;
  int v = 0;
  auto r = std::from_chars(b, e, v);
  return r.ec == std::errc() && r.ptr == e ? v : 0;
}

// A double as a float pixel: values beyond float's range are held at its limits.
float ToPixel(double v) {
  if (v > FLT_MAX) return FLT_MAX;
  if (v < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(v);
}

// The number at the start of [b, e) (leading blanks skipped, "." as decimal point): the
// longest prefix that is a number counts, nothing gives 0. Returns where parsing stopped.
const char* LeadingNumber(const char* b, const char* e, double& v) {
  v = 0.0;
  while (b != e && (*b == ' ' || *b == '\t')) ++b;
  const char* p = b;
  bool negative = false;
  if (p != e && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // Only digits or a point may start the number (no "inf", "nan", no second sign).
  if (p == e || !((*p >= '0' && *p <= '9') || *p == '.')) return b;
  double x = 0.0;
  auto r = std::from_chars(p, e, x, std::chars_format::general);
  if (r.ptr == p) return b;
  if (r.ec == std::errc::result_out_of_range) {
    // Too large: the limit; too small: zero. from_chars leaves x alone here.
    bool tiny = false;
    for (const char* q = p; q != r.ptr; ++q)
      if (*q == 'e' || *q == 'E') tiny = q + 1 != r.ptr && q[1] == '-';
    x = tiny ? 0.0 : DBL_MAX;
  }
  v = negative ? -x : x;
  return r.ptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Text image

void ReadTextImage(const std::string& path, TBitmap32*, TAImage& image, const TLoadOptions&) {
  if (!ExtensionIs(path, {".txt", ".cnv"})) return;
  TByteFile file(path);
  if (!file.IsOpen()) return;
  TByteStream in(file, 0);
  std::string l1, l2, l3;
  in.ReadLine(l1);
  in.ReadLine(l2);
  in.ReadLine(l3);
  const int width = ParseIntOrZero(Trimmed(l1));
  const int height = ParseIntOrZero(Trimmed(l2));
  const std::string kind = LowerAscii(Trimmed(l3));
  bool color;
  if (kind.empty() || kind == "mono")
    color = false;
  else if (kind == "color")
    color = true;
  else
    return;
  if (width <= 0 || height <= 0) return;
  if (width > kMaxDimension || height > kMaxDimension) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::TooLarge;
    return;
  }

  image.Allocate(width, height, color);
  image.Fill(0.0f);  // lines missing at the end read as 0
  image.IsFloat = false;
  bool fractional = false;
  std::string line;
  TBWImage* planes[3] = {image.RedPlane.get(), &image.MainPlane, image.BluePlane.get()};
  bool more = true;
  for (int y = 0; y < height && more; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!in.ReadLine(line)) {
        more = false;
        break;
      }
      const char* p = line.data();
      const char* e = p + line.size();
      double v[3] = {0, 0, 0};
      if (!color) {
        LeadingNumber(p, e, v[0]);
      } else {
        // Red, green, blue, each after the blank that ends the one before.
        for (int c = 0; c < 3; ++c) {
          LeadingNumber(p, e, v[c]);
          while (p != e && (*p == ' ' || *p == '\t')) ++p;
          while (p != e && *p != ' ' && *p != '\t') ++p;
          if (p == e) break;
        }
      }
      for (int c = 0; c < (color ? 3 : 1); ++c) {
        const float f = ToPixel(v[c]);
        fractional = fractional || f != std::floor(f);
        planes[color ? c : 1]->Row(y)[x] = f;
      }
    }
  }
  // Fractional values are floating-point data: the loader rounds integer data.
  image.IsFloat = fractional;
  image.Header.SetDefaultHeader(width, height, color, fractional ? -32 : 32);
  image.LoadFlags |= LoadFlag::Loaded;
}

bool WriteTextImage(const TAImage& image, const std::string& path) {
  const TBWImage* main = &image.MainPlane;
  if (!main->Data) return false;
  const bool color = image.IsColor();
  const int width = image.Width(), height = image.Height();
  TSafeFile file(path);
  if (!file.IsOpen()) return false;
  std::string out = std::to_string(width) + "\r\n" + std::to_string(height) + "\r\n" +
                    (color ? "COLOR" : "MONO") + "\r\n";
  // "%.7g" without the locale's decimal comma.
  auto put = [&out](float v) {
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 7);
    out.append(buf, r.ptr);
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (color) {
        put(image.RedPlane->At(x, y));
        out += ' ';
        put(main->At(x, y));
        out += ' ';
        put(image.BluePlane->At(x, y));
      } else {
        put(main->At(x, y));
      }
      out += "\r\n";
    }
    if (out.size() >= (size_t(1) << 20)) {
      if (!file.Write(out.data(), out.size())) return false;
      out.clear();
    }
  }
  if (!file.Write(out.data(), out.size())) return false;
  return file.Commit();
}

// ---------------------------------------------------------------------------------------------
// Camera format with a text header

namespace {

constexpr int kCameraHeader = 2048;
// A stored row's length is a 16-bit count: this buffer holds any row a file can announce.
constexpr size_t kCameraRowMax = 65535;

// The number after a keyword: skip to the first digit or sign, take the run of digits, signs,
// points and exponent letters, convert it whole; 0 when that fails.
double NumberAfter(const std::string& text, size_t from) {
  size_t i = from;
  while (i < text.size() && !((text[i] >= '0' && text[i] <= '9') || text[i] == '+' || text[i] == '-'))
    ++i;
  size_t j = i;
  while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == '+' ||
                             text[j] == '-' || text[j] == '.' || text[j] == 'e' || text[j] == 'E'))
    ++j;
  const char* b = text.data() + i;
  const char* e = text.data() + j;
  if (b != e && *b == '+') ++b;
  if (b == e || *b == '+') return 0.0;
  double v = 0.0;
  auto r = std::from_chars(b, e, v, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == e ? v : 0.0;
}

// Every complete line of the text header as a COMMENT card. A line ends at the first CR or
// LF; a CR LF or LF CR pair is one line end.
void AddCameraHeaderLines(TFitsStrings& header, const std::string& text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) break;
    std::string line = text.substr(pos, end - pos);
    while (!line.empty() && IsBlankChar(line.back())) line.pop_back();
    AddLatin1Comment(header, line);
    size_t next = end + 1;
    if (next < text.size() && (text[next] == '\r' || text[next] == '\n') && text[next] != text[end])
      ++next;
    pos = next;
  }
}

// One stored row of the compressed layout: delta-coded when its stated length is below that
// of a plain row. Only the n bytes that were read are used.
void DecodeCameraRow(const unsigned char* b, size_t stated, size_t n, float* row, int width) {
  const size_t plain = 2 * static_cast<size_t>(width);
  if (stated < plain) {
    if (n < 2) return;
    int64_t v = b[0] | (b[1] << 8);
    row[0] = static_cast<float>(v);
    size_t i = 2;
    for (int x = 1; x < width && i < n; ++x) {
      const unsigned char c = b[i++];
      if (c == 128) {
        if (i + 2 > n) return;
        v = b[i] | (b[i + 1] << 8);
        i += 2;
      } else if (c < 128) {
        v += c;
      } else {
        v += static_cast<int>(c) - 256;
      }
      row[x] = static_cast<float>(v);
    }
  } else {
    const size_t m = std::min(static_cast<size_t>(width), n / 2);
    for (size_t x = 0; x < m; ++x)
      row[x] = static_cast<float>(b[2 * x] | (b[2 * x + 1] << 8));
  }
}

}  // namespace

void ReadCameraText(const std::string& path, TBitmap32*, TAImage& image, const TLoadOptions&) {
  TByteFile file(path);
  if (!file.IsOpen()) return;
  std::string text(kCameraHeader, '\0');
  if (file.ReadAt(0, text.data(), text.size()) < text.size()) return;
  const std::string low = LowerAscii(text);
  const size_t version = low.find("file_version");
  const size_t w = low.find("width"), h = low.find("height");
  if (version == std::string::npos || version > 99 || w == std::string::npos ||
      h == std::string::npos)
    return;
  const size_t c = low.find("compressed");
  const bool compressed = c != std::string::npos && c <= 48;
  const double wv = std::nearbyint(NumberAfter(low, w + 5));
  const double hv = std::nearbyint(NumberAfter(low, h + 6));
  if (!(wv > 0) || !(hv > 0)) return;
  if (wv > kMaxDimension || hv > kMaxDimension) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::TooLarge;
    return;
  }
  const int width = static_cast<int>(wv), height = static_cast<int>(hv);

  image.Allocate(width, height, false);
  image.Fill(0.0f);
  image.IsFloat = false;
  image.Header.SetDefaultHeader(width, height, false, 16);
  AddCameraHeaderLines(image.Header, text);

  TBWImage& plane = image.MainPlane;
  if (!compressed) {
    ReadU16Samples(file, kCameraHeader, plane.Data, static_cast<size_t>(plane.Count));
  } else {
    // Rows are stored from the top of the picture down.
    TByteStream in(file, kCameraHeader);
    std::vector<unsigned char> buf(kCameraRowMax);
    for (int r = 0; r < height; ++r) {
      unsigned char len[2];
      if (in.Read(len, 2) < 2) break;
      const size_t n = static_cast<size_t>(len[0] | (len[1] << 8));
      const size_t got = in.Read(buf.data(), n);
      DecodeCameraRow(buf.data(), n, got, plane.Row(height - 1 - r), width);
      if (got < n) break;
    }
  }
  image.LoadFlags |= LoadFlag::Loaded;
}
