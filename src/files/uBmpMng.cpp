// Bitmap transfer into images, previews, the clipboard reader and Windows bitmaps.
#include "files/uBmpMng.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "files/ImaFiles.h"
#include "files/PictureRows.h"
#include "files/SafeFile.h"

// ---------------------------------------------------------------------------------------------
// Shared helpers

// ---------------------------------------------------------------------------------------------
// Bitmap transfer

bool IsColorBitmap(const TBitmap32& bitmap, bool) {
  for (uint32_t w : bitmap.Words) {
    uint32_t b = BlueOf(w);
    if (b != GreenOf(w) || b != RedOf(w)) return true;
  }
  return false;
}

void ImportBitmap(TAImage& image, const TBitmap32& bitmap, bool) {
  if (bitmap.Width != image.Width() || bitmap.Height != image.Height() || bitmap.Empty()) return;
  // Both count rows from the bottom, so image row i is bitmap row i (scan line height-1-i).
  for (int y = 0; y < bitmap.Height; ++y) {
    const uint32_t* src = bitmap.Row(y);
    for (int x = 0; x < bitmap.Width; ++x)
      image.SetPixelRGB(x, y, static_cast<float>(RedOf(src[x])), static_cast<float>(GreenOf(src[x])),
                        static_cast<float>(BlueOf(src[x])));
  }
}

namespace {

uint16_t U16Native(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
float FloatNative(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

void ImportPackedRow(TAImage& image, int y, const uint8_t* p, int bitsPerPixel, bool withAlpha) {
  const int width = image.Width();
  const size_t bytesPerPixel = static_cast<size_t>(bitsPerPixel) / 8;
  float* g = image.MainPlane.Row(y);
  float* r = image.RedPlane->Row(y);
  float* b = image.BluePlane->Row(y);
  uint16_t* weights = withAlpha && (bitsPerPixel == 32 || bitsPerPixel == 64)
                          ? image.Mask.WeightData()
                          : nullptr;
  if (weights) weights += static_cast<size_t>(y) * width;
  for (int x = 0; x < width; ++x, p += bytesPerPixel) {
    switch (bitsPerPixel) {
      case 24:
      case 32:
        b[x] = p[0];
        g[x] = p[1];
        r[x] = p[2];
        if (weights) weights[x] = static_cast<uint16_t>(p[3] * 257);
        break;
      case 48:
      case 64:
        r[x] = U16Native(p);
        g[x] = U16Native(p + 2);
        b[x] = U16Native(p + 4);
        if (weights) weights[x] = U16Native(p + 6);
        break;
      default:
        r[x] = FloatNative(p);
        g[x] = FloatNative(p + 4);
        b[x] = FloatNative(p + 8);
        break;
    }
  }
}

void ImportPacked(TAImage& image, const void* pixels, int bitsPerPixel, bool withAlpha,
                  size_t pitch) {
  if (!image.IsColor() || !pixels) return;
  const int width = image.Width(), height = image.Height();
  const size_t bytesPerPixel = static_cast<size_t>(bitsPerPixel) / 8;
  if (bitsPerPixel != 24 && bitsPerPixel != 32 && bitsPerPixel != 48 && bitsPerPixel != 64 &&
      bitsPerPixel != 96 && bitsPerPixel != 128)
    return;
  if (pitch == 0) pitch = (static_cast<size_t>(width) * bytesPerPixel + 3) & ~size_t(3);
  if (pitch < static_cast<size_t>(width) * bytesPerPixel) return;
  const bool alpha = withAlpha && (bitsPerPixel == 32 || bitsPerPixel == 64);
  if (alpha) {
    image.Mask.SetSize(width, height);
    image.Mask.Activate();
  }
  const auto* base = static_cast<const uint8_t*>(pixels);
  for (int y = 0; y < height; ++y)
    ImportPackedRow(image, y, base + static_cast<size_t>(y) * pitch, bitsPerPixel, alpha);
  if (alpha) image.Mask.Changed();
}

// ---------------------------------------------------------------------------------------------
// Preview

void FitPreview(TBitmap32& preview, int width, int height) {
  const int64_t w = std::max(1, preview.Width);
  if (width <= 0 || height <= 0) return;
  if (height > width)
    preview.SetSize(static_cast<int>(std::max<int64_t>(1, width * w / height)), static_cast<int>(w));
  else
    preview.SetSize(static_cast<int>(w), static_cast<int>(std::max<int64_t>(1, height * w / width)));
}

void DrawPreview(const TBitmap32& picture, TBitmap32& preview) {
  if (picture.Empty() || preview.Empty()) return;
  for (int y = 0; y < preview.Height; ++y) {
    int sy = static_cast<int>(static_cast<int64_t>(y) * picture.Height / preview.Height);
    const uint32_t* src = picture.Row(sy);
    uint32_t* dst = preview.Row(y);
    for (int x = 0; x < preview.Width; ++x)
      dst[x] = src[static_cast<int64_t>(x) * picture.Width / preview.Width];
  }
}

void FinishBitmapRead(const TBitmap32& picture, int width, int height, TBitmap32* preview,
                      TAImage& image, const std::string& cards) {
  // The header is a colour one whatever the picture holds; the writers rebuild it.
  image.Header.SetDefaultHeader(width, height, true, 8);
  if (!cards.empty()) image.Header.MergeText(cards);
  image.LoadFlags |= LoadFlag::Loaded | LoadFlag::Range8Bit | LoadFlag::Picture8;
  if (preview) {
    image.LoadFlags |= LoadFlag::PreviewDrawn;
    FitPreview(*preview, width, height);
    DrawPreview(picture, *preview);
    return;
  }
  if (picture.Width != width || picture.Height != height) {
    image.LoadFlags |= LoadFlag::Failed;
    return;
  }
  image.Allocate(width, height, IsColorBitmap(picture, true));
  ImportBitmap(image, picture, true);
}

// ---------------------------------------------------------------------------------------------
// Clipboard

namespace {
const TBitmap32* gClipboardBitmap = nullptr;
}

void SetClipboardBitmap(const TBitmap32* bitmap) { gClipboardBitmap = bitmap; }

void ReadClipboard(const std::string& path, TBitmap32* preview, TAImage& image,
                   const TLoadOptions&) {
  if (path != kClipboardPath) return;
  const TBitmap32* bitmap = gClipboardBitmap;
  if (!bitmap || bitmap->Empty() || bitmap->Width < 1 || bitmap->Height < 1) {
    image.LoadFlags |= LoadFlag::Failed;
    return;
  }
  if (bitmap->Width > kMaxDimension || bitmap->Height > kMaxDimension) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::TooLarge;
    return;
  }
  FinishBitmapRead(*bitmap, bitmap->Width, bitmap->Height, preview, image, {});
}

// ---------------------------------------------------------------------------------------------
// Windows bitmaps

namespace {

uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

struct TBmpLayout {
  int Width = 0, Height = 0;
  bool TopDown = false;
  int Bits = 0;
  uint32_t Compression = 0;
  int64_t PixelOffset = 0;
  uint32_t Masks[3] = {0, 0, 0};  // red, green, blue for 16/32 bits
  uint32_t Palette[256] = {};     // 0x00RRGGBB
};

// One channel of a bit-field pixel scaled to 0..255.
struct TChannel {
  int Shift = 0;
  uint32_t Max = 0;
  void Set(uint32_t mask) {
    Shift = 0;
    Max = 0;
    if (!mask) return;
    while (!(mask & 1u)) {
      mask >>= 1;
      ++Shift;
    }
    Max = mask;
  }
  uint32_t Get(uint32_t v) const {
    if (!Max) return 0;
    uint64_t c = (v >> Shift) & Max;
    return static_cast<uint32_t>((c * 255 + Max / 2) / Max);
  }
};

// Reads the headers. Returns false when the file is not a bitmap; layout.Width/Height hold the
// picture size (possibly 0 or huge: the caller judges them).
bool ReadBmpLayout(const TPictureFile& file, TBmpLayout& bmp, bool& decodable) {
  uint8_t h[14 + 124] = {};
  size_t got = file.ReadSome(0, h, sizeof h);
  if (got < 26 || h[0] != 'B' || h[1] != 'M') return false;
  decodable = false;
  const uint32_t infoSize = LE32(h + 14);
  bmp.PixelOffset = LE32(h + 10);
  int64_t paletteAt;
  int paletteEntry;
  uint32_t colorsUsed = 0;
  if (infoSize == 12) {  // the old core header: 16-bit sizes
    bmp.Width = LE16(h + 18);
    bmp.Height = LE16(h + 20);
    bmp.Bits = LE16(h + 24);
    paletteAt = 26;
    paletteEntry = 3;
  } else {
    if (infoSize < 40 || got < 54) {
      int32_t w = static_cast<int32_t>(LE32(h + 18)), ht = static_cast<int32_t>(LE32(h + 22));
      bmp.Width = w == INT32_MIN ? INT32_MAX : std::abs(w);
      bmp.Height = ht == INT32_MIN ? INT32_MAX : std::abs(ht);
      return true;  // sized, but nothing to decode
    }
    int32_t w = static_cast<int32_t>(LE32(h + 18)), ht = static_cast<int32_t>(LE32(h + 22));
    bmp.Width = w == INT32_MIN ? INT32_MAX : std::abs(w);
    bmp.Height = ht == INT32_MIN ? INT32_MAX : std::abs(ht);
    bmp.TopDown = ht < 0;
    bmp.Bits = LE16(h + 28);
    bmp.Compression = LE32(h + 30);
    colorsUsed = LE32(h + 46);
    paletteAt = 14 + static_cast<int64_t>(infoSize);
    paletteEntry = 4;
    if (bmp.Compression == 3 || bmp.Compression == 6) {
      // Bit fields follow a 40-byte header; larger headers hold them inside.
      uint8_t m[12];
      if (!file.ReadAt(54, m, sizeof m)) return true;
      bmp.Masks[0] = LE32(m);
      bmp.Masks[1] = LE32(m + 4);
      bmp.Masks[2] = LE32(m + 8);
      if (infoSize == 40) paletteAt += bmp.Compression == 6 ? 16 : 12;
    } else if (bmp.Bits == 16) {
      bmp.Masks[0] = 0x7C00;
      bmp.Masks[1] = 0x03E0;
      bmp.Masks[2] = 0x001F;
    } else if (bmp.Bits == 32) {
      bmp.Masks[0] = 0xFF0000;
      bmp.Masks[1] = 0xFF00;
      bmp.Masks[2] = 0xFF;
    }
  }
  if (bmp.Bits <= 8) {
    if (bmp.Bits != 1 && bmp.Bits != 4 && bmp.Bits != 8) return true;
    uint32_t n = 1u << bmp.Bits;
    if (colorsUsed > 0 && colorsUsed < n) n = colorsUsed;
    std::vector<uint8_t> pal(static_cast<size_t>(n) * paletteEntry);
    size_t have = file.ReadSome(paletteAt, pal.data(), pal.size());
    for (uint32_t i = 0; i < n && (i + 1) * paletteEntry <= have; ++i) {
      const uint8_t* e = pal.data() + static_cast<size_t>(i) * paletteEntry;
      bmp.Palette[i] = Rgb32(e[2], e[1], e[0]);
    }
  } else if (bmp.Bits != 16 && bmp.Bits != 24 && bmp.Bits != 32) {
    return true;
  }
  const bool rle = (bmp.Compression == 1 && bmp.Bits == 8) || (bmp.Compression == 2 && bmp.Bits == 4);
  const bool fields = (bmp.Compression == 3 || bmp.Compression == 6) && (bmp.Bits == 16 || bmp.Bits == 32);
  decodable = bmp.Compression == 0 || rle || fields;
  // Run-length pictures are always stored bottom-up.
  if (rle && bmp.TopDown) decodable = false;
  return true;
}

// Uncompressed rows; false when the file is shorter than the pixel block.
bool DecodeBmpRows(const TPictureFile& file, const TBmpLayout& bmp, TBitmap32& out) {
  const int64_t stride = ((static_cast<int64_t>(bmp.Width) * bmp.Bits + 31) / 32) * 4;
  if (bmp.PixelOffset < 14 || bmp.PixelOffset > file.Size() ||
      stride * bmp.Height > file.Size() - bmp.PixelOffset)
    return false;
  TChannel ch[3];
  for (int i = 0; i < 3; ++i) ch[i].Set(bmp.Masks[i]);
  std::vector<uint8_t> row(static_cast<size_t>(stride));
  for (int r = 0; r < bmp.Height; ++r) {
    if (!file.ReadAt(bmp.PixelOffset + stride * r, row.data(), row.size())) return false;
    // Stored row r: the bottom row first unless the height was negative.
    uint32_t* dst = bmp.TopDown ? out.ScanLine(r) : out.Row(r);
    const uint8_t* p = row.data();
    for (int x = 0; x < bmp.Width; ++x) {
      switch (bmp.Bits) {
        case 1: dst[x] = bmp.Palette[(p[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: dst[x] = bmp.Palette[(p[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]; break;
        case 8: dst[x] = bmp.Palette[p[x]]; break;
        case 24: dst[x] = Rgb32(p[3 * x + 2], p[3 * x + 1], p[3 * x]); break;
        case 16: {
          uint32_t v = LE16(p + 2 * x);
          dst[x] = Rgb32(ch[0].Get(v), ch[1].Get(v), ch[2].Get(v));
          break;
        }
        default: {
          uint32_t v = LE32(p + 4 * x);
          dst[x] = Rgb32(ch[0].Get(v), ch[1].Get(v), ch[2].Get(v));
          break;
        }
      }
    }
  }
  return true;
}

// RLE8 / RLE4, bottom-up. Runs that leave the picture are cut; a block that ends early leaves
// the rest at palette entry 0.
bool DecodeBmpRle(const TPictureFile& file, const TBmpLayout& bmp, TBitmap32& out) {
  if (bmp.PixelOffset < 14 || bmp.PixelOffset >= file.Size()) return false;
  std::vector<uint8_t> data(static_cast<size_t>(file.Size() - bmp.PixelOffset));
  if (!file.ReadAt(bmp.PixelOffset, data.data(), data.size())) return false;
  std::fill(out.Words.begin(), out.Words.end(), bmp.Palette[0]);
  const bool four = bmp.Bits == 4;
  size_t i = 0;
  int x = 0, y = 0;
  auto put = [&](uint8_t index) {
    if (x < bmp.Width && y < bmp.Height) out.Row(y)[x] = bmp.Palette[index];
    ++x;
  };
  while (i + 1 < data.size() && y < bmp.Height) {
    uint8_t n = data[i], c = data[i + 1];
    i += 2;
    if (n > 0) {
      for (int k = 0; k < n; ++k) put(four ? ((k & 1) ? (c & 15) : (c >> 4)) : c);
    } else if (c == 0) {
      x = 0;
      ++y;
    } else if (c == 1) {
      break;
    } else if (c == 2) {
      if (i + 1 >= data.size()) break;
      x += data[i];
      y += data[i + 1];
      i += 2;
    } else {
      size_t bytes = four ? (c + 1u) / 2 : c;
      if (i + bytes > data.size()) return false;
      for (int k = 0; k < c; ++k) {
        uint8_t b = data[i + (four ? k / 2 : k)];
        put(four ? ((k & 1) ? (b & 15) : (b >> 4)) : b);
      }
      i += (bytes + 1) & ~size_t(1);  // absolute runs are padded to 16 bits
    }
    if (x > bmp.Width + 255) x = bmp.Width;  // keeps the counter bounded on hostile input
  }
  return true;
}

}  // namespace

void ReadBmp(const std::string& path, TBitmap32* preview, TAImage& image, const TLoadOptions&) {
  const std::string ext = LowerCaseExtension(path);
  if (ext != ".bmp" && ext != ".dib") return;
  TPictureFile file(path);
  if (!file.IsOpen()) return;
  TBmpLayout bmp;
  bool decodable = false;
  if (!ReadBmpLayout(file, bmp, decodable)) return;
  if (bmp.Width <= 0 || bmp.Height <= 0) return;
  if (bmp.Width > kMaxDimension || bmp.Height > kMaxDimension) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::TooLarge;
    return;
  }
  TBitmap32 picture(bmp.Width, bmp.Height);
  bool ok = decodable && (bmp.Compression == 1 || bmp.Compression == 2
                              ? DecodeBmpRle(file, bmp, picture)
                              : DecodeBmpRows(file, bmp, picture));
  if (!ok) {
    image.LoadFlags |= LoadFlag::Failed;
    return;
  }
  FinishBitmapRead(picture, bmp.Width, bmp.Height, preview, image, {});
}

namespace {

void PutLE16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutLE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool WriteBmpPicture(TPictureRows& rows, const std::string& path, bool color) {
  const int width = rows.Width(), height = rows.Height();
  if (width < 1 || height < 1) return false;
  const uint64_t rowSize = ((color ? 3ull : 1ull) * width + 3) & ~3ull;
  const uint32_t pixelOffset = color ? 54 : 1078;
  const uint64_t fileSize = pixelOffset + rowSize * height;
  if (fileSize > 0xFFFFFFFFull) return false;  // the size fields are 32-bit
  try {
    std::vector<uint8_t> head(pixelOffset, 0);
    head[0] = 'B';
    head[1] = 'M';
    PutLE32(head, 2, static_cast<uint32_t>(fileSize));
    PutLE32(head, 10, pixelOffset);
    PutLE32(head, 14, 40);
    PutLE32(head, 18, static_cast<uint32_t>(width));
    PutLE32(head, 22, static_cast<uint32_t>(height));
    PutLE16(head, 26, 1);
    PutLE16(head, 28, color ? 24 : 8);
    PutLE32(head, 34, static_cast<uint32_t>(rowSize * height));
    PutLE32(head, 46, color ? 0 : 256);
    if (!color)
      for (uint32_t i = 0; i < 256; ++i) PutLE32(head, 54 + 4 * i, i | (i << 8) | (i << 16));
    TSafeFile file(path);
    if (!file.IsOpen() || !file.Write(head.data(), head.size())) return false;
    // Bottom row first, as the bitmaps store them: bands from the bottom up, each packed into
    // one buffer and written at once.
    const int bandRows = BandRowsFor(width, rows.BandRows());
    std::vector<uint8_t> out(static_cast<size_t>(rowSize) * bandRows, 0);
    for (int y0 = 0; y0 < height; y0 += bandRows) {
      const int count = std::min(bandRows, height - y0);
      const uint32_t* band = rows.Band(y0, count);
      if (!band) return false;
      for (int r = 0; r < count; ++r) {
        const uint32_t* src = band + static_cast<size_t>(r) * width;
        uint8_t* row = out.data() + static_cast<size_t>(rowSize) * r;
        for (int x = 0; x < width; ++x) {
          const uint32_t w = src[x];
          if (color) {
            row[3 * x] = static_cast<uint8_t>(BlueOf(w));
            row[3 * x + 1] = static_cast<uint8_t>(GreenOf(w));
            row[3 * x + 2] = static_cast<uint8_t>(RedOf(w));
          } else {
            row[x] = GreyOfWord(w);
          }
        }
      }
      if (!file.Write(out.data(), static_cast<size_t>(rowSize) * count)) return false;
    }
    return file.Commit();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool WriteBmp(const TBitmap32& bitmap, const std::string& path, bool color) {
  if (bitmap.Empty() || bitmap.Width < 1 || bitmap.Height < 1) return false;
  TBitmapRows rows(bitmap);
  return WriteBmpPicture(rows, path, color);
}
