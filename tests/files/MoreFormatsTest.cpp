// Run-length and colour-mapped Targa, JPEG 2000, and TIFF with float samples, planes stored
// apart, strips and orientations, written by ImageMagick and ffmpeg: each opens with the size,
// colour-ness, values and orientation of the tool's own decode of the same file.
#include <gtest/gtest.h>

#include <string>

#include "PictureHelpers.h"
#include "core/DecodeRun.h"
#include "doc/DocOpen.h"
#include "core/ImaHeader.h"

using namespace pictest;

namespace {

struct TFormatCase {
  const char* Name;
  const char* File;
  bool GreySource, SixteenSource;
  const char* Args;  // convert options between the source and the file
  bool Color;
  int DumpDepth;     // 8, 16, or 32 for a float dump
  double Tolerance;
  uint32_t Flags;
  bool Float;
  // The reference decode turns the picture upright by the file's orientation (ImageMagick
  // keeps the stored row order otherwise).
  bool AutoOrient;
};

const TFormatCase kCases[] = {
    // Targa: ImageMagick stores its rows top first and marks the file accordingly only when the
    // picture says so, so the upright reference is the auto-oriented decode.
    {"TgaRle24", "r24.tga", false, false, "-compress RLE", true, 8, 0, 0x85, false, true},
    {"TgaRle32", "r32.tga", false, false, "-alpha set -compress RLE", true, 8, 0, 0x85, false, true},
    {"TgaRleGrey", "rg.tga", true, false, "-compress RLE", false, 8, 0, 0x85, false, true},
    {"TgaRlePalette", "rp.tga", false, false, "-colors 23 -type Palette -compress RLE", true, 8, 0, 0x85, false, true},
    {"TgaPalette", "p.tga", false, false, "-colors 23 -type Palette -compress None", true, 8, 0, 0x85, false, true},
    {"TgaTopLeft", "tl.tga", false, false, "-orient TopLeft -compress RLE", true, 8, 0, 0x85, false, true},
    // JPEG 2000 (ImageMagick writes it losslessly): the code stream alone or in the JP2 box.
    {"Jp2Rgb8", "c8.jp2", false, false, "", true, 8, 0, 0x85, false, false},
    {"Jp2Grey8", "g8.jp2", true, false, "", false, 8, 0, 0x85, false, false},
    {"J2kGrey16", "g16.j2k", true, true, "-depth 16", false, 16, 0, 0x80, false, false},
    {"Jp2Rgb16", "c16.jp2", false, true, "-depth 16", true, 16, 0, 0x80, false, false},
    // TIFF floats: 32 and 64 bits and 16-bit halves (ImageMagick maps 0..65535 onto 0..1).
    {"TiffDoubleGrey", "d.tif", true, true, "-define quantum:format=floating-point -depth 64", false, 32, 1e-6, 0x80, true, false},
    {"TiffDoubleRgbMsb", "dm.tif", false, true, "-endian MSB -define quantum:format=floating-point -depth 64", true, 32, 1e-6, 0x80, true, false},
    {"TiffHalfGrey", "h.tif", true, true, "-define quantum:format=floating-point -depth 16", false, 32, 5e-4, 0x80, true, false},
    // Planes stored one after the other, strips of a few rows, alpha beside the colours.
    {"TiffPlanar48", "p48.tif", false, true, "-interlace plane -depth 16", true, 16, 0, 0x80, false, false},
    {"TiffPlanarFloat", "pf.tif", false, true, "-interlace plane -define quantum:format=floating-point -depth 32", true, 32, 1e-6, 0x80, true, false},
    {"TiffStrips", "s.tif", true, true, "-define tiff:rows-per-strip=3 -depth 16", false, 16, 0, 0x80, false, false},
    {"TiffPlanarStrips", "ps.tif", false, false, "-interlace plane -define tiff:rows-per-strip=2 -depth 8", true, 8, 0, 0x85, false, false},
    {"TiffRgba16", "a.tif", false, true, "-alpha set -depth 16", true, 16, 0, 0x80, false, false},
    {"TiffGreyAlpha", "ga.tif", true, false, "-alpha set -depth 8", false, 8, 0, 0x85, false, false},
    // The eight orientations of the TIFF tag.
    {"TiffTopRight", "o2.tif", false, false, "-orient TopRight", true, 8, 0, 0x85, false, true},
    {"TiffBottomRight", "o3.tif", false, false, "-orient BottomRight", true, 8, 0, 0x85, false, true},
    {"TiffBottomLeft", "o4.tif", true, true, "-orient BottomLeft -depth 16", false, 16, 0, 0x80, false, true},
    {"TiffLeftTop", "o5.tif", false, false, "-orient LeftTop", true, 8, 0, 0x85, false, true},
    {"TiffRightTop", "o6.tif", true, true, "-orient RightTop -depth 16", false, 16, 0, 0x80, false, true},
    {"TiffRightBottom", "o7.tif", false, false, "-orient RightBottom", true, 8, 0, 0x85, false, true},
    {"TiffLeftBottom", "o8.tif", false, true, "-orient LeftBottom -depth 16 -interlace plane", true, 16, 0, 0x80, false, true},
    // Compressed files decode through FreeImage, which keeps the stored order: the tag still
    // turns them upright.
    {"TiffLzwRightTop", "l6.tif", false, false, "-compress LZW -orient RightTop", true, 8, 0, 0x85, false, true},
    {"TiffLzwBottomRight", "l3.tif", true, true, "-compress LZW -orient BottomRight -depth 16", false, 16, 0, 0x80, false, true},
};

class MoreFormats : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(MoreFormats, OpenLikeTheToolsOwnDecode) {
  REQUIRE_CONVERT();
  const TFormatCase& c = GetParam();
  const std::string dir = testutil::ScratchDir();
  const std::string src = WritePattern(dir + (c.GreySource ? "/src.pgm" : "/src.ppm"), 13, 11,
                                       c.GreySource, c.SixteenSource);
  const std::string path = dir + "/" + c.File;
  ASSERT_TRUE(Convert(Quote(src) + " " + c.Args + " " + Quote(path)));
  // Targa and TIFF are the program's own readers: no outside decoder may be needed.
  const bool own = LowerCaseExtension(path) != ".jp2" && LowerCaseExtension(path) != ".j2k" &&
                   std::string(c.Args).find("LZW") == std::string::npos;
  SetOutsideDecodersEnabled(!own);
  TLoadResult r = LoadImage(path);
  SetOutsideDecodersEnabled(true);
  ASSERT_NE(r.Image, nullptr) << r.Message;
  const TAImage& image = *r.Image;
  EXPECT_EQ(r.Flags, c.Flags);
  EXPECT_EQ(image.IsColor(), c.Color);
  EXPECT_EQ(image.IsFloat, c.Float);
  const TDump d = Dump(path, c.DumpDepth == 32 ? 32 : c.DumpDepth, c.DumpDepth == 32,
                       c.AutoOrient ? "-auto-orient" : "");
  EXPECT_LE(CompareWithDump(image, d), c.Tolerance);
  EXPECT_EQ(image.Header.ReadNumber("NAXIS1"), d.Width);
  EXPECT_EQ(image.Header.ReadNumber("NAXIS2"), d.Height);
}

INSTANTIATE_TEST_SUITE_P(Files, MoreFormats, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Targa files of ffmpeg's encoder (rows from the top, 5-bit channels, grey) against ffmpeg's
// own decode.
TEST(MoreFormatsFfmpeg, TargaLikeFfmpegDecodesIt) {
  const std::string ffmpeg = "/usr/bin/ffmpeg";
  if (!testutil::HavePeer(ffmpeg)) GTEST_SKIP() << "no ffmpeg";
  REQUIRE_CONVERT();
  const std::string dir = testutil::ScratchDir();
  const std::string src = WritePattern(dir + "/src.ppm", 13, 11, false, false);
  for (const char* format : {"rgb555le", "bgr24", "bgra", "gray"}) {
    SCOPED_TRACE(format);
    const std::string path = dir + "/" + format + ".tga";
    ASSERT_EQ(testutil::Run(ffmpeg + " -loglevel error -y -i " + Quote(src) + " -pix_fmt " +
                            format + " " + Quote(path)), 0);
    std::string rgb;
    ASSERT_EQ(testutil::Run(ffmpeg + " -loglevel error -i " + Quote(path) +
                            " -f rawvideo -pix_fmt rgb24 -", &rgb), 0);
    ASSERT_EQ(rgb.size(), 13u * 11u * 3u);
    TLoadResult r = LoadImage(path);
    ASSERT_NE(r.Image, nullptr) << r.Message;
    ASSERT_EQ(r.Image->Width(), 13);
    ASSERT_EQ(r.Image->Height(), 11);
    EXPECT_EQ(r.Image->IsColor(), std::string(format) != "gray");
    int worst = 0;
    for (int row = 0; row < 11; ++row)
      for (int x = 0; x < 13; ++x) {
        const TRGB p = r.Image->GetRGB(x, 10 - row);
        const uint8_t* q = reinterpret_cast<const uint8_t*>(rgb.data()) + (row * 13 + x) * 3;
        worst = std::max({worst, std::abs(int(p.R) - q[0]), std::abs(int(p.G) - q[1]),
                          std::abs(int(p.B) - q[2])});
      }
    EXPECT_EQ(worst, 0);
  }
}

// The open dialog offers the new formats.
TEST(MoreFormatsFilter, OpenFilterListsThem) {
  const std::string filter = QtOpenFilter();
  for (const char* pattern : {"*.tga", "*.jp2", "*.j2k", "*.tif"})
    EXPECT_NE(filter.find(pattern), std::string::npos) << pattern;
}

}  // namespace
