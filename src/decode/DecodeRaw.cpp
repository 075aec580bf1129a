// Decoder module "raw": camera raw files (CR2, CR3, NEF, ARW, DNG, ORF, RW2, RAF and the rest
// LibRaw knows) through LibRaw, which parses hostile input and so runs only here.
//   --mode=mosaic   the sensor's values as stored (the visible area), one grey channel; with
//                   --bin each 2 x 2 cell summed
//   --mode=colour   the colour image LibRaw makes (16-bit, linear, no automatic brightening,
//                   sRGB): --hq AHD interpolation (else bilinear), --camerawb the camera's
//                   white balance, --softwarewb one computed from the picture, --bin half size
//   --mode=meta     no pixels: one row of 8-bit text "KEY=value" lines (ISO, EXPTIME, TIME,
//                   MAKE, MODEL, PATTERN, FLIP) as the picture, which the program parses
#include <libraw/libraw.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "decode/DecodeIO.h"

namespace {

using namespace decode;

std::string Clean(const char* text) {
  std::string s;
  for (const char* p = text; *p && s.size() < 64; ++p)
    s += (*p >= 32 && *p < 127 && *p != '\n') ? *p : ' ';
  return s;
}

// "RGGB" and the like for a 2 x 2 Bayer sensor, else "".
std::string PatternOf(LibRaw& raw) {
  const unsigned filters = raw.imgdata.idata.filters;
  if (filters == 0 || filters == 9 || raw.imgdata.idata.colors != 3) return {};
  std::string p;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      const int k = raw.COLOR(r, c);
      p += k == 0 ? 'R' : k == 2 ? 'B' : 'G';
    }
  // Every 2 x 2 cell of a Bayer sensor repeats the first one.
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      const int k = raw.COLOR(r, c);
      if ((k == 0 ? 'R' : k == 2 ? 'B' : 'G') != p[size_t((r & 1) * 2 + (c & 1))]) return {};
    }
  return p;
}

void SendText(const std::string& text) {
  THead head = MakeHead(kDecoded);
  head.Width = int32_t(text.size());
  head.Height = 1;
  head.Sample = kU8;
  head.Channels = 1;
  head.Layout = kTopDown;
  if (!SendHead(head) || !WriteAll(text.data(), text.size())) return;
  SendEnd();
}

void SendRows16(const uint16_t* data, int width, int height, int channels, size_t pitch) {
  THead head = MakeHead(kDecoded);
  head.Width = width;
  head.Height = height;
  head.Sample = kU16;
  head.Channels = channels;
  head.Layout = kTopDown;
  if (!SendHead(head)) return;
  for (int y = 0; y < height; ++y)
    if (!WriteAll(reinterpret_cast<const uint8_t*>(data) + size_t(y) * pitch, size_t(width) * channels * 2)) return;
  SendEnd();
}

void Decode(int argc, char** argv) {
  const int64_t size = FileSize();
  if (size <= 16 || size > (int64_t(1) << 31)) return SendStatus(kNotMine);
  std::vector<char> file;
  try {
    file.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    return SendStatus(kNoMemory);
  }
  if (ReadFileAt(0, file.data(), file.size()) != file.size()) return SendStatus(kUndecodable);
  std::unique_ptr<LibRaw> raw(new (std::nothrow) LibRaw(0));
  if (!raw) return SendStatus(kNoMemory);
  int rc = raw->open_buffer(file.data(), file.size());
  if (rc == LIBRAW_FILE_UNSUPPORTED) return SendStatus(kNotMine);
  if (rc != LIBRAW_SUCCESS) return SendStatus(rc == LIBRAW_UNSUFFICIENT_MEMORY ? kNoMemory : kUndecodable);
  const libraw_image_sizes_t& s = raw->imgdata.sizes;
  if (s.width < 2 || s.height < 2) return SendStatus(kUndecodable);
  if (s.width > kMaxSide || s.height > kMaxSide) return SendStatus(kTooLarge);
  const std::string mode = Option(argc, argv, "--mode", "colour");
  // Unpacking and interpolating take about a microsecond a pixel on one core at most.
  SetWorkBudget(kDefaultWorkSeconds + 1e-6 * 4.0 * double(s.raw_width) * double(s.raw_height));

  if (mode == "meta") {
    const libraw_iparams_t& id = raw->imgdata.idata;
    const libraw_imgother_t& o = raw->imgdata.other;
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "ISO=%.9g\nEXPTIME=%.9g\nTIME=%lld\nFLIP=%d\n", double(o.iso_speed),
                  double(o.shutter), static_cast<long long>(o.timestamp), int(s.flip));
    return SendText(std::string(numbers) + "MAKE=" + Clean(id.make) + "\nMODEL=" + Clean(id.model) +
                    "\nPATTERN=" + PatternOf(*raw) + "\n");
  }
  rc = raw->unpack();
  if (rc != LIBRAW_SUCCESS) return SendStatus(rc == LIBRAW_UNSUFFICIENT_MEMORY ? kNoMemory : kUndecodable);
  const bool bin = HasFlag(argc, argv, "--bin");

  if (mode == "mosaic") {
    const uint16_t* image = raw->imgdata.rawdata.raw_image;
    if (!image) return SendStatus(kUnsupported);  // no mosaic (a linear or Foveon file)
    const size_t pitch = s.raw_pitch ? s.raw_pitch : size_t(s.raw_width) * 2;
    if (s.top_margin + s.height > s.raw_height || s.left_margin + s.width > s.raw_width)
      return SendStatus(kUndecodable);
    const uint16_t* first = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(image) +
                                                              size_t(s.top_margin) * pitch) + s.left_margin;
    if (!bin) return SendRows16(first, s.width, s.height, 1, pitch);
    // 2 x 2 cells summed: 32-bit values.
    const int w = s.width / 2, h = s.height / 2;
    THead head = MakeHead(kDecoded);
    head.Width = w;
    head.Height = h;
    head.Sample = kU32;
    head.Channels = 1;
    head.Layout = kTopDown;
    if (!SendHead(head)) return;
    std::vector<uint32_t> row(size_t(w));
    for (int y = 0; y < h; ++y) {
      const uint16_t* a = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(first) + size_t(2 * y) * pitch);
      const uint16_t* b = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(a) + pitch);
      for (int x = 0; x < w; ++x) row[size_t(x)] = uint32_t(a[2 * x]) + a[2 * x + 1] + b[2 * x] + b[2 * x + 1];
      if (!WriteAll(row.data(), row.size() * 4)) return;
    }
    SendEnd();
    return;
  }

  libraw_output_params_t& p = raw->imgdata.params;
  p.output_bps = 16;
  p.gamm[0] = p.gamm[1] = 1.0;
  p.no_auto_bright = 1;
  p.output_color = 1;
  p.user_qual = HasFlag(argc, argv, "--hq") ? 3 : 0;
  p.use_camera_wb = HasFlag(argc, argv, "--camerawb") ? 1 : 0;
  p.use_auto_wb = HasFlag(argc, argv, "--softwarewb") ? 1 : 0;
  p.half_size = bin ? 1 : 0;
  rc = raw->dcraw_process();
  if (rc != LIBRAW_SUCCESS) return SendStatus(rc == LIBRAW_UNSUFFICIENT_MEMORY ? kNoMemory : kUndecodable);
  libraw_processed_image_t* out = raw->dcraw_make_mem_image(&rc);
  if (!out) return SendStatus(rc == LIBRAW_UNSUFFICIENT_MEMORY ? kNoMemory : kUndecodable);
  if (out->type != LIBRAW_IMAGE_BITMAP || out->bits != 16 || (out->colors != 3 && out->colors != 1) ||
      out->width < 1 || out->height < 1 || out->width > kMaxSide || out->height > kMaxSide) {
    LibRaw::dcraw_clear_mem(out);
    return SendStatus(kUndecodable);
  }
  SendRows16(reinterpret_cast<const uint16_t*>(out->data), out->width, out->height, out->colors,
             size_t(out->width) * out->colors * 2);
  LibRaw::dcraw_clear_mem(out);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int NubilaDecodePrepare(int, char**) { return 0; }

extern "C" __attribute__((visibility("default"))) void NubilaDecodeRun(int argc, char** argv) { Decode(argc, argv); }
