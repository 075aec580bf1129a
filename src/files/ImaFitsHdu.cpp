// The bytes of a FITS file (plain or gzip-compressed), the walk over its HDUs and the header an
// image of an extension gets.
#include "files/ImaFitsHdu.h"

#include <libdeflate.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "files/FileAccess.h"
#include "files/ImaFits.h"

namespace {

constexpr int64_t kMaxBytes = int64_t(1) << 62;
// More HDUs than any real file has; a walk never takes longer than this many headers.
constexpr int kMaxHdus = 10000;

// The value of a logical card ("T" or "F"), or "" when the key is missing.
std::string LogicalValue(const TFitsStrings& h, const char* key) {
  const int i = h.FindKey(key);
  if (i < 0) return {};
  std::string v = h[i].substr(9);
  const size_t slash = v.find('/');
  if (slash != std::string::npos) v.resize(slash);
  return FitsUpper(FitsTrimBlanks(v));
}

// The eight-character key of a card, upper-cased and without trailing blanks ("" for blank
// keys).
std::string CardKey(const std::string& card) {
  return FitsUpper(FitsTrimBlanks(card.substr(0, std::min<size_t>(8, card.size()))));
}

bool IsEnd(const std::string& card) { return card == "END" || card.rfind("END ", 0) == 0; }

int64_t Padded(int64_t bytes) {
  if (bytes < 0 || bytes > kMaxBytes) return -1;
  return (bytes + kFitsBlock - 1) / kFitsBlock * kFitsBlock;
}

// A whole number from a header card; false for a missing card or a value that is not one.
bool ReadInteger(const TFitsStrings& h, const std::string& key, int64_t& v) {
  bool found = false;
  const double d = h.ReadNumber(key, found);
  if (!found || !std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 4e18) return false;
  v = static_cast<int64_t>(d);
  return true;
}

// Reads header blocks from offset until END (at most kMaxHeaderBlocks). Returns the blocks
// read; ended tells whether END was among them.
int ReadHeaderCards(const TFitsBytes& bytes, int64_t offset, TFitsStrings& list, bool& ended) {
  list.Clear();
  ended = false;
  char block[kFitsBlock];
  int blocks = 0;
  while (blocks < kMaxHeaderBlocks) {
    if (bytes.Read(offset + int64_t(blocks) * kFitsBlock, block, kFitsBlock) < size_t(kFitsBlock))
      break;
    ++blocks;
    if (ParseHeaderBlock(block, list)) {
      ended = true;
      break;
    }
  }
  return blocks;
}

// Sorts an HDU by its header and fills in the image geometry.
void Classify(TFitsHdu& hdu) {
  const TFitsStrings& h = hdu.Header;
  int64_t naxis = 0, bitpix = 0;
  ReadInteger(h, "NAXIS", naxis);
  ReadInteger(h, "BITPIX", bitpix);
  hdu.Naxis = int(std::clamp<int64_t>(naxis, 0, 100000));
  hdu.Bitpix = int(std::clamp<int64_t>(bitpix, -1000, 1000));
  bool found = false;
  hdu.Name = FitsTrimBlanks(h.ReadString("EXTNAME", found));
  const int64_t sample = std::abs(hdu.Bitpix) / 8;
  if (hdu.Index == 0) {
    // The primary keeps the reader's old rules for what is an image.
    const TDimensions d = h.ReadDimensions();
    hdu.Width = d.Width;
    hdu.Height = d.Height;
    hdu.Planes = hdu.Naxis >= 3 ? AxisProduct(h, "NAXIS", 3, std::min(hdu.Naxis, 999)) : 1;
    // Axes past the second that are not numbers, negative or astronomically many: the first
    // plane is still read, as it always was.
    if (hdu.Planes < 0) hdu.Planes = 1;
    const int64_t all = hdu.Naxis > 0 ? AxisProduct(h, "NAXIS", 1, std::min(hdu.Naxis, 999)) : 0;
    hdu.DataBytes = all < 0 || (sample > 0 && all > kMaxBytes / sample) ? -1 : all * sample;
    if (hdu.Width > 0 && hdu.Height > 0 && hdu.Planes != 0)
      hdu.Kind = THduKind::Image;
    else
      hdu.Kind = hdu.Naxis == 0 ? THduKind::Empty : THduKind::Other;
    return;
  }
  int64_t gcount = 1, pcount = 0;
  if (h.HasKey("GCOUNT") && !ReadInteger(h, "GCOUNT", gcount)) gcount = -1;
  if (h.HasKey("PCOUNT") && !ReadInteger(h, "PCOUNT", pcount)) pcount = -1;
  const int64_t all = hdu.Naxis > 0 ? AxisProduct(h, "NAXIS", 1, hdu.Naxis) : 0;
  if (all < 0 || gcount < 0 || pcount < 0 || naxis < 0 || naxis > 999 || pcount > kMaxBytes ||
      all > kMaxBytes - pcount) {
    hdu.DataBytes = -1;
  } else {
    const int64_t per = all + pcount;
    hdu.DataBytes = sample > 0 && per > 0 && gcount > kMaxBytes / sample / per ? -1
                                                                              : sample * gcount * per;
  }
  const std::string xt = FitsUpper(FitsTrimBlanks(h.ReadString("XTENSION", found)));
  if (xt == "IMAGE" || xt == "IUEIMAGE") {
    if (hdu.Naxis == 0) {
      hdu.Kind = THduKind::Empty;
      return;
    }
    ReadInteger(h, "NAXIS1", hdu.Width);
    ReadInteger(h, "NAXIS2", hdu.Height);
    hdu.Planes = hdu.Naxis >= 3 ? AxisProduct(h, "NAXIS", 3, hdu.Naxis) : 1;
    hdu.Kind = hdu.Naxis >= 2 && hdu.Width > 0 && hdu.Height > 0 && hdu.Planes > 0
                   ? THduKind::Image
                   : THduKind::Other;
    return;
  }
  if (xt == "BINTABLE" && LogicalValue(h, "ZIMAGE") == "T") {
    int64_t znaxis = 0, zbitpix = 0;
    ReadInteger(h, "ZNAXIS", znaxis);
    ReadInteger(h, "ZBITPIX", zbitpix);
    hdu.Naxis = int(std::clamp<int64_t>(znaxis, 0, 100000));
    hdu.Bitpix = int(std::clamp<int64_t>(zbitpix, -1000, 1000));
    ReadInteger(h, "ZNAXIS1", hdu.Width);
    ReadInteger(h, "ZNAXIS2", hdu.Height);
    hdu.Planes = znaxis >= 3 && znaxis <= 999 ? AxisProduct(h, "ZNAXIS", 3, int(znaxis)) : 1;
    hdu.Compression = FitsUpper(FitsTrimBlanks(h.ReadString("ZCMPTYPE", found)));
    if (hdu.Name == "COMPRESSED_IMAGE") hdu.Name.clear();  // the compressor's default name
    hdu.Kind = znaxis >= 2 && znaxis <= 999 && hdu.Width > 0 && hdu.Height > 0 && hdu.Planes > 0
                   ? THduKind::CompressedImage
                   : THduKind::Other;
    return;
  }
  hdu.Kind = xt == "TABLE" || xt == "BINTABLE" || xt == "A3DTABLE" ? THduKind::Table
                                                                    : THduKind::Other;
}

// Structural cards of an extension or a table that a primary image header must not carry.
bool IsTableOrExtensionCard(const std::string& key) {
  static const char* const exact[] = {"XTENSION", "PCOUNT", "GCOUNT", "TFIELDS", "THEAP",
                                      "CHECKSUM", "DATASUM"};
  for (const char* e : exact)
    if (key == e) return true;
  static const char* const prefixes[] = {"TTYPE", "TFORM", "TUNIT", "TDIM", "TNULL", "TSCAL",
                                         "TZERO", "TDISP", "TBCOL"};
  for (const char* p : prefixes)
    if (key.rfind(p, 0) == 0 && key.size() > std::strlen(p) &&
        std::isdigit(static_cast<unsigned char>(key[std::strlen(p)])))
      return true;
  return false;
}

// The keywords of the tiled-image convention, which describe the compression, not the image.
bool IsCompressionCard(const std::string& key) {
  static const char* const exact[] = {"ZIMAGE",   "ZBITPIX",  "ZNAXIS",   "ZCMPTYPE", "ZMASKCMP",
                                      "ZQUANTIZ", "ZDITHER0", "ZSIMPLE",  "ZTENSION", "ZEXTEND",
                                      "ZBLOCKED", "ZPCOUNT",  "ZGCOUNT",  "ZHECKSUM", "ZDATASUM",
                                      "ZSCALE",   "ZZERO",    "ZBLANK"};
  for (const char* e : exact)
    if (key == e) return true;
  for (const char* p : {"ZNAXIS", "ZTILE", "ZNAME", "ZVAL"})
    if (key.rfind(p, 0) == 0 && key.size() > std::strlen(p) &&
        std::isdigit(static_cast<unsigned char>(key[std::strlen(p)])))
      return true;
  return false;
}

bool IsAxisCard(const std::string& key) {
  return key.rfind("NAXIS", 0) == 0 &&
         (key.size() == 5 || std::isdigit(static_cast<unsigned char>(key[5])));
}

const std::string kSimpleCard = "SIMPLE  =                    T";

}  // namespace

std::string FitsUpper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string FitsTrimBlanks(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}


// ---------------------------------------------------------------------------------------------
// Bytes

TFitsBytes::TFitsBytes() = default;
TFitsBytes::~TFitsBytes() = default;

libdeflate_decompressor* ThreadDecompressor() {
  struct TOwner {
    libdeflate_decompressor* D = libdeflate_alloc_decompressor();
    ~TOwner() {
      if (D) libdeflate_free_decompressor(D);
    }
  };
  thread_local TOwner owner;
  if (!owner.D) throw std::bad_alloc();
  return owner.D;
}

void TFitsBytes::TFree::operator()(unsigned char* p) const { std::free(p); }

bool TFitsBytes::Open(const std::string& path, std::string& message) {
  message.clear();
  auto file = std::make_unique<TReadFile>(path);
  if (!file->IsOpen()) return false;
  unsigned char magic[2] = {0, 0};
  if (file->ReadSome(0, magic, 2) == 2 && magic[0] == 0x1F && magic[1] == 0x8B) {
    const int64_t size = file->Size();
    if (size <= 0 || uint64_t(size) > std::numeric_limits<size_t>::max() / 2) {
      message = kMsgFitsDamaged;
      return false;
    }
    // The compressed bytes are mapped, not copied: only the decompressed data takes memory.
    void* map = mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, file->Handle(), 0);
    if (map == MAP_FAILED) {
      std::unique_ptr<unsigned char[]> copy(new unsigned char[size_t(size)]);  // throws when too big
      if (!file->ReadExact(0, copy.get(), size_t(size))) return false;
      return OpenMemory(copy.get(), size_t(size), message);
    }
    madvise(map, size_t(size), MADV_SEQUENTIAL);
    struct TUnmap {
      void* P;
      size_t N;
      ~TUnmap() { munmap(P, N); }
    } unmap{map, size_t(size)};
    return OpenMemory(static_cast<const unsigned char*>(map), size_t(size), message);
  }
  ByteCount = file->Size();
  File = std::move(file);
  return true;
}

bool TFitsBytes::OpenMemory(const unsigned char* data, size_t size, std::string& message) {
  message.clear();
  File.reset();
  if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B) {
    TInflated out;
    size_t n = 0;
    if (!GunzipAll(data, size, out, n, message)) return false;
    Mem.reset(out.release());
    ByteCount = int64_t(n);
    WasGzip = true;
    return true;
  }
  Mem.reset(static_cast<unsigned char*>(std::malloc(std::max<size_t>(size, 1))));
  if (!Mem) throw std::bad_alloc();
  std::memcpy(Mem.get(), data, size);
  ByteCount = int64_t(size);
  return true;
}

size_t TFitsBytes::Read(int64_t offset, void* dst, size_t n) const {
  if (offset < 0 || offset >= ByteCount || n == 0) return 0;
  if (File) return File->ReadSome(offset, dst, n);
  const size_t k = size_t(std::min<int64_t>(int64_t(n), ByteCount - offset));
  std::memcpy(dst, Mem.get() + offset, k);
  return k;
}

int64_t FitsHduEnd(const unsigned char* data, size_t n, int64_t offset, int index, bool complete,
                   bool& last) {
  last = index >= kMaxHdus;
  if (offset < 0 || uint64_t(offset) > n) return complete ? -1 : 0;
  if (n - size_t(offset) < size_t(kFitsBlock)) return complete ? -1 : 0;
  const char* head = reinterpret_cast<const char*>(data + offset);
  if (std::memcmp(head, index == 0 ? "SIMPLE" : "XTENSION", index == 0 ? 6 : 8) != 0) return -1;
  TFitsHdu hdu;
  hdu.Index = index;
  bool ended = false;
  int blocks = 0;
  while (blocks < kMaxHeaderBlocks) {
    const uint64_t at = uint64_t(offset) + uint64_t(blocks) * kFitsBlock;
    if (at > n || n - at < size_t(kFitsBlock)) {
      if (!complete) return 0;  // the rest of the header is still to come
      break;
    }
    ++blocks;
    if (ParseHeaderBlock(reinterpret_cast<const char*>(data + at), hdu.Header)) {
      ended = true;
      break;
    }
  }
  if (!ended) {
    // As the reader takes it: an extension without END ends the walk; a primary without END
    // is one block of cards with its data from the second block.
    if (index > 0) return -1;
    if (hdu.Header.Lines.size() > 36) hdu.Header.Lines.resize(36);
    blocks = 1;
    last = true;
  }
  Classify(hdu);
  const int64_t padded = Padded(hdu.DataBytes);
  const int64_t dataOffset = offset + int64_t(blocks) * kFitsBlock;
  if (padded < 0 || padded > kMaxBytes - dataOffset) {
    last = true;
    return dataOffset;
  }
  return dataOffset + padded;
}

bool InflateExact(const unsigned char* in, size_t n, unsigned char* out, size_t outSize) {
  libdeflate_decompressor* d = ThreadDecompressor();
  size_t got = 0;
  libdeflate_result r;
  if (n >= 2 && in[0] == 0x1F && in[1] == 0x8B)
    r = libdeflate_gzip_decompress(d, in, n, out, outSize, &got);
  else
    r = libdeflate_zlib_decompress(d, in, n, out, outSize, &got);
  return r == LIBDEFLATE_SUCCESS && got == outSize;
}

// ---------------------------------------------------------------------------------------------
// HDUs

int64_t AxisProduct(const TFitsStrings& header, const char* prefix, int n1, int n2) {
  int64_t p = 1;
  for (int i = n1; i <= n2; ++i) {
    bool found = false;
    const double v = header.ReadNumber(std::string(prefix) + std::to_string(i), found);
    if (!found) continue;
    if (!std::isfinite(v) || v < 0) return -1;
    const double a = std::floor(v);
    if (a == 0) return 0;
    if (a > double(kMaxBytes) / double(p)) return -1;
    p *= int64_t(a);
  }
  return p;
}

bool ReadPrimaryHdu(const TFitsBytes& bytes, TFitsHdu& hdu) {
  hdu = TFitsHdu();
  if (bytes.Size() <= 0) return false;
  bool ended = false;
  int blocks = ReadHeaderCards(bytes, 0, hdu.Header, ended);
  if (!ended) {
    // No END: what a single block holds, and the data from the second block.
    if (hdu.Header.Lines.size() > 36) hdu.Header.Lines.resize(36);
    blocks = 1;
  }
  hdu.HeaderEnded = ended;
  hdu.DataOffset = int64_t(blocks) * kFitsBlock;
  Classify(hdu);
  return true;
}

void WalkExtensions(const TFitsBytes& bytes, const TFitsHdu& primary,
                    const std::function<bool(TFitsHdu&)>& visit) {
  if (!primary.HeaderEnded || primary.Header.Count() == 0 ||
      primary.Header[0].rfind("SIMPLE", 0) != 0)
    return;
  int64_t pos = Padded(primary.DataBytes);
  if (pos < 0) return;
  pos += primary.DataOffset;
  for (int index = 1; index <= kMaxHdus; ++index) {
    if (pos > bytes.Size() - kFitsBlock) return;
    char head[8];
    if (bytes.Read(pos, head, 8) < 8 || std::memcmp(head, "XTENSION", 8) != 0) return;
    TFitsHdu hdu;
    hdu.Index = index;
    hdu.HeaderOffset = pos;
    bool ended = false;
    const int blocks = ReadHeaderCards(bytes, pos, hdu.Header, ended);
    if (!ended) return;
    hdu.DataOffset = pos + int64_t(blocks) * kFitsBlock;
    Classify(hdu);
    const int64_t padded = Padded(hdu.DataBytes);
    if (!visit(hdu) || padded < 0 || padded > kMaxBytes - hdu.DataOffset) return;
    pos = hdu.DataOffset + padded;
  }
}

TFitsStrings ImageHeaderOf(const TFitsHdu& hdu, const TFitsHdu& primary) {
  if (hdu.Index == 0) return hdu.Header;
  TFitsStrings out;
  const TFitsStrings& h = hdu.Header;
  if (hdu.Kind == THduKind::CompressedImage) {
    // The image's own header, rebuilt: its structural cards from the Z keywords, then every
    // card that is neither about the table nor about the compression.
    out.Lines.push_back(kSimpleCard);
    out.Lines.push_back("BITPIX  = " + FormatCardInt(hdu.Bitpix));
    out.Lines.push_back("NAXIS   = " + FormatCardInt(hdu.Naxis));
    for (int i = 1; i <= std::min(hdu.Naxis, 999); ++i) {
      int64_t v = 0;
      ReadInteger(h, "ZNAXIS" + std::to_string(i), v);
      out.Lines.push_back(KeyOf("NAXIS" + std::to_string(i)) + "= " + FormatCardInt(v));
    }
    for (const std::string& card : h.Lines) {
      const std::string key = CardKey(card);
      if (key == "BITPIX" || key == "SIMPLE" || key == "EXTEND" || IsAxisCard(key) ||
          IsTableOrExtensionCard(key) || IsCompressionCard(key))
        continue;
      if (key == "EXTNAME" && hdu.Name.empty()) continue;  // the compressor's own name
      out.Lines.push_back(card);
    }
  } else {
    out = h;
    if (!out.Lines.empty()) out.Lines[0] = kSimpleCard;
    out.DeleteKey("PCOUNT");
    out.DeleteKey("GCOUNT");
  }
  if (out.Lines.empty() || !IsEnd(out.Lines.back())) out.Lines.push_back("END");

  if (LogicalValue(out, "INHERIT") == "T") {
    // The primary's cards the extension does not have itself, in front of END. Structure,
    // scaling and checksums describe the primary's own (empty) data and stay behind.
    static const char* const skip[] = {"SIMPLE", "BITPIX", "NAXIS",   "EXTEND",   "PCOUNT",
                                       "GCOUNT", "GROUPS", "BSCALE",  "BZERO",    "BLANK",
                                       "COMMENT", "HISTORY", "CHECKSUM", "DATASUM", "END",
                                       "INHERIT", "BLOCKED"};
    std::vector<std::string> inherited;
    for (const std::string& card : primary.Header.Lines) {
      const std::string key = CardKey(card);
      if (key.empty() || IsAxisCard(key) || card.size() < 9 || card[8] != '=') continue;
      if (std::find(std::begin(skip), std::end(skip), key) != std::end(skip)) continue;
      if (out.HasKey(key)) continue;
      inherited.push_back(card);
    }
    out.Lines.insert(out.Lines.end() - 1, inherited.begin(), inherited.end());
  }
  return out;
}
