/*
 * Turns the float planes of a TAImage into 32-bit display words. Each value goes to a slot by the
 * view range, and per-call tables give the palette word (grey) or the level (colour) of that slot.
 * RenderTo and RenderToPlain fill a whole bitmap, RenderRows a band, RenderSamples a strided
 * subsample and RenderRectTo a rectangle; all build the tables and then run the scalar or SSE
 * kernels. PixelColour, ThumbnailTo and IconTo work pixel by pixel through SampleColour and
 * DisplayLevel instead.
 */
#include "visual/ImaRender.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "visual/Visu.h"

namespace {

// Per render: the display rule folded into tables of 4098 entries indexed by ViewSlot, so that
// a pixel costs one slot computation and one lookup per channel.
struct TRenderTables {
  TViewScale Scale;
  alignas(64) uint32_t Words[4098];  // grey: palette colour of the slot's level
  alignas(64) uint8_t Levels[4098];  // colour: level of the slot, inverted for "Negative"
};

void PrepareTables(const TAImage& img, TRenderTables& t) {
  t.Scale = MakeViewScale(img.ViewLow, img.ViewHigh);
  const TVisu& v = img.Visu;
  const bool negative = v.Palette.Kind() == PaletteKind::Negative;
  for (int i = 0; i < 4098; ++i) {
    // The below and above slots are fixed at levels 0 and 255; the others come from the byte
    // table.
    const int level = i == kSlotBelow ? 0 : i == kSlotAbove ? 255 : v.ByteTable[i];
    // A grey palette repeats the level in all three channels (128 becomes 0x808080); any other
    // kind takes its colour.
    t.Words[i] = v.Palette.Kind() == PaletteKind::Gray ? uint32_t(level) * 0x010101u
                                                       : v.Palette.Colors[level];
    // Colour images ignore the palette's colours and only use Negative's inversion.
    t.Levels[i] = static_cast<uint8_t>(negative ? 255 - level : level);
  }
}

// Four slots at once, the same arithmetic as ViewSlot: clamp the scaled offset into
// [0, 4095], round to even, then the slots of values below or above the range.
inline __m128i Slots4(__m128 v, __m128 low, __m128 high, __m128 scale) {
  // The not-greater compare is also true for NaN, so NaN values take the below slot.
  const __m128 below = _mm_cmpngt_ps(v, low);  // v <= low or NaN
  const __m128 above = _mm_cmpge_ps(v, high);
  __m128 t = _mm_mul_ps(_mm_sub_ps(v, low), scale);
  // The clamp keeps the conversion in range; the conversion rounds under the current mode, which
  // is to even by default.
  t = _mm_min_ps(_mm_max_ps(t, _mm_setzero_ps()), _mm_set1_ps(4095.0f));
  __m128i idx = _mm_cvtps_epi32(t);
  const __m128i ia = _mm_castps_si128(above), ib = _mm_castps_si128(below);
  // Below is applied last, so it takes precedence when both masks are set.
  idx = _mm_or_si128(_mm_andnot_si128(ia, idx), _mm_and_si128(ia, _mm_set1_epi32(kSlotAbove)));
  idx = _mm_or_si128(_mm_andnot_si128(ib, idx), _mm_and_si128(ib, _mm_set1_epi32(kSlotBelow)));
  return idx;
}

void GreyPlain(const TRenderTables& t, const float* src, uint32_t* dst, int64_t from, int64_t to) {
  for (int64_t i = from; i < to; ++i) dst[i] = t.Words[ViewSlot(t.Scale, src[i])];
}

void GreyVector(const TRenderTables& t, const float* src, uint32_t* dst, int64_t from,
                int64_t to) {
  const __m128 low = _mm_set1_ps(t.Scale.Low), high = _mm_set1_ps(t.Scale.High),
               scale = _mm_set1_ps(t.Scale.Scale);
  int64_t i = from;
  alignas(16) int32_t s[8];
  // Eight values are done per pass with two slot computations; the table lookups stay scalar.
  for (; i + 8 <= to; i += 8) {
    _mm_store_si128(reinterpret_cast<__m128i*>(s), Slots4(_mm_loadu_ps(src + i), low, high, scale));
    _mm_store_si128(reinterpret_cast<__m128i*>(s + 4),
                    Slots4(_mm_loadu_ps(src + i + 4), low, high, scale));
    for (int k = 0; k < 8; ++k) dst[i + k] = t.Words[s[k]];
  }
  // The remainder goes through the plain loop, which gives the same words.
  GreyPlain(t, src, dst, i, to);
}

void ColorPlain(const TRenderTables& t, const float* r, const float* g, const float* b,
                uint32_t* dst, int64_t from, int64_t to) {
  const uint8_t* L = t.Levels;
  for (int64_t i = from; i < to; ++i)
    dst[i] = (uint32_t(L[ViewSlot(t.Scale, r[i])]) << 16) |
             (uint32_t(L[ViewSlot(t.Scale, g[i])]) << 8) | L[ViewSlot(t.Scale, b[i])];
}

void ColorVector(const TRenderTables& t, const float* r, const float* g, const float* b,
                 uint32_t* dst, int64_t from, int64_t to) {
  const __m128 low = _mm_set1_ps(t.Scale.Low), high = _mm_set1_ps(t.Scale.High),
               scale = _mm_set1_ps(t.Scale.Scale);
  const uint8_t* L = t.Levels;
  int64_t i = from;
  alignas(16) int32_t sr[4], sg[4], sb[4];
  // Four pixels per pass, one slot vector per plane.
  for (; i + 4 <= to; i += 4) {
    _mm_store_si128(reinterpret_cast<__m128i*>(sr), Slots4(_mm_loadu_ps(r + i), low, high, scale));
    _mm_store_si128(reinterpret_cast<__m128i*>(sg), Slots4(_mm_loadu_ps(g + i), low, high, scale));
    _mm_store_si128(reinterpret_cast<__m128i*>(sb), Slots4(_mm_loadu_ps(b + i), low, high, scale));
    for (int k = 0; k < 4; ++k)
      dst[i + k] = (uint32_t(L[sr[k]]) << 16) | (uint32_t(L[sg[k]]) << 8) | L[sb[k]];
  }
  ColorPlain(t, r, g, b, dst, i, to);
}

// Render does nothing unless the bitmap matches the image size and there is data.
bool Fits(const TAImage& img, const TBitmap32& bitmap) {
  return !bitmap.Empty() && bitmap.Width == img.Width() && bitmap.Height == img.Height() &&
         img.MainPlane.Data && img.Count() > 0;
}

// Pixels [first, first + count) of the image into dst[0 ... count - 1]. Every path gives the
// same word for a pixel wherever the run starts, so a band is the matching part of the whole.
void RenderRun(const TAImage& img, int64_t first, int64_t count, uint32_t* dst, bool fast) {
  static thread_local TRenderTables tables;  // 20 KB: off the stack, reused
  TRenderTables& t = tables;
  // The tables are rebuilt on every call, so changes to the view range or palette always show.
  PrepareTables(img, t);
  // The vector path also needs img.IsVectorSized; the plain path otherwise.
  const bool vec = fast && VectorInUse() && img.IsVectorSized();
  if (!img.IsColor()) {
    const float* src = img.MainPlane.Data + first;
    if (vec)
      GreyVector(t, src, dst, 0, count);
    else
      GreyPlain(t, src, dst, 0, count);
    return;
  }
  // Green is the main plane.
  const float *r = img.RedPlane->Data + first, *g = img.MainPlane.Data + first,
              *b = img.BluePlane->Data + first;
  // Only colour rendering is split between two workers; grey runs on one thread.
  const bool split = fast && img.IsThreadSized() && WorkerCount() > 1;
  RunTwoWay(count, split, [&](int64_t from, int64_t to) {
    if (vec)
      ColorVector(t, r, g, b, dst, from, to);
    else
      ColorPlain(t, r, g, b, dst, from, to);
  });
}

void Render(const TAImage& img, TBitmap32& bitmap, bool fast) {
  if (!Fits(img, bitmap)) return;
  RenderRun(img, 0, img.Count(), bitmap.Bits(), fast);
}

// Level of a value for thumbnails and icons: a degenerate range shows level 0 between.
int SampleLevel(const TAImage& img, const TViewScale& s, float v) {
  // With a degenerate range, values strictly between Low and High show level 0 before DisplayLevel
  // is asked.
  if (s.Degenerate && v > s.Low && v < s.High) return 0;
  return DisplayLevel(img.Visu.ByteTable, s, v);
}

uint32_t ColourOfLevels(const TAImage& img, int r, int g, int b) {
  // Negative inverts all three levels; grey images instead go through the palette colours.
  if (img.Visu.Palette.Kind() == PaletteKind::Negative) r = 255 - r, g = 255 - g, b = 255 - b;
  return Rgb32(uint32_t(r), uint32_t(g), uint32_t(b));
}

uint32_t SampleColour(const TAImage& img, const TViewScale& s, int x, int y, int smooth) {
  auto value = [&](const TBWImage& p) {
    // From 2 up, smooth is passed to BoxMean9; below that the single pixel is read.
    return smooth >= 2 ? p.BoxMean9(x, y, smooth) : p.GetPixel(x, y);
  };
  if (!img.IsColor()) return img.Visu.Palette.Colors[SampleLevel(img, s, value(img.MainPlane))];
  return ColourOfLevels(img, SampleLevel(img, s, value(*img.RedPlane)),
                        SampleLevel(img, s, value(img.MainPlane)),
                        SampleLevel(img, s, value(*img.BluePlane)));
}

uint32_t AddSaturated(uint32_t w, int d) {
  // Each channel is clamped to 0 ... 255: 240 + 40 gives 255.
  auto ch = [d](uint32_t c) { return uint32_t(std::clamp(int(c) + d, 0, 255)); };
  return Rgb32(ch(RedOf(w)), ch(GreenOf(w)), ch(BlueOf(w)));
}

}  // namespace

// fast lets RenderRun use the vector kernels and split colour work between threads.
void RenderTo(const TAImage& img, TBitmap32& bitmap) { Render(img, bitmap, true); }

// Always the scalar kernels on one thread.
void RenderToPlain(const TAImage& img, TBitmap32& bitmap) { Render(img, bitmap, false); }

void RenderRows(const TAImage& img, int y0, int rows, uint32_t* words) {
  // Bands that would reach past the image are rejected and nothing is written.
  if (!img.MainPlane.Data || img.Count() < 1 || y0 < 0 || rows < 1 || y0 > img.Height() - rows)
    return;
  const int64_t w = img.Width();
  // Rows are addressed by their linear offset in the planes, y0 * width.
  RenderRun(img, int64_t(y0) * w, int64_t(rows) * w, words, true);
}

void RenderSamples(const TAImage& img, int x0, int top, int step, int n, int rows, uint32_t* out,
                   ptrdiff_t stride) {
  const int W = img.Width(), H = img.Height();
  // The call is rejected unless the last sample on both axes lies inside the image.
  if (!img.MainPlane.Data || n <= 0 || rows <= 0 || step < 1 || x0 < 0 || top < 0 ||
      int64_t(x0) + int64_t(n - 1) * step >= W || int64_t(top) + int64_t(rows - 1) * step >= H)
    return;
  static thread_local TRenderTables tables;
  static thread_local std::vector<float> gathered;
  TRenderTables& t = tables;
  PrepareTables(img, t);
  const bool vec = VectorInUse();
  const int planes = img.IsColor() ? 3 : 1;
  // n values per plane, stored one after another.
  gathered.resize(size_t(n) * planes);
  for (int j = 0; j < rows; ++j) {
    // The planes keep rows bottom-up, so row top + j * step from the top is H - 1 minus that: with
    // H = 100, top 0 is row 99.
    const size_t at = size_t(H - 1 - (top + j * step)) * size_t(W) + size_t(x0);
    for (int p = 0; p < planes; ++p) {
      const float* src = img.Plane(p)->Data + at;
      float* g = gathered.data() + size_t(p) * n;
      // The strided gather gives the kernels contiguous input.
      for (int k = 0; k < n; ++k) g[k] = src[ptrdiff_t(k) * step];
    }
    const float* G = gathered.data();
    uint32_t* o = out + ptrdiff_t(j) * stride;
    if (planes == 1) {
      if (vec)
        GreyVector(t, G, o, 0, n);
      else
        GreyPlain(t, G, o, 0, n);
    } else {
      // Planes by role: main (green) 0, red 1, blue 2.
      const float *R = G + n, *B = G + 2 * size_t(n);
      if (vec)
        ColorVector(t, R, G, B, o, 0, n);
      else
        ColorPlain(t, R, G, B, o, 0, n);
    }
  }
}

void RenderRectTo(const TAImage& img, int x0, int top, int w, int h, uint32_t* dst,
                  ptrdiff_t stride) {
  const int W = img.Width(), H = img.Height();
  // Rectangles that are not wholly inside the image are rejected.
  if (!img.MainPlane.Data || w <= 0 || h <= 0 || x0 < 0 || top < 0 || x0 + w > W || top + h > H)
    return;
  static thread_local TRenderTables tables;
  TRenderTables& t = tables;
  PrepareTables(img, t);
  const bool vec = VectorInUse();
  for (int r = 0; r < h; ++r) {
    // The same flip from rows counted from the top to plane rows.
    const size_t at = size_t(H - 1 - (top + r)) * size_t(W) + size_t(x0);
    uint32_t* out = dst + ptrdiff_t(r) * stride;
    if (!img.IsColor()) {
      if (vec)
        GreyVector(t, img.MainPlane.Data + at, out, 0, w);
      else
        GreyPlain(t, img.MainPlane.Data + at, out, 0, w);
    } else {
      const float *R = img.RedPlane->Data + at, *G = img.MainPlane.Data + at,
                  *B = img.BluePlane->Data + at;
      if (vec)
        ColorVector(t, R, G, B, out, 0, w);
      else
        ColorPlain(t, R, G, B, out, 0, w);
    }
  }
}

uint32_t PixelColour(const TAImage& img, int x, int y, int smooth) {
  // The view scale is built on each call.
  return SampleColour(img, MakeViewScale(img.ViewLow, img.ViewHigh), x, y, smooth);
}

void ThumbnailTo(const TAImage& img, TBitmap32& bitmap, int size) {
  size = std::max(size, 1);
  const int W = img.Width(), H = img.Height();
  // The long side becomes size and the other side scales in proportion: 400 x 200 at size 100
  // gives 100 x 50.
  const int longSide = std::max(std::max(W, H), 1), shortSide = std::max(std::min(W, H), 1);
  const int other = std::max(1, int(int64_t(size) * shortSide / longSide));
  if (W >= H)
    bitmap.SetSize(size, other);
  else
    bitmap.SetSize(other, size);
  // With no data the thumbnail is filled with 0.
  if (!img.MainPlane.Data || img.Count() < 1) {
    bitmap.Fill(0);
    return;
  }
  // c is image pixels per thumbnail pixel along the long side.
  const double c = double(longSide) / size;
  // e is the whole number of image pixels per thumbnail pixel; from 2 up it is passed on as the
  // smoothing size.
  const int e = int(std::min(double(H) / bitmap.Height, double(W) / bitmap.Width));
  const TViewScale s = MakeViewScale(img.ViewLow, img.ViewHigh);
  for (int j = 0; j < bitmap.Height; ++j) {
    uint32_t* row = bitmap.Row(j);
    // Nearest sample, clamped to the last row and column.
    const int y = std::min(int(c * j), H - 1);
    for (int i = 0; i < bitmap.Width; ++i)
      row[i] = SampleColour(img, s, std::min(int(c * i), W - 1), y, e < 2 ? 0 : e);
  }
}

void IconTo(const TAImage& img, TBitmap32& bitmap) {
  bitmap.SetSize(16, 16);
  const int W = img.Width(), H = img.Height();
  const double c = std::max(W, H) / 16.1;
  // Smoothing is used only when the shorter side is at least 64.
  const bool smooth = std::min(W, H) >= 64;
  const TViewScale s = MakeViewScale(img.ViewLow, img.ViewHigh);
  bool inside[16][16];
  // Sample offsets -7 ... 8 around the image centre fill icon columns and rows 0 ... 15.
  for (int i = -7; i <= 8; ++i)
    for (int j = -7; j <= 8; ++j) {
      // This is about W / 2 + c * j, so offsets -7 ... 8 sample around the image centre.
      const int x = int(c * (W / c / 2 + j)), y = int(c * (H / c / 2 + i));
      const int px = 7 + j, py = 7 + i;
      // Samples outside the picture, or a missing plane, leave the pixel transparent.
      const bool in = x >= 0 && y >= 0 && x < W && y < H && img.MainPlane.Data;
      inside[py][px] = in;
      // Picture pixels are brightened by 40.
      bitmap.SetPixel(px, py, in ? AddSaturated(SampleColour(img, s, x, y, smooth ? int(c) : 0), 40)
                                 : kIconTransparent);
    }
  // A bevel lit from the top left; row 15 is the top of the picture.
  for (int k = 0; k < 16; ++k) {
    // The top and left edges gain 50 and the bottom and right lose 30; the corners are changed
    // twice.
    bitmap.SetPixel(k, 15, AddSaturated(bitmap.Pixel(k, 15), 50));
    bitmap.SetPixel(k, 0, AddSaturated(bitmap.Pixel(k, 0), -30));
    bitmap.SetPixel(0, k, AddSaturated(bitmap.Pixel(0, k), 50));
    bitmap.SetPixel(15, k, AddSaturated(bitmap.Pixel(15, k), -30));
  }
  // Picture pixels that ended up equal to the transparent value get a fixed grey, so they still
  // show.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (inside[y][x] && bitmap.Pixel(x, y) == kIconTransparent)
        bitmap.SetPixel(x, y, Rgb32(144, 156, 144));
  // The bottom-left corner is made transparent.
  bitmap.SetPixel(0, 0, kIconTransparent);
}
