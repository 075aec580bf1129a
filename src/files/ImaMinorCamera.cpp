// Small camera formats with fixed or short binary headers: PIC, the 192 x 165 byte image,
// split 16-bit images, the packed 12-bit image and IMG.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <vector>

#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "files/ImaMinor.h"

namespace {

// A grey image of the given size, cleared: pixels a short file does not cover stay 0.
void StartGrey(TAImage& image, int width, int height) {
  // Allocates the plane and fills it with 0 so every reader below can stop short without leaving
  // stale values; IsFloat is cleared because the samples are whole numbers read from bytes.
  image.Allocate(width, height, false);
  image.Fill(0.0f);
  image.IsFloat = false;
}

// This is the common end of the 16-bit readers: a default 16-bit header, then the optional
// vertical flip, then the Loaded flag last, so a reader that returns early never carries that
// flag.
void Finish16(TAImage& image, bool mirror) {
  image.Header.SetDefaultHeader(image.Width(), image.Height(), false, 16);
  if (mirror) image.MirrorY();
  image.LoadFlags |= LoadFlag::Loaded;
}

// Fixed-point text of a number, "%.<decimals>f" without the locale's decimal comma.
std::string Fixed(double v, int decimals) {
  // std::to_chars ignores the locale, so 2.5 with 1 decimal gives "2.5" and never "2,5"; a failed
  // conversion yields "0".
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void ReadPic(const std::string& path, TBitmap32*, TAImage& image, const TLoadOptions&) {
  // A wrong extension or a file that will not open returns with no flag set, unlike the bad-size
  // case below.
  if (!ExtensionIs(path, {".pic"})) return;
  TByteFile file(path);
  if (!file.IsOpen()) return;
  // Width and height are little-endian 16-bit values at bytes 68 and 70; the samples start at byte
  // 290, after three text fields of 24, 80 and 80 bytes.
  const int width = file.U16At(68), height = file.U16At(70);
  // U16At gives 0 past the end of the file, so a short header shows up here as a zero dimension;
  // it is reported as a failed, too-large load.
  if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::TooLarge;
    return;
  }
  StartGrey(image, width, height);
  image.Header.SetDefaultHeader(width, height, false, 16);
  AddLatin1Comment(image.Header, file.TextAt(94, 24));
  AddLatin1Comment(image.Header, file.TextAt(130, 80));
  AddLatin1Comment(image.Header, file.TextAt(210, 80));
  // Reads Count() samples from byte 290; a short file leaves the rest of the plane at the 0 set by
  // StartGrey.
  ReadU16Samples(file, 290, image.MainPlane.Data, static_cast<size_t>(image.Count()));
  Finish16(image, false);
}

// ---------------------------------------------------------------------------------------------

void ReadByte192(const std::string& path, TBitmap32*, TAImage& image, const TLoadOptions&) {
  if (!ExtensionIs(path, {".sbi", ".08b", ".st4"})) return;
  TByteFile file(path);
  if (!file.IsOpen()) return;
  const int64_t size = file.Size();
  // Only two exact sizes are accepted: 31680 is 192 x 165, one byte per pixel, and 31872 is
  // followed by two text notes.
  if (size != 31680 && size != 31872) return;
  constexpr int kW = 192, kH = 165;
  StartGrey(image, kW, kH);
  std::vector<unsigned char> bytes(kW * kH);
  const size_t got = file.ReadAt(0, bytes.data(), bytes.size());
  // Bytes are copied one per pixel as values 0..255.
  for (size_t i = 0; i < got; ++i) image.MainPlane.Data[i] = bytes[i];
  image.Header.SetDefaultHeader(kW, kH, false, 8);
  if (size == 31872) {
    for (int64_t at : {31681, 31764}) {
      std::string note = file.TextAt(at, 80);
      // A note that starts with NUL is empty and adds no card.
      if (!note.empty()) AddLatin1Comment(image.Header, note);
    }
  }
  image.MirrorY();  // the first stored row is the top
  image.LoadFlags |= LoadFlag::Loaded;
}

// ---------------------------------------------------------------------------------------------

namespace {

// The path with its last character replaced, in the letter case of the one it replaces
// (a file system that tells cases apart keeps "X.PA" beside "X.PB").
std::string PartPath(const std::string& path, char last) {
  std::string p = path;
  if (p.empty()) return p;
  const unsigned char old = static_cast<unsigned char>(p.back());
  // For example, "X.PA" with 'b' gives "X.PB" and "x.pa" gives "x.pb"; digits have no case, so '1'
  // stays as given.
  p.back() = std::isupper(old) ? static_cast<char>(std::toupper(static_cast<unsigned char>(last)))
                               : last;
  return p;
}

}  // namespace

void ReadSplit16(const std::string& path, TBitmap32*, TAImage& image, const TLoadOptions&) {
  const std::string ext = LowerCaseExtension(path);
  struct TPart {
    char Last;
    int64_t Bytes;
  };
  std::vector<TPart> parts;
  int width, height;
  // .pix is a single file, while .p1 and .pa split the plane over 3 or 2 files with fixed byte
  // counts: 61236 + 61236 + 60480 = 2 x 378 x 242, and 63000 + 58968 = 2 x 252 x 242.
  if (ext == ".pix") {
    width = 192;
    height = 165;
  } else if (ext == ".p1") {
    width = 378;
    height = 242;
    parts = {{'1', 61236}, {'2', 61236}, {'3', 60480}};
  } else if (ext == ".pa") {
    width = 252;
    height = 242;
    parts = {{'a', 63000}, {'b', 58968}};
  } else {
    return;
  }
  TByteFile first(path);
  if (!first.IsOpen()) return;
  StartGrey(image, width, height);
  float* data = image.MainPlane.Data;
  const size_t count = static_cast<size_t>(image.Count());
  if (parts.empty()) {
    // Samples start at byte 7 in every file of these layouts.
    ReadU16Samples(first, 7, data, count);
  } else {
    // Each part has its fixed place in the plane; a missing part leaves its share 0.
    size_t at = 0;
    for (const TPart& part : parts) {
      const size_t samples = static_cast<size_t>(part.Bytes) / 2;
      const std::string name = PartPath(path, part.Last);
      // The part named by the opened path reuses the handle that is already open; only .p1 and .pa
      // pass the check, so that part is the first one.
      if (name == path) {
        ReadU16Samples(first, 7, data + at, samples);
      } else {
        TByteFile file(name);
        if (file.IsOpen()) ReadU16Samples(file, 7, data + at, samples);
      }
      // The offset advances by the full share even when a file is missing, so later parts keep
      // their place.
      at += samples;
    }
  }
  Finish16(image, true);
}

// ---------------------------------------------------------------------------------------------

void ReadPacked12(const std::string& path, TBitmap32*, TAImage& image, const TLoadOptions&) {
  if (!ExtensionIs(path, {".ccd", ".lnx"})) return;
  TByteFile file(path);
  if (!file.IsOpen()) return;
  // Accepts 47000..49000 bytes, around the 288 x 165 = 47520 bytes of packed pixels.
  if (file.Size() < 47000 || file.Size() > 49000) return;
  // Two 12-bit pixels share three bytes, so a row of 192 pixels takes 288 bytes.
  constexpr int kW = 192, kH = 165, kRow = 288;
  StartGrey(image, kW, kH);
  std::vector<unsigned char> bytes(kRow * kH);
  const size_t got = file.ReadAt(0, bytes.data(), bytes.size());
  for (int r = 0; r < kH; ++r) {
    // Stored row r goes to plane row 164 - r, which is why Finish16 is called without the mirror.
    float* row = image.MainPlane.Row(kH - 1 - r);
    const unsigned char* b = bytes.data() + static_cast<size_t>(r) * kRow;
    for (int g = 0; g < kW / 2; ++g) {
      const size_t end = static_cast<size_t>(r) * kRow + 3 * g + 3;
      // A short file stops the row at its last whole group; each later row breaks at once and
      // keeps its zeros.
      if (end > got) break;
      const unsigned char b0 = b[3 * g], b1 = b[3 * g + 1], b2 = b[3 * g + 2];
      // For example, bytes 0x34 0x21 0x56 give 1 x 256 + 0x34 = 308 and 2 x 256 + 0x56 = 598: the
      // low nibble of the middle byte tops the first pixel, and its high nibble tops the second.
      row[2 * g] = static_cast<float>((b1 & 15) * 256 + b0);
      row[2 * g + 1] = static_cast<float>((b1 >> 4) * 256 + b2);
    }
  }
  Finish16(image, false);
}

// ---------------------------------------------------------------------------------------------

void ReadImg(const std::string& path, TBitmap32*, TAImage& image, const TLoadOptions&) {
  if (!ExtensionIs(path, {".img"})) return;
  TByteFile file(path);
  if (!file.IsOpen()) return;
  const int64_t size = file.Size();
  struct TChunk {
    int64_t Offset, Bytes;
  };
  std::vector<TChunk> chunks;
  int width = 0, height = 0;
  int64_t dataAt = 0;
  std::string note;
  // The two exact sizes use the fixed layout: the plane is spread over 2 or 3 chunks at fixed
  // offsets, and a 28-byte trailer holds time fields and a 20-byte text.
  if (size == 128566 || size == 192566) {
    height = 242;
    if (size == 128566) {
      width = 252;
      chunks = {{528, 63000}, {64528, 58968}};
    } else {
      width = 378;
      chunks = {{528, 61236}, {64528, 61236}, {128528, 60480}};
    }
    // Exposure is the product of the values at bytes 4 and 6 divided by 1000, so 5 and 200 give
    // 1.000s; the temperature is signed tenths, so -125 gives -12.5.
    const double exposure = file.U16At(4) * static_cast<double>(file.U16At(6)) / 1000.0;
    const double temperature = file.S16At(14) / 10.0;
    const int64_t t = size - 28;
    const int year = file.U16At(t), day = file.U8At(t + 2), month = file.U8At(t + 3),
              minute = file.U8At(t + 4), hour = file.U8At(t + 5), hundredths = file.U8At(t + 6),
              second = file.U8At(t + 7);
    // "%3.3fs %3.1f° %d/%d/%d %d:%d:%d.%d " and the text; the degree sign in 8-bit form.
    note = Fixed(exposure, 3) + "s " + Fixed(temperature, 1) + "\xB0 " + std::to_string(year) +
           "/" + std::to_string(month) + "/" + std::to_string(day) + " " +
           std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second) +
           "." + std::to_string(hundredths) + " " + file.TextAt(t + 8, 20);
  } else {
    // Variable layout: a chain of optional fields before the dimensions and the data.
    int64_t at = 0;
    // Trace for version 10 or lower, a kind other than 2 and a zero flag: dimensions at bytes 10
    // and 12, kind at 28, flag at 92, data from byte 122.
    const int version = file.U16At(at);
    at += 2;
    if (version > 10) at += 6;
    at += 8;
    width = file.U16At(at);
    height = file.U16At(at + 2);
    at += 4 + 14;
    const int kind = file.U16At(at);
    at += 2;
    if (kind == 2) at += 4;
    at += 62;
    const int flag = file.U8At(at);
    at += 1;
    if (flag != 0) at += 8;
    at += 29;
    dataAt = at;
  }
  // Out-of-range sizes return with no flag set; both fixed layouts pass.
  if (width < 1 || width > 9999 || height < 1 || height > 9999) return;

  StartGrey(image, width, height);
  float* data = image.MainPlane.Data;
  if (chunks.empty()) {
    ReadU16Samples(file, dataAt, data, static_cast<size_t>(image.Count()));
  } else {
    size_t placed = 0;
    // Chunks are placed end to end in the plane, although the file leaves gaps between them, such
    // as bytes 63528 to 64528 after the first.
    for (const TChunk& c : chunks) {
      const size_t samples = static_cast<size_t>(c.Bytes) / 2;
      ReadU16Samples(file, c.Offset, data + placed, samples);
      placed += samples;
    }
  }
  image.Header.SetDefaultHeader(width, height, false, 16);
  // The note is added after SetDefaultHeader, so its card goes into the header that was just set.
  if (!note.empty()) AddLatin1Comment(image.Header, note);
  image.MirrorY();
  image.LoadFlags |= LoadFlag::Loaded;
}
