// Pictures and sample planes handed to the writers band by band, so that a save never needs a
// second full-size copy of what it writes: the view save renders a band, draws the annotations
// into it and encodes it before the next band is rendered, and the data save reads the planes
// where they are.
//
// Rows are numbered as in images and view bitmaps (0 = the bottom row of the picture); a band
// of count rows starting at row y0 holds row y0 first. Every format writes its rows in its own
// order (PNG, TIFF and JPEG from the top, BMP from the bottom) and asks for the bands in that
// order.
#pragma once

#include <cstdint>
#include <string>

class TAImage;
class TAMask;
class TBitmap32;

// A rendered picture: 0x00RRGGBB words.
class TPictureRows {
 public:
  virtual ~TPictureRows() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Rows y0 ... y0 + count - 1 (count x Width words); valid until the next call. Null when the
  // rows cannot be had (memory), which fails the write.
  virtual const uint32_t* Band(int y0, int count) = 0;
  // The band height the source prefers; 0 leaves it to the writer.
  virtual int BandRows() const { return 0; }
};

// An existing bitmap (the image window's view): bands point into it.
class TBitmapRows : public TPictureRows {
 public:
  explicit TBitmapRows(const TBitmap32& bitmap) : Bitmap(bitmap) {}
  int Width() const override;
  int Height() const override;
  const uint32_t* Band(int y0, int count) override;

 private:
  const TBitmap32& Bitmap;
};

// Sample values, one float per channel and pixel.
class TSampleRows {
 public:
  virtual ~TSampleRows() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual bool Color() const = 0;
  // Rows y0 ... y0 + count - 1 of each channel (count x Width floats each); grey sources give
  // green only. False when the rows cannot be had. Valid until the next call.
  virtual bool Band(int y0, int count, const float*& red, const float*& green,
                    const float*& blue) = 0;
  virtual int BandRows() const { return 0; }
};

// The image's own values (the data save): bands point into its planes.
class TImageSampleRows : public TSampleRows {
 public:
  explicit TImageSampleRows(const TAImage& image) : Image(image) {}
  int Width() const override;
  int Height() const override;
  bool Color() const override;
  bool Band(int y0, int count, const float*& red, const float*& green, const float*& blue) override;

 private:
  const TAImage& Image;
};

// ---- helpers shared by the writers ----
// The band height a writer uses for a picture of this width (about 2 MB of words a band),
// unless the source prefers another.
int BandRowsFor(int width, int preferred);
// Values clamped into [0, top] and rounded to the nearest integer, ties to even; NaN gives 0.
// top is 255 or 65535. The vector path gives the same numbers.
void QuantizeRow(const float* src, uint16_t* dst, int n, float top);
// 8-bit grey of a picture word for BMP and TIFF: (77 R + 151 G + 28 B) >> 8.
inline uint8_t GreyOfWord(uint32_t w) {
  return static_cast<uint8_t>((77 * ((w >> 16) & 255u) + 151 * ((w >> 8) & 255u) + 28 * (w & 255u)) >> 8);
}

// ---- writers; each returns success and leaves an existing file as it was on failure ----
// 8-bit PNG of the picture: RGB when color, else the green byte as grey; an active mask gives
// the alpha channel (weight >> 8). headerText is the FITS header text chunk (may be empty).
bool WritePngPicture(TPictureRows& rows, const std::string& path, const std::string& headerText,
                     const TAMask* mask, bool color);
// PNG of samples at depth 8 or 16 (grey samples from green); an active mask gives the alpha
// (the weight at 16 bits, weight >> 8 at 8).
bool WritePngSamples(TSampleRows& rows, const std::string& path, const std::string& headerText,
                     const TAMask* mask, int depth);
// 24-bit BMP when color, else 8-bit with a grey palette (GreyOfWord).
bool WriteBmpPicture(TPictureRows& rows, const std::string& path, bool color);
// Uncompressed little-endian TIFF, 8 bits per sample, RGB or grey (GreyOfWord).
bool WriteTiffPicture(TPictureRows& rows, const std::string& path, bool color);
// Uncompressed little-endian TIFF of samples at 8 or 16 bits (grey samples from green).
bool WriteTiffSamples(TSampleRows& rows, const std::string& path, int bits);
// Baseline three-component JPEG of quality 1 ... 100 (clamped).
bool WriteJpegPicture(TPictureRows& rows, const std::string& path, int quality);
