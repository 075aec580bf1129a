// Bitmap, JPEG, TIFF and FreeImage import and export.
//
// The "bitmap" of these readers and writers is always a TBitmap32 (0x00RRGGBB words, rows
// bottom-up): pictures of any depth are decoded straight into it, so there is no separate
// 24-bit form and no conversion step.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/FileAccess.h"

class TAImage;
class TBitmap32;
struct TLoadOptions;

// Readers of the loader table. Each leaves the image untouched when the file is not its format,
// sets LoadFlag::Loaded after a read, LoadFlag::Failed (| TooLarge) when it cannot read it.
// With a preview bitmap the bitmap-based readers (clipboard, BMP, JPEG) only draw the picture
// into it (LoadFlag::PreviewDrawn) and leave the image's planes empty.
void ReadClipboard(const std::string& path, TBitmap32* preview, TAImage& image,
                   const TLoadOptions& options);
void ReadBmp(const std::string& path, TBitmap32* preview, TAImage& image,
             const TLoadOptions& options);
void ReadJpeg(const std::string& path, TBitmap32* preview, TAImage& image,
              const TLoadOptions& options);
void ReadTiff(const std::string& path, TBitmap32* preview, TAImage& image,
              const TLoadOptions& options);
// Claims ".gif", ".pcx", ".psd", ".hdr", ".exr", and also ".png", ".tif", ".tiff", ".237",
// ".255" so that the PNG and TIFF readers can hand it the files their own codecs refuse. The
// format is taken from the content first, so a JPEG named ".png" still opens. JPEG 2000 names
// (".jp2", ".j2k", ".j2c", ".jpc") go to ReadJpeg2000. Both decode in the sandboxed helper.
void ReadFreeImage(const std::string& path, TBitmap32* preview, TAImage& image,
                   const TLoadOptions& options);
// JPEG 2000 through OpenJPEG: samples as stored (8-bit files as 8-bit pictures, deeper or signed
// ones with their own values), grey or colour, alpha left out.
void ReadJpeg2000(const std::string& path, TBitmap32* preview, TAImage& image,
                  const TLoadOptions& options);

// The bitmap the GUI takes from the system clipboard; ReadClipboard reads it when the loader
// is given the pseudo path "Clipboard_.bmp". Not owned: the caller keeps it alive until the
// load returns, and passes nullptr afterwards (no bitmap -> the load fails).
void SetClipboardBitmap(const TBitmap32* bitmap);

// Writers; all return success and write through a temporary file, so a failed save leaves the
// old file as it was.
// BMP: 24-bit when color, else 8-bit with a grey palette (grey = (77 R + 151 G + 28 B) >> 8).
bool WriteBmp(const TBitmap32& bitmap, const std::string& path, bool color);
// Uncompressed little-endian TIFF, 8 bits per sample, RGB or grey (same grey rule as WriteBmp).
bool WriteTiffBitmap(const TBitmap32& bitmap, const std::string& path, bool color);
// JPEG of quality 1..100 (values outside are clamped). The view save passes
// 101 - the JPEG compression preference.
bool WriteJpeg(const TBitmap32& bitmap, const std::string& path, int quality);
// TIFF of the image data: 16 bits per sample when stretched or when the data leaves 0..255,
// else 8 bits; values clamped and rounded. stretched without a value source (below) maps the
// view range linearly onto 0..65535.
bool WriteTiff16(TAImage& image, bool stretched, const std::string& path);
// Supplies the 16-bit rendering of the view (0..65535 per channel) for pixel (x, y), y = 0 the
// bottom row; the view save passes its stretch object here.
using TStretchValues = std::function<void(int x, int y, float& red, float& green, float& blue)>;
bool WriteTiff16(TAImage& image, const TStretchValues& values, const std::string& path);

// The TIFF tag parser shared by the TIFF and JPEG readers (a JPEG's EXIF block is a TIFF).
struct TTiffTags {
  int Width = 0, Height = 0;
  int Bits = 0;          // bits per sample, x 3 for RGB, 64 for any other sample count
  int SampleFormat = 1;  // 1 unsigned, 2 signed, 3 IEEE float
  int Compression = 1;
  int64_t DataOffset = 0;  // first strip, absolute file position (0: none)
  bool BigEndian = false;
  std::string Cards;  // DATE-OBS, EXPOSURE and COMMENT cards joined with CR LF
  // What the own reader needs beyond that to decide whether it can read the file.
  int64_t Base = -1;          // file position of the TIFF header (-1: no TIFF found)
  int Photometric = -1;       // -1 when absent
  int Planar = 1;
  bool Tiled = false;
  bool StripsContiguous = true;  // every strip follows the previous one in the file
  bool BigTiff = false;          // a BigTIFF header at offset 0 (only FreeImage reads it)
  // The layout in full, for the files the sums above cannot describe (planes stored one after
  // the other, strips anywhere, float samples of 16 and 64 bits, extra samples, orientation).
  int BitsPerSample = 0;          // of the first sample
  bool MixedBits = false;         // the samples have different sizes
  int SamplesPerPixel = 1;
  int Orientation = 1;            // 1 rows from the top, left to right; 2 ... 8 the others
  int64_t RowsPerStrip = 0;       // 0: all rows in one strip
  std::vector<int64_t> StripOffsets;  // absolute file positions, in stored order
};
TTiffTags ParseTiffTags(const std::string& path);

// Bitmap transfer into images.
// True when any pixel has unequal channels. Our bitmaps are always 32-bit, so convert has no
// effect; it is kept for the callers written against the picture classes.
bool IsColorBitmap(const TBitmap32& bitmap, bool convert);
// Copies a bitmap of the image's size into it (nothing happens for another size).
void ImportBitmap(TAImage& image, const TBitmap32& bitmap, bool convert);
// Packed pixel rows into a colour image of its size: 24/32 bits B, G, R (, A) bytes; 48/64
// bits 16-bit R, G, B (, A); 96/128 bits float R, G, B (, A). Rows in stored order (the first
// row is image row 0). pitch = bytes from one row to the next; 0 means the natural row size
// padded to 4 bytes. The caller guarantees height * pitch readable bytes. withAlpha (32 and 64
// bits) puts the alpha into the selection mask.
void ImportPacked(TAImage& image, const void* pixels, int bitsPerPixel, bool withAlpha,
                  size_t pitch = 0);

// Preview: keeps the preview's width W as the longer side of a width x height picture.
void FitPreview(TBitmap32& preview, int width, int height);
// Stretches picture over the whole preview.
void DrawPreview(const TBitmap32& picture, TBitmap32& preview);

// --- shared by the picture readers ------------------------------------------------------------

// Read-only access to a regular file with every read checked against its size.
class TPictureFile : public TReadFile {
 public:
  using TReadFile::TReadFile;
  // Exactly n bytes at offset, false when any of them lies outside the file or cannot be read.
  bool ReadAt(int64_t offset, void* dst, size_t n) const { return ReadExact(offset, dst, n); }
};

// Steps common to the bitmap-based readers once the picture is decoded: default header for a
// colour image, flags 0x85, then either the preview or the transfer into the image.
void FinishBitmapRead(const TBitmap32& picture, int width, int height, TBitmap32* preview,
                      TAImage& image, const std::string& cards);

// One row of ImportPacked: row y from p (width pixels). The mask must be active already when
// withAlpha is to take effect.
void ImportPackedRow(TAImage& image, int y, const uint8_t* p, int bitsPerPixel, bool withAlpha);

// Loads with FreeImage whatever its extension (the fallback of the PNG and TIFF readers);
// orientation (the TIFF tag, 1 ... 8) turns the picture upright.
void LoadWithFreeImage(const std::string& path, TAImage& image, int orientation = 1);
// Off: ReadFreeImage and ReadJpeg2000 claim nothing, LoadWithFreeImage and ReadAvi fail, so
// only the program's own readers run (the fuzz targets, which cannot follow the decoding
// helper). On by default. The same switch as SetOutsideDecodersEnabled.
void SetFreeImageEnabled(bool enabled);
