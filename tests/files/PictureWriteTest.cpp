// The BMP, TIFF and JPEG writers (checked by ImageMagick and by our own readers), and the
// bitmap transfers, previews and the clipboard reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "PictureHelpers.h"

using namespace pictest;

namespace {

// Our TIFF layout: the pixels start at byte 140 (after ten directory entries and the bit counts).
constexpr size_t kTiffData = 140;

TBitmap32 PatternBitmap(int w, int h) {
  TBitmap32 b(w, h);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x)
      b.ScanLine(r)[x] = Rgb32(PatternValue(x, r, 0), PatternValue(x, r, 1), PatternValue(x, r, 2));
  return b;
}

// Largest channel difference between a bitmap and a dump (top row first).
int BitmapVersusDump(const TBitmap32& b, const TDump& d, bool grey) {
  EXPECT_EQ(d.Width, b.Width);
  EXPECT_EQ(d.Height, b.Height);
  if (d.Width != b.Width || d.Height != b.Height) return 999;
  int worst = 0;
  for (int r = 0; r < b.Height; ++r)
    for (int x = 0; x < b.Width; ++x) {
      uint32_t w = b.ScanLine(r)[x];
      int want[3] = {int(RedOf(w)), int(GreenOf(w)), int(BlueOf(w))};
      if (grey) want[0] = want[1] = want[2] = (77 * want[0] + 151 * want[1] + 28 * want[2]) >> 8;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(d.At(x, r, c)) - want[c]));
    }
  return worst;
}

struct TBitmapWriter {
  const char* Name;
  const char* File;
  bool (*Write)(const TBitmap32&, const std::string&, bool);
  TReader Reader;
};

const TBitmapWriter kBitmapWriters[] = {
    {"Bmp", "w.bmp", WriteBmp, ReadBmp},
    {"Tiff", "w.tif", WriteTiffBitmap, ReadTiff},
};

TEST(PictureWrite, BmpAndTiffOpenInImageMagickAndHereWithTheSamePixels) {
  REQUIRE_CONVERT();
  const std::string dir = testutil::ScratchDir();
  const TBitmap32 bitmap = PatternBitmap(13, 11);
  for (const TBitmapWriter& w : kBitmapWriters)
    for (bool color : {true, false}) {
      SCOPED_TRACE(std::string(w.Name) + (color ? " colour" : " grey"));
      const std::string path = dir + "/" + (color ? "c" : "g") + w.File;
      ASSERT_TRUE(w.Write(bitmap, path, color));
      EXPECT_EQ(BitmapVersusDump(bitmap, Dump(path), !color), 0);
      TRead r = ReadWith(w.Reader, path);
      ASSERT_TRUE(r.Loaded()) << std::hex << r.Flags();
      EXPECT_EQ(r.Image->IsColor(), color);
      EXPECT_EQ(r.Flags(), 0x85u);
      for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 13; ++x) {
          uint32_t px = bitmap.Pixel(x, y);
          float grey = static_cast<float>((77 * RedOf(px) + 151 * GreenOf(px) + 28 * BlueOf(px)) >> 8);
          TRGB p = r.Image->GetRGB(x, y);
          ASSERT_EQ(p.R, color ? RedOf(px) : grey);
          ASSERT_EQ(p.G, color ? GreenOf(px) : grey);
          ASSERT_EQ(p.B, color ? BlueOf(px) : grey);
        }
    }
}

TEST(PictureWrite, BmpRowsArePaddedToFourBytes) {
  const std::string dir = testutil::ScratchDir();
  const TBitmap32 bitmap = PatternBitmap(3, 2);
  ASSERT_TRUE(WriteBmp(bitmap, dir + "/c.bmp", true));
  ASSERT_TRUE(WriteBmp(bitmap, dir + "/g.bmp", false));
  const std::string c = testutil::ReadFile(dir + "/c.bmp"), g = testutil::ReadFile(dir + "/g.bmp");
  ASSERT_EQ(c.size(), 54u + 2 * 12);  // 9 bytes of pixels + 3 of padding per row
  ASSERT_EQ(g.size(), 1078u + 2 * 4);
  // Bottom row first, blue-green-red, zero padding.
  EXPECT_EQ(static_cast<uint8_t>(c[54]), BlueOf(bitmap.Pixel(0, 0)));
  EXPECT_EQ(static_cast<uint8_t>(c[56]), RedOf(bitmap.Pixel(0, 0)));
  EXPECT_EQ(c.substr(63, 3), std::string(3, '\0'));
  EXPECT_EQ(static_cast<uint8_t>(c[66 + 2]), RedOf(bitmap.Pixel(0, 1)));
  // Grey palette entry i = (i, i, i, 0).
  EXPECT_EQ(g.substr(54 + 4 * 200, 4), std::string("\xC8\xC8\xC8\0", 4));
}

TEST(PictureWrite, JpegQualityAndImageMagickDecode) {
  REQUIRE_CONVERT();
  const std::string dir = testutil::ScratchDir();
  // A smooth picture: JPEG keeps it within a few levels at high quality.
  TBitmap32 bitmap(64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) bitmap.Row(y)[x] = Rgb32(x * 4, y * 5, 128 + x - y);
  ASSERT_TRUE(WriteJpeg(bitmap, dir + "/q95.jpg", 95));
  ASSERT_TRUE(WriteJpeg(bitmap, dir + "/q5.jpg", 5));
  ASSERT_TRUE(WriteJpeg(bitmap, dir + "/q0.jpg", 0));  // clamped to 1
  EXPECT_LT(testutil::ReadFile(dir + "/q5.jpg").size(), testutil::ReadFile(dir + "/q95.jpg").size());
  EXPECT_LE(BitmapVersusDump(bitmap, Dump(dir + "/q95.jpg"), false), 8);
  TDump low = Dump(dir + "/q0.jpg");
  EXPECT_EQ(low.Width, 64);
  // Our reader agrees with ImageMagick on our own file, and the picture is upright.
  TRead r = ReadWith(ReadJpeg, dir + "/q95.jpg");
  ASSERT_TRUE(r.Loaded());
  EXPECT_LE(CompareWithDump(*r.Image, Dump(dir + "/q95.jpg")), 2);
  EXPECT_NEAR(r.Image->GetRGB(63, 0).R, 252, 8);
  EXPECT_NEAR(r.Image->GetRGB(0, 47).G, 235, 8);
}

// ---------------------------------------------------------------------------------------------
// TIFF of image data

TEST(PictureWrite, Tiff16KeepsIntegerValuesAndImageMagickAgrees) {
  REQUIRE_CONVERT();
  const std::string dir = testutil::ScratchDir();
  for (bool color : {false, true}) {
    SCOPED_TRACE(color ? "colour" : "grey");
    TAImage img;
    img.Allocate(9, 5, color);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 9; ++x)
        img.SetPixelRGB(x, y, float(x * 7000 + y), float(y * 13000 + x), float(65535 - x * y * 1000));
    const std::string path = dir + (color ? "/c.tif" : "/g.tif");
    ASSERT_TRUE(WriteTiff16(img, false, path));
    EXPECT_EQ(testutil::ReadFile(path).size(), kTiffData + 9 * 5 * 2 * (color ? 3 : 1));
    TRead r = ReadWith(ReadTiff, path);
    ASSERT_TRUE(r.Loaded());
    EXPECT_EQ(r.Flags(), 0x80u);
    EXPECT_EQ(r.Image->IsColor(), color);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 9; ++x) {
        ASSERT_EQ(r.Image->GetRGB(x, y).G, img.GetRGB(x, y).G);
        ASSERT_EQ(r.Image->GetRGB(x, y).R, img.GetRGB(x, y).R);
        ASSERT_EQ(r.Image->GetRGB(x, y).B, img.GetRGB(x, y).B);
      }
    EXPECT_EQ(CompareWithDump(img, Dump(path, 16)), 0);
  }
}

TEST(PictureWrite, Tiff16ChoosesDepthClampsAndRounds) {
  const std::string dir = testutil::ScratchDir();
  // Floats within 0..1 stay 8-bit: 0.3 -> 0, 0.7 -> 1.
  TAImage f;
  f.Allocate(2, 1, false);
  f.IsFloat = true;
  f.MainPlane.SetPixel(0, 0, 0.3f);
  f.MainPlane.SetPixel(1, 0, 0.7f);
  ASSERT_TRUE(WriteTiff16(f, false, dir + "/f.tif"));
  std::string b = testutil::ReadFile(dir + "/f.tif");
  ASSERT_EQ(b.size(), kTiffData + 2);
  EXPECT_EQ(b.substr(kTiffData), std::string("\0\1", 2));
  EXPECT_EQ(static_cast<uint8_t>(b[kTiffData - 6]), 8);  // the bit counts before the pixels
  // A negative value forces 16 bits and is clamped to 0; 2.5 rounds to even.
  TAImage n;
  n.Allocate(3, 1, false);
  n.MainPlane.SetPixel(0, 0, -5.0f);
  n.MainPlane.SetPixel(1, 0, 2.5f);
  n.MainPlane.SetPixel(2, 0, 70000.0f);
  ASSERT_TRUE(WriteTiff16(n, false, dir + "/n.tif"));
  b = testutil::ReadFile(dir + "/n.tif");
  ASSERT_EQ(b.size(), kTiffData + 6);
  EXPECT_EQ(b.substr(kTiffData), std::string("\0\0\2\0\xFF\xFF", 6));
  // The colour layout: header + 2 rows x 3 pixels x 3 samples x 2 bytes.
  TAImage c;
  c.Allocate(3, 2, true);
  c.Fill(1000.0f);
  ASSERT_TRUE(WriteTiff16(c, false, dir + "/c.tif"));
  EXPECT_EQ(testutil::ReadFile(dir + "/c.tif").size(), kTiffData + 36);
}

TEST(PictureWrite, Tiff16StretchedTakesTheViewValuesTopRowFirst) {
  const std::string dir = testutil::ScratchDir();
  TAImage img;
  img.Allocate(2, 2, false);
  img.MainPlane.SetPixel(0, 0, 10);
  img.MainPlane.SetPixel(1, 0, 20);
  img.MainPlane.SetPixel(0, 1, 30);
  img.MainPlane.SetPixel(1, 1, 40);
  // A given stretch is used as it is.
  TStretchValues values = [](int x, int y, float& r, float& g, float& b) { r = g = b = 1000.0f * (1 + x + 2 * y); };
  ASSERT_TRUE(WriteTiff16(img, values, dir + "/s.tif"));
  std::string s = testutil::ReadFile(dir + "/s.tif");
  ASSERT_EQ(s.size(), kTiffData + 8);
  uint16_t v[4];
  std::memcpy(v, s.data() + kTiffData, 8);
  EXPECT_EQ(v[0], 3000);  // top row (y = 1) first
  EXPECT_EQ(v[1], 4000);
  EXPECT_EQ(v[2], 1000);
  EXPECT_EQ(v[3], 2000);
  // Without one, the view range maps linearly onto 0..65535.
  img.ViewLow = 20;
  img.ViewHigh = 40;
  ASSERT_TRUE(WriteTiff16(img, true, dir + "/l.tif"));
  s = testutil::ReadFile(dir + "/l.tif");
  std::memcpy(v, s.data() + kTiffData, 8);
  EXPECT_EQ(v[0], 32768);  // 30 -> half of 65535, rounded to even
  EXPECT_EQ(v[1], 65535);
  EXPECT_EQ(v[2], 0);
  EXPECT_EQ(v[3], 0);
}

TEST(PictureWrite, FailedWritesLeaveTheOldFile) {
  const std::string dir = testutil::ScratchDir();
  const std::string path = dir + "/old.bmp";
  testutil::WriteFile(path, "old contents");
  // Too wide for the 16-bit size fields of the TIFF layout.
  TBitmap32 wide(70000, 1);
  EXPECT_FALSE(WriteTiffBitmap(wide, path, true));
  EXPECT_EQ(testutil::ReadFile(path), "old contents");
  // A folder that does not exist, and a folder where the file should be.
  TBitmap32 small = PatternBitmap(3, 3);
  EXPECT_FALSE(WriteBmp(small, dir + "/missing/x.bmp", true));
  EXPECT_FALSE(WriteJpeg(small, dir + "/missing/x.jpg", 90));
  mkdir((dir + "/d.tif").c_str(), 0755);
  EXPECT_FALSE(WriteTiffBitmap(small, dir + "/d.tif", true));
  struct stat st;
  EXPECT_EQ(stat((dir + "/d.tif").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // No temporary files are left behind.
  std::string listing;
  testutil::Run("ls -A '" + dir + "'", &listing);
  EXPECT_EQ(listing, "d.tif\nold.bmp\n");
}

// ---------------------------------------------------------------------------------------------
// Transfers, preview, clipboard

TEST(PictureTransfer, ImportPackedLayouts) {
  TAImage img;
  img.Allocate(3, 2, true);
  // 24 bits: rows of 9 bytes padded to 12; row 0 first.
  const uint8_t p24[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE,
                           10, 11, 12, 13, 14, 15, 16, 17, 18, 0xEE, 0xEE, 0xEE};
  ImportPacked(img, p24, 24, false);
  EXPECT_EQ(img.GetRGB(0, 0).B, 1);
  EXPECT_EQ(img.GetRGB(0, 0).R, 3);
  EXPECT_EQ(img.GetRGB(2, 1).G, 17);
  EXPECT_FALSE(img.Mask.IsActive());
  // 64 bits with alpha: the mask takes the 16-bit alpha.
  uint16_t p64[2][3][4];
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      p64[y][x][0] = uint16_t(100 * x);
      p64[y][x][1] = uint16_t(1000 + y);
      p64[y][x][2] = 7;
      p64[y][x][3] = uint16_t(x * 30000);
    }
  ImportPacked(img, p64, 64, true);
  EXPECT_EQ(img.GetRGB(2, 1).R, 200);
  EXPECT_EQ(img.GetRGB(2, 1).G, 1001);
  ASSERT_TRUE(img.Mask.IsActive());
  EXPECT_EQ(img.Mask.Weight(2, 0), 60000);
  // 32 bits with alpha: 8-bit alpha x 257.
  uint8_t p32[2][3][4] = {};
  p32[1][1][3] = 255;
  ImportPacked(img, p32, 32, true);
  EXPECT_EQ(img.Mask.Weight(1, 1), 65535);
  EXPECT_EQ(img.Mask.Weight(0, 1), 0);
  // 96 bits: floats without padding.
  float p96[2][3][3];
  for (int i = 0; i < 18; ++i) (&p96[0][0][0])[i] = 0.5f * i;
  ImportPacked(img, p96, 96, false);
  EXPECT_EQ(img.GetRGB(1, 1).R, 0.5f * 12);
  EXPECT_EQ(img.GetRGB(1, 1).B, 0.5f * 14);
}

TEST(PictureTransfer, FitPreviewKeepsTheWidthAsTheLongerSide) {
  struct {
    int W, Width, Height, OutW, OutH;
  } cases[] = {{100, 200, 100, 100, 50}, {100, 100, 200, 50, 100}, {100, 1000, 1, 100, 1},
               {100, 1, 1000, 1, 100},   {64, 64, 64, 64, 64}};
  for (const auto& c : cases) {
    TBitmap32 p(c.W, 7);
    FitPreview(p, c.Width, c.Height);
    EXPECT_EQ(p.Width, c.OutW) << c.Width << "x" << c.Height;
    EXPECT_EQ(p.Height, c.OutH) << c.Width << "x" << c.Height;
  }
  // DrawPreview stretches the whole picture, keeping its orientation.
  TBitmap32 pic(4, 2), prev(8, 4);
  pic.SetPixel(0, 0, 0x112233);
  pic.SetPixel(3, 1, 0x445566);
  DrawPreview(pic, prev);
  EXPECT_EQ(prev.Pixel(0, 0), 0x112233u);
  EXPECT_EQ(prev.Pixel(1, 1), 0x112233u);
  EXPECT_EQ(prev.Pixel(7, 3), 0x445566u);
}

TEST(PictureTransfer, ClipboardBitmapLoadsAsAnEightBitPicture) {
  TBitmap32 grey(5, 4);
  for (uint32_t& w : grey.Words) w = 0x404040;
  grey.SetPixel(4, 3, 0xFFFFFF);
  SetClipboardBitmap(&grey);
  TRead g = ReadWith(ReadClipboard, kClipboardPath);
  ASSERT_TRUE(g.Loaded());
  EXPECT_EQ(g.Flags(), 0x85u);
  EXPECT_FALSE(g.Image->IsColor());
  EXPECT_EQ(g.Image->GetPixel(4, 3), 255.0f);  // upper right stays upper right
  EXPECT_EQ(g.Image->Header.ReadNumber("NAXIS3"), 3);  // the header is a colour one anyway
  grey.SetPixel(0, 0, 0x400040);
  TRead c = ReadWith(ReadClipboard, kClipboardPath);
  ASSERT_TRUE(c.Loaded());
  EXPECT_TRUE(c.Image->IsColor());
  // Another path is not the clipboard's; no bitmap fails.
  EXPECT_EQ(ReadWith(ReadClipboard, "/tmp/Clipboard_.bmp").Flags(), 0u);
  SetClipboardBitmap(nullptr);
  EXPECT_EQ(ReadWith(ReadClipboard, kClipboardPath).Flags(), 0x100u);
}

}  // namespace
