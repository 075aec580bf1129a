// The renderer: the display rule per pixel, orientation, palettes, and the vector and
// two-thread paths against the plain one.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "TestUtil.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "visual/ImaRender.h"
#include "visual/Visu.h"

namespace {

// Values that reach every rule: below, inside, exactly on the ends, above, NaN and infinities.
float Value(uint32_t i) {
  // The index is mixed by a multiply and a right shift so that the special cases are scattered
  // over the picture instead of falling in runs. Each of the 41 buckets comes up about equally
  // often: one bucket gives NaN, one each infinity, and one each the exact ends of the 100 ...
  // 1100 range the tests set. The rest fall in 50 ... 1150, which puts them below, inside or above
  // that range.
  uint32_t h = i * 2654435761u;
  h ^= h >> 13;
  switch (h % 41) {
    case 0: return std::nanf("");
    case 1: return INFINITY;
    case 2: return -INFINITY;
    case 3: return 100.0f;   // low
    case 4: return 1100.0f;  // high
    default: return 50.0f + float(h % 1100000) / 1000.0f;
  }
}

// Plane p gets Value(i * 3 + p), so the three channels of a colour pixel draw different cases, and
// a blank or NaN in one channel is not mirrored in the others.
void Fill(TAImage& img, int w, int h, bool color) {
  img.Allocate(w, h, color);
  img.IsFloat = true;
  for (int p = 0; p < (color ? 3 : 1); ++p) {
    TBWImage* plane = img.Plane(p);
    for (int i = 0; i < img.Count(); ++i) plane->Data[i] = Value(uint32_t(i * 3 + p));
  }
}

// Saves the global vector and thread permissions when built and restores them when destroyed, so a
// test that switches them off or on leaves them as it found them, even when an ASSERT leaves the
// test early.
struct TSwitches {
  bool Sse = PermitSSE(), Mt = PermitMT();
  ~TSwitches() {
    SetPermitSSE(Sse);
    SetPermitMT(Mt);
  }
};

// Each size, grey or colour image, palette and display code is rendered once by RenderToPlain as
// the reference. RenderTo then renders it under all four vector and thread settings, and each
// result must match the reference word for word.
TEST(Render, FastPathsEqualThePlainPath) {
  TSwitches keep;
  struct Size {
    int W, H;
  } sizes[] = {{7, 5}, {250, 250}, {301, 299}, {1500, 1401}};  // below/above vector, above threads
  for (const Size& s : sizes)
    for (bool color : {false, true})
      for (int palette : {int(PaletteKind::Gray), int(PaletteKind::Negative), int(PaletteKind::Flame)})
        for (int code : {0, -15, 1000}) {
          SCOPED_TRACE(testing::Message() << s.W << "x" << s.H << " color " << color << " palette "
                                          << palette << " code " << code);
          TAImage img;
          Fill(img, s.W, s.H, color);
          img.Visu.Palette.SetKind(palette, 0);
          SetViewRange(img, code, 1100.0f, 100.0f);
          // Only 1500 x 1401 = 2,101,500 pixels reaches this limit, so only that size is checked
          // for the threaded plane.
          if (s.W * s.H >= 2000000) { EXPECT_TRUE(img.MainPlane.IsThreadSized()); }
          TBitmap32 plain(s.W, s.H);
          RenderToPlain(img, plain);
          for (bool sse : {false, true})
            for (bool mt : {false, true}) {
              SetPermitSSE(sse);
              SetPermitMT(mt);
              TBitmap32 fast(s.W, s.H);
              // The prefill is a fixed pattern, so any word the fast path forgets to write fails
              // the comparison.
              fast.Fill(0xDEADBEEF);
              RenderTo(img, fast);
              ASSERT_TRUE(std::equal(plain.Words.begin(), plain.Words.end(), fast.Words.begin()))
                  << "sse " << sse << " mt " << mt;
            }
          // The pixel-by-pixel check runs only for the 7 x 5 and 250 x 250 images at code 0, and
          // it samples every 97th pixel.
          if (s.W > 300 || code != 0) continue;
          // The plain path itself follows the display rule pixel by pixel.
          const TViewScale vs = MakeViewScale(img.ViewLow, img.ViewHigh);
          for (int i = 0; i < img.Count(); i += 97) {
            // In a colour image the main plane carries the green level, and red and blue come from
            // their own planes.
            int g = DisplayLevel(img.Visu.ByteTable, vs, img.MainPlane.Data[i]);
            uint32_t want;
            if (!color) {
              want = img.Visu.Palette.Colors[g];
            } else {
              int r = DisplayLevel(img.Visu.ByteTable, vs, img.RedPlane->Data[i]);
              int b = DisplayLevel(img.Visu.ByteTable, vs, img.BluePlane->Data[i]);
              // Negative is the only palette a colour image obeys: it inverts each channel, so
              // level 40 shows as 215.
              if (palette == PaletteKind::Negative) r = 255 - r, b = 255 - b, g = 255 - g;
              want = Rgb32(r, g, b);  // colour ignores every other palette
            }
            ASSERT_EQ(plain.Words[size_t(i)], want) << i;
          }
        }
}

TEST(Render, BottomUpAndExactLevels) {
  TAImage img;
  img.Allocate(3, 2, false);
  img.MainPlane.SetPixel(0, 0, 16);  // image row 0 = bitmap row 0 = bottom of the picture
  img.MainPlane.SetPixel(1, 0, 255);
  img.MainPlane.SetPixel(2, 0, -5);
  img.MainPlane.SetPixel(0, 1, 300);
  // SetViewRange takes the code, then the high end, then the low end, so this sets the range 0 ...
  // 255.
  SetViewRange(img, 0, 255, 0);
  TBitmap32 b(3, 2);
  RenderTo(img, b);
  EXPECT_EQ(b.Pixel(0, 0), 0x101010u) << "ByteTable[257] = 16";
  EXPECT_EQ(b.Pixel(1, 0), 0xFFFFFFu);
  EXPECT_EQ(b.Pixel(2, 0), 0u);
  // The bitmap is two rows high, so its top scan line is image row 1, whose pixel 0 holds 300.
  // That is above the range, so it shows white.
  EXPECT_EQ(b.ScanLine(0)[0], 0xFFFFFFu) << "row 1 is the top scan line";
  // A bitmap of another size is left alone.
  TBitmap32 wrong(2, 2);
  wrong.Fill(7);
  RenderTo(img, wrong);
  EXPECT_EQ(wrong.Pixel(0, 0), 7u);
}

TEST(Render, ThumbnailAndIcon) {
  TAImage img;
  img.Allocate(200, 100, false);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) img.MainPlane.SetPixel(x, y, float(x));
  SetViewRange(img, 0, 199, 0);
  TBitmap32 t;
  // The longer side becomes 50 and the aspect ratio is kept, so 200 x 100 gives 50 x 25; the ramp
  // in x makes green rise from left to right.
  ThumbnailTo(img, t, 50);
  EXPECT_EQ(t.Width, 50);
  EXPECT_EQ(t.Height, 25);
  EXPECT_LT(GreenOf(t.Pixel(2, 3)), GreenOf(t.Pixel(40, 3)));
  // A degenerate range shows level 0 between low and high' in thumbnails.
  img.Fill(10.5f);
  SetViewRange(img, 0, 10, 10);
  ThumbnailTo(img, t, 20);
  EXPECT_EQ(t.Pixel(5, 5), 0u);
  // With the image marked as float, 10.5 lies half a unit above the degenerate range, so it is
  // looked up in the table (index 2048 in the DisplayLevel cases) instead of being shown as level
  // 0.
  img.IsFloat = true;
  SetViewRange(img, 0, 10, 10);
  TBitmap32 full(200, 100);
  RenderTo(img, full);
  EXPECT_NE(full.Pixel(5, 5), 0u) << "the window shows the table level there";

  TBitmap32 icon;
  img.Fill(300);
  SetViewRange(img, 0, 255, 0);
  IconTo(img, icon);
  ASSERT_EQ(icon.Width, 16);
  ASSERT_EQ(icon.Height, 16);
  EXPECT_EQ(icon.Pixel(0, 0), kIconTransparent);
  EXPECT_EQ(icon.Pixel(7, 7), 0xFFFFFFu) << "white, lightened, saturates";
  // A wide image leaves rows above and below it: the transparent colour, with the bevel.
  EXPECT_EQ(icon.Pixel(8, 1), kIconTransparent);
  img.Fill(0);
  SetViewRange(img, 0, 255, 0);
  IconTo(img, icon);
  // Black comes out as Rgb32(40, 40, 40), so the lightening lifts dark pixels too.
  EXPECT_EQ(icon.Pixel(7, 7), Rgb32(40, 40, 40));
  EXPECT_EQ(icon.Pixel(7, 11), Rgb32(40, 40, 40));  // rows 3 ... 11 show the image
  EXPECT_EQ(icon.Pixel(7, 12), kIconTransparent);
}

TEST(Bitmap32, LargeBitmapsAreNotClearedSmallOnesAre) {
  TBitmap32 small(10, 10);
  // A new small bitmap starts zeroed, and SetSize to the same size clears it again.
  for (uint32_t w : small.Words) ASSERT_EQ(w, 0u);
  small.Fill(5);
  small.SetSize(10, 10);
  EXPECT_EQ(small.Pixel(3, 3), 0u);
  TBitmap32 large(2048, 1024);  // 8 MB, page aligned, on small pages
  // 2048 x 1024 words of four bytes each is 8 MB; the buffer must start on a 4096-byte boundary,
  // and testutil's mapping flags for that address must contain " nh".
  EXPECT_EQ(reinterpret_cast<uintptr_t>(large.Bits()) % 4096, 0u);
  EXPECT_NE(testutil::MappingFlags(large.Bits()).find(" nh"), std::string::npos);
  large.SetPixel(2047, 1023, 9);
  // The copy and the move both keep the far-corner pixel; after the move the source reports Empty.
  TBitmap32 copy = large;
  EXPECT_EQ(copy.Pixel(2047, 1023), 9u);
  TBitmap32 moved = std::move(copy);
  EXPECT_EQ(moved.Pixel(2047, 1023), 9u);
  EXPECT_TRUE(copy.Empty());
}

}  // namespace

// A pixel that is blank in any plane must take the blank colour on the plain path, on every fast
// path and on the row, rectangle and sample paths.
TEST(Render, BlankPixelsTakeTheBlankColourOnEveryPath) {
  TSwitches keep;
  for (bool color : {false, true}) {
    SCOPED_TRACE(color ? "colour" : "grey");
    TAImage img;
    Fill(img, 1500, 1401, color);  // big enough for the vector and two-thread paths
    SetViewRange(img, 0, 1100.0f, 100.0f);
    // The marks cover the first pixel, the pixels either side of 64, the end of row 0 (the width
    // is 1500), pixel 777777 and the last pixel.
    const int64_t marks[] = {0, 1, 63, 64, 1499, 777777, int64_t(img.Count()) - 1};
    // In colour, mark i goes to plane i % 3, so blanks are spread over all three channels.
    for (int64_t i : marks) img.Plane(color ? int(i % 3) : 0)->MarkBlanks().Set(i);
    TBitmap32 plain(img.Width(), img.Height());
    RenderToPlain(img, plain);
    for (int64_t i : marks) EXPECT_EQ(plain.Words[size_t(i)], kDefaultBlankColour) << i;
    EXPECT_NE(plain.Words[2], kDefaultBlankColour);
    for (bool sse : {false, true})
      for (bool mt : {false, true}) {
        SetPermitSSE(sse);
        SetPermitMT(mt);
        TBitmap32 fast(img.Width(), img.Height());
        RenderTo(img, fast);
        ASSERT_TRUE(std::equal(plain.Words.begin(), plain.Words.end(), fast.Words.begin()))
            << "sse " << sse << " mt " << mt;
      }
    // The row, rectangle and sample paths (the image window's) give RenderTo's words.
    const int W = img.Width(), H = img.Height();
    std::vector<uint32_t> rows(size_t(W) * 3);
    RenderRows(img, 0, 3, rows.data());
    for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], plain.Words[i]) << i;
    // 777777 = 518 * 1500 + 777, so rows 518 and 519 include a blank pixel.
    RenderRows(img, 518, 2, rows.data());  // row 518 holds pixel 777777 (x 777)
    for (size_t i = 0; i < size_t(2 * W); ++i) ASSERT_EQ(rows[i], plain.Words[518 * size_t(W) + i]) << i;
    // top counts rows from the top of the picture: H - 1 - 519 = 881. Rectangle row r is therefore
    // image row 519 - r.
    const int x0 = 700, top = H - 1 - 519, w = 120, h = 4;  // rows 519 down to 516
    std::vector<uint32_t> rect(size_t(w) * h);
    RenderRectTo(img, x0, top, w, h, rect.data(), w);
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c)
        ASSERT_EQ(rect[size_t(r) * w + c], plain.Words[size_t(H - 1 - (top + r)) * W + x0 + c]);
    std::vector<uint32_t> samples(size_t(40) * 2);
    // The call starts at x = 17 and steps 20, taking 40 samples along image rows 518 and 498.
    // Sample k = 38 sits at x = 777, which is the blank pixel checked below.
    RenderSamples(img, 17, H - 1 - 518, 20, 40, 2, samples.data(), 40);  // x 17, 37, ... 777
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 40; ++k)
        ASSERT_EQ(samples[size_t(j) * 40 + k],
                  plain.Words[size_t(518 - j * 20) * W + 17 + size_t(k) * 20]) << j << " " << k;
    EXPECT_EQ(samples[38], kDefaultBlankColour);
    // The colour is the preferences' own; samples for thumbnails use it too.
    RenderOptions().BlankColour = 0x123456;
    TBitmap32 other(img.Width(), img.Height());
    RenderTo(img, other);
    EXPECT_EQ(other.Words[64], 0x123456u);
    EXPECT_EQ(PixelColour(img, 64, 0, 0), 0x123456u);
    RenderOptions().BlankColour = kDefaultBlankColour;
  }
}
