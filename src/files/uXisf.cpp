#include "files/uXisf.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "files/BlockHash.h"
#include "files/BlockText.h"
#include "files/ImaFitsHdu.h"
#include "files/ImaMinor.h"

namespace {

constexpr char kSignature[] = "XISF0100";
// Headers carry properties and keywords; anything past this is not a header but a lie.
constexpr uint32_t kMaxHeaderBytes = 64u << 20;

enum class TSample { UInt8, UInt16, UInt32, Float32, Float64 };

int SampleBytes(TSample s) {
  switch (s) {
    case TSample::UInt8: return 1;
    case TSample::UInt16: return 2;
    case TSample::UInt32:
    case TSample::Float32: return 4;
    case TSample::Float64: return 8;
  }
  return 1;
}

struct TXisfImage {
  bool Found = false;
  std::string Geometry, SampleFormat, ColorSpace, Location, Compression, Subblocks, ByteOrder,
      PixelStorage, Checksum;
  std::vector<TXisfKeyword> Keywords;
  // A block stored in the header: inline as the Image element's own text, or embedded as the
  // text of its Data child (whose compression attributes, when it has them, are the block's).
  bool HasData = false;
  std::string DataEncoding, DataCompression, DataSubblocks, DataChecksum;
  bool TextRead = false;  // the text was decoded (its encoding is known) ...
  bool TextOk = false;    // ... and is sound
  std::vector<uint8_t> TextBytes;
};

struct TParse {
  XML_Parser Parser = nullptr;
  int Depth = 0;
  int ImageDepth = -1;  // depth of the Image element being read, -1 outside
  int TextDepth = -1;   // depth of the element whose text is the block, -1 when none
  std::unique_ptr<TTextBlockDecoder> Text;
  bool RootSeen = false, BadRoot = false, Doctype = false;
  TXisfImage Image;
};

// A block written as the Image element's own text: "inline:" and its encoding.
bool IsInline(const std::string& location) { return location.compare(0, 7, "inline:") == 0; }

// Starts decoding the text of the element at the current depth when the encoding is known (an
// unknown one is reported with the image).
void StartText(TParse& p, const std::string& encoding) {
  TTextEncoding e;
  if (!ParseTextEncoding(encoding, e)) return;
  p.Text = std::make_unique<TTextBlockDecoder>(e);
  p.TextDepth = p.Depth;
}

// Element and attribute names without a namespace prefix.
const char* LocalName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

void XMLCALL StartElement(void* data, const XML_Char* name, const XML_Char** attrs) {
  TParse& p = *static_cast<TParse*>(data);
  const std::string local = LocalName(name);
  ++p.Depth;
  if (p.Depth == 1) {
    p.RootSeen = true;
    if (local != "xisf") {
      p.BadRoot = true;
      XML_StopParser(p.Parser, XML_FALSE);
    }
    return;
  }
  auto attr = [&](const char* want) -> std::string {
    for (int i = 0; attrs[i]; i += 2)
      if (std::strcmp(LocalName(attrs[i]), want) == 0) return attrs[i + 1];
    return {};
  };
  if (p.Depth == 2 && local == "Image" && !p.Image.Found) {
    TXisfImage& im = p.Image;
    im.Found = true;
    im.Geometry = attr("geometry");
    im.SampleFormat = attr("sampleFormat");
    im.ColorSpace = attr("colorSpace");
    im.Location = attr("location");
    im.Compression = attr("compression");
    im.Subblocks = attr("subblocks");
    im.ByteOrder = attr("byteOrder");
    im.PixelStorage = attr("pixelStorage");
    im.Checksum = attr("checksum");
    p.ImageDepth = p.Depth;
    if (IsInline(im.Location)) StartText(p, im.Location.substr(7));
    return;
  }
  if (p.ImageDepth > 0 && p.Depth == p.ImageDepth + 1) {
    TXisfImage& im = p.Image;
    if (local == "FITSKeyword") {
      im.Keywords.push_back({attr("name"), attr("value"), attr("comment")});
    } else if (local == "Data" && !im.HasData && im.Location == "embedded") {
      im.HasData = true;
      im.DataEncoding = attr("encoding");
      im.DataCompression = attr("compression");
      im.DataSubblocks = attr("subblocks");
      im.DataChecksum = attr("checksum");
      StartText(p, im.DataEncoding);
    }
  }
}

void XMLCALL EndElement(void* data, const XML_Char*) {
  TParse& p = *static_cast<TParse*>(data);
  if (p.Depth == p.TextDepth) {
    p.Image.TextRead = true;
    p.Image.TextOk = p.Text->Finish();
    p.Image.TextBytes.swap(p.Text->Bytes());
    p.Text.reset();
    p.TextDepth = -1;
  }
  if (p.Depth == p.ImageDepth) p.ImageDepth = -2;  // only the first image is read
  --p.Depth;
}

// Only the block's own element's text: the white space around child elements of an inline
// image falls in it too, which the decoder skips.
void XMLCALL CharacterData(void* data, const XML_Char* text, int size) {
  TParse& p = *static_cast<TParse*>(data);
  if (p.Depth == p.TextDepth) p.Text->Feed(text, static_cast<size_t>(size));
}

// Document types bring entities, and entities bring expansion attacks: an XISF header has no
// use for either.
void XMLCALL StartDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  TParse& p = *static_cast<TParse*>(data);
  p.Doctype = true;
  XML_StopParser(p.Parser, XML_FALSE);
}

bool ParseHeader(const std::string& xml, TXisfImage& image, std::string& error) {
  TParse p;
  p.Parser = XML_ParserCreate("UTF-8");
  if (!p.Parser) throw std::bad_alloc();
  XML_SetUserData(p.Parser, &p);
  XML_SetElementHandler(p.Parser, StartElement, EndElement);
  XML_SetCharacterDataHandler(p.Parser, CharacterData);
  XML_SetStartDoctypeDeclHandler(p.Parser, StartDoctype);
  // The header may be followed by padding up to the data: NULs end the text.
  const size_t length = std::min(xml.size(), xml.find('\0'));
  const XML_Status status = XML_Parse(p.Parser, xml.data(), static_cast<int>(length), XML_TRUE);
  bool ok = status == XML_STATUS_OK && p.RootSeen && !p.BadRoot && !p.Doctype;
  if (!ok) {
    if (p.Doctype) {
      error = "The XISF header is malformed: a document type is not allowed";
    } else if (p.BadRoot || !p.RootSeen) {
      error = "The XISF header is malformed: its root element is not xisf";
    } else {
      error = std::string("The XISF header is malformed: ") +
              XML_ErrorString(XML_GetErrorCode(p.Parser)) + " at line " +
              std::to_string(XML_GetCurrentLineNumber(p.Parser));
    }
  }
  XML_ParserFree(p.Parser);
  image = std::move(p.Image);
  return ok;
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// A whole non-negative decimal number that fits in 62 bits; false for anything else.
bool ParseCount(const std::string& text, int64_t& v) {
  if (text.empty() || text.size() > 18) return false;
  v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  return true;
}

bool ParseSample(const std::string& name, TSample& s) {
  if (name == "UInt8") s = TSample::UInt8;
  else if (name == "UInt16") s = TSample::UInt16;
  else if (name == "UInt32") s = TSample::UInt32;
  else if (name == "Float32") s = TSample::Float32;
  else if (name == "Float64") s = TSample::Float64;
  else return false;
  return true;
}

// The image's data block: where it is and how it is packed.
struct TBlockSpec {
  bool InHeader = false;  // inline or embedded: Bytes holds it, decoded from the header's text
  std::vector<uint8_t> Bytes;
  int64_t Position = 0, Size = 0;
  TBlockCodec Codec = TBlockCodec::None;
  bool Shuffled = false;
  int64_t ItemSize = 1;
  std::vector<std::pair<int64_t, int64_t>> Subblocks;  // compressed, uncompressed sizes
  // The block's checksum, when it has one: the digest started on its algorithm, and the
  // digest the block must give.
  std::unique_ptr<TBlockHash> Hash;
  std::vector<uint8_t> Digest;
};

// "algorithm:digest in hex"; the digest must have the algorithm's length.
bool ParseChecksum(const std::string& text, TBlockSpec& b, std::string& error) {
  const size_t colon = text.find(':');
  const std::string algorithm = text.substr(0, colon);
  auto hash = std::make_unique<TBlockHash>();
  if (colon == std::string::npos || algorithm.empty()) {
    error = "The XISF header is malformed: bad checksum";
    return false;
  }
  if (!hash->Start(algorithm)) {
    error = "Unsupported XISF checksum " + algorithm;
    return false;
  }
  TTextBlockDecoder hex(TTextEncoding::Hex);
  const std::string digits = text.substr(colon + 1);
  if (!hex.Feed(digits.data(), digits.size()) || !hex.Finish() || hex.Bytes().size() != hash->Size()) {
    error = "The XISF header is malformed: bad checksum";
    return false;
  }
  b.Digest = std::move(hex.Bytes());
  b.Hash = std::move(hash);
  return true;
}

// The block held in the header's text (its length is the size of the block).
bool TakeHeaderBlock(TXisfImage& im, TBlockSpec& b, std::string& error) {
  const bool embedded = im.Location == "embedded";
  if (embedded && !im.HasData) {
    error = "The XISF header is malformed: no Data element";
    return false;
  }
  const std::string encoding = embedded ? im.DataEncoding : im.Location.substr(7);
  if (!im.TextRead) {
    error = "Unsupported XISF data encoding " + encoding;
    return false;
  }
  if (!im.TextOk) {
    error = "The XISF header is malformed: bad " + encoding + " data";
    return false;
  }
  if (embedded && !im.DataCompression.empty()) {
    im.Compression = im.DataCompression;
    im.Subblocks = im.DataSubblocks;
  }
  if (embedded && !im.DataChecksum.empty()) im.Checksum = im.DataChecksum;
  b.InHeader = true;
  b.Bytes.swap(im.TextBytes);
  b.Size = static_cast<int64_t>(b.Bytes.size());
  return true;
}

bool ParseBlock(TXisfImage& im, int64_t expected, TBlockSpec& b, std::string& error) {
  const std::vector<std::string> loc = Split(im.Location, ':');
  if (IsInline(im.Location) || im.Location == "embedded") {
    if (!TakeHeaderBlock(im, b, error)) return false;
  } else if (loc[0] != "attachment") {
    error = im.Location.compare(0, 4, "url(") == 0 || im.Location.compare(0, 5, "path(") == 0
                ? "XISF data stored outside the file is not supported"
                : "The XISF header is malformed: bad location";
    return false;
  } else if (loc.size() != 3 || !ParseCount(loc[1], b.Position) || !ParseCount(loc[2], b.Size)) {
    error = "The XISF header is malformed: bad location";
    return false;
  }
  if (!im.Checksum.empty() && !ParseChecksum(im.Checksum, b, error)) return false;
  if (im.Compression.empty()) {
    // An attached block may be followed by unused space; text in the header is the block.
    if (b.Size < expected || (b.InHeader && b.Size != expected)) {
      error = b.InHeader ? "The XISF data block does not match the image's size"
                         : "The file ends before its image data";
      return false;
    }
    return true;
  }
  const std::vector<std::string> c = Split(im.Compression, ':');
  std::string codec = c[0];
  if (codec.size() > 3 && codec.compare(codec.size() - 3, 3, "+sh") == 0) {
    b.Shuffled = true;
    codec.resize(codec.size() - 3);
  }
  int64_t usize = 0;
  if (!ParseBlockCodec(codec, b.Codec)) {
    error = "Unsupported XISF compression " + codec;
    return false;
  }
  if (c.size() < 2 || c.size() > 3 || !ParseCount(c[1], usize) ||
      (b.Shuffled && (c.size() != 3 || !ParseCount(c[2], b.ItemSize) || b.ItemSize < 1 || b.ItemSize > 64))) {
    error = "The XISF header is malformed: bad compression";
    return false;
  }
  if (usize != expected) {
    error = "The compressed data is damaged";
    return false;
  }
  if (!im.Subblocks.empty()) {
    int64_t sumC = 0, sumU = 0;
    for (const std::string& pair : Split(im.Subblocks, ':')) {
      const std::vector<std::string> cu = Split(pair, ',');
      int64_t cs = 0, us = 0;
      if (cu.size() != 2 || !ParseCount(cu[0], cs) || !ParseCount(cu[1], us)) {
        error = "The XISF header is malformed: bad subblocks";
        return false;
      }
      b.Subblocks.push_back({cs, us});
      sumC += cs;
      sumU += us;
      if (sumC > b.Size || sumU > usize) break;
    }
    if (sumC != b.Size || sumU != usize) {
      error = "The compressed data is damaged";
      return false;
    }
  } else {
    b.Subblocks.push_back({b.Size, usize});
  }
  return true;
}

// Decompresses the packed block (its subblocks one after the other; released once read) and
// undoes the shuffle: the samples as stored.
bool Unpack(const TBlockSpec& b, std::vector<uint8_t>& packed, std::vector<uint8_t>& data,
            std::string& error) {
  std::vector<uint8_t> part;
  size_t at = 0;
  for (const auto& [cs, us] : b.Subblocks) {
    if (!DecompressBlock(b.Codec, packed.data() + at, static_cast<size_t>(cs),
                         static_cast<size_t>(us), part, error))
      return false;
    at += static_cast<size_t>(cs);
    if (b.Subblocks.size() == 1) {
      data.swap(part);
    } else {
      data.insert(data.end(), part.begin(), part.end());
    }
  }
  packed = {};
  if (b.Shuffled && b.ItemSize > 1) {
    std::vector<uint8_t> plain(data.size());
    UnshuffleBytes(data.data(), plain.data(), data.size(), static_cast<size_t>(b.ItemSize));
    data.swap(plain);
  }
  return true;
}

// The image's data block, decompressed and unshuffled. A checksum is taken over the block as
// stored (compressed, if it is) before anything is unpacked.
bool LoadBlock(const TByteFile& file, TBlockSpec& b, int64_t expected,
               std::vector<uint8_t>& data, std::string& error) {
  TBlockHash* const hash = b.Hash.get();
  auto verified = [&] {
    if (!hash || hash->Finish() == b.Digest) return true;
    error = "The XISF data block fails its checksum: the file is damaged";
    return false;
  };
  if (b.InHeader) {
    if (hash) hash->Add(b.Bytes.data(), b.Bytes.size());
    if (!verified()) return false;
    if (b.Codec == TBlockCodec::None) {
      data.swap(b.Bytes);
      return true;
    }
    return Unpack(b, b.Bytes, data, error);
  }
  if (b.Position > file.Size() || b.Size > file.Size() - b.Position) {
    error = "The file ends before its image data";
    return false;
  }
  if (b.Codec == TBlockCodec::None) {
    data.resize(static_cast<size_t>(expected));
    if (!file.ReadExact(b.Position, data.data(), data.size())) {
      error = "The file ends before its image data";
      return false;
    }
    if (hash) {
      hash->Add(data.data(), data.size());
      // An attached block may be longer than the image: the rest is part of what was summed.
      std::vector<uint8_t> rest;
      for (int64_t at = expected; at < b.Size;) {
        const int64_t n = std::min<int64_t>(b.Size - at, int64_t(1) << 20);
        rest.resize(static_cast<size_t>(n));
        if (!file.ReadExact(b.Position + at, rest.data(), rest.size())) {
          error = "The file ends before its image data";
          return false;
        }
        hash->Add(rest.data(), rest.size());
        at += n;
      }
    }
    return verified();
  }
  std::vector<uint8_t> packed(static_cast<size_t>(b.Size));
  if (!file.ReadExact(b.Position, packed.data(), packed.size())) {
    error = "The file ends before its image data";
    return false;
  }
  if (hash) hash->Add(packed.data(), packed.size());
  if (!verified()) return false;
  return Unpack(b, packed, data, error);
}

template <class T>
T LoadSample(const uint8_t* p, bool swap) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if (swap) {
    uint8_t b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    std::reverse(b, b + sizeof v);
    std::memcpy(&v, b, sizeof v);
  }
  return v;
}

float SampleValue(const uint8_t* p, TSample s, bool swap) {
  switch (s) {
    case TSample::UInt8: return p[0];
    case TSample::UInt16: return LoadSample<uint16_t>(p, swap);
    case TSample::UInt32: return static_cast<float>(LoadSample<uint32_t>(p, swap));
    case TSample::Float32: return LoadSample<float>(p, swap);
    case TSample::Float64: return static_cast<float>(LoadSample<double>(p, swap));
  }
  return 0;
}

bool IsStructural(const std::string& name) {
  static const char* const kNames[] = {"SIMPLE", "BITPIX", "NAXIS", "EXTEND", "BZERO", "BSCALE",
                                       "END", "XTENSION", "PCOUNT", "GCOUNT"};
  for (const char* n : kNames)
    if (name == n) return true;
  return name.size() > 5 && name.compare(0, 5, "NAXIS") == 0 &&
         name.find_first_not_of("0123456789", 5) == std::string::npos;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// At most n bytes of UTF-8 text, never cutting a character in two.
std::string CutUtf8(const std::string& s, size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

std::vector<TXisfKeyword> XisfKeywordsOf(const TFitsStrings& header) {
  std::vector<TXisfKeyword> list;
  for (const std::string& card : header.Lines) {
    const std::string name = Trim(card.substr(0, std::min<size_t>(8, card.size())));
    if (IsStructural(name)) continue;
    TXisfKeyword k;
    k.Name = name;
    if (card.size() > 9 && card[8] == '=' && card[9] == ' ') {
      const std::string rest = card.substr(10);
      // The comment starts at the first slash outside the quoted string.
      size_t i = rest.find_first_not_of(' ');
      if (i != std::string::npos && rest[i] == '\'') {
        for (++i; i < rest.size(); ++i) {
          if (rest[i] != '\'') continue;
          if (i + 1 < rest.size() && rest[i + 1] == '\'') {
            ++i;
            continue;
          }
          break;
        }
      } else {
        i = 0;
      }
      const size_t slash = i == std::string::npos ? std::string::npos : rest.find('/', i);
      k.Value = Trim(rest.substr(0, slash));
      if (slash != std::string::npos) k.Comment = Trim(rest.substr(slash + 1));
    } else {
      k.Comment = card.size() > 8 ? card.substr(8) : std::string();
      while (!k.Comment.empty() && k.Comment.back() == ' ') k.Comment.pop_back();
    }
    if (k.Name.empty() && k.Comment.empty()) continue;  // blank cards
    list.push_back(std::move(k));
  }
  return list;
}

std::string XisfCardOf(const TXisfKeyword& k) {
  std::string name = Trim(k.Name);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name.size() > 8 || IsStructural(name)) return {};
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return {};
  std::string card;
  if (k.Value.empty()) {
    if (name.empty() && k.Comment.empty()) return {};
    card = KeyOf(name) + k.Comment;
  } else {
    std::string v = Trim(k.Value);
    if (v[0] != '\'' && v.size() < 20) v = std::string(20 - v.size(), ' ') + v;
    card = KeyOf(name) + "= " + v;
    if (!k.Comment.empty()) card += " / " + k.Comment;
  }
  for (char& c : card)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return CutUtf8(card, 80);
}

void ReadXisf(const std::string& path, TBitmap32*, TAImage& image, const TLoadOptions&) {
  TByteFile file(path);
  if (!file.IsOpen()) return;
  uint8_t head[16] = {};
  if (file.ReadAt(0, head, sizeof head) < sizeof head || std::memcmp(head, kSignature, 8) != 0)
    return;
  auto fail = [&](const std::string& message, uint32_t why = LoadFlag::Unsupported) {
    image.LoadMessage = message;
    image.LoadFlags |= LoadFlag::Failed | why;
  };
  const uint32_t headerBytes = head[8] | (head[9] << 8) | (head[10] << 16) | (uint32_t(head[11]) << 24);
  if (headerBytes == 0 || headerBytes > kMaxHeaderBytes || int64_t(headerBytes) > file.Size() - 16)
    return fail("The XISF header is damaged");
  std::string xml(headerBytes, '\0');
  if (!file.ReadExact(16, xml.data(), xml.size())) return fail("The XISF header is damaged");
  TXisfImage im;
  std::string error;
  if (!ParseHeader(xml, im, error)) return fail(error);
  xml = {};
  if (!im.Found) return fail("The file holds no image");

  const std::vector<std::string> g = Split(im.Geometry, ':');
  int64_t width = 0, height = 0, channels = 0;
  if (g.size() != 3 || !ParseCount(g[0], width) || !ParseCount(g[1], height) ||
      !ParseCount(g[2], channels) || width < 1 || height < 1 || channels < 1)
    return fail(g.size() > 3 ? "XISF images of more than two dimensions are not supported"
                             : "The XISF header is malformed: bad geometry");
  if (width > kMaxDimension || height > kMaxDimension || channels > 64)
    return fail("The image is too large", LoadFlag::TooLarge);
  TSample sample;
  if (!ParseSample(im.SampleFormat, sample))
    return fail("Unsupported XISF sample format " + im.SampleFormat);
  const bool rgb = im.ColorSpace == "RGB";
  if (!(im.ColorSpace.empty() || im.ColorSpace == "Gray" || rgb))
    return fail("Unsupported XISF colour space " + im.ColorSpace);
  if (rgb && channels < 3) return fail("The XISF header is malformed: RGB with fewer than three channels");
  bool swap = false;
  if (im.ByteOrder == "big") swap = true;
  else if (!(im.ByteOrder.empty() || im.ByteOrder == "little"))
    return fail("The XISF header is malformed: bad byte order");
  const bool planar = im.PixelStorage.empty() || im.PixelStorage == "Planar";
  if (!planar && im.PixelStorage != "Normal")
    return fail("The XISF header is malformed: bad pixel storage");

  const int bytes = SampleBytes(sample);
  const int64_t expected = width * height * channels * bytes;
  TBlockSpec block;
  if (!ParseBlock(im, expected, block, error)) return fail(error);
  std::vector<uint8_t> data;
  if (!LoadBlock(file, block, expected, data, error)) return fail(error);

  const int w = static_cast<int>(width), h = static_cast<int>(height);
  image.Allocate(w, h, rgb);
  const bool isFloat = sample == TSample::Float32 || sample == TSample::Float64;
  const int planes = rgb ? 3 : 1;
  // Channel order red, green, blue; the main plane holds green (or grey).
  TBWImage* targets[3] = {rgb ? image.RedPlane.get() : &image.MainPlane, &image.MainPlane,
                          image.BluePlane.get()};
  ParallelRows(h, [&](int r) {
    // Rows are stored from the top; the image's row 0 is the bottom.
    const int y = h - 1 - r;
    for (int c = 0; c < planes; ++c) {
      float* dst = targets[c]->Row(y);
      if (planar) {
        const uint8_t* src = data.data() + ((int64_t(c) * h + r) * w) * bytes;
        for (int x = 0; x < w; ++x) dst[x] = SampleValue(src + int64_t(x) * bytes, sample, swap);
      } else {
        const uint8_t* src = data.data() + (int64_t(r) * w * channels + c) * bytes;
        const int64_t step = channels * bytes;
        for (int x = 0; x < w; ++x) dst[x] = SampleValue(src + x * step, sample, swap);
      }
    }
    return true;
  });
  data = {};
  if (isFloat) {
    TPlaneStats ignored;
    for (int c = 0; c < planes; ++c) FinishDecodedPlane(*targets[c], 0.0f, ignored);
  }
  image.IsFloat = isFloat;
  const int bitpix = sample == TSample::UInt8 ? 8 : sample == TSample::UInt16 ? 16
                   : sample == TSample::UInt32 ? 32 : sample == TSample::Float32 ? -32 : -64;
  image.Header.SetDefaultHeader(w, h, rgb, bitpix);
  bool anyCard = false;
  for (const TXisfKeyword& k : im.Keywords) {
    const std::string card = XisfCardOf(k);
    if (card.empty()) continue;
    image.Header.AppendCard(card);
    anyCard = true;
  }
  if (anyCard) {
    image.LoadFlags |= LoadFlag::FitsHeader;
    image.ReadCalibration();
  }
  image.LoadFlags |= LoadFlag::Loaded;
}
