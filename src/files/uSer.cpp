/*
 * Reads one frame of a SER video into an image and fills its header from the file's header and
 * time stamps. ReadSer checks the magic text and the 178-byte header, then counts the whole frames
 * the file really holds. It reads the chosen frame in row batches converted in parallel, turning
 * the first stored row into the image's top. SerTimeText and CivilFromDays turn 100 ns ticks into
 * an ISO date.
 */
#include "files/uSer.h"

#include <algorithm>
#include <cstring>

#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "files/ImaMinor.h"

namespace {

constexpr int kHeaderBytes = 178;
constexpr int64_t kTicksPerSecond = 10000000;
// Ticks from 0001-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochTicks = 621355968000000000LL;

int32_t I32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

int64_t I64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return int64_t(v);
}

// Printable text of a fixed-size header field, blanks trimmed.
std::string Field(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  // Text after the first NUL is dropped. A field of only blanks or NULs gives an empty string,
  // which the callers leave out of the header.
  s = s.substr(0, s.find('\0'));
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = ' ';
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

const char* BayerPattern(int colorId) {
  switch (colorId) {
    case 8: return "RGGB";
    case 9: return "GRBG";
    case 10: return "GBRG";
    case 11: return "BGGR";
    case 16: return "CYYM";
    case 17: return "YCMY";
    case 18: return "YMCY";
    case 19: return "MYYC";
  }
  return nullptr;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  // Counts in 400-year eras of 146097 days, with years starting in March. For z = 0, z becomes
  // 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10. That gives d = 1, m = 1 and y = 369 +
  // 1600 + 1 = 1970.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yoe + era * 400 + (m <= 2));
}

}  // namespace

std::string SerTimeText(int64_t ticks) {
  // 1900-01-01 and 3000-01-01 in ticks.
  if (ticks < 599266080000000000LL || ticks >= 946392768000000000LL) return {};
  const int64_t t = ticks - kUnixEpochTicks;
  const int64_t ticksPerDay = kTicksPerSecond * 86400;
  int64_t days = t / ticksPerDay, rest = t % ticksPerDay;
  // Division truncates toward zero. One tick before 1970 gives days 0 and rest -1, which becomes
  // day -1 at one tick short of a day, so the result is 1969-12-31T23:59:59.9999999.
  if (rest < 0) {
    rest += ticksPerDay;
    --days;
  }
  int y, m, d;
  CivilFromDays(days, y, m, d);
  const int64_t secs = rest / kTicksPerSecond, frac = rest % kTicksPerSecond;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%07d", y, m, d, int(secs / 3600),
                int(secs / 60 % 60), int(secs % 60), int(frac));
  return buf;
}

void ReadSer(const std::string& path, TBitmap32*, TAImage& image, const TLoadOptions& options) {
  TByteFile file(path);
  if (!file.IsOpen()) return;
  uint8_t h[kHeaderBytes] = {};
  // Without the magic text the reader returns without a failure flag. After it, every problem sets
  // Failed plus a reason, which is Unsupported unless given.
  if (file.ReadAt(0, h, 14) < 14 || std::memcmp(h, "LUCAM-RECORDER", 14) != 0) return;
  auto fail = [&](const std::string& message, uint32_t why = LoadFlag::Unsupported) {
    image.LoadMessage = message;
    image.LoadFlags |= LoadFlag::Failed | why;
  };
  if (!file.ReadExact(0, h, sizeof h)) return fail("The SER header is incomplete");
  const int colorId = I32(h + 18);
  const bool little = I32(h + 22) != 0;
  const int32_t width = I32(h + 26), height = I32(h + 30), depth = I32(h + 34);
  const int32_t declared = I32(h + 38);
  const char* bayer = BayerPattern(colorId);
  const bool rgb = colorId == 100 || colorId == 101;
  if (colorId != 0 && !bayer && !rgb) return fail("Unsupported SER colour ID " + std::to_string(colorId));
  if (width < 1 || height < 1 || depth < 1 || depth > 16)
    return fail("The SER header is damaged");
  if (width > kMaxDimension || height > kMaxDimension)
    return fail("The image is too large", LoadFlag::TooLarge);
  if (declared < 1) return fail("The SER file holds no frames");
  // Depths of 9 to 16 bits take two bytes per sample. For example, 640 wide, RGB and 12 bits give
  // rowBytes = 640 * 3 * 2 = 3840.
  const int planes = rgb ? 3 : 1, sampleBytes = depth > 8 ? 2 : 1;
  const int64_t rowBytes = int64_t(width) * planes * sampleBytes;
  const int64_t frameBytes = rowBytes * height;
  // A recording cut short keeps the frames it holds completely.
  const int64_t complete = (file.Size() - kHeaderBytes) / frameBytes;
  const int frames = int(std::min<int64_t>(declared, complete));
  if (frames < 1) return fail("The file ends before its first frame");
  const int frame = options.FitsPlane <= 0 ? 1 : options.FitsPlane;
  if (frame > frames)
    return fail("The SER file holds " + std::to_string(frames) + " frames, not " + std::to_string(frame));

  image.Allocate(width, height, rgb);
  const int64_t start = kHeaderBytes + int64_t(frame - 1) * frameBytes;
  // Rows are read in batches of about 4 MiB and converted in parallel.
  const int batch = int(std::max<int64_t>(1, (int64_t(4) << 20) / rowBytes));
  std::vector<uint8_t> buf(size_t(rowBytes) * size_t(std::min(batch, int(height))));
  // Sample order in a pixel: red, green, blue (BGR swapped); planes red, main (green), blue.
  TBWImage* targets[3] = {rgb ? image.RedPlane.get() : &image.MainPlane, &image.MainPlane,
                          image.BluePlane.get()};
  // With ID 101, sample 0 goes to slot 2 (blue) and sample 2 to red. targets[2] is used only when
  // planes is 3.
  const bool swapRB = colorId == 101;
  for (int r0 = 0; r0 < height; r0 += batch) {
    const int rows = std::min(batch, int(height) - r0);
    if (!file.ReadExact(start + r0 * rowBytes, buf.data(), size_t(rows * rowBytes)))
      return fail("The file ends before frame " + std::to_string(frame));
    ParallelRows(rows, [&](int k) {
      // The first stored row is the top of the picture; the image's row 0 is the bottom.
      const int y = height - 1 - (r0 + k);
      const uint8_t* src = buf.data() + size_t(k) * size_t(rowBytes);
      for (int c = 0; c < planes; ++c) {
        const int slot = swapRB ? 2 - c : c;
        float* dst = targets[planes == 1 ? 1 : slot]->Row(y);
        if (sampleBytes == 1) {
          for (int x = 0; x < width; ++x) dst[x] = src[x * planes + c];
        } else {
          for (int x = 0; x < width; ++x) {
            const uint8_t* p = src + (size_t(x) * planes + c) * 2;
            // Samples keep their stored values: a 12-bit file gives 0 to 4095 while the header
            // declares 16 bits.
            dst[x] = little ? p[0] | p[1] << 8 : p[1] | p[0] << 8;
          }
        }
      }
      return true;
    });
  }
  image.IsFloat = false;

  TFitsStrings& hd = image.Header;
  hd.SetDefaultHeader(width, height, rgb, sampleBytes == 1 ? 8 : 16);
  if (bayer) {
    // The pattern starts at the top left of the frame, which is the last row of the image.
    hd.WriteString("BAYERPAT", bayer, true);
    hd.WriteString("ROWORDER", "BOTTOM-UP", true);
  }
  const std::string observer = Field(h + 42, 40), instrument = Field(h + 82, 40),
                    telescope = Field(h + 122, 40);
  if (!observer.empty()) hd.WriteString("OBSERVER", observer, true);
  if (!instrument.empty()) hd.WriteString("INSTRUME", instrument, true);
  if (!telescope.empty()) hd.WriteString("TELESCOP", telescope, true);
  // The frame's own time from the trailer, else the start of the recording (UTC).
  std::string when;
  // The trailer follows all declared frames. In a file cut short, that read fails and the start
  // time at header byte 170 is used instead, as it is for any stamp outside the accepted years.
  const int64_t trailer = kHeaderBytes + int64_t(declared) * frameBytes;
  uint8_t stamp[8];
  if (file.ReadExact(trailer + int64_t(frame - 1) * 8, stamp, 8)) when = SerTimeText(I64(stamp));
  if (when.empty()) when = SerTimeText(I64(h + 170));
  if (!when.empty()) hd.WriteString("DATE-OBS", when, true);
  hd.AppendCard("COMMENT Frame " + std::to_string(frame) + " of " + std::to_string(frames) + " of a SER video");

  image.Source.Plane = frame;
  image.Source.Planes = frames;
  image.Source.Colour = false;
  image.Source.Video = true;
  image.LoadFlags |= LoadFlag::Loaded;
}
