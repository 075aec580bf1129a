// Decoder module "video": a frame of an AVI file through FFmpeg, as 8-bit red, green, blue
// rows from the top, converted the way the ffmpeg program converts it.
//
// Options: --frame=N decodes frame N of the first video stream (counted from the stream's
// start); without it only the stream is described. The head's Info holds the open code (0 opened,
// -1 not an AVI with a video stream, -2 no decoder for the stream), the stream's width, height
// and frame count and its first frame number; Status is kDecoded with the frame's rows,
// kInfoOnly for a description, kUndecodable when the frame could not be decoded.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "decode/DecodeIO.h"

namespace {

using namespace decode;

// A damaged file must not make the search for a frame endless.
constexpr int kMaxPackets = 100000;

int32_t ClampInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The demuxer reads standard input through these.
int ReadPacket(void*, uint8_t* buf, int size) {
  for (;;) {
    const ssize_t r = read(kFileFd, buf, static_cast<size_t>(size));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return AVERROR(EIO);
    return r == 0 ? AVERROR_EOF : static_cast<int>(r);
  }
}

int64_t Seek(void*, int64_t offset, int whence) {
  if (whence & AVSEEK_SIZE) return FileSize();
  const off_t at = lseek(kFileFd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(EIO) : static_cast<int64_t>(at);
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

class TVideo {
 public:
  ~TVideo() {
    avcodec_free_context(&Codec);
    if (Format) avformat_close_input(&Format);
    if (Io) av_freep(&Io->buffer);
    avio_context_free(&Io);
    av_packet_free(&Packet);
    av_frame_free(&Frame);
  }

  // 0, -1 or -2 as described above.
  int Open(THead& head);
  bool DecodeFrame(int wanted);
  bool SendFrame(THead head);

 private:
  AVIOContext* Io = nullptr;
  AVFormatContext* Format = nullptr;
  AVCodecContext* Codec = nullptr;
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  int StreamIndex = -1;
};

int TVideo::Open(THead& head) {
  constexpr int kBuffer = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
  if (!buffer) return -1;
  Io = avio_alloc_context(buffer, kBuffer, 0, nullptr, &ReadPacket, nullptr, &Seek);
  if (!Io) {
    av_free(buffer);
    return -1;
  }
  // Only the AVI demuxer is offered the file: content of another container is not guessed at.
  const AVInputFormat* avi = av_find_input_format("avi");
  Format = avi ? avformat_alloc_context() : nullptr;
  if (!Format) return -1;
  Format->pb = Io;
  Format->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&Format, nullptr, avi, nullptr) < 0) {
    Format = nullptr;  // the library freed the context
    return -1;
  }
  // The first video stream, wherever it stands among the streams; the others are not read.
  for (unsigned i = 0; i < Format->nb_streams; ++i) {
    const AVStream* st = Format->streams[i];
    if (StreamIndex < 0 && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
      StreamIndex = static_cast<int>(i);
    else
      Format->streams[i]->discard = AVDISCARD_ALL;
  }
  if (StreamIndex < 0) return -1;
  AVStream* stream = Format->streams[StreamIndex];
  const AVCodecParameters* par = stream->codecpar;
  const auto side = [](int v) { return ClampInt32(std::llabs(static_cast<long long>(v))); };
  head.Info[1] = side(par->width);
  head.Info[2] = side(par->height);
  head.Info[3] = ClampInt32(stream->nb_frames);
  head.Info[4] = stream->start_time == AV_NOPTS_VALUE ? 0 : ClampInt32(stream->start_time);
  const bool decodable = head.Info[1] > 0 && head.Info[2] > 0 && head.Info[1] <= kMaxSide &&
                         head.Info[2] <= kMaxSide;
  // A size the reader refuses anyway is reported as such, not as a decoder that refused it.
  if (!decodable) return 0;
  // One frame, and the packets before it.
  SetWorkBudget(kDefaultWorkSeconds + 1e-6 * 4.0 * double(head.Info[1]) * head.Info[2]);
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  if (!decoder) return -2;
  Codec = avcodec_alloc_context3(decoder);
  if (!Codec || avcodec_parameters_to_context(Codec, par) < 0) return -2;
  Codec->thread_count = 1;  // one frame is wanted; frame threads would only add delay
  Codec->pkt_timebase = stream->time_base;
  if (avcodec_open2(Codec, decoder, nullptr) < 0) return -2;
  Packet = av_packet_alloc();
  Frame = av_frame_alloc();
  return Packet && Frame ? 0 : -1;
}

bool TVideo::DecodeFrame(int wanted) {
  if (!Codec || wanted < 0) return false;
  bool draining = false;
  int delivered = 0;
  for (int packets = 0;;) {
    int rc = avcodec_receive_frame(Codec, Frame);
    if (rc == 0) {
      if (delivered++ != wanted) {
        av_frame_unref(Frame);
        continue;
      }
      // A frame decoded from a cut-off packet is not the picture.
      return !(Frame->flags & AV_FRAME_FLAG_CORRUPT);
    }
    if (rc != AVERROR(EAGAIN) || draining || ++packets > kMaxPackets) return false;
    rc = av_read_frame(Format, Packet);
    if (rc < 0) {
      // End of the file, or a damaged rest: what the decoder holds still comes out.
      draining = true;
      avcodec_send_packet(Codec, nullptr);
      continue;
    }
    // Empty chunks stand for dropped frames; sent to the decoder they would mean end of stream.
    const bool ours = Packet->stream_index == StreamIndex && Packet->size > 0;
    if (ours) rc = avcodec_send_packet(Codec, Packet);
    av_packet_unref(Packet);
    if (ours && rc < 0) return false;
  }
}

bool TVideo::SendFrame(THead head) {
  const int w = Frame->width, h = Frame->height;
  // The stream header was checked before; the decoder has the last word on the size.
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
  const auto pixFmt = static_cast<AVPixelFormat>(Frame->format);
  if (pixFmt == AV_PIX_FMT_NONE || !sws_isSupportedInput(pixFmt)) return false;
  std::unique_ptr<SwsContext, TSwsFree> sws(sws_getContext(
      w, h, pixFmt, w, h, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!sws) return false;
  SetColorDetails(sws.get(), *Frame);
  // Rows aligned and a spare tail: the converter's vector code may store whole blocks.
  const size_t stride = (3 * static_cast<size_t>(w) + 63) & ~static_cast<size_t>(63);
  std::vector<uint8_t> rgb(stride * static_cast<size_t>(h) + 64);
  uint8_t* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {static_cast<int>(stride), 0, 0, 0};
  if (sws_scale(sws.get(), Frame->data, Frame->linesize, 0, h, dst, dstStride) != h) return false;
  head.Status = kDecoded;
  head.Width = w;
  head.Height = h;
  head.Sample = kU8;
  head.Channels = 3;
  head.Layout = kTopDown;
  if (!SendHead(head)) return true;
  for (int r = 0; r < h; ++r)
    if (!WriteAll(rgb.data() + stride * static_cast<size_t>(r), 3 * static_cast<size_t>(w))) return true;
  SendEnd();
  return true;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int NubilaDecodePrepare(int, char**) {
  // The libraries write their complaints about damaged files to stderr; the status tells.
  av_log_set_level(AV_LOG_QUIET);
  return av_find_input_format("avi") ? 0 : 1;
}

extern "C" __attribute__((visibility("default"))) void NubilaDecodeRun(int argc, char** argv) {
  const std::string frame = Option(argc, argv, "--frame", "-1");
  const int wanted = std::atoi(frame.c_str());
  TVideo video;
  THead head = MakeHead(kInfoOnly);
  head.Info[0] = video.Open(head);
  if (head.Info[0] != 0 || wanted < 0 || head.Info[1] <= 0 || head.Info[2] <= 0 ||
      head.Info[1] > kMaxSide || head.Info[2] > kMaxSide) {
    if (SendHead(head)) SendEnd();
    return;
  }
  if (video.DecodeFrame(wanted) && video.SendFrame(head)) return;
  head.Status = kUndecodable;
  if (SendHead(head)) SendEnd();
}
