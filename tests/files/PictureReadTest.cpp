// Pictures written by ImageMagick open with the right size, colour-ness, orientation and
// values (ImageMagick's own decode of the same file is the reference), and the EXIF cards.
#include <gtest/gtest.h>

#include <string>

#include "PictureHelpers.h"
#include "core/ImaHeader.h"

using namespace pictest;

namespace {

struct TReadCase {
  const char* Name;
  const char* File;     // written into the scratch folder
  bool GreySource;      // pattern source: grey PGM instead of colour PPM
  bool SixteenSource;   // 16-bit source samples
  const char* Args;     // convert options between the source and the file
  TReader Reader;
  bool Color;           // expected colour-ness of the image
  int DumpDepth;        // 8, 16, or 32 for a float dump
  double Scale;         // image value = dump value x Scale
  double Tolerance;
  uint32_t Flags;
  bool Float;
  int FileBits;         // BMP: the bit count the file must have (0: not checked)
};

const TReadCase kReadCases[] = {
    {"Bmp24", "c24.bmp", false, false, "BMP3:", ReadBmp, true, 8, 1, 0, 0x85, false, 24},
    {"Bmp8Palette", "p8.bmp", false, false, "-type Palette BMP3:", ReadBmp, true, 8, 1, 0, 0x85, false, 8},
    {"Bmp8Grey", "g8.bmp", true, false, "-type Palette BMP3:", ReadBmp, false, 8, 1, 0, 0x85, false, 8},
    {"Bmp4", "p4.bmp", false, false, "-colors 9 -type Palette BMP3:", ReadBmp, true, 8, 1, 0, 0x85, false, 4},
    {"Bmp1", "m1.bmp", false, false, "-type Bilevel BMP3:", ReadBmp, false, 8, 1, 0, 0x85, false, 1},
    {"BmpRle8", "rle.bmp", false, false, "-type Palette -compress RLE BMP3:", ReadBmp, true, 8, 1, 0, 0x85, false, 8},
    {"Bmp16", "c16.bmp", false, false, "-define bmp:subtype=RGB565 BMP:", ReadBmp, true, 8, 1, 1, 0x85, false, 16},
    {"Bmp32", "c32.bmp", false, false, "-alpha set BMP:", ReadBmp, true, 8, 1, 0, 0x85, false, 32},
    {"JpegColour", "c.jpg", false, false, "-quality 95", ReadJpeg, true, 8, 1, 2, 0x85, false, 0},
    {"JpegGrey", "g.jpg", true, false, "-quality 95 -colorspace Gray", ReadJpeg, false, 8, 1, 2, 0x85, false, 0},
    {"JpegProgressive", "p.jpg", false, false, "-quality 90 -interlace Plane", ReadJpeg, true, 8, 1, 2, 0x85, false, 0},
    {"Tiff8GreyLsb", "g8l.tif", true, false, "-endian LSB -depth 8", ReadTiff, false, 8, 1, 0, 0x85, false, 0},
    {"Tiff8GreyMsb", "g8m.tif", true, false, "-endian MSB -depth 8", ReadTiff, false, 8, 1, 0, 0x85, false, 0},
    {"Tiff16GreyLsb", "g16l.tif", true, true, "-endian LSB -depth 16", ReadTiff, false, 16, 1, 0, 0x80, false, 0},
    {"Tiff16GreyMsb", "g16m.tif", true, true, "-endian MSB -depth 16", ReadTiff, false, 16, 1, 0, 0x80, false, 0},
    {"Tiff24Lsb", "c8l.tif", false, false, "-endian LSB -depth 8", ReadTiff, true, 8, 1, 0, 0x85, false, 0},
    {"Tiff48Msb", "c16m.tif", false, true, "-endian MSB -depth 16", ReadTiff, true, 16, 1, 0, 0x80, false, 0},
    {"Tiff48Lsb", "c16l.tif", false, true, "-endian LSB -depth 16", ReadTiff, true, 16, 1, 0, 0x80, false, 0},
    {"TiffFloatGreyMsb", "fg.tif", true, true,
     "-endian MSB -define quantum:format=floating-point -depth 32", ReadTiff, false, 32, 1, 1e-6, 0x80, true, 0},
    {"TiffFloatRgbLsb", "fc.tif", false, true,
     "-endian LSB -define quantum:format=floating-point -depth 32", ReadTiff, true, 32, 1, 1e-6, 0x80, true, 0},
    // Compressed files go through FreeImage.
    {"TiffLzw24", "lzw8.tif", false, false, "-compress LZW -depth 8", ReadTiff, true, 8, 1, 0, 0x85, false, 0},
    {"TiffLzw16Grey", "lzw16.tif", true, true, "-compress LZW -depth 16", ReadTiff, false, 16, 1, 0, 0x80, false, 0},
    {"TiffZip48", "zip16.tif", false, true, "-compress Zip -depth 16", ReadTiff, true, 16, 1, 0, 0x80, false, 0},
    {"Gif", "c.gif", false, false, "", ReadFreeImage, true, 8, 1, 0, 0x85, false, 0},
    {"Pcx", "c.pcx", false, false, "", ReadFreeImage, true, 8, 1, 0, 0x85, false, 0},
    {"Psd8", "c8.psd", false, false, "-depth 8", ReadFreeImage, true, 8, 1, 0, 0x85, false, 0},
    {"Psd16", "c16.psd", false, true, "-depth 16", ReadFreeImage, true, 16, 1, 0, 0x80, false, 0},
};

class PictureRead : public ::testing::TestWithParam<TReadCase> {};

// The output format's prefix ("BMP3:") goes in front of the file name.
std::string Target(const TReadCase& c, const std::string& path, std::string& options) {
  std::string args = c.Args;
  size_t colon = args.rfind(':');
  if (colon != std::string::npos && colon + 1 == args.size()) {
    size_t space = args.rfind(' ', colon);
    std::string prefix = args.substr(space == std::string::npos ? 0 : space + 1);
    options = space == std::string::npos ? "" : args.substr(0, space);
    return prefix + path;
  }
  options = args;
  return path;
}

TEST_P(PictureRead, MatchesImageMagicksDecode) {
  REQUIRE_CONVERT();
  const TReadCase& c = GetParam();
  const std::string dir = testutil::ScratchDir();
  const std::string src = WritePattern(dir + (c.GreySource ? "/src.pgm" : "/src.ppm"), 13, 11,
                                       c.GreySource, c.SixteenSource);
  const std::string path = dir + "/" + c.File;
  std::string options;
  const std::string target = Target(c, path, options);
  ASSERT_TRUE(Convert(Quote(src) + " " + options + " " + Quote(target)));
  const std::string bytes = testutil::ReadFile(path);
  if (c.FileBits) {
    ASSERT_GE(bytes.size(), 30u);
    ASSERT_EQ(static_cast<uint8_t>(bytes[28]), c.FileBits) << "ImageMagick wrote another depth";
  }

  TRead r = ReadWith(c.Reader, path);
  ASSERT_TRUE(r.Loaded()) << std::hex << r.Flags();
  EXPECT_EQ(r.Flags(), c.Flags);
  EXPECT_EQ(r.Image->IsColor(), c.Color);
  EXPECT_EQ(r.Image->IsFloat, c.Float);
  EXPECT_EQ(r.Image->Width(), 13);
  EXPECT_EQ(r.Image->Height(), 11);
  const TDump d = c.DumpDepth == 32 ? Dump(path, 32, true) : Dump(path, c.DumpDepth);
  EXPECT_LE(CompareWithDump(*r.Image, d, c.Scale), c.Tolerance);
  // The header describes the picture.
  EXPECT_EQ(r.Image->Header.ReadNumber("NAXIS1"), 13);
  EXPECT_EQ(r.Image->Header.ReadNumber("NAXIS2"), 11);
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The reference itself is right: the lossless conversions reproduce the written pattern, top
// row first, so the comparisons above also prove the orientation.
TEST(PictureReadPattern, LosslessFilesHoldThePatternUpright) {
  REQUIRE_CONVERT();
  const std::string dir = testutil::ScratchDir();
  WritePattern(dir + "/src.ppm", 13, 11, false, false);
  ASSERT_TRUE(Convert(Quote(dir + "/src.ppm") + " -endian MSB " + Quote(dir + "/c.tif")));
  TRead r = ReadWith(ReadTiff, dir + "/c.tif");
  ASSERT_TRUE(r.Loaded());
  for (int row = 0; row < 11; ++row)
    for (int x = 0; x < 13; ++x) {
      TRGB p = r.Image->GetRGB(x, 10 - row);
      ASSERT_EQ(p.R, PatternValue(x, row, 0));
      ASSERT_EQ(p.G, PatternValue(x, row, 1));
      ASSERT_EQ(p.B, PatternValue(x, row, 2));
    }
}

// HDR and EXR hold floats; ImageMagick applies a gamma on reading them back, FreeImage hands
// over the stored values, so the reference is the written pattern (RGBE shares one exponent
// and keeps 8 bits of the largest channel).
TEST(PictureReadFloat, HdrAndExrHoldTheStoredValuesUpright) {
  REQUIRE_CONVERT();
  const std::string dir = testutil::ScratchDir();
  WritePattern(dir + "/src.ppm", 13, 11, false, false);
  for (const char* name : {"c.hdr", "c.exr"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    ASSERT_TRUE(Convert(Quote(dir + "/src.ppm") + " " + Quote(path)));
    const std::string bytes = testutil::ReadFile(path);
    if (std::string(name) == "c.exr" && bytes.compare(0, 4, "\x76\x2f\x31\x01") != 0) {
      std::printf("EXR skipped: this ImageMagick cannot write EXR (it wrote another format)\n");
      continue;
    }
    TRead r = ReadWith(ReadFreeImage, path);
    ASSERT_TRUE(r.Loaded()) << std::hex << r.Flags();
    EXPECT_EQ(r.Flags(), 0x80u);
    EXPECT_TRUE(r.Image->IsFloat);
    ASSERT_TRUE(r.Image->IsColor());
    ASSERT_EQ(r.Image->Width(), 13);
    ASSERT_EQ(r.Image->Height(), 11);
    for (int row = 0; row < 11; ++row)
      for (int x = 0; x < 13; ++x) {
        TRGB p = r.Image->GetRGB(x, 10 - row);
        const float got[3] = {p.R, p.G, p.B};
        for (int c = 0; c < 3; ++c) {
          const double want = PatternValue(x, row, c) / 255.0;
          ASSERT_NEAR(got[c], want, 1.0 / 128) << x << "," << row << " c" << c;
        }
      }
  }
}

// A bitmap stored top-down (negative height) opens the same as its bottom-up twin.
TEST(PictureReadBmp, TopDownRowsAreTurned) {
  REQUIRE_CONVERT();
  const std::string dir = testutil::ScratchDir();
  WritePattern(dir + "/src.ppm", 13, 11, false, false);
  ASSERT_TRUE(Convert(Quote(dir + "/src.ppm") + " BMP3:" + Quote(dir + "/up.bmp")));
  std::string b = testutil::ReadFile(dir + "/up.bmp");
  const size_t offset = static_cast<uint8_t>(b[10]) | (static_cast<uint8_t>(b[11]) << 8);
  const size_t stride = (13 * 3 + 3) & ~3;
  std::string flipped = b.substr(0, offset);
  for (int r = 10; r >= 0; --r) flipped += b.substr(offset + r * stride, stride);
  int32_t h = -11;
  std::memcpy(&flipped[22], &h, 4);
  testutil::WriteFile(dir + "/down.bmp", flipped);
  TRead up = ReadWith(ReadBmp, dir + "/up.bmp"), down = ReadWith(ReadBmp, dir + "/down.bmp");
  ASSERT_TRUE(up.Loaded());
  ASSERT_TRUE(down.Loaded());
  ASSERT_EQ(down.Image->Height(), 11);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 13; ++x) {
      ASSERT_EQ(up.Image->GetRGB(x, y).R, down.Image->GetRGB(x, y).R);
      ASSERT_EQ(up.Image->GetRGB(x, y).B, down.Image->GetRGB(x, y).B);
    }
}

// ---------------------------------------------------------------------------------------------
// EXIF

namespace {

// An APP1 "Exif" segment: IFD0 with Make and DateTime and the Exif pointer, the Exif IFD with
// ExposureTime 1/8000 and DateTimeOriginal.
std::string ExifSegment(bool big) {
  std::string t;
  auto u16 = [&](uint32_t v) {
    if (big) {
      t += static_cast<char>(v >> 8);
      t += static_cast<char>(v);
    } else {
      t += static_cast<char>(v);
      t += static_cast<char>(v >> 8);
    }
  };
  auto u32 = [&](uint32_t v) {
    if (big) {
      for (int i = 3; i >= 0; --i) t += static_cast<char>(v >> (8 * i));
    } else {
      for (int i = 0; i < 4; ++i) t += static_cast<char>(v >> (8 * i));
    }
  };
  auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
    u16(tag);
    u16(type);
    u32(count);
    u32(value);
  };
  t += big ? "MM" : "II";
  u16(42);
  u32(8);
  // IFD0 at 8: 3 entries -> 2 + 36 + 4 = 42 bytes, data from 50.
  u16(3);
  entry(271, 2, 10, 50);   // Make "Nubicam 1" + NUL
  entry(306, 2, 20, 60);   // DateTime
  entry(34665, 4, 1, 80);  // Exif IFD
  u32(0);
  t += std::string("Nubicam 1\0", 10);
  t += std::string("2020:01:01 00:00:00\0", 20);
  // Exif IFD at 80: 3 entries -> 42 bytes, data from 122.
  u16(3);
  entry(33434, 5, 1, 122);
  entry(36867, 2, 20, 130);
  entry(36868, 2, 20, 130);  // DateTimeDigitized: ignored
  u32(0);
  u32(1);
  u32(8000);
  t += std::string("2021:03:04 05:06:07\0", 20);
  std::string seg = "Exif";
  seg += std::string(2, '\0');
  seg += t;
  const size_t len = seg.size() + 2;
  return std::string("\xFF\xE1", 2) + static_cast<char>(len >> 8) + static_cast<char>(len & 255) + seg;
}

}  // namespace

TEST(PictureExif, DateAndExposureCardsInBothByteOrders) {
  REQUIRE_CONVERT();
  const std::string dir = testutil::ScratchDir();
  WritePattern(dir + "/src.ppm", 13, 11, false, false);
  ASSERT_TRUE(Convert(Quote(dir + "/src.ppm") + " -strip -quality 90 " + Quote(dir + "/plain.jpg")));
  const std::string plain = testutil::ReadFile(dir + "/plain.jpg");
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    // Right after the start of image, so that the "Exif" test at bytes 6-9 finds it.
    const std::string path = dir + (big ? "/mm.jpg" : "/ii.jpg");
    testutil::WriteFile(path, plain.substr(0, 2) + ExifSegment(big) + plain.substr(2));
    TRead r = ReadWith(ReadJpeg, path);
    ASSERT_TRUE(r.Loaded()) << std::hex << r.Flags();
    const TFitsStrings& h = r.Image->Header;
    // DateTimeOriginal comes after DateTime and wins.
    EXPECT_EQ(h.ReadString("DATE-OBS"), "2021-03-04T05:06:07");
    // 1/8000 s is raised to the 1 ms the card can show.
    ASSERT_GE(h.FindKey("EXPOSURE"), 0);
    EXPECT_EQ(h[h.FindKey("EXPOSURE")], "EXPOSURE=                0.001");
    bool make = false;
    for (const std::string& card : h.Lines) make = make || card == "COMMENT Nubicam 1";
    EXPECT_TRUE(make);
    // The picture under the segment is intact.
    EXPECT_LE(CompareWithDump(*r.Image, Dump(dir + "/plain.jpg")), 0);
  }
}

// A compressed TIFF goes to FreeImage and still gets its DateTime as DATE-OBS.
TEST(PictureExif, LzwTiffKeepsItsDate) {
  REQUIRE_CONVERT();
  const std::string dir = testutil::ScratchDir();
  WritePattern(dir + "/src.ppm", 13, 11, false, false);
  const std::string path = dir + "/d.tif";
  ASSERT_TRUE(Convert(Quote(dir + "/src.ppm") + " -set comment '2021:03:04 05:06:07' -compress LZW " +
                      Quote(path)));
  // ImageMagick stores the comment as ImageDescription (270); make it DateTime (306).
  std::string b = testutil::ReadFile(path);
  ASSERT_EQ(b.substr(0, 4), std::string("II*\0", 4));
  uint32_t ifd;
  std::memcpy(&ifd, &b[4], 4);
  uint16_t n;
  std::memcpy(&n, &b[ifd], 2);
  bool patched = false;
  for (int i = 0; i < n; ++i) {
    uint16_t tag;
    std::memcpy(&tag, &b[ifd + 2 + 12 * i], 2);
    if (tag == 270) {
      tag = 306;
      std::memcpy(&b[ifd + 2 + 12 * i], &tag, 2);
      patched = true;
    }
  }
  ASSERT_TRUE(patched);
  testutil::WriteFile(path, b);
  TRead r = ReadWith(ReadTiff, path);
  ASSERT_TRUE(r.Loaded()) << std::hex << r.Flags();
  EXPECT_EQ(r.Image->Header.ReadString("DATE-OBS"), "2021-03-04T05:06:07");
  EXPECT_LE(CompareWithDump(*r.Image, Dump(dir + "/src.ppm")), 0);
}

// ---------------------------------------------------------------------------------------------
// Preview mode

TEST(PicturePreview, JpegPreviewIsDrawnAndTheImageStaysEmpty) {
  REQUIRE_CONVERT();
  const std::string dir = testutil::ScratchDir();
  // Left half red, right half blue; 1000 x 500 decodes at a quarter scale.
  ASSERT_TRUE(Convert("-size 500x500 xc:red -size 500x500 xc:blue +append -quality 95 " +
                      Quote(dir + "/p.jpg")));
  TBitmap32 preview(100, 100);
  TRead r = ReadWith(ReadJpeg, dir + "/p.jpg", &preview);
  EXPECT_EQ(r.Flags(), 0x8Du);
  EXPECT_EQ(r.Image->Width(), 16);  // untouched
  EXPECT_FALSE(r.Image->MainPlane.IsAllocated() && r.Image->Width() == 1000);
  ASSERT_EQ(preview.Width, 100);
  ASSERT_EQ(preview.Height, 50);
  EXPECT_GT(RedOf(preview.Pixel(10, 25)), 200u);
  EXPECT_LT(BlueOf(preview.Pixel(10, 25)), 60u);
  EXPECT_GT(BlueOf(preview.Pixel(90, 25)), 200u);
  // The same file without preview.
  TRead full = ReadWith(ReadJpeg, dir + "/p.jpg");
  ASSERT_TRUE(full.Loaded());
  EXPECT_EQ(full.Image->Width(), 1000);
  EXPECT_EQ(full.Image->Height(), 500);
}

}  // namespace
