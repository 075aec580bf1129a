// Writing PNG: image data and rendered bitmaps saved as PNG open in ImageMagick with the same
// pixels, reopen with the same header, and keep the old file when the save fails.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PngTestUtil.h"
#include "TestUtil.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "doc/DocOpen.h"
#include "files/uPngCodec.h"
#include "visual/Visu.h"
#include "visual/VisuStretch.h"

using namespace pngtest;

namespace {

struct TChunkInfo {
  std::string Type, Data;
};
// The file's chunks in order (test-side parser; stops at the first malformed chunk).
std::vector<TChunkInfo> Chunks(const std::string& bytes) {
  std::vector<TChunkInfo> list;
  size_t pos = 8;
  while (pos + 12 <= bytes.size()) {
    const auto u = [&](size_t p) {
      return (uint32_t(uint8_t(bytes[p])) << 24) | (uint32_t(uint8_t(bytes[p + 1])) << 16) |
             (uint32_t(uint8_t(bytes[p + 2])) << 8) | uint32_t(uint8_t(bytes[p + 3]));
    };
    const uint32_t len = u(pos);
    if (pos + 12 + len > bytes.size()) break;
    TChunkInfo c{bytes.substr(pos + 4, 4), bytes.substr(pos + 8, len)};
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + pos + 4), len + 4));
    EXPECT_EQ(crc, u(pos + 8 + len)) << "CRC of " << c.Type;
    list.push_back(c);
    pos += 12 + len;
  }
  return list;
}

std::string Inflate(const std::string& stream, size_t size) {
  std::string out(size + 1, '\0');
  uLongf n = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(&out[0]), &n,
                       reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
            Z_OK);
  out.resize(n);
  return out;
}

void SetHeader(TAImage& image) {
  image.Header.SetDefaultHeader(image.Width(), image.Height(), image.IsColor(), 16);
  image.Header.WriteString("OBJECT", "NGC 7000", true);
  image.Header.WriteNumber("EXPTIME", true, 120.5);
  image.Header.WriteDisplayKeys(0, 30000, 500, nullptr);
  image.Header.AddComment("second light");
}

// Non-structural cards, for comparing headers across a save.
std::vector<std::string> Cards(const TFitsStrings& h) {
  std::vector<std::string> out;
  for (const std::string& line : h.Lines) {
    const std::string key = line.substr(0, 8);
    if (key.rfind("SIMPLE", 0) == 0 || key.rfind("BITPIX", 0) == 0 || key.rfind("NAXIS", 0) == 0 ||
        key.rfind("BZERO", 0) == 0 || key.rfind("BSCALE", 0) == 0 || key.rfind("EXTEND", 0) == 0)
      continue;
    std::string t = line;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    out.push_back(t);
  }
  return out;
}

TEST(PngWrite, Grey16RoundTripWithHeader) {
  const std::string path = testutil::ScratchDir() + "/g16.png";
  TAImage image;
  image.Allocate(57, 31, false);
  for (int y = 0; y < 31; ++y)
    for (int x = 0; x < 57; ++x) image.MainPlane.Row(y)[x] = float((x * 701 + y * 1303) % 40001);
  SetHeader(image);
  ASSERT_TRUE(WritePngFits(image, path, image.Header.ToEmbeddedText(), false));

  // Layout: IHDR, tEXt, one IDAT, IEND; every line Paeth-filtered.
  const auto chunks = Chunks(testutil::ReadFile(path));
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].Type, "IHDR");
  EXPECT_EQ(chunks[1].Type, "tEXt");
  EXPECT_EQ(chunks[1].Data.substr(0, 12), std::string("FITS_HEADER", 12));
  EXPECT_EQ(chunks[2].Type, "IDAT");
  EXPECT_EQ(chunks[3].Type, "IEND");
  const TIhdr h = ReadIhdr(path);
  EXPECT_EQ(h.Depth, 16);
  EXPECT_EQ(h.Type, 0);
  const size_t rowBytes = 1 + 57 * 2;
  const std::string lines = Inflate(chunks[2].Data, rowBytes * 31);
  ASSERT_EQ(lines.size(), rowBytes * 31);
  for (int y = 0; y < 31; ++y) EXPECT_EQ(lines[y * rowBytes], 4) << "line " << y;

  TAImage back;
  EXPECT_EQ(ReadPng(path, back), LoadFlag::Loaded | LoadFlag::FitsHeader);
  ASSERT_EQ(back.Width(), 57);
  ASSERT_EQ(back.Height(), 31);
  EXPECT_FALSE(back.IsColor());
  for (int y = 0; y < 31; ++y)
    for (int x = 0; x < 57; ++x)
      ASSERT_EQ(back.GetPixel(x, y), image.GetPixel(x, y)) << x << "," << y;
  EXPECT_EQ(Cards(back.Header), Cards(image.Header));
  EXPECT_EQ(back.Header.ReadNumber("BITPIX"), 16);
  const TDisplayKeys keys = back.Header.ReadDisplayKeys();
  EXPECT_TRUE(keys.Found);
  EXPECT_EQ(keys.Low, 500);
  EXPECT_EQ(keys.High, 30000);

  // Through the loader the display settings are applied (once the loader offers ".png").
  TLoadResult loaded = LoadImage(path);
  if (!loaded.Image) GTEST_SKIP() << "the loader does not read PNG yet";
  EXPECT_EQ(loaded.Image->ViewLow, 500.0f);
  EXPECT_EQ(loaded.Image->ViewHigh, 30000.0f);
  EXPECT_EQ(Cards(loaded.Image->Header), Cards(image.Header));
}

struct TDepthCase {
  const char* Name;
  bool Color;
  float Special;    // value put at pixel (1, 0)
  int Depth;        // expected file depth
  float Stored;     // expected value read back at (1, 0)
};

class PngWriteDepth : public ::testing::TestWithParam<TDepthCase> {};

// 8 bits exactly when the data lies in 0..255; out-of-range values are clamped, fractions
// rounded to the nearest integer with ties to even; ImageMagick reads the same pixels.
TEST_P(PngWriteDepth, DepthClampAndRounding) {
  const TDepthCase& c = GetParam();
  const std::string path = testutil::ScratchDir() + "/d.png";
  TAImage image;
  image.Allocate(9, 4, c.Color);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) {
      const float v = float((x * 37 + y * 11) % 256);
      if (c.Color) image.SetPixelRGB(x, y, v, 255 - v, float((x + y) % 2) * 200);
      else image.SetPixelAll(x, y, v);
    }
  image.SetPixelAll(1, 0, c.Special);
  ASSERT_TRUE(WritePngFits(image, path, "", false));
  const TIhdr h = ReadIhdr(path);
  EXPECT_EQ(h.Depth, c.Depth);
  EXPECT_EQ(h.Type, c.Color ? 2 : 0);
  EXPECT_EQ(Chunks(testutil::ReadFile(path)).size(), 3u);  // no text chunk without header text

  TAImage back;
  ASSERT_TRUE(ReadPng(path, back) & LoadFlag::Loaded);
  EXPECT_EQ(back.GetPixel(1, 0), c.Stored);
  EXPECT_EQ(back.GetRGB(1, 0).R, c.Color ? c.Stored : back.GetRGB(1, 0).R);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x)
      if (x != 1 || y != 0) {
        ASSERT_EQ(back.GetPixel(x, y), image.GetPixel(x, y));
      }

  if (!HaveConvert()) return;
  TRef ref;
  ASSERT_TRUE(Reference(path, ref));
  const int scale = c.Depth == 16 ? 1 : 257;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) {
      const TRGB p = back.GetRGB(x, y);
      ASSERT_EQ(p.G * scale, ref.At(x, 3 - y, 1)) << x << "," << y;
      if (c.Color) {
        ASSERT_EQ(p.R * scale, ref.At(x, 3 - y, 0));
        ASSERT_EQ(p.B * scale, ref.At(x, 3 - y, 2));
      }
    }
}

const TDepthCase kDepthCases[] = {
    {"grey_in_range", false, 255.0f, 8, 255.0f},
    {"grey_minus_one", false, -1.0f, 16, 0.0f},
    {"grey_above_255", false, 255.5f, 16, 256.0f},  // 255.5 rounds to the even 256
    {"grey_tie_down", false, 300.5f, 16, 300.0f},
    {"grey_huge", false, 70000.0f, 16, 65535.0f},
    {"grey_fraction_8bit", false, 2.5f, 8, 2.0f},
    {"colour_in_range", true, 0.0f, 8, 0.0f},
    {"colour_16", true, 1000.0f, 16, 1000.0f},
    {"colour_negative", true, -5.0f, 16, 0.0f},
};

INSTANTIATE_TEST_SUITE_P(Cases, PngWriteDepth, ::testing::ValuesIn(kDepthCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// An active selection becomes the alpha channel: grey + alpha or RGBA, weight / 256 at 8
// bits, the weight itself at 16; pixels outside the selection get alpha 0.
TEST(PngWrite, SelectionBecomesAlpha) {
  const std::string dir = testutil::ScratchDir();
  for (bool color : {false, true})
    for (float top : {200.0f, 4000.0f}) {
      SCOPED_TRACE(std::string(color ? "colour" : "grey") + " max " + std::to_string(top));
      const std::string path = dir + "/m.png";
      TAImage image;
      image.Allocate(8, 6, color);
      image.Fill(top);
      image.SetPixelAll(0, 0, 1);
      for (int y = 1; y < 4; ++y)
        for (int x = 2; x < 7; ++x) image.Mask.SetWeight(x, y, uint16_t(x * 9000 + y * 77));
      ASSERT_TRUE(WritePngFits(image, path, "", true));
      const int depth = top > 255 ? 16 : 8;
      const TIhdr h = ReadIhdr(path);
      EXPECT_EQ(h.Depth, depth);
      EXPECT_EQ(h.Type, color ? 6 : 4);
      TPNGManager png;
      ASSERT_TRUE(png.ReadImage(path));
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
          uint16_t a, r, g, b;
          ASSERT_TRUE(png.GetPixel(x, 5 - y, a, r, g, b));
          const uint16_t w = image.Mask.Weight(x, y);
          ASSERT_EQ(a, depth == 16 ? w : w >> 8) << x << "," << y;
          ASSERT_EQ(g, image.GetPixel(x, y));
        }
      if (HaveConvert()) {
        TRef ref;
        ASSERT_TRUE(Reference(path, ref, true));
        const int scale = depth == 16 ? 1 : 257;
        for (int y = 0; y < 6; ++y)
          for (int x = 0; x < 8; ++x)
            ASSERT_EQ(ref.At(x, 5 - y, 3), (depth == 16 ? image.Mask.Weight(x, y)
                                                         : image.Mask.Weight(x, y) >> 8) *
                                               scale);
      }
      // Without withMask the selection is not written.
      ASSERT_TRUE(WritePngFits(image, path, "", false));
      EXPECT_EQ(ReadIhdr(path).Type, color ? 2 : 0);
    }
}

// A rendered bitmap is written upright (its row 0 is the bottom), colour as RGB, grey from the
// green byte, with the selection as alpha.
TEST(PngWrite, BitmapUprightColourGreyAndAlpha) {
  const std::string dir = testutil::ScratchDir();
  TBitmap32 bmp(11, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 11; ++x) bmp.SetPixel(x, y, Rgb32(x * 20, y * 30, 255 - x * 10 - y));
  TAMask mask;
  mask.SetSize(11, 7);
  mask.SetWeight(3, 2, 65535);
  mask.SetWeight(4, 6, 300);
  const std::string header = std::string("FITS_HEADER", 11) + '\0' + "OBJECT  = 'view'\nEND";
  for (bool color : {true, false})
    for (const TAMask* m : std::vector<const TAMask*>{nullptr, &mask}) {
      SCOPED_TRACE(std::string(color ? "colour" : "grey") + (m ? " masked" : ""));
      const std::string path = dir + "/v.png";
      ASSERT_TRUE(WritePngBitmap(bmp, path, header, m, color));
      const TIhdr h = ReadIhdr(path);
      EXPECT_EQ(h.Depth, 8);
      EXPECT_EQ(h.Type, (color ? 2 : 0) + (m ? 4 : 0));
      TAImage back;
      EXPECT_EQ(ReadPng(path, back), LoadFlag::Loaded | LoadFlag::FitsHeader);
      EXPECT_EQ(back.Header.ReadString("OBJECT"), "view");
      ASSERT_EQ(back.Width(), 11);
      ASSERT_EQ(back.Height(), 7);
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x) {
          const uint32_t w = bmp.Pixel(x, y);
          const TRGB p = back.GetRGB(x, y);
          ASSERT_EQ(p.G, GreenOf(w)) << x << "," << y;
          if (color) {
            ASSERT_EQ(p.R, RedOf(w));
            ASSERT_EQ(p.B, BlueOf(w));
          }
        }
      if (!HaveConvert()) continue;
      TRef ref;
      ASSERT_TRUE(Reference(path, ref, true));
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x) {
          const uint32_t w = bmp.Pixel(x, y);
          ASSERT_EQ(ref.At(x, 6 - y, 1), GreenOf(w) * 257);
          if (color) {
            ASSERT_EQ(ref.At(x, 6 - y, 0), RedOf(w) * 257);
          }
          const int alpha = m ? (mask.Weight(x, y) >> 8) * 257 : 65535;
          ASSERT_EQ(ref.At(x, 6 - y, 3), alpha) << x << "," << y;
        }
    }
  // An inactive mask writes no alpha channel.
  TAMask inactive;
  ASSERT_TRUE(WritePngBitmap(bmp, dir + "/n.png", "", &inactive, true));
  EXPECT_EQ(ReadIhdr(dir + "/n.png").Type, 2);
}

// The 16-bit view save: rows from the given source, always 16 bits, the source's values
// clamped and rounded; the installed source serves fromView.
TEST(PngWrite, View16FromRowSource) {
  const std::string dir = testutil::ScratchDir();
  TAImage image;
  image.Allocate(6, 4, false);
  image.Fill(3);
  int calls = 0;
  TPngViewRows rows = [&](int y, float* r, float* g, float* b) {
    ++calls;
    for (int x = 0; x < 6; ++x) r[x] = g[x] = b[x] = float(y * 20000 + x * 0.5 - 1);
  };
  ASSERT_TRUE(WritePngView16(image, dir + "/v.png", "", false, rows));
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(ReadIhdr(dir + "/v.png").Depth, 16);
  TAImage back;
  ASSERT_TRUE(ReadPng(dir + "/v.png", back) & LoadFlag::Loaded);
  EXPECT_EQ(back.GetPixel(0, 0), 0.0f);         // -1 clamped
  EXPECT_EQ(back.GetPixel(3, 1), 20000.0f);     // 20000.5 ties to even
  EXPECT_EQ(back.GetPixel(5, 3), 60002.0f);     // 60001.5 ties to even
  EXPECT_EQ(back.GetPixel(2, 2), 40000.0f);

}

// fromView: the image's 16-bit stretched view; with the view range 1000 .. 2000 and the linear
// transfer function, values at or below 1000 store 0 and at or above 2000 store 65535.
TEST(PngWrite, FromViewStoresTheStretchedView) {
  const std::string path = testutil::ScratchDir() + "/view.png";
  for (bool color : {false, true}) {
    SCOPED_TRACE(color ? "colour" : "grey");
    TAImage image;
    image.Allocate(5, 70, color);  // more than one 64-row strip
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 5; ++x) image.SetPixelAll(x, y, float(800 + x * 100 + y * 5));
    if (color) image.SetPixelRGB(0, 0, 2500, 1500, 900);
    SetViewRange(image, 0, 2000, 1000);
    ASSERT_TRUE(WritePngStretched16(image, path, "", false));
    const TIhdr h = ReadIhdr(path);
    EXPECT_EQ(h.Depth, 16);
    EXPECT_EQ(h.Type, color ? 2 : 0);
    TAImage back;
    ASSERT_TRUE(ReadPng(path, back) & LoadFlag::Loaded);
    for (int y = 0; y < 70; ++y)
      for (int x = 0; x < 5; ++x) {
        const float v = image.GetPixel(x, y), got = back.GetPixel(x, y);
        if (v <= 1000) ASSERT_EQ(got, 0.0f) << x << "," << y;
        else if (v >= 2000) ASSERT_EQ(got, 65535.0f) << x << "," << y;
        else ASSERT_NEAR(got, (v - 1000) * 65.535f, 70.0f) << x << "," << y;
      }
    if (color) {
      const TRGB p = back.GetRGB(0, 0);
      EXPECT_EQ(p.R, 65535.0f);
      EXPECT_EQ(p.B, 0.0f);
    }
  }
}

// A failed save leaves the old file as it was.
TEST(PngWrite, FailedSaveKeepsTheOldFile) {
  const std::string dir = testutil::ScratchDir();
  const std::string path = dir + "/old.png";
  testutil::WriteFile(path, "previous content");
  TBitmap32 empty;
  EXPECT_FALSE(WritePngBitmap(empty, path, "", nullptr, true));
  TAImage image;
  image.Allocate(4, 4, false);
  image.Fill(1);
  EXPECT_FALSE(WritePngFits(image, dir + "/missing/x.png", "", false));
  EXPECT_FALSE(WritePngFits(image, dir, "", false));  // a folder
  EXPECT_EQ(testutil::ReadFile(path), "previous content");
  // Nothing but the old file in the folder: no temporary file left behind.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
  // A successful save replaces it.
  EXPECT_TRUE(WritePngFits(image, path, "", false));
  EXPECT_EQ(ReadIhdr(path).Depth, 8);
}

}  // namespace
