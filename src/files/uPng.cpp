#include "files/uPng.h"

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
#include "files/uPngCodec.h"

namespace {


// Clamped and rounded to the nearest integer, ties to even (the default rounding mode);
// NaN gives 0.
inline uint16_t Sample16(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 65535.0f) return 65535;
  return static_cast<uint16_t>(std::lrintf(v));
}
inline uint8_t Sample8(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(std::lrintf(v));
}

// One scan line from float channels (grey reads green) and 16-bit alpha weights (or none).
void PackLine(uint8_t* out, int width, int depth, bool color, const float* red,
              const float* green, const float* blue, const uint16_t* alpha) {
  if (depth == 16) {
    for (int x = 0; x < width; ++x) {
      auto put = [&](uint16_t v) {
        out[0] = static_cast<uint8_t>(v >> 8);
        out[1] = static_cast<uint8_t>(v);
        out += 2;
      };
      if (color) {
        put(Sample16(red[x]));
        put(Sample16(green[x]));
        put(Sample16(blue[x]));
      } else {
        put(Sample16(green[x]));
      }
      if (alpha) put(alpha[x]);
    }
  } else {
    for (int x = 0; x < width; ++x) {
      if (color) {
        *out++ = Sample8(red[x]);
        *out++ = Sample8(green[x]);
        *out++ = Sample8(blue[x]);
      } else {
        *out++ = Sample8(green[x]);
      }
      if (alpha) *out++ = static_cast<uint8_t>(alpha[x] >> 8);
    }
  }
}

void MaskRow(const TAMask& mask, int y, int width, uint16_t* out) {
  for (int x = 0; x < width; ++x) out[x] = mask.Weight(x, y);
}

bool PlanesReady(const TAImage& image) {
  if (image.Width() < 1 || image.Height() < 1) return false;
  for (int i = 0; i < 3; ++i)
    if (i == 0 || image.IsColor())
      if (!image.Plane(i) || !image.Plane(i)->Data) return false;
  return true;
}

// Fills the codec from image rows (row i goes to scan line Height - 1 - i) and writes it.
// rows(y, red, green, blue) delivers image row y; for data saves it points into the planes.
bool WriteRows(TAImage& image, const std::string& path, const std::string& headerText,
               bool withMask, int depth,
               const std::function<void(int, const float*&, const float*&, const float*&)>& rows) {
  const int width = image.Width(), height = image.Height();
  TPNGManager png;
  png.Width = width;
  png.Height = height;
  png.BitDepth = depth;
  png.HasColor = image.IsColor();
  png.HasAlpha = withMask && image.Mask.IsActive();
  if (!png.AllocateData()) return false;
  png.HeaderText = headerText;
  std::vector<uint16_t> alpha(png.HasAlpha ? static_cast<size_t>(width) : 0);
  for (int y = 0; y < height; ++y) {
    const float *r = nullptr, *g = nullptr, *b = nullptr;
    rows(y, r, g, b);
    if (png.HasAlpha) MaskRow(image.Mask, y, width, alpha.data());
    PackLine(png.Line(height - 1 - y), width, depth, png.HasColor, r, g, b,
             png.HasAlpha ? alpha.data() : nullptr);
  }
  return png.Write(path);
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
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::TooLarge;
    return;
  }
  if (!png.ReadImage(path)) {
    if (png.NoMemory) {
      image.OutOfMemory = true;
      image.LoadFlags |= LoadFlag::Failed | LoadFlag::NoMemory;
      return;
    }
    png.Data.reset();
    // Interlaced, undefined layouts or damaged data: the general picture reader decides.
    ReadFreeImage(path, preview, image, options);
    // The file is a PNG: when that reader did not take it either, no later reader may.
    if (!(image.LoadFlags & (LoadFlag::Loaded | LoadFlag::Failed)))
      image.LoadFlags |= LoadFlag::Failed | LoadFlag::Unsupported;
    return;
  }

  const int width = png.Width, height = png.Height;
  const bool color = png.HasColor || png.IsPalette;
  // Depths below 8 (grey spread over 0..255, palette colours) are 8-bit picture data.
  const int bitpix = png.BitDepth == 16 ? 16 : 8;
  image.Allocate(width, height, color);
  std::vector<uint16_t> red(static_cast<size_t>(width)), green(red.size()), blue(red.size());
  for (int i = 0; i < height; ++i) {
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

bool WritePngFits(TAImage& image, const std::string& path, const std::string& headerText,
                  bool withMask) {
  try {
    if (!PlanesReady(image)) return false;
    image.RecomputeMinMax();
    const int depth = image.DataMin >= 0.0f && image.DataMax <= 255.0f ? 8 : 16;
    const bool color = image.IsColor();
    return WriteRows(image, path, headerText, withMask, depth,
                     [&](int y, const float*& r, const float*& g, const float*& b) {
                       g = image.MainPlane.Row(y);
                       if (color) {
                         r = image.RedPlane->Row(y);
                         b = image.BluePlane->Row(y);
                       }
                     });
  } catch (const std::exception&) {
    return false;
  }
}

bool WritePngView16(TAImage& image, const std::string& path, const std::string& headerText,
                    bool withMask, const TPngViewRows& rows) {
  try {
    if (!PlanesReady(image) || !rows) return false;
    image.RecomputeMinMax();
    const size_t width = static_cast<size_t>(image.Width());
    std::vector<float> red(width), green(width), blue(width);
    return WriteRows(image, path, headerText, withMask, 16,
                     [&](int y, const float*& r, const float*& g, const float*& b) {
                       rows(y, red.data(), green.data(), blue.data());
                       r = red.data();
                       g = green.data();
                       b = blue.data();
                     });
  } catch (const std::exception&) {
    return false;
  }
}

bool WritePngBitmap(const TBitmap32& bitmap, const std::string& path,
                    const std::string& headerText, const TAMask* mask, bool color) {
  try {
    const int width = bitmap.Width, height = bitmap.Height;
    if (width < 1 || height < 1 ||
        bitmap.Words.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
      return false;
    TPNGManager png;
    png.Width = width;
    png.Height = height;
    png.BitDepth = 8;
    png.HasColor = color;
    png.HasAlpha = mask && mask->IsActive();
    if (!png.AllocateData()) return false;
    png.HeaderText = headerText;
    for (int line = 0; line < height; ++line) {
      const int y = height - 1 - line;  // upright: the top scan line is the bitmap's top row
      const uint32_t* src = bitmap.Row(y);
      uint8_t* out = png.Line(line);
      for (int x = 0; x < width; ++x) {
        const uint32_t w = src[x];
        if (color) {
          *out++ = static_cast<uint8_t>(RedOf(w));
          *out++ = static_cast<uint8_t>(GreenOf(w));
          *out++ = static_cast<uint8_t>(BlueOf(w));
        } else {
          *out++ = static_cast<uint8_t>(GreenOf(w));
        }
        if (png.HasAlpha) *out++ = static_cast<uint8_t>(mask->Weight(x, y) >> 8);
      }
    }
    return png.Write(path);
  } catch (const std::exception&) {
    return false;
  }
}
