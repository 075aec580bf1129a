// FITS: the header block layer, the reader and the writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/ImaBW.h"

class TAImage;
class TFitsStrings;

inline constexpr int kFitsBlock = 2880;
inline constexpr int kFitsCard = 80;
inline constexpr int kMaxHeaderBlocks = 200;

// Fills list from the start of fd; returns the number of header blocks (data offset =
// blocks * 2880). Returns 0 when fd cannot be read at all (a directory, an I/O error). Runs of
// blank cards collapse to one; without END (also for a file shorter than one block) the first
// 36 cards are kept and 1 is returned. Header bytes above 127 are taken
// as Latin-1 and stored as UTF-8.
int ReadHeaderBlocks(TFitsStrings& list, int fd);
// Serialises the header as whole 2880-byte blocks (after NormalizeEnd on list). UTF-8 text is
// written back as Latin-1 ('?' for characters outside it).
std::string HeaderBlocksText(TFitsStrings& list);
// Reads plane.Count samples of a kind from fd's current position into plane; a short file is
// read as far as it goes and the pixels it does not cover are 0. Returns false on a read error.
bool ReadPlane(int fd, TBWImage& plane, TRawKind kind, bool swap);

// Which image of a file the reader takes.
struct TFitsReadOptions {
  bool AllowUnsigned = false;  // the preference AllowUnsignedFITS
  // The HDU: 0 the primary, 1 the first extension, ...; -1 the primary when it holds an
  // image, else the first image extension (plain or tile-compressed).
  int Hdu = -1;
  // The plane of a cube, 1-based; 0: the three planes of NAXIS3 = 3 as colour, else plane 1.
  int Plane = 0;
};

// Reader entry for the loader. Reads files named .fits, .fit, .fts, those names plus .gz, and
// .fz; the contents decide the rest (gzip magic, tile compression).
void ReadFits(TAImage& image, const std::string& path, const TFitsReadOptions& options);
void ReadFits(TAImage& image, const std::string& path, bool allowUnsigned);

// One image of a FITS file, as the choice of image lists it.
struct TFitsImageInfo {
  int Hdu = 0;               // 0 the primary
  std::string Name;          // EXTNAME, "" when none
  int Width = 0, Height = 0;
  int64_t Planes = 1;        // product of the axes past the second
  int Bitpix = 0;            // of the pixels (of the image inside a compressed HDU)
  std::string Type;          // "16-bit integer", "16-bit unsigned integer", "32-bit float"...
  std::string Compression;   // "RICE_1", "GZIP_1"...; "" for plain data
};
// Every image of a FITS file (plain or gzip-compressed) in file order. False with a message
// when the file cannot be read or is not FITS.
bool ListFitsImages(const std::string& path, std::vector<TFitsImageInfo>& images,
                    std::string& message);
// "16-bit integer" and the like for a BITPIX.
std::string FitsTypeText(int bitpix, bool unsignedInt);

// 8, 16, 17 (16-bit with BZERO 32768), 32 or 33 (-32).
int ChooseFitsFormat(TAImage& image);
// Writes through a temporary file in the same folder, renamed over path only on success.
// On failure the image's header is left exactly as it was before the call.
bool WriteFits(TAImage& image, const std::string& path);

// True when the path's lower-cased extension is .fits, .fit or .fts.
bool HasFitsExtension(const std::string& path);
// The names the FITS reader takes: those, the same plus ".gz", and ".fz" (tile-compressed
// files as fpack names them).
bool IsFitsFileName(const std::string& path);
