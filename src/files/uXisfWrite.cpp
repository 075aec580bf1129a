// The XISF writer: one image, planar, little-endian, as the smallest sample type that keeps
// every value, in one attached block after the header.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "files/SafeFile.h"
#include "files/uXisf.h"

namespace {

// The data block starts on a multiple of this (the header is padded with zeros up to it).
constexpr size_t kBlockAlign = 4096;

enum class TOutSample { UInt8, UInt16, UInt32, Float32 };

TOutSample ChooseSample(TAImage& image, double& mn, double& mx) {
  mn = std::numeric_limits<double>::infinity();
  mx = -mn;
  const bool vec = VectorInUse();
  for (int i = 0; i < 3; ++i) {
    TBWImage* p = image.Plane(i);
    if (!p || !p->Data) continue;
    float a, b;
    p->MinMax(vec, a, b);
    mn = std::min<double>(mn, a);
    mx = std::max<double>(mx, b);
  }
  if (image.IsFloat || image.HasBlanks() || mn < 0) return TOutSample::Float32;
  if (mx <= 255) return TOutSample::UInt8;
  if (mx <= 65535) return TOutSample::UInt16;
  if (mx <= 4294967295.0) return TOutSample::UInt32;
  return TOutSample::Float32;
}

int OutBytes(TOutSample s) {
  return s == TOutSample::UInt8 ? 1 : s == TOutSample::UInt16 ? 2 : 4;
}

const char* OutName(TOutSample s) {
  switch (s) {
    case TOutSample::UInt8: return "UInt8";
    case TOutSample::UInt16: return "UInt16";
    case TOutSample::UInt32: return "UInt32";
    case TOutSample::Float32: return "Float32";
  }
  return "";
}

// One row of a plane in the file's sample type (little-endian, as the machine).
void StoreRow(const TBWImage& plane, int y, TOutSample s, uint8_t* out) {
  const float* src = plane.Row(y);
  const int w = plane.Width;
  const int64_t base = int64_t(y) * w;
  switch (s) {
    case TOutSample::UInt8:
      for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(src[x]);
      break;
    case TOutSample::UInt16:
      for (int x = 0; x < w; ++x) {
        const uint16_t v = static_cast<uint16_t>(src[x]);
        std::memcpy(out + 2 * x, &v, 2);
      }
      break;
    case TOutSample::UInt32:
      for (int x = 0; x < w; ++x) {
        const uint32_t v = static_cast<uint32_t>(src[x]);
        std::memcpy(out + 4 * x, &v, 4);
      }
      break;
    case TOutSample::Float32:
      std::memcpy(out, src, size_t(w) * 4);
      if (plane.HasBlanks()) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (int x = 0; x < w; ++x)
          if (plane.IsBlankAt(base + x)) std::memcpy(out + 4 * x, &nan, 4);
      }
      break;
  }
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        out += static_cast<unsigned char>(c) < 32 ? ' ' : c;
    }
  }
  return out;
}

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

std::string CreationTime() {
  char buf[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

bool ParseXisfCompression(const std::string& text, TXisfWriteOptions& o) {
  if (text == "none" || text.empty()) {
    o.Codec = TBlockCodec::None;
    return true;
  }
  std::string name = text;
  o.Shuffle = false;
  if (name.size() > 3 && name.compare(name.size() - 3, 3, "+sh") == 0) {
    o.Shuffle = true;
    name.resize(name.size() - 3);
  }
  return ParseBlockCodec(name, o.Codec);
}

bool WriteXisf(TAImage& image, const std::string& path, const TXisfWriteOptions& o) {
  for (int i = 0; i < 3; ++i)
    if (i == 0 || image.IsColor())
      if (!image.Plane(i) || !image.Plane(i)->Data) return false;
  double mn, mx;
  const TOutSample sample = ChooseSample(image, mn, mx);
  const bool rgb = image.IsColor();
  const int w = image.Width(), h = image.Height(), channels = rgb ? 3 : 1;
  const int bytes = OutBytes(sample);
  const size_t rowBytes = size_t(w) * bytes;
  const size_t total = rowBytes * size_t(h) * channels;
  const TBWImage* order[3] = {rgb ? image.RedPlane.get() : &image.MainPlane, &image.MainPlane,
                              image.BluePlane.get()};

  // The block: planes red, green, blue, each from its top row down.
  std::vector<uint8_t> block;
  if (o.Codec != TBlockCodec::None) {
    std::vector<uint8_t> raw(total);
    ParallelRows(h * channels, [&](int k) {
      const int c = k / h, r = k % h;
      StoreRow(*order[c], h - 1 - r, sample, raw.data() + (size_t(c) * h + r) * rowBytes);
      return true;
    });
    if (o.Shuffle && bytes > 1) {
      std::vector<uint8_t> shuffled(total);
      ShuffleBytes(raw.data(), shuffled.data(), total, size_t(bytes));
      raw.swap(shuffled);
    }
    if (!CompressBlock(o.Codec, raw.data(), raw.size(), block)) return false;
  }
  const size_t blockSize = o.Codec == TBlockCodec::None ? total : block.size();

  std::string image_attrs = "geometry=\"" + std::to_string(w) + ":" + std::to_string(h) + ":" +
                            std::to_string(channels) + "\" sampleFormat=\"" + OutName(sample) + "\"";
  if (sample == TOutSample::Float32) {
    // Floating-point samples need their range; data beyond 0..1 gives its own.
    double lo = 0, hi = 1;
    if (mn < 0 || mx > 1) {
      lo = mn;
      hi = mx > mn ? mx : mn + 1;
    }
    image_attrs += " bounds=\"" + Number(lo) + ":" + Number(hi) + "\"";
  }
  image_attrs += std::string(" colorSpace=\"") + (rgb ? "RGB" : "Gray") + "\"";
  if (o.Codec != TBlockCodec::None) {
    image_attrs += std::string(" compression=\"") + BlockCodecName(o.Codec) +
                   (o.Shuffle && bytes > 1 ? "+sh" : "") + ":" + std::to_string(total) +
                   (o.Shuffle && bytes > 1 ? std::string(":").append(std::to_string(bytes)) : std::string()) + "\"";
  }
  std::string keywords;
  for (const TXisfKeyword& k : XisfKeywordsOf(image.Header))
    keywords += "<FITSKeyword name=\"" + Escape(k.Name) + "\" value=\"" + Escape(k.Value) +
                "\" comment=\"" + Escape(k.Comment) + "\"/>\n";
  const std::string created = CreationTime();
  // The block position is written into the header, whose length depends on it: settle it.
  std::string xml;
  size_t position = kBlockAlign;
  for (int pass = 0; pass < 4; ++pass) {
    xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<xisf version=\"1.0\" xmlns=\"http://www.pixinsight.com/xisf\" "
          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
          "xsi:schemaLocation=\"http://www.pixinsight.com/xisf http://pixinsight.com/xisf/xisf-1.0.xsd\">\n"
          "<Image " + image_attrs + " location=\"attachment:" + std::to_string(position) + ":" +
          std::to_string(blockSize) + "\">\n" + keywords +
          "</Image>\n<Metadata>\n"
          "<Property id=\"XISF:CreationTime\" type=\"TimePoint\" value=\"" + created + "\"/>\n"
          "<Property id=\"XISF:CreatorApplication\" type=\"String\">Nubila</Property>\n"
          "</Metadata>\n</xisf>\n";
    const size_t need = (16 + xml.size() + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
    if (need == position) break;
    position = need;
  }
  if (xml.size() > 0xFFFFFFFFu) return false;

  std::string head(16, '\0');
  std::memcpy(head.data(), "XISF0100", 8);
  const uint32_t n = static_cast<uint32_t>(xml.size());
  for (int i = 0; i < 4; ++i) head[8 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  head += xml;
  head.resize(position, '\0');

  TSafeFile file(path);
  if (!file.IsOpen() || !file.Write(head.data(), head.size())) return false;
  if (o.Codec != TBlockCodec::None) {
    if (!file.Write(block.data(), block.size())) return false;
  } else {
    // Uncompressed data goes out in batches of rows of about 1 MiB.
    const int batch = static_cast<int>(std::max<size_t>(1, (size_t(1) << 20) / rowBytes));
    std::vector<uint8_t> buffer(rowBytes * size_t(batch));
    for (int c = 0; c < channels; ++c) {
      for (int r = 0; r < h; r += batch) {
        const int rows = std::min(batch, h - r);
        for (int k = 0; k < rows; ++k)
          StoreRow(*order[c], h - 1 - (r + k), sample, buffer.data() + size_t(k) * rowBytes);
        if (!file.Write(buffer.data(), size_t(rows) * rowBytes)) return false;
      }
    }
  }
  return file.Commit();
}
