// XISF: files built here from the published layout (signature, XML header, attached block or
// a block written as base64/hex text inside the header, inline or in a Data element; every
// sample type, planar and interleaved storage, both byte orders, each compression with and
// without byte shuffling) read to the values written; the FITSKeyword elements as the header;
// Nubila's own files read back bit for bit; damaged files refused with a reason.
#include <gtest/gtest.h>
#include <lz4.h>
#include <lz4hc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "core/ImaColor.h"
#include "doc/DocOpen.h"
#include "files/BlockText.h"
#include "files/ImaFiles.h"
#include "files/uXisf.h"

namespace {

enum Fmt { U8, U16, U32, F32, F64 };
const char* kFmtName[] = {"UInt8", "UInt16", "UInt32", "Float32", "Float64"};
const int kFmtBytes[] = {1, 2, 4, 4, 8};

// The value of channel c at column x of stored row r (rows from the top), in range of the type.
double Value(Fmt f, int x, int r, int c) {
  const int k = (r * 7 + x) * 3 + c;
  switch (f) {
    case U8: return (k * 37) % 256;
    case U16: return (k * 4099) % 65536;
    case U32: return 4000000000.0 - k * 123457.0;  // exact in float up to the 256 step
    case F32: return -1.5 + k * 0.03125;
    case F64: return 0.25 - k * 0.5;
  }
  return 0;
}

std::string Sample(Fmt f, double v, bool big) {
  std::string b(size_t(kFmtBytes[f]), '\0');
  switch (f) {
    case U8: b[0] = char(int(v)); break;
    case U16: { uint16_t u = uint16_t(v); std::memcpy(b.data(), &u, 2); break; }
    case U32: { uint32_t u = uint32_t(v); std::memcpy(b.data(), &u, 4); break; }
    case F32: { float u = float(v); std::memcpy(b.data(), &u, 4); break; }
    case F64: { std::memcpy(b.data(), &v, 8); break; }
  }
  if (big) std::reverse(b.begin(), b.end());
  return b;
}

std::string Shuffle(const std::string& in, size_t item) {
  std::string out(in.size(), '\0');
  const size_t n = in.size() / item;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < item; ++j) out[j * n + i] = in[i * item + j];
  for (size_t k = n * item; k < in.size(); ++k) out[k] = in[k];
  return out;
}

std::string Compress(const std::string& codec, const std::string& in) {
  std::string out;
  if (codec == "zlib") {
    uLongf n = compressBound(in.size());
    out.resize(n);
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()), in.size(), 9);
    out.resize(n);
  } else if (codec == "lz4" || codec == "lz4hc") {
    out.resize(size_t(LZ4_compressBound(int(in.size()))));
    int n = codec == "lz4" ? LZ4_compress_default(in.data(), out.data(), int(in.size()), int(out.size()))
                           : LZ4_compress_HC(in.data(), out.data(), int(in.size()), int(out.size()), 9);
    out.resize(size_t(n));
  } else if (codec == "zstd") {
    out.resize(ZSTD_compressBound(in.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 5));
  }
  return out;
}

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((v >> (8 * i)) & 255);
  return s;
}

// A monolithic XISF file: signature, header length, reserved word, header, block at 'at'.
std::string XisfFile(const std::string& imageAttrs, const std::string& children,
                     const std::string& block, size_t at = 0, const std::string& blockSize = "") {
  for (int pass = 0; pass < 3; ++pass) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xisf version=\"1.0\" "
        "xmlns=\"http://www.pixinsight.com/xisf\">\n<Image " + imageAttrs +
        " location=\"attachment:" + std::to_string(at) + ":" +
        (blockSize.empty() ? std::to_string(block.size()) : blockSize) + "\">" + children +
        "</Image>\n<Metadata><Property id=\"XISF:CreatorApplication\" type=\"String\">test</Property></Metadata>\n</xisf>";
    const size_t need = 16 + xml.size() + 5;
    if (at >= need) {
      std::string f = "XISF0100" + Le32(uint32_t(xml.size())) + Le32(0) + xml;
      f.resize(at, '\0');
      return f + block;
    }
    at = need;
  }
  return {};
}

// Base64 in lines of 76 characters, as mail and most writers wrap it.
std::string Base64(const std::string& in) {
  static const char kAbc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    const size_t n = std::min<size_t>(3, in.size() - i);
    uint32_t g = 0;
    for (size_t j = 0; j < 3; ++j) g = (g << 8) | (j < n ? uint8_t(in[i + j]) : 0u);
    for (size_t j = 0; j < 4; ++j) out += j <= n ? kAbc[(g >> (18 - 6 * j)) & 63] : '=';
    if ((i / 3 + 1) % 19 == 0) out += "\n    ";
  }
  return out;
}

// Hex digits, the upper case and the lower case by turns.
std::string Hex(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    const char* digits = i % 2 ? "0123456789abcdef" : "0123456789ABCDEF";
    out += digits[uint8_t(in[i]) >> 4];
    out += digits[uint8_t(in[i]) & 15];
  }
  return out;
}

// A monolithic XISF file whose image block stands in the header: 'content' is the Image
// element's content.
std::string XisfInHeader(const std::string& imageAttrs, const std::string& location, const std::string& content) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xisf version=\"1.0\" "
      "xmlns=\"http://www.pixinsight.com/xisf\">\n<Image " + imageAttrs + " location=\"" + location + "\">" +
      content + "</Image>\n</xisf>";
  return "XISF0100" + Le32(uint32_t(xml.size())) + Le32(0) + xml;
}

struct TCase {
  Fmt F;
  int Channels;     // 1 grey, 3 RGB
  bool Planar, Big;
  std::string Codec;  // "" none
  bool Shuffled;
  // Where the block is: "" attached, "inline:base64", "inline:hex", "embedded:base64" or
  // "embedded:hex" (a Data element); CodecOnData puts the compression on the Data element.
  std::string Where = "";
  bool CodecOnData = false;
};

std::string Name(const TCase& c) {
  std::string where = c.Where;
  std::replace(where.begin(), where.end(), ':', '_');
  return std::string(kFmtName[c.F]) + (c.Channels == 3 ? "_RGB" : "_Gray") + (c.Planar ? "_planar" : "_normal") +
         (c.Big ? "_big" : "") + (c.Codec.empty() ? "_none" : "_" + c.Codec) + (c.Shuffled ? "_sh" : "") +
         (where.empty() ? "" : "_" + where) + (c.CodecOnData ? "_ondata" : "");
}

constexpr int kW = 7, kH = 5;

std::string BuildCase(const TCase& c) {
  std::string data;
  if (c.Planar) {
    for (int ch = 0; ch < c.Channels; ++ch)
      for (int r = 0; r < kH; ++r)
        for (int x = 0; x < kW; ++x) data += Sample(c.F, Value(c.F, x, r, ch), c.Big);
  } else {
    for (int r = 0; r < kH; ++r)
      for (int x = 0; x < kW; ++x)
        for (int ch = 0; ch < c.Channels; ++ch) data += Sample(c.F, Value(c.F, x, r, ch), c.Big);
  }
  std::string attrs = "geometry=\"7:5:" + std::to_string(c.Channels) + "\" sampleFormat=\"" + kFmtName[c.F] +
                      "\" colorSpace=\"" + (c.Channels == 3 ? "RGB" : "Gray") + "\"";
  if (c.F == F32 || c.F == F64) attrs += " bounds=\"0:1\"";
  if (!c.Planar) attrs += " pixelStorage=\"Normal\"";
  if (c.Big) attrs += " byteOrder=\"big\"";
  std::string block = data, compression;
  if (!c.Codec.empty()) {
    const std::string item = std::to_string(kFmtBytes[c.F]);
    block = Compress(c.Codec, c.Shuffled ? Shuffle(data, size_t(kFmtBytes[c.F])) : data);
    compression = " compression=\"" + c.Codec + (c.Shuffled ? "+sh" : "") + ":" + std::to_string(data.size()) +
                  (c.Shuffled ? ":" + item : "") + "\"";
  }
  if (c.Where.empty()) return XisfFile(attrs + compression, "", block, 4096);
  const bool base64 = c.Where.find("base64") != std::string::npos;
  const std::string text = base64 ? Base64(block) : Hex(block);
  if (c.Where.rfind("inline:", 0) == 0) {
    // The text around a child element and white space: the element's own text is the block.
    const size_t half = text.size() / 2;
    return XisfInHeader(attrs + compression, c.Where,
                        "\n  " + text.substr(0, half) + "<FITSKeyword name=\"OBJECT\" value=\"'x'\" comment=\"\"/>" +
                            text.substr(half) + "\n");
  }
  return XisfInHeader(attrs + (c.CodecOnData ? "" : compression), "embedded",
                      "<FITSKeyword name=\"OBJECT\" value=\"'x'\" comment=\"\"/><Data encoding=\"" +
                          std::string(base64 ? "base64" : "hex") + "\"" + (c.CodecOnData ? compression : "") + ">" +
                          text + "</Data>");
}

std::vector<TCase> AllCases() {
  std::vector<TCase> list;
  for (Fmt f : {U8, U16, U32, F32, F64})
    for (int ch : {1, 3})
      for (const char* codec : {"", "zlib", "lz4", "lz4hc", "zstd"})
        for (bool sh : {false, true}) {
          if (sh && !*codec) continue;
          // Interleaved storage and big-endian samples ride along on some of the cases.
          const bool planar = !(ch == 3 && sh);
          const bool big = f != U8 && !*codec;
          list.push_back({f, ch, planar, big, codec, sh});
        }
  // Blocks written as text in the header, plain and compressed.
  list.push_back({U16, 1, true, false, "", false, "inline:base64"});
  list.push_back({F32, 3, true, false, "", false, "inline:hex"});
  list.push_back({U8, 3, false, false, "", false, "embedded:base64"});
  list.push_back({F64, 1, true, true, "", false, "embedded:hex"});
  list.push_back({U16, 3, true, false, "zstd", true, "inline:base64"});
  list.push_back({F32, 1, true, false, "zlib", true, "embedded:hex", true});
  list.push_back({U32, 1, true, false, "lz4", true, "embedded:base64"});
  return list;
}

class XisfRead : public ::testing::TestWithParam<TCase> {};

TLoadResult Load(const std::string& path) { return LoadImage(path); }

}  // namespace

TEST_P(XisfRead, ValuesAsWritten) {
  const TCase& c = GetParam();
  const std::string path = testutil::ScratchDir() + "/" + Name(c) + ".xisf";
  testutil::WriteFile(path, BuildCase(c));
  TLoadResult r = Load(path);
  ASSERT_TRUE(r.Image) << r.Message;
  const TAImage& im = *r.Image;
  ASSERT_EQ(im.Width(), kW);
  ASSERT_EQ(im.Height(), kH);
  ASSERT_EQ(im.IsColor(), c.Channels == 3);
  EXPECT_EQ(im.IsFloat, c.F == F32 || c.F == F64);
  const TBWImage* planes[3] = {c.Channels == 3 ? im.RedPlane.get() : &im.MainPlane, &im.MainPlane, im.BluePlane.get()};
  for (int ch = 0; ch < c.Channels; ++ch)
    for (int r2 = 0; r2 < kH; ++r2)
      for (int x = 0; x < kW; ++x)
        ASSERT_EQ(planes[ch]->GetPixel(x, kH - 1 - r2), float(Value(c.F, x, r2, ch)))
            << "channel " << ch << " x " << x << " row " << r2;
}

// The text decoder on its own: the standard's examples, white space anywhere, the text handed
// over in pieces that cut groups apart; and what it refuses.
TEST(XisfBlockText, DecodesAndRefuses) {
  struct {
    TTextEncoding Encoding;
    const char* Text;
    const char* Bytes;  // nullptr: refused
  } cases[] = {
      {TTextEncoding::Base64, "", ""},
      {TTextEncoding::Base64, "Zg==", "f"},
      {TTextEncoding::Base64, "Zm8=", "fo"},
      {TTextEncoding::Base64, "Zm9v", "foo"},
      {TTextEncoding::Base64, "Zm9vYg==", "foob"},
      {TTextEncoding::Base64, "Zm9vYmE=", "fooba"},
      {TTextEncoding::Base64, " Zm9v\r\n\tYmFy\n", "foobar"},
      {TTextEncoding::Base64, "Zm9vYmE", "fooba"},  // padding left out
      {TTextEncoding::Base64, "Zm8 = ", "fo"},
      {TTextEncoding::Base64, "+/+/", "\xfb\xff\xbf"},
      {TTextEncoding::Base64, "Zm9vY", nullptr},
      {TTextEncoding::Base64, "Zg=", nullptr},
      {TTextEncoding::Base64, "Zg===", nullptr},
      {TTextEncoding::Base64, "=Zg=", nullptr},
      {TTextEncoding::Base64, "Zg==Zg==", nullptr},
      {TTextEncoding::Base64, "Zm9v-_", nullptr},
      {TTextEncoding::Base64, "Zm9v\xc3\xa9", nullptr},
      {TTextEncoding::Hex, "01fF7a\n 80", "\x01\xff\x7a\x80"},
      {TTextEncoding::Hex, "0", nullptr},
      {TTextEncoding::Hex, "0x1f", nullptr},
      {TTextEncoding::Hex, "1 f", "\x1f"},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t(1), size_t(3), size_t(1000)}) {
      TTextBlockDecoder d(c.Encoding);
      const std::string text = c.Text;
      for (size_t at = 0; at < text.size(); at += piece) d.Feed(text.data() + at, std::min(piece, text.size() - at));
      const bool ok = d.Finish();
      ASSERT_EQ(ok, c.Bytes != nullptr) << c.Text << " in pieces of " << piece;
      if (ok) {
        EXPECT_EQ(std::string(d.Bytes().begin(), d.Bytes().end()), std::string(c.Bytes)) << c.Text;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, XisfRead, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return Name(info.param); });

TEST(XisfHeader, KeywordsBecomeCardsAndTheSolutionIsRead) {
  const std::string kw =
      "<FITSKeyword name=\"OBJECT\" value=\"'M 42'\" comment=\"target\"/>"
      "<FITSKeyword name=\"EXPTIME\" value=\"120.5\" comment=\"\"/>"
      "<FITSKeyword name=\"COMMENT\" value=\"\" comment=\"first &amp; only\"/>"
      "<FITSKeyword name=\"NAXIS1\" value=\"999\" comment=\"structural: left to the data\"/>"
      "<FITSKeyword name=\"BZERO\" value=\"32768\" comment=\"\"/>"
      "<FITSKeyword name=\"CTYPE1\" value=\"'RA---TAN'\" comment=\"\"/>"
      "<FITSKeyword name=\"CTYPE2\" value=\"'DEC--TAN'\" comment=\"\"/>"
      "<FITSKeyword name=\"CRVAL1\" value=\"83.8\" comment=\"\"/><FITSKeyword name=\"CRVAL2\" value=\"-5.4\" comment=\"\"/>"
      "<FITSKeyword name=\"CRPIX1\" value=\"2\" comment=\"\"/><FITSKeyword name=\"CRPIX2\" value=\"2\" comment=\"\"/>"
      "<FITSKeyword name=\"CDELT1\" value=\"-0.001\" comment=\"\"/><FITSKeyword name=\"CDELT2\" value=\"0.001\" comment=\"\"/>";
  const std::string path = testutil::ScratchDir() + "/kw.xisf";
  testutil::WriteFile(path, XisfFile("geometry=\"3:3:1\" sampleFormat=\"UInt16\" colorSpace=\"Gray\"", kw,
                                     std::string(18, '\x01'), 4096));
  TLoadResult r = Load(path);
  ASSERT_TRUE(r.Image) << r.Message;
  const TFitsStrings& h = r.Image->Header;
  EXPECT_EQ(h.ReadString("OBJECT"), "M 42");
  EXPECT_EQ(h.ReadNumber("EXPTIME"), 120.5);
  EXPECT_EQ(h.ReadNumber("NAXIS1"), 3);
  EXPECT_FALSE(h.HasKey("BZERO"));
  EXPECT_NE(std::find(h.Lines.begin(), h.Lines.end(), "COMMENT first & only"), h.Lines.end());
  EXPECT_TRUE(r.Image->HasAstrometry);
  EXPECT_EQ(r.Image->GetPixel(0, 0), 257.0f);
}

// What Nubila writes comes back with the same samples, type and header, for every codec.
TEST(XisfRoundTrip, BitForBitEveryCodec) {
  const std::string dir = testutil::ScratchDir();
  std::mt19937 rng(7);
  struct TImg {
    const char* Name;
    bool Float, Color;
    float Lo, Hi;
  };
  const TImg imgs[] = {{"u8", false, false, 0, 255},        {"u16", false, true, 0, 65535},
                       {"u32", false, false, 0, 3e9f},      {"negative", false, false, -500, 500},
                       {"float", true, true, -1e-3f, 1e6f}, {"unit", true, false, 0, 1}};
  for (const TImg& t : imgs) {
    TAImage src;
    src.Allocate(37, 23, t.Color);
    src.IsFloat = t.Float;
    std::uniform_real_distribution<float> d(t.Lo, t.Hi);
    for (int p = 0; p < 3; ++p)
      if (TBWImage* pl = src.Plane(p))
        for (int i = 0; i < pl->Count; ++i) pl->Data[i] = t.Float ? d(rng) : std::round(d(rng));
    src.Header.SetDefaultHeader(37, 23, t.Color, t.Float ? -32 : 16);
    src.Header.WriteString("OBJECT", "NGC 7000 'x'", true);
    src.Header.WriteNumber("EXPTIME", true, 300.25);
    src.Header.AppendCard("COMMENT   indented <text> & more");
    src.Header.AppendCard("HISTORY a step");
    src.Header.AppendCard("DATE-OBS= '2024-03-01T22:10:05' / start of exposure");
    if (t.Float) {  // a blank pixel (value 0, as loaded) goes out as NaN and comes back blank
      src.MainPlane.MarkBlanks().Set(5);
      src.MainPlane.Data[5] = 0;
    }
    for (const char* codec : {"none", "zlib", "lz4", "lz4hc+sh", "zstd+sh", "zlib+sh"}) {
      TXisfWriteOptions o;
      ASSERT_TRUE(ParseXisfCompression(codec, o));
      const std::string path = dir + "/" + t.Name + "-" + codec + ".xisf";
      ASSERT_TRUE(WriteXisf(src, path, o)) << t.Name << codec;
      TLoadResult r = Load(path);
      ASSERT_TRUE(r.Image) << t.Name << codec << r.Message;
      const TAImage& back = *r.Image;
      ASSERT_EQ(back.IsColor(), t.Color);
      EXPECT_EQ(back.IsFloat, t.Float || t.Lo < 0) << t.Name;
      for (int p = 0; p < 3; ++p) {
        const TBWImage* a = src.Plane(p);
        if (!a) continue;
        const TBWImage* b = back.Plane(p);
        ASSERT_TRUE(b);
        ASSERT_EQ(std::memcmp(a->Data, b->Data, size_t(a->Count) * 4), 0) << t.Name << " " << codec << " plane " << p;
      }
      EXPECT_EQ(back.MainPlane.IsBlank(5, 0), t.Float);
      // The cards after the structural ones, as they were (trailing blanks aside).
      auto cards = [](const TFitsStrings& h) {
        std::vector<std::string> out;
        for (std::string c : h.Lines) {
          const std::string key = c.substr(0, 8);
          if (key.rfind("SIMPLE", 0) == 0 || key.rfind("BITPIX", 0) == 0 || key.rfind("NAXIS", 0) == 0) continue;
          while (!c.empty() && c.back() == ' ') c.pop_back();
          out.push_back(c);
        }
        return out;
      };
      EXPECT_EQ(cards(back.Header), cards(src.Header)) << t.Name << codec;
    }
  }
}

TEST(XisfWrite, SaveByExtensionAndAFailedSaveKeepsTheFile) {
  const std::string dir = testutil::ScratchDir();
  TAImage img;
  img.Allocate(4, 4, false);
  img.Fill(1000);
  std::string message;
  ASSERT_TRUE(SaveImageFile(img, dir + "/a.xisf", message)) << message;
  TLoadResult r = Load(dir + "/a.xisf");
  ASSERT_TRUE(r.Image) << r.Message;
  EXPECT_EQ(r.Image->GetPixel(3, 3), 1000.0f);
  EXPECT_FALSE(SaveImageFile(img, dir + "/missing/a.xisf", message));
}

namespace {

struct TBad {
  const char* Name;
  std::string Bytes;
  const char* Message;
};

std::string Plain16(const std::string& extraAttrs, const std::string& block, size_t at = 4096,
                    const std::string& size = "") {
  return XisfFile("geometry=\"4:4:1\" sampleFormat=\"UInt16\" colorSpace=\"Gray\"" + extraAttrs, "", block, at, size);
}

// A 4 x 4 UInt16 image whose block is the text of the header.
std::string InHeader16(const std::string& location, const std::string& content, const std::string& extraAttrs = "") {
  return XisfInHeader("geometry=\"4:4:1\" sampleFormat=\"UInt16\" colorSpace=\"Gray\"" + extraAttrs, location, content);
}

// Signature and header only.
std::string HeaderOnly(const std::string& xml) { return "XISF0100" + Le32(uint32_t(xml.size())) + Le32(0) + xml; }

std::vector<TBad> BadFiles() {
  const std::string good(32, '\x02');
  const std::string zeros(10 << 20, '\0');
  std::vector<TBad> list = {
      {"TruncatedBlock", Plain16("", good).substr(0, 4096 + 20), "The file ends before its image data"},
      {"LyingBlockSize", Plain16("", good, 4096, "4000000"), "The file ends before its image data"},
      {"BlockTooSmallForGeometry", Plain16("", good.substr(0, 10)), "The file ends before its image data"},
      {"HeaderLengthPastTheEnd", "XISF0100" + Le32(100000) + Le32(0) + "<xisf/>", "The XISF header is damaged"},
      {"MalformedXml", HeaderOnly("<xisf version=\"1.0\"><Image </xisf>"),
       "The XISF header is malformed: "},
      {"NotXisfRoot", HeaderOnly("<html/>"), "The XISF header is malformed: its root element is not xisf"},
      {"EntityExpansion",
       HeaderOnly("<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;\">]><xisf>&b;</xisf>"),
       "The XISF header is malformed: a document type is not allowed"},
      {"NoImage", HeaderOnly("<xisf version=\"1.0\"/>"), "The file holds no image"},
      {"HugeGeometry", XisfFile("geometry=\"90000:4:1\" sampleFormat=\"UInt8\"", "", good, 4096), "The image is too large"},
      {"BadGeometry", XisfFile("geometry=\"4:-4:1\" sampleFormat=\"UInt8\"", "", good, 4096),
       "The XISF header is malformed: bad geometry"},
      {"UnknownSample", XisfFile("geometry=\"4:4:1\" sampleFormat=\"Complex64\"", "", good, 4096),
       "Unsupported XISF sample format Complex64"},
      // 32 bytes declared but the zlib stream holds 10 MB of zeros: stopped at the 33rd.
      {"StreamLongerThanDeclared", Plain16(" compression=\"zlib:32\"", Compress("zlib", zeros)),
       "The compressed data is damaged"},
      {"Lz4StreamLongerThanDeclared", Plain16(" compression=\"lz4:32\"", Compress("lz4", zeros)),
       "The compressed data is damaged"},
      {"ZstdStreamLongerThanDeclared", Plain16(" compression=\"zstd:32\"", Compress("zstd", zeros)),
       "The compressed data is damaged"},
      {"DeclaredSizeDisagrees", Plain16(" compression=\"zstd:64\"", Compress("zstd", good)), "The compressed data is damaged"},
      {"GarbageStream", Plain16(" compression=\"zlib+sh:32:2\"", std::string(40, '\x55')), "The compressed data is damaged"},
      {"StreamEndsEarly", Plain16(" compression=\"zstd:32\"", Compress("zstd", good).substr(0, 9)),
       "The compressed data is damaged"},
      {"BadSubblocks", Plain16(" compression=\"zlib:32\" subblocks=\"5,16:9999,16\"", Compress("zlib", good)),
       "The compressed data is damaged"},
      {"HugeShuffleItem", Plain16(" compression=\"zlib+sh:32:1099511627776\"", Compress("zlib", good)),
       "The XISF header is malformed: bad compression"},
      {"UnknownCodec", Plain16(" compression=\"bzip2:32\"", good), "Unsupported XISF compression bzip2"},
      // Blocks written as text in the header.
      {"Base64BadCharacter", InHeader16("inline:base64", "AgIC*" + Base64(good)), "The XISF header is malformed: bad base64 data"},
      {"Base64AfterPadding", InHeader16("inline:base64", "AgI=" + Base64(good)), "The XISF header is malformed: bad base64 data"},
      {"Base64LoneCharacter", InHeader16("inline:base64", Base64(good.substr(0, 30)) + "A"),
       "The XISF header is malformed: bad base64 data"},
      {"Base64ShortPadding", InHeader16("inline:base64", Base64(good.substr(0, 31)).substr(0, 43)),
       "The XISF header is malformed: bad base64 data"},
      {"HexOddLength", InHeader16("inline:hex", Hex(good).substr(1)), "The XISF header is malformed: bad hex data"},
      {"HexNotADigit", InHeader16("embedded", "<Data encoding=\"hex\">0g" + Hex(good) + "</Data>"),
       "The XISF header is malformed: bad hex data"},
      {"TextShorterThanImage", InHeader16("inline:base64", Base64(good.substr(0, 30))),
       "The XISF data block does not match the image's size"},
      {"TextLongerThanImage", InHeader16("embedded", "<Data encoding=\"hex\">" + Hex(good + "xy") + "</Data>"),
       "The XISF data block does not match the image's size"},
      {"HugeGeometrySmallText",
       XisfInHeader("geometry=\"20000:20000:3\" sampleFormat=\"Float64\" colorSpace=\"RGB\"", "inline:hex", Hex(good)),
       "The XISF data block does not match the image's size"},
      {"TextCompressedSizeLies", InHeader16("inline:hex", Hex(Compress("zstd", good)), " compression=\"zstd:64\""),
       "The compressed data is damaged"},
      {"UnknownEncoding", InHeader16("inline:base32", "AEBAGBAF"), "Unsupported XISF data encoding base32"},
      {"DataWithoutEncoding", InHeader16("embedded", "<Data>" + Base64(good) + "</Data>"),
       "Unsupported XISF data encoding "},
      {"EmbeddedWithoutData", InHeader16("embedded", Base64(good)), "The XISF header is malformed: no Data element"},
      {"DataOutsideTheFile", InHeader16("url(file:///tmp/x.xisb)", ""), "XISF data stored outside the file is not supported"},
      {"InlineWithoutEncoding", InHeader16("inline", Base64(good)), "The XISF header is malformed: bad location"},
  };
  return list;
}

class XisfBad : public ::testing::TestWithParam<TBad> {};

}  // namespace

TEST_P(XisfBad, RefusedWithAReason) {
  const TBad& b = GetParam();
  const std::string path = testutil::ScratchDir() + "/bad.xisf";
  testutil::WriteFile(path, b.Bytes);
  TLoadResult r = Load(path);
  EXPECT_FALSE(r.Image);
  EXPECT_EQ(r.Message.rfind(b.Message, 0), 0u) << r.Message;
}

INSTANTIATE_TEST_SUITE_P(Files, XisfBad, ::testing::ValuesIn(BadFiles()),
                         [](const auto& info) { return std::string(info.param.Name); });

// The digest of 'bytes' by Debian's Python (hashlib), in hex.
std::string PythonDigest(const std::string& algorithm, const std::string& bytes) {
  const std::string path = testutil::ScratchDir() + "/block";
  testutil::WriteFile(path, bytes);
  std::string out;
  EXPECT_EQ(testutil::Run(std::string(testutil::kPython) +
                              " -c 'import hashlib,sys; print(hashlib.new(sys.argv[1], "
                              "open(sys.argv[2], \"rb\").read()).hexdigest())' " + algorithm + " " + path,
                          &out),
            0);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A checksum is taken over the block as stored: compressed bytes, the decoded text of the
// header, an attached block's whole declared length. A good one opens; a wrong digest or one
// changed byte of the block is refused before anything is unpacked.
TEST(XisfChecksum, VerifiedOverTheBlockAsStored) {
  std::string raw;
  for (int i = 0; i < 32; ++i) raw += char(i * 7 + 1);
  struct TForm {
    const char* Name;
    const char* Algorithm;  // as the file names it
    const char* Python;     // hashlib's name
    std::string Stored;     // the block as stored
    std::function<std::string(const std::string& stored, const std::string& checksum)> File;
  };
  const std::vector<TForm> forms = {
      {"attached, longer than the image", "sha-1", "sha1", raw + "trailing",
       [](const std::string& b, const std::string& c) { return Plain16(" checksum=\"" + c + "\"", b); }},
      {"attached zstd", "SHA256", "sha256", Compress("zstd", raw),
       [](const std::string& b, const std::string& c) {
         return Plain16(" compression=\"zstd:32\" checksum=\"" + c + "\"", b);
       }},
      {"attached lz4 shuffled", "sha-512", "sha512", Compress("lz4", Shuffle(raw, 2)),
       [](const std::string& b, const std::string& c) {
         return Plain16(" compression=\"lz4+sh:32:2\" checksum=\"" + c + "\"", b);
       }},
      {"inline base64", "sha3-256", "sha3_256", raw,
       [](const std::string& b, const std::string& c) {
         return InHeader16("inline:base64", Base64(b), " checksum=\"" + c + "\"");
       }},
      {"embedded hex, checksum on Data", "sha3-512", "sha3_512", Compress("zlib", raw),
       [](const std::string& b, const std::string& c) {
         return InHeader16("embedded", "<Data encoding=\"hex\" compression=\"zlib:32\" checksum=\"" + c + "\">" +
                                           Hex(b) + "</Data>");
       }},
  };
  const std::string path = testutil::ScratchDir() + "/sum.xisf";
  for (const TForm& f : forms) {
    SCOPED_TRACE(f.Name);
    const std::string digest = PythonDigest(f.Python, f.Stored);
    ASSERT_FALSE(digest.empty());
    const std::string checksum = std::string(f.Algorithm) + ":" + digest;
    testutil::WriteFile(path, f.File(f.Stored, checksum));
    TLoadResult r = Load(path);
    ASSERT_TRUE(r.Image) << r.Message;
    // Row 0 of the file is the image's top row; its first sample is bytes 0 and 1.
    EXPECT_EQ(r.Image->MainPlane.Row(3)[0], float(uint8_t(raw[0]) | (uint8_t(raw[1]) << 8)));

    std::string wrongDigest = checksum;
    wrongDigest.back() = wrongDigest.back() == '0' ? '1' : '0';
    std::string damaged = f.Stored;
    damaged.back() ^= 0x20;  // for the first form, a byte past the image's samples
    for (const std::string& bytes : {f.File(f.Stored, wrongDigest), f.File(damaged, checksum)}) {
      testutil::WriteFile(path, bytes);
      r = Load(path);
      EXPECT_FALSE(r.Image);
      EXPECT_EQ(r.Message, "The XISF data block fails its checksum: the file is damaged");
    }
  }
  // Checksums that cannot be taken.
  const struct {
    std::string Checksum;
    const char* Message;
  } bad[] = {
      {"md5:" + std::string(32, '0'), "Unsupported XISF checksum md5"},
      {"sha-1:" + std::string(38, '0'), "The XISF header is malformed: bad checksum"},
      {"sha-1:" + std::string(39, '0') + "g", "The XISF header is malformed: bad checksum"},
      {"sha-1", "The XISF header is malformed: bad checksum"},
      {":" + std::string(40, '0'), "The XISF header is malformed: bad checksum"},
  };
  for (const auto& b : bad) {
    testutil::WriteFile(path, Plain16(" checksum=\"" + b.Checksum + "\"", raw));
    TLoadResult r = Load(path);
    EXPECT_FALSE(r.Image);
    EXPECT_EQ(r.Message, b.Message) << b.Checksum;
  }
}

// A tiny file that claims 20000 x 20000 x 3 doubles (9.6 GB) behind a compressed stream: refused
// as damaged in a process that may not take even 1 GB more than it has.
TEST(XisfBad, DecompressionBombNeedsNoHugeAllocation) {
  const std::string dir = testutil::ScratchDir();
  const std::string expected = std::to_string(20000LL * 20000 * 3 * 8);
  for (const char* codec : {"zlib", "zstd", "lz4"}) {
    const std::string path = dir + "/bomb-" + codec + ".xisf";
    testutil::WriteFile(path, XisfFile("geometry=\"20000:20000:3\" sampleFormat=\"Float64\" bounds=\"0:1\" "
                                       "colorSpace=\"RGB\" compression=\"" + std::string(codec) + "+sh:" + expected + ":8\"",
                                       "", Compress(codec, std::string(50 << 20, '\0')), 4096));
    const pid_t pid = fork();
    if (pid == 0) {
      struct rlimit lim;
      getrlimit(RLIMIT_AS, &lim);
      std::string statm = testutil::ReadFile("/proc/self/statm");
      const rlim_t now = rlim_t(std::stoull(statm)) * rlim_t(sysconf(_SC_PAGESIZE));
      lim.rlim_cur = now + (rlim_t(1) << 30);
      setrlimit(RLIMIT_AS, &lim);
      TLoadResult r = LoadImage(path);
      _exit(!r.Image && r.Message == "The compressed data is damaged" ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << codec << " status " << status;
  }
}
