// Reading PNG: files made by ImageMagick in every colour type and depth open with the size,
// colour-ness, orientation and values ImageMagick itself decodes; every filter type, the FITS
// header chunk among other text chunks, and the two-colour palette rule.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "PngTestUtil.h"
#include "TestUtil.h"
#include "core/ImaColor.h"
#include "files/uPngCodec.h"

using namespace pngtest;

namespace {

// Chooses how the expected value is derived from ImageMagick's 16-bit reference: Same16 compares
// it as it is, Scaled8 divides it by 257 to get the 8-bit range, and TwoColour expects 255 where
// the reference pixel is among the brightest and 0 everywhere else.
enum class TValues { Same16, Scaled8, TwoColour };

// Args starts with 'G' or 'P' and a space, which the test replaces by the grey gradient or the
// plasma source. Depth and Type are the IHDR values the written file must have, and Color is
// whether the image that is read back is colour.
struct TImCase {
  const char* Name;
  const char* Args;  // convert arguments before the output file
  int Depth, Type;
  bool Color;
  TValues Values;
};

const char* kGrey = "-size 37x23 gradient:black-white";
// The fixed seed makes plasma draw the same picture on every run.
const char* kPlasma = "-seed 3 -size 37x23 plasma:";

// Joins a source and the remaining arguments with one space.
std::string Args(const char* source, const std::string& rest) { return std::string(source) + " " + rest; }

// palette1 is the only TwoColour case. Its two-entry palette reads as black and white, not as the
// palette's own colours.
const TImCase kImCases[] = {
    {"grey8", "G -depth 8 -define png:color-type=0", 8, 0, false, TValues::Scaled8},
    {"grey16", "G -depth 16 -define png:color-type=0", 16, 0, false, TValues::Same16},
    {"grey1", "G -depth 1 -define png:bit-depth=1 -define png:color-type=0", 1, 0, false,
     TValues::Scaled8},
    {"grey2", "G -depth 2 -define png:bit-depth=2 -define png:color-type=0", 2, 0, false,
     TValues::Scaled8},
    {"grey4", "G -depth 4 -define png:bit-depth=4 -define png:color-type=0", 4, 0, false,
     TValues::Scaled8},
    {"greyalpha8",
     "G -depth 8 -alpha set -channel A -fx 'i/w' +channel -define png:color-type=4", 8, 4, false,
     TValues::Scaled8},
    {"greyalpha16",
     "G -depth 16 -alpha set -channel A -fx 'i/w' +channel -define png:color-type=4", 16, 4,
     false, TValues::Same16},
    {"rgb8", "P -depth 8 -define png:color-type=2", 8, 2, true, TValues::Scaled8},
    {"rgb16", "P -depth 16 -define png:color-type=2", 16, 2, true, TValues::Same16},
    {"rgba8", "P -depth 8 -alpha set -channel A -fx 'j/h' +channel -define png:color-type=6", 8,
     6, true, TValues::Scaled8},
    {"rgba16", "P -depth 16 -alpha set -channel A -fx 'j/h' +channel -define png:color-type=6",
     16, 6, true, TValues::Same16},
    {"palette1",
     "P +dither -colors 2 -define png:exclude-chunks=bKGD -define png:bit-depth=1 "
     "-define png:color-type=3",
     1, 3, true, TValues::TwoColour},
    {"palette2",
     "P +dither -colors 4 -define png:exclude-chunks=bKGD -define png:bit-depth=2 "
     "-define png:color-type=3",
     2, 3, true, TValues::Scaled8},
    {"palette4",
     "P +dither -colors 16 -define png:exclude-chunks=bKGD -define png:bit-depth=4 "
     "-define png:color-type=3",
     4, 3, true, TValues::Scaled8},
    {"palette8", "P +dither -colors 200 -type Palette -define png:color-type=3", 8, 3, true,
     TValues::Scaled8},
};

class PngImageMagickRead : public ::testing::TestWithParam<TImCase> {};

TEST_P(PngImageMagickRead, SizeColourOrientationAndValuesMatchImageMagick) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick not installed";
  const TImCase& c = GetParam();
  const std::string dir = testutil::ScratchDir(), path = dir + "/in.png";
  std::string args = c.Args;
  // substr(2) drops the letter and its space. For example, "G -depth 8 ..." becomes kGrey followed
  // by " -depth 8 ...".
  args = Args(args[0] == 'G' ? kGrey : kPlasma, args.substr(2));
  ASSERT_TRUE(Convert(args + " '" + path + "'"));
  // The file must really be of the layout the case is about.
  TIhdr h = ReadIhdr(path);
  ASSERT_EQ(h.Depth, c.Depth);
  ASSERT_EQ(h.Type, c.Type);
  ASSERT_EQ(h.Interlace, 0);
  TRef ref;
  // Asks for alpha, so the reference has four channels and At(..., 3) below gives the 16-bit
  // alpha.
  ASSERT_TRUE(Reference(path, ref, true));

  TAImage image;
  uint32_t flags = ReadPng(path, image);
  const bool eightBit = c.Depth <= 8;
  // Files of 8 bits or fewer also raise Picture8 and Range8Bit. 16-bit files report only Loaded.
  EXPECT_EQ(flags, LoadFlag::Loaded | (eightBit ? LoadFlag::Picture8 | LoadFlag::Range8Bit : 0u));
  ASSERT_EQ(image.Width(), ref.Width);
  ASSERT_EQ(image.Height(), ref.Height);
  EXPECT_EQ(image.IsColor(), c.Color);
  // BITPIX follows the sample range, not the file depth: depths 1 to 8 all give 8.
  EXPECT_EQ(image.Header.ReadNumber("BITPIX"), eightBit ? 8 : 16);
  EXPECT_EQ(image.Header.ReadNumber("NAXIS"), c.Color ? 3 : 2);

  // Two-colour palettes read as black and white: the brighter entry gives 255.
  auto bright = [&](int x, int top) {
    // Counts green twice, on the 16-bit reference values. In a two-colour file, the pixels of the
    // brighter colour are exactly those that reach the maximum found below.
    return ref.At(x, top, 0) + 2 * ref.At(x, top, 1) + ref.At(x, top, 2);
  };
  int maxBright = 0;
  for (int top = 0; top < ref.Height; ++top)
    for (int x = 0; x < ref.Width; ++x) maxBright = std::max(maxBright, bright(x, top));

  // The outer loop stops at the first row that begins with five or more failures, so a wholly
  // wrong decode does not flood the log.
  int bad = 0;
  for (int y = 0; y < image.Height() && bad < 5; ++y) {
    const int top = ref.Height - 1 - y;  // image row 0 is the bottom of the picture
    for (int x = 0; x < image.Width(); ++x) {
      float expect[3];
      for (int k = 0; k < 3; ++k) {
        const uint16_t v = ref.At(x, top, k);
        // For Scaled8, a reference of 65535 expects 255 and 32896 expects 128.
        expect[k] = c.Values == TValues::Same16    ? v
                    : c.Values == TValues::Scaled8 ? v / 257.0f
                    : (bright(x, top) == maxBright ? 255.0f : 0.0f);
      }
      const TRGB got = image.GetRGB(x, y);
      // For grey images only G is compared. R and B are checked only when the case is colour.
      if (got.G != expect[1] || (c.Color && (got.R != expect[0] || got.B != expect[2]))) {
        ADD_FAILURE() << "pixel " << x << "," << y << " got " << got.R << " " << got.G << " "
                      << got.B << " expected " << expect[0] << " " << expect[1] << " "
                      << expect[2];
        ++bad;
      }
    }
  }

  // The codec keeps the alpha samples where the layout has them.
  if (c.Type == 4 || c.Type == 6) {
    // Reads the file again through the codec, whose GetPixel takes the row counted from the top
    // and also returns the alpha sample.
    TPNGManager png;
    ASSERT_TRUE(png.ReadImage(path));
    for (int top = 0; top < ref.Height; ++top)
      for (int x = 0; x < ref.Width; ++x) {
        uint16_t a, r, g, b;
        ASSERT_TRUE(png.GetPixel(x, top, a, r, g, b));
        // 8-bit alpha is widened by 257 to match the reference; for example, 255 times 257 gives
        // 65535.
        ASSERT_EQ(c.Depth == 16 ? a : a * 257, ref.At(x, top, 3)) << x << "," << top;
      }
  }
}

// The case name becomes the test-name suffix, e.g.
// Layouts/PngImageMagickRead.SizeColourOrientationAndValuesMatchImageMagick/grey8.
INSTANTIATE_TEST_SUITE_P(Layouts, PngImageMagickRead, ::testing::ValuesIn(kImCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PngRead, GradientPictureIsUpright) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick not installed";
  const std::string path = testutil::ScratchDir() + "/g.png";
  // Black at the top of the picture, white at the bottom.
  ASSERT_TRUE(Convert("-size 5x40 gradient:black-white -depth 16 '" + path + "'"));
  TAImage image;
  ASSERT_TRUE(ReadPng(path, image) & LoadFlag::Loaded);
  // Image row 0 is the bottom of the picture, so it holds the white end of the gradient.
  EXPECT_EQ(image.GetPixel(2, 0), 65535.0f);   // bottom row
  EXPECT_EQ(image.GetPixel(2, 39), 0.0f);      // top row
}

// Lines in all five filter types, at three different bytes-per-pixel steps, decoded the same
// by ImageMagick (which checks the crafted files) and by the codec.
TEST(PngRead, AllFilterTypes) {
  struct TLayout {
    // Bpp is the filter step: bytes per whole pixel, but at least 1. That gives 1 for 8-bit grey,
    // 6 for 16-bit RGB, 4 for 8-bit RGBA, and 1 for 4-bit grey.
    int Depth, Type, Bpp, Channels;
  } layouts[] = {{8, 0, 1, 1}, {16, 2, 6, 3}, {8, 6, 4, 4}, {4, 0, 1, 1}};
  const std::string dir = testutil::ScratchDir();
  // A fixed seed keeps the noise, and so any failure, reproducible.
  std::mt19937 rng(7);
  for (const TLayout& l : layouts) {
    for (int first = 0; first < 5; ++first) {  // each filter also on the first line
      SCOPED_TRACE("depth " + std::to_string(l.Depth) + " type " + std::to_string(l.Type) +
                   " first filter " + std::to_string(first));
      const int w = 13, h = 11;
      // Rounds bits up to whole bytes. For example, 4-bit grey gives 13 × 4 = 52 bits, and (52 +
      // 7) / 8 = 7 bytes; 16-bit RGB gives 624 bits, which is 78 bytes.
      const size_t lineBytes = (static_cast<size_t>(w) * l.Channels * l.Depth + 7) / 8;
      std::string raw(lineBytes * h, '\0');
      // Smooth data with noise, so that predictions differ from plain bytes.
      for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<char>((i * 3 + rng() % 40) & 255);
      std::vector<int> filters;
      for (int k = 0; k < 5; ++k) filters.push_back((first + k) % 5);
      const std::string file =
          MakePng(IhdrData(w, h, l.Depth, l.Type),
                  Deflate(FilterLines(raw, lineBytes, static_cast<size_t>(l.Bpp), filters)));
      const std::string path = dir + "/f.png";
      testutil::WriteFile(path, file);

      TPNGManager png;
      ASSERT_TRUE(png.ReadImage(path));
      // Line(y) must give the unfiltered bytes of line y, counted from the top, exactly as they
      // were built.
      for (int y = 0; y < h; ++y)
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(png.Line(y)), lineBytes),
                  raw.substr(y * lineBytes, lineBytes))
            << "line " << y;
      // Without ImageMagick, only the byte comparison above is made.
      if (HaveConvert()) {
        TRef ref;
        ASSERT_TRUE(Reference(path, ref));
        for (int top = 0; top < h; ++top)
          for (int x = 0; x < w; ++x) {
            uint16_t a, r, g, b;
            ASSERT_TRUE(png.GetPixel(x, top, a, r, g, b));
            // For depths below 16, the assertions require GetPixel to return 8-bit-range samples.
            // So a 4-bit 15 must come back as 255, which times 257 gives 65535.
            const int scale = l.Depth == 16 ? 1 : 257;
            ASSERT_EQ(r * scale, ref.At(x, top, 0));
            ASSERT_EQ(g * scale, ref.At(x, top, 1));
            ASSERT_EQ(b * scale, ref.At(x, top, 2));
          }
      }
    }
  }
}

// The first tEXt chunk whose keyword is FITS_HEADER is the header, wherever it stands.
TEST(PngRead, HeaderFromTheSecondTextChunk) {
  const std::string path = testutil::ScratchDir() + "/h.png";
  // A tEXt chunk's data is the keyword, one zero byte, then the text.
  const std::string header = std::string("FITS_HEADER", 11) + '\0' +
                             "OBJECT  = 'M 31'\nEXPTIME =                 30.0\n"
                             "ZIDERAZA=                  100\nNUBIUMAX=                  200\n"
                             "NUBIUTYP=                    0\nEND";
  // A 4 × 3 grey picture of 8 bits with every sample 7: four bytes per line, step 1, filter 0 on
  // each line.
  const std::string raw(4 * 3, '\x07');
  const std::string stream = Deflate(FilterLines(raw, 4, 1, {0}));
  // The real header sits second, after an ordinary comment. The third chunk also uses the
  // FITS_HEADER keyword, and its OBJECT 'no' must lose.
  const std::string extra = Chunk("tEXt", std::string("Comment") + '\0' + "made by hand") +
                            Chunk("tEXt", header) +
                            Chunk("tEXt", std::string("FITS_HEADER", 11) + '\0' + "OBJECT  = 'no'\nEND");
  testutil::WriteFile(path, MakePng(IhdrData(4, 3, 8, 0), stream, extra));
  TAImage image;
  // A header chunk replaces the Picture8 and Range8Bit flags with FitsHeader.
  EXPECT_EQ(ReadPng(path, image), LoadFlag::Loaded | LoadFlag::FitsHeader);
  EXPECT_EQ(image.Header.ReadString("OBJECT"), "M 31");
  EXPECT_DOUBLE_EQ(image.Header.ReadNumber("EXPTIME"), 30.0);
  // BITPIX and NAXIS1 are absent from the header text, so these values must come from the picture
  // itself.
  EXPECT_EQ(image.Header.ReadNumber("BITPIX"), 8);
  EXPECT_EQ(image.Header.ReadNumber("NAXIS1"), 4);
  TDisplayKeys keys = image.Header.ReadDisplayKeys();
  EXPECT_TRUE(keys.Found);
  // The 200 is the NUBIUMAX card of the header text.
  EXPECT_EQ(keys.High, 200);
  EXPECT_EQ(image.GetPixel(3, 2), 7.0f);

  // Without a FITS header chunk: a default header and the 8-bit picture flags.
  testutil::WriteFile(path, MakePng(IhdrData(4, 3, 8, 0), stream,
                                    Chunk("tEXt", std::string("Comment") + '\0' + "x")));
  TAImage plain;
  EXPECT_EQ(ReadPng(path, plain),
            LoadFlag::Loaded | LoadFlag::Picture8 | LoadFlag::Range8Bit);
  // The ignored Comment chunk must not leak any card into the default header.
  EXPECT_FALSE(plain.Header.HasKey("OBJECT"));
  EXPECT_EQ(plain.Header.ReadNumber("NAXIS2"), 3);
}

// A one-bit palette reads as black and white; when the first entry is the brighter one, bit 0
// gives 255.
TEST(PngRead, OneBitPaletteFollowsTheBrighterEntry) {
  const std::string path = testutil::ScratchDir() + "/p.png";
  const std::string raw("\x0F", 1);  // pixels 0 0 0 0 1 1 1 1
  for (bool whiteFirst : {true, false}) {
    // With whiteFirst, palette entry 0 is white and entry 1 is black; otherwise the reverse.
    const std::string plte = whiteFirst ? std::string("\xFF\xFF\xFF\x00\x00\x00", 6)
                                        : std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    testutil::WriteFile(path, MakePng(IhdrData(8, 1, 1, 3), Deflate(FilterLines(raw, 1, 1, {0})),
                                      Chunk("PLTE", plte)));
    TAImage image;
    EXPECT_EQ(ReadPng(path, image), LoadFlag::Loaded | LoadFlag::Picture8 | LoadFlag::Range8Bit);
    // A palette file reads as colour even though its values come out black and white.
    ASSERT_TRUE(image.IsColor());
    const float zeroBit = whiteFirst ? 255.0f : 0.0f;
    for (int x = 0; x < 8; ++x) {
      // For example, with whiteFirst, x 0 to 3 hold index 0 and expect 255, while x 4 to 7 hold
      // index 1 and expect 0.
      const float expect = x < 4 ? zeroBit : 255.0f - zeroBit;
      TRGB p = image.GetRGB(x, 0);
      EXPECT_EQ(p.R, expect);
      EXPECT_EQ(p.G, expect);
      EXPECT_EQ(p.B, expect);
    }
  }
}

// Interlaced files are refused by the codec and go to the general picture reader.
TEST(PngRead, InterlacedGoesToThePictureReader) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick not installed";
  const std::string path = testutil::ScratchDir() + "/il.png";
  ASSERT_TRUE(Convert(std::string(kPlasma) + " -depth 8 -interlace PNG '" + path + "'"));
  ASSERT_EQ(ReadIhdr(path).Interlace, 1);
  TPNGManager png;
  // ReadInfo still reads the header and reports the interlace, so only ReadImage refuses the file.
  EXPECT_TRUE(png.ReadInfo(path));
  EXPECT_TRUE(png.Interlaced);
  EXPECT_FALSE(png.ReadImage(path));
  // NoMemory stays false, which separates a refused layout from a failed allocation.
  EXPECT_FALSE(png.NoMemory);

  TAImage image;
  const uint32_t flags = ReadPng(path, image);
  // Claimed in every case: either read by the picture reader or failed, never passed on.
  ASSERT_TRUE(flags & (LoadFlag::Loaded | LoadFlag::Failed));
  if (!(flags & LoadFlag::Loaded)) GTEST_SKIP() << "the picture reader did not read the file";
  TRef ref;
  ASSERT_TRUE(Reference(path, ref));
  ASSERT_EQ(image.Width(), ref.Width);
  ASSERT_EQ(image.Height(), ref.Height);
  for (int y = 0; y < ref.Height; ++y)
    for (int x = 0; x < ref.Width; ++x)
      ASSERT_EQ(image.GetRGB(x, y).R * 257, ref.At(x, ref.Height - 1 - y, 0)) << x << "," << y;
}

TEST(PngRead, OtherExtensionsAreNotClaimed) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick not installed";
  const std::string dir = testutil::ScratchDir();
  ASSERT_TRUE(Convert(std::string(kGrey) + " '" + dir + "/a.png'"));
  std::string bytes = testutil::ReadFile(dir + "/a.png");
  testutil::WriteFile(dir + "/a.fit", bytes);
  testutil::WriteFile(dir + "/B.PNG", bytes);
  TAImage other, upper;
  // Only .png names are claimed: a .fit file holding the same bytes returns no flags at all.
  EXPECT_EQ(ReadPng(dir + "/a.fit", other), 0u);
  EXPECT_EQ(other.Width(), 16);
  // The extension test ignores case, so B.PNG is read.
  EXPECT_TRUE(ReadPng(dir + "/B.PNG", upper) & LoadFlag::Loaded);
}

}  // namespace
