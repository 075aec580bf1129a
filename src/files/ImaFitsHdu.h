// The inner parts of the FITS reader, shared by its units: the bytes of a file (read from disk,
// or gzip-decompressed into memory), the walk over its HDUs, the conversion of raw samples
// into planes with the load statistics folded in, and the tile-compressed images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ImaBW.h"
#include "core/ImaHeader.h"

class TAImage;
class TReadFile;

// Texts of the FITS reader's own refusals (the loader shows them in place of "Incompatible
// file format").
inline constexpr const char* kMsgFitsNoImage = "The file holds no image, only tables";
inline constexpr const char* kMsgFitsDamaged = "The compressed data is damaged";
inline constexpr const char* kMsgFitsTruncated = "The file ends before its image data";

// Card text helpers of the reader's units: upper case (ASCII), and blanks cut at both ends.
std::string FitsUpper(std::string s);
std::string FitsTrimBlanks(const std::string& s);

// The bytes of a FITS file. A file that starts with the gzip magic is decompressed into
// memory as a whole; any other file is read where it lies.
class TFitsBytes {
 public:
  TFitsBytes();
  ~TFitsBytes();
  TFitsBytes(const TFitsBytes&) = delete;
  TFitsBytes& operator=(const TFitsBytes&) = delete;

  // False when the file cannot be opened (message empty: not ours to report) or when its
  // gzip data is damaged or truncated (message set).
  bool Open(const std::string& path, std::string& message);
  // For tests and fuzzing: bytes already in memory, decompressed when they start with the
  // gzip magic.
  bool OpenMemory(const unsigned char* data, size_t size, std::string& message);

  int64_t Size() const { return ByteCount; }
  bool Compressed() const { return WasGzip; }
  // Up to n bytes at offset; fewer at the end of the data. Returns the count.
  size_t Read(int64_t offset, void* dst, size_t n) const;
  // The whole contents when they are held in memory (gzip files), else null.
  const unsigned char* Memory() const { return Mem.get(); }

 private:
  std::unique_ptr<TReadFile> File;
  struct TFree {
    void operator()(unsigned char* p) const;
  };
  std::unique_ptr<unsigned char, TFree> Mem;
  int64_t ByteCount = 0;
  bool WasGzip = false;
};

// This thread's libdeflate decompressor (made on first use; std::bad_alloc when it cannot be).
struct libdeflate_decompressor;
libdeflate_decompressor* ThreadDecompressor();

// Inflated bytes, in a block of malloc (grown in place where the system can).
struct TInflatedFree {
  void operator()(unsigned char* p) const;
};
using TInflated = std::unique_ptr<unsigned char, TInflatedFree>;

// Decompresses gzip FITS data (one member or several in a row), streamed. What is kept never
// goes beyond what the FITS headers met on the way claim (each header, its data and padding;
// the next header looked for where the last claimed data ends), and the claims themselves must
// fit in the memory the process can still commit. Output past the claimed end is inflated and
// dropped up to a small allowance (padding some writers add); a stream that goes on beyond it
// is refused with kMsgFitsBomb. False with kMsgFitsDamaged for damaged or truncated data;
// throws std::bad_alloc when memory runs out or a claim cannot fit.
bool GunzipAll(const unsigned char* in, size_t n, TInflated& out, size_t& outSize, std::string& message);
inline constexpr const char* kMsgFitsBomb = "The compressed data inflates far beyond the size its headers claim";
// Where the HDU whose header starts at offset ends (its header, data and padding), from the
// first n bytes of data: index 0 looks for the primary (SIMPLE), others for an extension
// (XTENSION). 0 when the header runs past n and more bytes may come (complete false); -1 when
// no HDU starts there. last is set when no HDU can follow this one.
int64_t FitsHduEnd(const unsigned char* data, size_t n, int64_t offset, int index, bool complete,
                   bool& last);
// One gzip or zlib stream of exactly outSize bytes (a compressed tile); false when the data is
// damaged or inflates to another size.
bool InflateExact(const unsigned char* in, size_t n, unsigned char* out, size_t outSize);

enum class THduKind { Empty, Image, CompressedImage, Table, Other };

struct TFitsHdu {
  int Index = 0;            // 0 the primary
  int64_t HeaderOffset = 0;
  int64_t DataOffset = 0;
  int64_t DataBytes = 0;    // as the header announces, without the padding
  bool HeaderEnded = true;  // an END card was found
  TFitsStrings Header;      // as in the file
  THduKind Kind = THduKind::Other;
  // Images: the size of one plane, the planes (product of the axes past the second), the
  // BITPIX of the pixels (ZBITPIX for a compressed image), EXTNAME and the compression.
  int64_t Width = 0, Height = 0, Planes = 0;
  int Naxis = 0;
  int Bitpix = 0;
  std::string Name;
  std::string Compression;
};

// Adds the 36 cards of one 2880-byte header block to list (Latin-1 to UTF-8, trailing blanks
// removed, a blank card after a blank card skipped); true when the block holds END.
bool ParseHeaderBlock(const char* block, TFitsStrings& list);

// Reads the primary header the way the reader always has (blank runs collapsed; without END
// the first 36 cards and data from byte 2880). False when nothing can be read.
bool ReadPrimaryHdu(const TFitsBytes& bytes, TFitsHdu& hdu);
// Calls visit for every extension after the primary, in order, until visit returns false, the
// data ends, or a header is damaged (then the walk just stops).
void WalkExtensions(const TFitsBytes& bytes, const TFitsHdu& primary,
                    const std::function<bool(TFitsHdu&)>& visit);

// The header an image read from hdu gets: the primary's as it is; an image extension's turned
// into a primary header (SIMPLE in place of XTENSION, no PCOUNT and GCOUNT); a compressed
// image's rebuilt from its Z keywords. With INHERIT = T the primary's cards that the extension
// does not have are added (not the structural ones, BSCALE, BZERO, BLANK, COMMENT, HISTORY,
// blank cards, CHECKSUM and DATASUM).
TFitsStrings ImageHeaderOf(const TFitsHdu& hdu, const TFitsHdu& primary);

// Product of the axes n1 .. n2 (1-based) of a header, with missing axes as 1; -1 when it
// overflows 2^62 or an axis is negative or not a number.
int64_t AxisProduct(const TFitsStrings& header, const char* prefix, int n1, int n2);

struct TFitsReadOptions;
// The reader on bytes already opened (tests and fuzzing use it directly).
void ReadFitsBytes(TAImage& image, const TFitsBytes& bytes, const TFitsReadOptions& options);

// --- Conversion ------------------------------------------------------------------------------

// How raw samples become pixel values: p = Zero + Scale * raw, in the arithmetic the reader
// has always used. Integer samples equal to Blank (when HasBlank) are blank pixels; so are NaN
// samples of floating-point data.
struct TSampleRule {
  TRawKind Kind = TRawKind::Int16;
  bool Swap = true;  // big-endian samples
  double Zero = 0.0, Scale = 1.0;
  bool HasBlank = false;
  int64_t Blank = 0;
};

// The rule for an image of header (its dimensions dim) as the reader applies it; false for a
// BITPIX the format does not define. allowUnsigned: the preference AllowUnsignedFITS.
bool FitsSampleRule(const TFitsStrings& header, const TDimensions& dim, bool allowUnsigned, TSampleRule& rule);

// Min and max of the pixels holding data, as the load statistics keep them.
struct TPlaneStats {
  float Min = 0, Max = 0;
  bool AnyData = false;
};

// Fills plane from count raw samples at offset of bytes, converted by rule; samples the data
// lacks are 0. Marks blank pixels (their values become the sanitised ones: 0 for NaN, the
// scaled BLANK value for integer data) and leaves the min/max of the data in stats.
// Returns false on a read error.
bool ReadPlaneStats(const TFitsBytes& bytes, int64_t offset, TBWImage& plane,
                    const TSampleRule& rule, TPlaneStats& stats);

// Pixels marked NaN by a decoder become blank with the value v (sanitised as the min/max pass
// would); the min/max of the remaining pixels go into stats.
void FinishDecodedPlane(TBWImage& plane, float v, TPlaneStats& stats);

// --- Tile-compressed images -------------------------------------------------------------------

// Reads planes first .. first + count - 1 of a compressed image HDU into the planes given
// (one, or red, green, blue). header is the image header (ImageHeaderOf). False with a message
// for damaged, lying or unsupported data.
bool ReadCompressedPlanes(const TFitsBytes& bytes, const TFitsHdu& hdu, const TFitsStrings& header,
                          int64_t first, TBWImage* const* planes, int count, bool& isFloat,
                          std::string& message);
