/*
 * Reads PNG files into the image planes and writes PNG from three sources: a 32-bit bitmap, the
 * image's own samples, and a row-at-a-time view callback. The reader decodes with TPNGManager,
 * stores the file's last row as image row 0, and hands any file the codec cannot decode to
 * ReadFreeImage. Every writer drives a TPngStream in the same order: Begin, then Line and LineDone
 * for each row from the top of the picture down, then Finish. Alpha is added only from an active
 * mask of exactly the picture's size.
 */
#include "files/uPng.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <vector>

#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/ImaMask.h"
#include "files/ImaFiles.h"
#include "files/FileAccess.h"
#include "files/uBmpMng.h"
#include "files/PictureRows.h"
#include "files/uPngCodec.h"

namespace {

// True when the image has a size and plane 0 has data, and, for colour images, planes 1 and 2 as
// well. The writers check this before reading any row.
bool PlanesReady(const TAImage& image) {
  if (image.Width() < 1 || image.Height() < 1) return false;
  for (int i = 0; i < 3; ++i)
    if (i == 0 || image.IsColor())
      if (!image.Plane(i) || !image.Plane(i)->Data) return false;
  return true;
}

// The rows of a row-at-a-time callback as bands.
class TCallbackRows : public TSampleRows {
 public:
  // Only references are kept, so the image and the callback must outlive this object.
  TCallbackRows(const TAImage& image, const TPngViewRows& rows) : Image(image), Rows(rows) {}
  int Width() const override { return Image.Width(); }
  int Height() const override { return Image.Height(); }
  bool Color() const override { return Image.IsColor(); }
  int BandRows() const override { return 16; }
  // Fills count rows starting at y0 by calling the callback once per row. The buffers grow to the
  // largest band and are reused, so the pointers returned stay valid only until the next Band
  // call.
  bool Band(int y0, int count, const float*& red, const float*& green, const float*& blue) override {
    const size_t w = static_cast<size_t>(Image.Width()), n = w * static_cast<size_t>(count);
    if (R.size() < n) R.resize(n), G.resize(n), B.resize(n);
    for (int r = 0; r < count; ++r) Rows(y0 + r, R.data() + w * r, G.data() + w * r, B.data() + w * r);
    red = R.data(), green = G.data(), blue = B.data();
    return true;
  }

 private:
  const TAImage& Image;
  const TPngViewRows& Rows;
  std::vector<float> R, G, B;
};

// Bands from the top of the picture down: f(y0, count) for each, false to stop.
template <class F>
bool TopDownBands(int height, int bandRows, F f) {
  // For height 40 and bands of 16 the calls are (24, 16), (8, 16) and (0, 8).
  for (int top = height; top > 0; top -= bandRows) {
    const int y0 = std::max(0, top - bandRows);
    if (!f(y0, top - y0)) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reader

void ReadPngFits(const std::string& path, TBitmap32* preview, TAImage& image,
                 const TLoadOptions& options) {
  if (LowerCaseExtension(path) != ".png") return;
  TPNGManager png;
  // Not a PNG at all, or sides outside 1..20000.
  if (!png.ReadInfo(path) || png.Width < 1 || png.Height < 1 || png.Width > kMaxDimension ||
      png.Height > kMaxDimension) {
    // A file that is no PNG at all and one with a side out of range are both marked failed and too
    // large.
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::TooLarge;
    return;
  }
  if (!png.ReadImage(path)) {
    // Running out of memory is final; no other reader is tried.
    if (png.NoMemory) {
      image.OutOfMemory = true;
      image.LoadFlags |= LoadFlag::Failed | LoadFlag::NoMemory;
      return;
    }
    // The decoded data is freed before the fallback reader allocates its own.
    png.Data.reset();
    // Interlaced, undefined layouts or damaged data: the general picture reader decides.
    ReadFreeImage(path, preview, image, options);
    // The file is a PNG: when that reader did not take it either, no later reader may.
    if (!(image.LoadFlags & (LoadFlag::Loaded | LoadFlag::Failed)))
      image.LoadFlags |= LoadFlag::Failed | LoadFlag::Unsupported;
    return;
  }

  const int width = png.Width, height = png.Height;
  // Palette pictures load as colour even when the palette holds only greys.
  const bool color = png.HasColor || png.IsPalette;
  // Depths below 8 (grey spread over 0..255, palette colours) are 8-bit picture data.
  const int bitpix = png.BitDepth == 16 ? 16 : 8;
  image.Allocate(width, height, color);
  std::vector<uint16_t> red(static_cast<size_t>(width)), green(red.size()), blue(red.size());
  for (int i = 0; i < height; ++i) {
    // Image row i takes file row height - 1 - i, because the planes store the bottom row first.
    // The main plane always takes green, which is also the channel used for grey pictures.
    png.GetLine(height - 1 - i, red.data(), green.data(), blue.data());
    float* main = image.MainPlane.Row(i);
    for (int x = 0; x < width; ++x) main[x] = green[static_cast<size_t>(x)];
    if (color) {
      float* r = image.RedPlane->Row(i);
      float* b = image.BluePlane->Row(i);
      for (int x = 0; x < width; ++x) {
        r[x] = red[static_cast<size_t>(x)];
        b[x] = blue[static_cast<size_t>(x)];
      }
    }
  }
  image.IsFloat = false;
  image.LoadFlags |= LoadFlag::Loaded;
  // Without embedded text a default header is built, and 8-bit pictures keep the 0..255 flags.
  // With text, the header is rebuilt from it and the calibration is read.
  if (png.HeaderText.empty()) {
    image.Header.SetDefaultHeader(width, height, color, bitpix);
    if (bitpix == 8) image.LoadFlags |= LoadFlag::Picture8 | LoadFlag::Range8Bit;
  } else {
    image.Header.FromEmbeddedText(png.HeaderText, width, height, color, bitpix);
    image.LoadFlags |= LoadFlag::FitsHeader;
    image.ReadCalibration();
  }
}

// ---------------------------------------------------------------------------------------------
// Writers

bool WritePngPicture(TPictureRows& rows, const std::string& path, const std::string& headerText,
                     const TAMask* mask, bool color) {
  try {
    const int width = rows.Width(), height = rows.Height();
    if (width < 1 || height < 1) return false;
    // The mask is used only when it is active and exactly the picture's size; otherwise it is
    // silently left out.
    const bool alpha = mask && mask->IsActive() && mask->Width == width && mask->Height == height;
    TPngStream png;
    if (!png.Begin(path, width, height, 8, color, alpha, headerText)) return false;
    const uint16_t* weights = alpha ? mask->WeightData() : nullptr;
    const bool ok = TopDownBands(height, BandRowsFor(width, rows.BandRows()), [&](int y0, int count) {
      const uint32_t* band = rows.Band(y0, count);
      if (!band) return false;
      // Rows run from the highest index down, so the stream receives the top row first.
      for (int r = count - 1; r >= 0; --r) {
        const uint32_t* src = band + static_cast<size_t>(r) * width;
        // Mask weights are indexed by image row y0 + r, the same row as the bitmap line.
        const uint16_t* a = weights ? weights + static_cast<size_t>(y0 + r) * width : nullptr;
        uint8_t* out = png.Line();
        if (!out) return false;
        // In the 0x00RRGGBB words, red sits at bit 16, green at 8 and blue at 0. Grey output takes
        // the green byte.
        if (color && !a) {
          for (int x = 0; x < width; ++x, out += 3) {
            out[0] = static_cast<uint8_t>(src[x] >> 16);
            out[1] = static_cast<uint8_t>(src[x] >> 8);
            out[2] = static_cast<uint8_t>(src[x]);
          }
        } else if (!a) {
          for (int x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(src[x] >> 8);
        } else {
          // Interleaved RGBA or grey plus alpha. The alpha is the weight's high byte, so 0xFFFF
          // gives 255.
          for (int x = 0; x < width; ++x) {
            if (color) {
              *out++ = static_cast<uint8_t>(src[x] >> 16);
              *out++ = static_cast<uint8_t>(src[x] >> 8);
              *out++ = static_cast<uint8_t>(src[x]);
            } else {
              *out++ = static_cast<uint8_t>(src[x] >> 8);
            }
            *out++ = static_cast<uint8_t>(a[x] >> 8);
          }
        }
        if (!png.LineDone()) return false;
      }
      return true;
    });
    // Finish runs only after every band has succeeded.
    return ok && png.Finish();
  } catch (const std::exception&) {
    return false;
  }
}

bool WritePngSamples(TSampleRows& rows, const std::string& path, const std::string& headerText,
                     const TAMask* mask, int depth) {
  try {
    const int width = rows.Width(), height = rows.Height();
    const bool color = rows.Color();
    // Only 8 and 16 bits are written.
    if (width < 1 || height < 1 || (depth != 8 && depth != 16)) return false;
    const bool alpha = mask && mask->IsActive() && mask->Width == width && mask->Height == height;
    TPngStream png;
    if (!png.Begin(path, width, height, depth, color, alpha, headerText)) return false;
    const uint16_t* weights = alpha ? mask->WeightData() : nullptr;
    // QuantizeRow receives the largest value of the chosen depth, 255 or 65535.
    const float top = depth == 16 ? 65535.0f : 255.0f;
    const int channels = color ? 3 : 1;
    const size_t w = static_cast<size_t>(width);
    // Channels are stored one after another: red at 0, green at w and blue at 2w. Grey uses only
    // the first w values.
    std::vector<uint16_t> q(w * channels);
    const bool ok = TopDownBands(height, BandRowsFor(width, rows.BandRows()), [&](int y0, int count) {
      const float *red = nullptr, *green = nullptr, *blue = nullptr;
      // Green is always required; red and blue are required only for colour.
      if (!rows.Band(y0, count, red, green, blue) || !green || (color && (!red || !blue)))
        return false;
      for (int r = count - 1; r >= 0; --r) {
        const size_t at = w * static_cast<size_t>(r);
        if (color) {
          QuantizeRow(red + at, q.data(), width, top);
          QuantizeRow(green + at, q.data() + w, width, top);
          QuantizeRow(blue + at, q.data() + 2 * w, width, top);
        } else {
          QuantizeRow(green + at, q.data(), width, top);
        }
        const uint16_t* a = weights ? weights + static_cast<size_t>(y0 + r) * w : nullptr;
        uint8_t* out = png.Line();
        if (!out) return false;
        for (size_t x = 0; x < w; ++x) {
          for (int c = 0; c < channels; ++c) {
            // PNG stores 16-bit samples with the high byte first, so 0x1234 becomes the bytes 12
            // 34.
            const uint16_t v = q[x + w * c];
            if (depth == 16) {
              *out++ = static_cast<uint8_t>(v >> 8);
              *out++ = static_cast<uint8_t>(v);
            } else {
              *out++ = static_cast<uint8_t>(v);
            }
          }
          // At 16 bits the full mask weight is written; at 8 bits only its high byte.
          if (a) {
            if (depth == 16) {
              *out++ = static_cast<uint8_t>(a[x] >> 8);
              *out++ = static_cast<uint8_t>(a[x]);
            } else {
              *out++ = static_cast<uint8_t>(a[x] >> 8);
            }
          }
        }
        if (!png.LineDone()) return false;
      }
      return true;
    });
    return ok && png.Finish();
  } catch (const std::exception&) {
    return false;
  }
}

bool WritePngFits(TAImage& image, const std::string& path, const std::string& headerText,
                  bool withMask) {
  try {
    if (!PlanesReady(image)) return false;
    // DataMin and DataMax are refreshed first so that the depth choice sees the current values.
    image.RecomputeMinMax();
    // 8 bits when every value lies in 0..255; any negative value or any value above 255 needs 16.
    const int depth = image.DataMin >= 0.0f && image.DataMax <= 255.0f ? 8 : 16;
    TImageSampleRows rows(image);
    return WritePngSamples(rows, path, headerText, withMask ? &image.Mask : nullptr, depth);
  } catch (const std::exception&) {
    return false;
  }
}

bool WritePngView16(TAImage& image, const std::string& path, const std::string& headerText,
                    bool withMask, const TPngViewRows& rows) {
  try {
    if (!PlanesReady(image) || !rows) return false;
    TCallbackRows source(image, rows);
    // The view callback already supplies 0..65535 values, so the depth is fixed at 16.
    return WritePngSamples(source, path, headerText, withMask ? &image.Mask : nullptr, 16);
  } catch (const std::exception&) {
    return false;
  }
}

bool WritePngBitmap(const TBitmap32& bitmap, const std::string& path,
                    const std::string& headerText, const TAMask* mask, bool color) {
  // Words must hold exactly width * height entries so that every row TBitmapRows hands out lies
  // inside it.
  if (bitmap.Width < 1 || bitmap.Height < 1 ||
      bitmap.Words.size() != static_cast<size_t>(bitmap.Width) * static_cast<size_t>(bitmap.Height))
    return false;
  TBitmapRows rows(bitmap);
  return WritePngPicture(rows, path, headerText, mask, color);
}
