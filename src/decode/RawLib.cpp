#include "decode/RawLib.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "decode/LaneShuffle.h"

namespace rawlib {

struct TRawFile::TImpl {
  LibRaw Raw{0};
  libraw_processed_image_t* Processed = nullptr;
  bool Unpacked = false;
  bool RowsOnDemand = false;
  std::vector<uint16_t> Batch;  // rows made on demand, set aside before the head is sent
  ~TImpl() {
    if (Processed) LibRaw::dcraw_clear_mem(Processed);
  }
};

namespace {

TOutcome OutcomeOf(int rc) {
  if (rc == LIBRAW_SUCCESS) return kOk;
  if (rc == LIBRAW_FILE_UNSUPPORTED) return kNotMine;
  if (rc == LIBRAW_UNSUFFICIENT_MEMORY) return kNoMemory;
  return kUndecodable;
}

std::string Clean(const char* text) {
  std::string s;
  for (const char* p = text; *p && s.size() < 64; ++p) s += (*p >= 32 && *p < 127) ? *p : ' ';
  return s;
}

char Letter(int colour) { return colour == 0 ? 'R' : colour == 2 ? 'B' : 'G'; }

#if defined(__x86_64__) || defined(__i386__)
// The first three of each pixel's four 16-bit samples, eight pixels (64 bytes in, 48 out) at a
// time by byte shuffles; returns how many pixels it packed.
__attribute__((target("ssse3"))) size_t PackRgbSsse3(const ushort (*in)[4], size_t count, uint16_t* out) {
  // For each output vector, where its eight lanes come from in two input vectors (lane, or -1).
  using simd::LaneShuffle;
  const __m128i a0 = LaneShuffle({0, 1, 2, 4, 5, 6, -1, -1}), b0 = LaneShuffle({-1, -1, -1, -1, -1, -1, 0, 1});
  const __m128i b1 = LaneShuffle({2, 4, 5, 6, -1, -1, -1, -1}), c1 = LaneShuffle({-1, -1, -1, -1, 0, 1, 2, 4});
  const __m128i c2 = LaneShuffle({5, 6, -1, -1, -1, -1, -1, -1}), d2 = LaneShuffle({-1, -1, 0, 1, 2, 4, 5, 6});
  size_t i = 0;
  for (; i + 8 <= count; i += 8, out += 24) {
    const __m128i* p = reinterpret_cast<const __m128i*>(in + i);
    const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1), c = _mm_loadu_si128(p + 2),
                  d = _mm_loadu_si128(p + 3);
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, _mm_or_si128(_mm_shuffle_epi8(a, a0), _mm_shuffle_epi8(b, b0)));
    _mm_storeu_si128(o + 1, _mm_or_si128(_mm_shuffle_epi8(b, b1), _mm_shuffle_epi8(c, c1)));
    _mm_storeu_si128(o + 2, _mm_or_si128(_mm_shuffle_epi8(c, c2), _mm_shuffle_epi8(d, d2)));
  }
  return i;
}

bool HaveSsse3() {
  static const bool have = __builtin_cpu_supports("ssse3");
  return have;
}
#endif

}  // namespace

TRawFile::TRawFile() : Impl(new (std::nothrow) TImpl) {}
TRawFile::~TRawFile() { delete Impl; }

TOutcome TRawFile::Open(const char* data, size_t size, int maxSide) {
  if (!Impl) return kNoMemory;
  const TOutcome o = OutcomeOf(Impl->Raw.open_buffer(const_cast<char*>(data), size));
  if (o != kOk) return o;
  const libraw_image_sizes_t& s = Impl->Raw.imgdata.sizes;
  if (s.width < 2 || s.height < 2) return kUndecodable;
  if (s.width > maxSide || s.height > maxSide || s.raw_width > 2 * maxSide || s.raw_height > 2 * maxSide)
    return kTooLarge;
  return kOk;
}

double TRawFile::RawPixels() const {
  return double(Impl->Raw.imgdata.sizes.raw_width) * double(Impl->Raw.imgdata.sizes.raw_height);
}

bool TRawFile::ExpectedSize(bool mosaic, bool bin, int& width, int& height, int& channels) const {
  const libraw_data_t& d = Impl->Raw.imgdata;
  const libraw_image_sizes_t& s = d.sizes;
  width = s.width;
  height = s.height;
  channels = 1;
  if (mosaic) {
    if (bin) width /= 2, height /= 2;
    return width > 0 && height > 0;
  }
  if (bin || d.idata.colors != 3 || s.pixel_aspect != 1.0 || Impl->Raw.is_fuji_rotated()) return false;
  if (s.flip & 4) std::swap(width, height);
  channels = 3;
  return true;
}

std::string TRawFile::Meta() {
  LibRaw& raw = Impl->Raw;
  const libraw_iparams_t& id = raw.imgdata.idata;
  const libraw_imgother_t& o = raw.imgdata.other;
  std::string pattern;
  if (id.filters != 0 && id.filters != 9 && id.colors == 3) {
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) pattern += Letter(raw.COLOR(r, c));
    // A Bayer sensor repeats its first 2 x 2 cell everywhere.
    for (int r = 0; r < 8 && !pattern.empty(); ++r)
      for (int c = 0; c < 8; ++c)
        if (Letter(raw.COLOR(r, c)) != pattern[size_t((r & 1) * 2 + (c & 1))]) {
          pattern.clear();
          break;
        }
  }
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "ISO=%.9g\nEXPTIME=%.9g\nTIME=%lld\nFLIP=%d\n", double(o.iso_speed),
                double(o.shutter), static_cast<long long>(o.timestamp), int(raw.imgdata.sizes.flip));
  return std::string(numbers) + "MAKE=" + Clean(id.make) + "\nMODEL=" + Clean(id.model) + "\nPATTERN=" + pattern + "\n";
}

TOutcome TRawFile::Mosaic(TPicture& p) {
  LibRaw& raw = Impl->Raw;
  if (!Impl->Unpacked) {
    const TOutcome o = OutcomeOf(raw.unpack());
    if (o != kOk) return o == kNotMine ? kUndecodable : o;
    Impl->Unpacked = true;
  }
  const uint16_t* image = raw.imgdata.rawdata.raw_image;
  if (!image) return kUnsupported;  // no mosaic: a linear or Foveon file
  const libraw_image_sizes_t& s = raw.imgdata.sizes;
  const size_t pitch = s.raw_pitch ? s.raw_pitch : size_t(s.raw_width) * 2;
  if (size_t(s.top_margin) + s.height > s.raw_height || size_t(s.left_margin) + s.width > s.raw_width ||
      pitch < size_t(s.raw_width) * 2)
    return kUndecodable;
  p.Width = s.width;
  p.Height = s.height;
  p.Channels = 1;
  p.Pitch = pitch;
  p.Rows = reinterpret_cast<const uint8_t*>(image) + size_t(s.top_margin) * pitch + size_t(s.left_margin) * 2;
  return kOk;
}

TOutcome TRawFile::Colour(bool hq, bool cameraWb, bool autoWb, bool halfSize, TPicture& p) {
  LibRaw& raw = Impl->Raw;
  if (!Impl->Unpacked) {
    const TOutcome o = OutcomeOf(raw.unpack());
    if (o != kOk) return o == kNotMine ? kUndecodable : o;
    Impl->Unpacked = true;
  }
  libraw_output_params_t& q = raw.imgdata.params;
  q.output_bps = 16;
  q.gamm[0] = q.gamm[1] = 1.0;
  q.no_auto_bright = 1;
  q.output_color = 1;
  q.user_qual = hq ? 3 : 0;
  q.use_camera_wb = cameraWb ? 1 : 0;
  q.use_auto_wb = autoWb ? 1 : 0;
  q.half_size = halfSize ? 1 : 0;
  TOutcome o = OutcomeOf(raw.dcraw_process());
  if (o != kOk) return o == kNotMine ? kUndecodable : o;
  // An upright full-size three-colour picture is sent straight from LibRaw's working image
  // through its output curve, a batch of rows at a time: the same values as the bitmap
  // dcraw_make_mem_image would make, without that second 144 MB copy of a 24-megapixel picture
  // (its page faults and its pass over memory cost a tenth of a second). The curve is the one
  // LibRaw's own copy sets up, made by copying one row; it does not depend on the picture's
  // height while automatic brightening is off. Anything else (turned, half size, other channel
  // counts) takes the bitmap.
  const libraw_image_sizes_t& s = raw.imgdata.sizes;
  int w = 0, h = 0, colours = 0, bps = 0;
  raw.get_mem_image_format(&w, &h, &colours, &bps);
  if (s.flip == 0 && !halfSize && raw.imgdata.image && raw.imgdata.idata.colors == 3 && colours == 3 &&
      bps == 16 && w == s.width && h == s.height && s.iwidth == s.width && s.iheight == s.height && w > 0 &&
      h > 0) {
    const int batch = std::clamp((1 << 20) / (w * 6), 1, h);
    try {
      Impl->Batch.resize(size_t(w) * 3 * size_t(batch));
    } catch (const std::bad_alloc&) {
      return kNoMemory;
    }
    const ushort height = s.height;
    raw.imgdata.sizes.height = 1;
    const int rc = raw.copy_mem_image(Impl->Batch.data(), w * 6, 0);
    raw.imgdata.sizes.height = height;
    if (rc != LIBRAW_SUCCESS) return OutcomeOf(rc) == kNoMemory ? kNoMemory : kUndecodable;
    Impl->RowsOnDemand = true;
    p.Width = w;
    p.Height = h;
    p.Channels = 3;
    p.Pitch = size_t(w) * 6;
    p.Rows = nullptr;
    return kOk;
  }
  int rc = 0;
  Impl->Processed = raw.dcraw_make_mem_image(&rc);
  const libraw_processed_image_t* out = Impl->Processed;
  if (!out) return rc == LIBRAW_UNSUFFICIENT_MEMORY ? kNoMemory : kUndecodable;
  if (out->type != LIBRAW_IMAGE_BITMAP || out->bits != 16 || (out->colors != 3 && out->colors != 1) ||
      out->width < 1 || out->height < 1 || out->data_size < size_t(out->width) * out->height * out->colors * 2)
    return kUndecodable;
  p.Width = out->width;
  p.Height = out->height;
  p.Channels = out->colors;
  p.Pitch = size_t(out->width) * out->colors * 2;
  p.Rows = out->data;
  return kOk;
}

bool TRawFile::SendColourRows(bool (*write)(const void* data, size_t bytes)) {
  if (!Impl->RowsOnDemand) return false;
  const LibRaw& raw = Impl->Raw;
  const int w = raw.imgdata.sizes.width, h = raw.imgdata.sizes.height;
  std::vector<uint16_t>& out = Impl->Batch;
  const int batch = int(out.size() / (size_t(w) * 3));
  const ushort* curve = raw.imgdata.color.curve;
  // Linear 16-bit output without brightening (what Colour asks for) has the identity as its
  // curve: then the samples only lose the fourth channel.
  bool identity = true;
  for (int i = 0; i < 0x10000 && identity; ++i) identity = curve[i] == i;
  for (int top = 0; top < h; top += batch) {
    const int n = std::min(batch, h - top);
    const ushort(*in)[4] = raw.imgdata.image + size_t(top) * size_t(w);
    uint16_t* o = out.data();
    const size_t count = size_t(n) * size_t(w);
    if (identity) {
      size_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
      if (HaveSsse3()) {
        i = PackRgbSsse3(in, count, o);
        o += 3 * i;
      }
#endif
      for (; i < count; ++i, o += 3) {
        o[0] = in[i][0];
        o[1] = in[i][1];
        o[2] = in[i][2];
      }
    } else
      for (size_t i = 0; i < count; ++i, o += 3) {
        o[0] = curve[in[i][0]];
        o[1] = curve[in[i][1]];
        o[2] = curve[in[i][2]];
      }
    if (!write(out.data(), count * 6)) return false;
  }
  return true;
}

}  // namespace rawlib
