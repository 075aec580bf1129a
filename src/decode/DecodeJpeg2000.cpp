// Decoder module "jpeg2000": JPEG 2000 files (the JP2 format and bare codestreams) through
// OpenJPEG. Samples keep their stored values and precision: a 12-bit grey file gives 0..4095,
// a signed 16-bit one its negative values, as a FITS reader would give them.
#include <openjpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "decode/DecodeIO.h"

namespace {

using namespace decode;

int gThreads = 1;
bool gOutOfMemory = false;

OPJ_SIZE_T ReadStream(void* buffer, OPJ_SIZE_T n, void*) {
  const ssize_t r = read(kFileFd, buffer, n);
  return r <= 0 ? static_cast<OPJ_SIZE_T>(-1) : static_cast<OPJ_SIZE_T>(r);
}
OPJ_OFF_T SkipStream(OPJ_OFF_T n, void*) {
  const off_t here = lseek(kFileFd, 0, SEEK_CUR);
  if (here < 0 || lseek(kFileFd, static_cast<off_t>(n), SEEK_CUR) < 0) return -1;
  return n;
}
OPJ_BOOL SeekStream(OPJ_OFF_T at, void*) {
  return lseek(kFileFd, static_cast<off_t>(at), SEEK_SET) < 0 ? OPJ_FALSE : OPJ_TRUE;
}

void Quiet(const char*, void*) {}
void NoteError(const char* message, void*) {
  if (message && std::strstr(message, "emory")) gOutOfMemory = true;  // "Not enough memory ..."
}

struct TCodec {
  opj_stream_t* Stream = nullptr;
  opj_codec_t* Codec = nullptr;
  opj_image_t* Image = nullptr;
  ~TCodec() {
    if (Image) opj_image_destroy(Image);
    if (Codec) opj_destroy_codec(Codec);
    if (Stream) opj_stream_destroy(Stream);
  }
};

// The format from the first bytes: the JP2 signature box or the codestream's SOC and SIZ marks.
bool CodecOf(OPJ_CODEC_FORMAT& format) {
  static const unsigned char kJp2[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10};
  static const unsigned char kJ2k[4] = {0xFF, 0x4F, 0xFF, 0x51};
  unsigned char head[12] = {};
  const size_t n = ReadFileAt(0, head, sizeof head);
  if (n == sizeof head && std::memcmp(head, kJp2, sizeof kJp2) == 0) format = OPJ_CODEC_JP2;
  else if (n >= 4 && std::memcmp(head, kJ2k, sizeof kJ2k) == 0) format = OPJ_CODEC_J2K;
  else return false;
  return true;
}

template <class T>
void SendRows(const opj_image_t& img, int width, int height, int channels) {
  std::vector<T> row(static_cast<size_t>(width) * channels);
  for (int y = 0; y < height; ++y) {
    for (int c = 0; c < channels; ++c) {
      const OPJ_INT32* src = img.comps[c].data + static_cast<size_t>(y) * width;
      for (int x = 0; x < width; ++x) row[static_cast<size_t>(x) * channels + c] = static_cast<T>(src[x]);
    }
    if (!WriteAll(row.data(), row.size() * sizeof(T))) return;
  }
  SendEnd();
}

void Decode() {
  OPJ_CODEC_FORMAT format;
  if (!CodecOf(format)) return SendStatus(kUndecodable);
  TCodec c;
  lseek(kFileFd, 0, SEEK_SET);
  c.Stream = opj_stream_create(1 << 16, OPJ_TRUE);
  c.Codec = opj_create_decompress(format);
  if (!c.Stream || !c.Codec) return SendStatus(kNoMemory);
  opj_stream_set_read_function(c.Stream, ReadStream);
  opj_stream_set_skip_function(c.Stream, SkipStream);
  opj_stream_set_seek_function(c.Stream, SeekStream);
  opj_stream_set_user_data_length(c.Stream, static_cast<OPJ_UINT64>(FileSize()));
  opj_set_info_handler(c.Codec, Quiet, nullptr);
  opj_set_warning_handler(c.Codec, Quiet, nullptr);
  opj_set_error_handler(c.Codec, NoteError, nullptr);
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (!opj_setup_decoder(c.Codec, &params)) return SendStatus(kUndecodable);
  if (gThreads > 1) opj_codec_set_threads(c.Codec, gThreads);
  if (!opj_read_header(c.Stream, c.Codec, &c.Image) || !c.Image)
    return SendStatus(gOutOfMemory ? kNoMemory : kUndecodable);

  // What the program can show, decided before any pixel is decoded.
  const opj_image_t& h = *c.Image;
  const int64_t width = int64_t(h.x1) - h.x0, height = int64_t(h.y1) - h.y0;
  if (width <= 0 || height <= 0) return SendStatus(kUndecodable);
  if (width > kMaxSide || height > kMaxSide) return SendStatus(kTooLarge);
  const int channels = static_cast<int>(h.numcomps);
  if (channels < 1 || channels > 4) return SendStatus(kUnsupported);
  // Lossless noise, the slowest case, takes about 0.2 microseconds a sample on one core.
  SetWorkBudget(kDefaultWorkSeconds + 1e-6 * static_cast<double>(width * height * channels));
  // Colour differences, CMYK and subsampled planes would need conversions of their own.
  if (h.color_space == OPJ_CLRSPC_SYCC || h.color_space == OPJ_CLRSPC_EYCC ||
      h.color_space == OPJ_CLRSPC_CMYK)
    return SendStatus(kUnsupported);
  int prec = 0;
  bool sgnd = false;
  for (int i = 0; i < channels; ++i) {
    const opj_image_comp_t& comp = h.comps[i];
    if (comp.dx != 1 || comp.dy != 1 || comp.prec < 1 || comp.prec > 31) return SendStatus(kUnsupported);
    prec = std::max<int>(prec, static_cast<int>(comp.prec));
    sgnd = sgnd || comp.sgnd;
  }

  if (!opj_decode(c.Codec, c.Stream, c.Image) || !opj_end_decompress(c.Codec, c.Stream))
    return SendStatus(gOutOfMemory ? kNoMemory : kUndecodable);
  const opj_image_t& img = *c.Image;
  for (int i = 0; i < channels; ++i)
    if (!img.comps[i].data || img.comps[i].w != width || img.comps[i].h != height)
      return SendStatus(kUndecodable);

  THead head = MakeHead(kDecoded);
  head.Width = static_cast<int32_t>(width);
  head.Height = static_cast<int32_t>(height);
  head.Channels = channels;
  head.Layout = kTopDown;
  head.Info[0] = prec;
  if (prec <= 8) {
    head.Sample = sgnd ? kI8 : kU8;
    if (!sgnd && prec == 8) head.Layout |= kEightBitPicture;
  } else if (prec <= 16) {
    head.Sample = sgnd ? kI16 : kU16;
  } else {
    head.Sample = sgnd ? kI32 : kU32;
  }
  if (!SendHead(head)) return;
  switch (head.Sample) {
    case kU8: return SendRows<uint8_t>(img, head.Width, head.Height, channels);
    case kI8: return SendRows<int8_t>(img, head.Width, head.Height, channels);
    case kU16: return SendRows<uint16_t>(img, head.Width, head.Height, channels);
    case kI16: return SendRows<int16_t>(img, head.Width, head.Height, channels);
    case kU32: return SendRows<uint32_t>(img, head.Width, head.Height, channels);
    default: return SendRows<int32_t>(img, head.Width, head.Height, channels);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int NubilaDecodePrepare(int, char**) {
  // Counting processors reads system files, which the sandbox forbids later.
  if (opj_has_thread_support()) gThreads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
  return 0;
}

extern "C" __attribute__((visibility("default"))) void NubilaDecodeRun(int, char**) { Decode(); }
