#include "decode/RawLib.h"

#include <libraw/libraw.h>

#include <cstdio>
#include <new>

namespace rawlib {

struct TRawFile::TImpl {
  LibRaw Raw{0};
  libraw_processed_image_t* Processed = nullptr;
  bool Unpacked = false;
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

}  // namespace rawlib
