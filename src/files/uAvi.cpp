#include "files/uAvi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>

#include "core/Bitmap32.h"
#include "core/ImaColor.h"

namespace {

using Clock = std::chrono::steady_clock;

// A damaged file must not keep the user waiting: every library call that reads is cut off
// after this long, and the search for a frame gives up after this many packets.
constexpr auto kTimeLimit = std::chrono::seconds(20);
constexpr int kMaxPackets = 100000;

// The libraries write their complaints about damaged files to stderr; a reader reports
// through the load flags instead.
void QuietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

bool HasAviExtension(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".avi";
}

int32_t ClampInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

struct TSwsFree {
  void operator()(SwsContext* c) const { sws_freeContext(c); }
};

// Colour conversion as FFmpeg's own scale filter sets it up, so that a frame decodes to the
// same RGB values the ffmpeg program gives: the matrix from the frame's colour space (BT.601
// when unspecified) and the range from the frame when it states one.
void SetColorDetails(SwsContext* sws, const AVFrame& frame) {
  int *invTable = nullptr, *table = nullptr;
  int srcFull = 0, dstFull = 0, brightness = 0, contrast = 0, saturation = 0;
  if (sws_getColorspaceDetails(sws, &invTable, &srcFull, &table, &dstFull, &brightness,
                               &contrast, &saturation) < 0)
    return;  // not a YUV source: nothing to set
  const int* matrix = sws_getCoefficients(frame.colorspace);
  if (frame.color_range != AVCOL_RANGE_UNSPECIFIED) srcFull = frame.color_range == AVCOL_RANGE_JPEG;
  sws_setColorspaceDetails(sws, matrix, srcFull, table, dstFull, brightness, contrast,
                           saturation);
}

// The preview keeps its width as the longer side of the picture.
void FitFramePreview(TBitmap32& preview, int width, int height) {
  const int64_t side = preview.Width;
  if (height > width)
    preview.SetSize(static_cast<int>(std::max<int64_t>(1, width * side / height)),
                    static_cast<int>(side));
  else
    preview.SetSize(static_cast<int>(side),
                    static_cast<int>(std::max<int64_t>(1, height * side / width)));
}

// Nearest-pixel stretch of the frame over the whole preview.
void DrawFramePreview(const TRgbFrame& frame, TBitmap32& preview) {
  for (int r = 0; r < preview.Height; ++r) {
    const int sr = static_cast<int>((2 * static_cast<int64_t>(r) + 1) * frame.Height /
                                    (2 * static_cast<int64_t>(preview.Height)));
    const uint8_t* src = frame.ScanLine(sr);
    uint32_t* dst = preview.ScanLine(r);
    for (int c = 0; c < preview.Width; ++c) {
      const int sc = static_cast<int>((2 * static_cast<int64_t>(c) + 1) * frame.Width /
                                      (2 * static_cast<int64_t>(preview.Width)));
      const uint8_t* p = src + 3 * static_cast<size_t>(sc);
      dst[c] = Rgb32(p[0], p[1], p[2]);
    }
  }
}

// Image row i is the frame's scan line height - 1 - i (row 0 at the bottom).
void ImportFrame(TAImage& image, const TRgbFrame& frame) {
  const bool color = image.IsColor();
  for (int i = 0; i < frame.Height; ++i) {
    const uint8_t* src = frame.ScanLine(frame.Height - 1 - i);
    float* g = image.MainPlane.Row(i);
    if (color) {
      float* r = image.RedPlane->Row(i);
      float* b = image.BluePlane->Row(i);
      for (int x = 0; x < frame.Width; ++x) {
        r[x] = src[3 * x];
        g[x] = src[3 * x + 1];
        b[x] = src[3 * x + 2];
      }
    } else {
      for (int x = 0; x < frame.Width; ++x) g[x] = src[3 * x + 1];
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Frame bitmap

void TRgbFrame::SetSize(int width, int height) {
  Width = std::max(width, 1);
  Height = std::max(height, 1);
  // Rows aligned and a spare tail: the converter's vector code may store whole blocks.
  Stride = (3 * static_cast<size_t>(Width) + 63) & ~static_cast<size_t>(63);
  Pixels.assign(Stride * static_cast<size_t>(Height) + 64, 0);
}

bool TRgbFrame::IsColor() const {
  for (int r = 0; r < Height; ++r) {
    const uint8_t* p = ScanLine(r);
    for (int x = 0; x < Width; ++x, p += 3)
      if (p[0] != p[1] || p[2] != p[1]) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// AVI file

struct TAvi::TState {
  AVFormatContext* Format = nullptr;
  AVCodecContext* Codec = nullptr;
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  int StreamIndex = -1;
  int Delivered = 0;  // frames the decoder handed out since the start of the stream
  bool Draining = false;
  Clock::time_point Deadline;

  ~TState() {
    avcodec_free_context(&Codec);
    avformat_close_input(&Format);
    av_packet_free(&Packet);
    av_frame_free(&Frame);
  }
  void StartClock() { Deadline = Clock::now() + kTimeLimit; }
  static int Interrupt(void* opaque) {
    return Clock::now() > static_cast<TState*>(opaque)->Deadline ? 1 : 0;
  }
  bool Rewind();
  bool Convert(TRgbFrame& out);
};

TAvi::TAvi() { FrameBitmap.SetSize(16, 16); }

TAvi::~TAvi() { Close(); }

void TAvi::Close() {
  State.reset();
  FrameCount = 0;
}

int TAvi::Open(const std::string& path) {
  Close();
  Width = Height = StreamStart = 0;
  QuietLibraries();
  auto s = std::make_unique<TState>();
  s->StartClock();

  // Only the AVI demuxer is offered the file, and only through the file protocol: a name with
  // a colon is a path, never a URL, and content of another container is not guessed at.
  const AVInputFormat* avi = av_find_input_format("avi");
  AVFormatContext* format = avi ? avformat_alloc_context() : nullptr;
  if (!format) return -1;
  format->interrupt_callback.callback = &TState::Interrupt;
  format->interrupt_callback.opaque = s.get();
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int opened = avformat_open_input(&format, ("file:" + path).c_str(), avi, &options);
  av_dict_free(&options);
  if (opened < 0) return -1;  // the library freed the context
  s->Format = format;

  // The first video stream, wherever it stands among the streams; the others are not read.
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* st = format->streams[i];
    if (s->StreamIndex < 0 && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
      s->StreamIndex = static_cast<int>(i);
    else
      format->streams[i]->discard = AVDISCARD_ALL;
  }
  if (s->StreamIndex < 0) return -1;
  AVStream* stream = format->streams[s->StreamIndex];
  const AVCodecParameters* par = stream->codecpar;

  const auto side = [](int v) { return ClampInt32(std::llabs(static_cast<long long>(v))); };
  const int32_t width = side(par->width), height = side(par->height);
  const bool decodable = width > 0 && height > 0 && width <= kMaxDimension &&
                         height <= kMaxDimension;

  // A size the reader refuses anyway is reported as such, not as a decoder that refused it.
  const AVCodec* decoder = decodable ? avcodec_find_decoder(par->codec_id) : nullptr;
  if (decodable && !decoder) return -2;
  if (decodable) {
    s->Codec = avcodec_alloc_context3(decoder);
    if (!s->Codec || avcodec_parameters_to_context(s->Codec, par) < 0) return -2;
    s->Codec->thread_count = 1;  // one frame is wanted; frame threads would only add delay
    s->Codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(s->Codec, decoder, nullptr) < 0) return -2;
  }

  s->Packet = av_packet_alloc();
  s->Frame = av_frame_alloc();
  if (!s->Packet || !s->Frame) return -1;

  Width = width;
  Height = height;
  StreamStart = stream->start_time == AV_NOPTS_VALUE ? 0 : ClampInt32(stream->start_time);
  FrameCount = ClampInt32(stream->nb_frames);
  State = std::move(s);
  return 0;
}

bool TAvi::TState::Rewind() {
  const AVStream* st = Format->streams[StreamIndex];
  const int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
  if (av_seek_frame(Format, StreamIndex, start, AVSEEK_FLAG_BACKWARD) < 0) return false;
  avcodec_flush_buffers(Codec);
  Delivered = 0;
  Draining = false;
  return true;
}

bool TAvi::TState::Convert(TRgbFrame& out) {
  const int w = Frame->width, h = Frame->height;
  // The stream header was checked before; the decoder has the last word on the size.
  if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension) return false;
  const auto pixFmt = static_cast<AVPixelFormat>(Frame->format);
  if (pixFmt == AV_PIX_FMT_NONE || !sws_isSupportedInput(pixFmt)) return false;
  std::unique_ptr<SwsContext, TSwsFree> sws(sws_getContext(
      w, h, pixFmt, w, h, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!sws) return false;
  SetColorDetails(sws.get(), *Frame);
  out.SetSize(w, h);
  uint8_t* dst[4] = {out.Pixels.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {static_cast<int>(out.Stride), 0, 0, 0};
  return sws_scale(sws.get(), Frame->data, Frame->linesize, 0, h, dst, dstStride) == h;
}

bool TAvi::ReadFrame(int i) {
  if (!State || !State->Codec || i < 0) return false;
  TState& s = *State;
  s.StartClock();
  if ((i < s.Delivered || s.Delivered == INT_MAX) && !s.Rewind()) return false;
  // Until the wanted frame is out, a failure leaves the decoder somewhere in the stream; the
  // next call starts again from the beginning.
  const int wanted = i;
  auto fail = [&] {
    s.Delivered = INT_MAX;
    return false;
  };
  for (int packets = 0;;) {
    int rc = avcodec_receive_frame(s.Codec, s.Frame);
    if (rc == 0) {
      if (s.Delivered++ != wanted) {
        av_frame_unref(s.Frame);
        continue;
      }
      // A frame decoded from a cut-off packet is not the picture.
      const bool ok = !(s.Frame->flags & AV_FRAME_FLAG_CORRUPT) && s.Convert(FrameBitmap);
      av_frame_unref(s.Frame);
      return ok ? true : fail();
    }
    if (rc != AVERROR(EAGAIN) || s.Draining || ++packets > kMaxPackets) return fail();
    rc = av_read_frame(s.Format, s.Packet);
    if (rc == AVERROR_EXIT) return fail();  // timed out
    if (rc < 0) {
      // End of the file, or a damaged rest: what the decoder holds still comes out.
      s.Draining = true;
      avcodec_send_packet(s.Codec, nullptr);
      continue;
    }
    // Empty chunks stand for dropped frames; sent to the decoder they would mean end of stream.
    const bool ours = s.Packet->stream_index == s.StreamIndex && s.Packet->size > 0;
    if (ours) rc = avcodec_send_packet(s.Codec, s.Packet);
    av_packet_unref(s.Packet);
    if (ours && rc < 0) return fail();
  }
}

// ---------------------------------------------------------------------------------------------
// Reader

void ReadAvi(const std::string& path, TBitmap32* preview, TAImage& image, const TLoadOptions&) {
  if (!HasAviExtension(path)) return;
  TAvi avi;  // closed on every way out
  const int opened = avi.Open(path);
  if (opened == -1) {
    image.LoadFlags |= LoadFlag::Failed;
    return;
  }
  if (opened == -2) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::Unsupported;
    return;
  }
  if (avi.Width <= 0 || avi.Height <= 0) return;
  if (avi.Width > kMaxDimension || avi.Height > kMaxDimension) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::TooLarge;
    return;
  }
  bool ok = false;
  try {
    ok = avi.ReadFrame(0);
  } catch (const std::bad_alloc&) {
    throw;  // the loader reports "Out of memory"
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    image.LoadFlags |= LoadFlag::Failed;
    return;
  }

  const TRgbFrame& frame = avi.FrameBitmap;
  const bool color = frame.IsColor();
  // The header states the planes the image really gets: a grey video is one plane.
  image.Header.SetDefaultHeader(frame.Width, frame.Height, color, 8);
  image.LoadFlags |= LoadFlag::Picture8 | LoadFlag::Range8Bit | LoadFlag::Loaded;
  if (preview) {
    image.LoadFlags |= LoadFlag::PreviewDrawn;
    FitFramePreview(*preview, frame.Width, frame.Height);
    DrawFramePreview(frame, *preview);
    return;
  }
  image.Allocate(frame.Width, frame.Height, color);
  ImportFrame(image, frame);
}
