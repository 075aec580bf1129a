// Damaged and hostile PNG files: every failure is reported through the load flags, nothing is
// read or allocated from an unchecked size, and whatever does open has the right pixels.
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

constexpr uint32_t kNotPng = LoadFlag::Failed | LoadFlag::TooLarge;

// 6 x 5 RGB 16-bit with a FITS header chunk: the small file the sweeps damage.
struct TSample {
  std::string Bytes;
  size_t IdatEnd = 0;  // first byte after the IDAT chunk's CRC
  std::string Raw;
};
TSample MakeSample() {
  TSample s;
  const int w = 6, h = 5;
  for (int i = 0; i < w * h * 3; ++i) {
    const int v = (i * 2311 + 17) & 0xFFFF;
    s.Raw += static_cast<char>(v >> 8);
    s.Raw += static_cast<char>(v & 255);
  }
  const std::string header =
      std::string("FITS_HEADER", 11) + '\0' + "OBJECT  = 'sample'\nEND";
  const std::string head = kSignature + Chunk("IHDR", IhdrData(w, h, 16, 2)) +
                           Chunk("tEXt", header);
  const std::string idat = Chunk("IDAT", Deflate(FilterLines(s.Raw, w * 6, 6, {0, 1, 2, 3, 4})));
  s.Bytes = head + idat + Chunk("IEND", "");
  s.IdatEnd = head.size() + idat.size();
  return s;
}

bool SamePixels(const TAImage& image, const TSample& s) {
  if (image.Width() != 6 || image.Height() != 5 || !image.IsColor()) return false;
  for (int top = 0; top < 5; ++top)
    for (int x = 0; x < 6; ++x) {
      const TRGB p = image.GetRGB(x, 4 - top);
      const float got[3] = {p.R, p.G, p.B};
      for (int k = 0; k < 3; ++k) {
        const size_t i = (static_cast<size_t>(top) * 6 + x) * 6 + 2 * k;
        const int v = (static_cast<unsigned char>(s.Raw[i]) << 8) |
                      static_cast<unsigned char>(s.Raw[i + 1]);
        if (got[k] != static_cast<float>(v)) return false;
      }
    }
  return true;
}

TEST(PngBadInput, SampleReadsIntact) {
  const TSample s = MakeSample();
  const std::string path = testutil::ScratchDir() + "/s.png";
  testutil::WriteFile(path, s.Bytes);
  TAImage image;
  EXPECT_EQ(ReadPng(path, image), LoadFlag::Loaded | LoadFlag::FitsHeader);
  EXPECT_TRUE(SamePixels(image, s));
  EXPECT_EQ(image.Header.ReadString("OBJECT"), "sample");
}

// Cut at every length: before the IHDR is complete the file is no PNG; with all image data
// present it reads fully (the missing IEND does not matter); in between the codec refuses it.
TEST(PngBadInput, TruncatedAtEveryLength) {
  const TSample s = MakeSample();
  const std::string path = testutil::ScratchDir() + "/t.png";
  const size_t headerEnd = 8 + 25;
  for (size_t n = 0; n < s.Bytes.size(); ++n) {
    SCOPED_TRACE("length " + std::to_string(n));
    testutil::WriteFile(path, s.Bytes.substr(0, n));
    TAImage image;
    const uint32_t flags = ReadPng(path, image);
    if (n < headerEnd) {
      EXPECT_EQ(flags, kNotPng);
    } else if (n >= s.IdatEnd) {
      EXPECT_EQ(flags, LoadFlag::Loaded | LoadFlag::FitsHeader);
      EXPECT_TRUE(SamePixels(image, s));
    } else {
      // Refused by the codec; the picture reader may fail it or read what it can, but the
      // own reader's header flag never appears and the file is always claimed.
      EXPECT_TRUE(flags & (LoadFlag::Failed | LoadFlag::Loaded));
      EXPECT_FALSE(flags & LoadFlag::FitsHeader);
    }
  }
}

// Every byte flipped in turn (all bits, then the lowest bit): whatever opens opens with the
// original pixels, because every chunk's CRC is checked.
TEST(PngBadInput, EveryByteFlipped) {
  const TSample s = MakeSample();
  const std::string path = testutil::ScratchDir() + "/b.png";
  int loaded = 0;
  for (int mask : {0xFF, 0x01}) {
    for (size_t i = 0; i < s.Bytes.size(); ++i) {
      SCOPED_TRACE("byte " + std::to_string(i) + " mask " + std::to_string(mask));
      std::string bytes = s.Bytes;
      bytes[i] = static_cast<char>(bytes[i] ^ mask);
      testutil::WriteFile(path, bytes);
      TAImage image;
      const uint32_t flags = ReadPng(path, image);
      ASSERT_TRUE(flags & (LoadFlag::Failed | LoadFlag::Loaded));
      if ((flags & LoadFlag::Loaded) && !(flags & LoadFlag::Failed)) {
        ++loaded;
        EXPECT_TRUE(SamePixels(image, s));
      }
    }
  }
  // Damage to the header text or the IEND chunk leaves the image readable.
  EXPECT_GT(loaded, 0);
}

struct TBadCase {
  const char* Name;
  std::string Bytes;
  uint32_t Flags;  // expected flags; 0 means "refused by the codec" (see the test)
};

std::string Grey8Stream(int w, int h) {
  return Deflate(FilterLines(std::string(static_cast<size_t>(w) * h, '\x05'), w, 1, {0}));
}

std::vector<TBadCase> BadCases() {
  std::vector<TBadCase> cases;
  const std::string ok = Grey8Stream(4, 3);
  auto withBadCrc = [](std::string chunk) {
    chunk[chunk.size() - 1] = static_cast<char>(chunk.back() ^ 0x5A);
    return chunk;
  };
  cases.push_back({"gif_named_png", "GIF89a\x04\x00\x03\x00 not a png at all", kNotPng});
  cases.push_back({"signature_only", kSignature, kNotPng});
  cases.push_back({"no_ihdr", kSignature + Chunk("IDAT", ok) + Chunk("IEND", ""), kNotPng});
  cases.push_back({"zero_width", MakePng(IhdrData(0, 3, 8, 0), ok), kNotPng});
  cases.push_back({"zero_height", MakePng(IhdrData(4, 0, 8, 0), ok), kNotPng});
  cases.push_back({"width_20001", MakePng(IhdrData(20001, 3, 8, 0), ok), kNotPng});
  cases.push_back({"height_4G", MakePng(IhdrData(4, 0xFFFFFFFFu, 8, 0), ok), kNotPng});
  cases.push_back({"width_2G", MakePng(IhdrData(0x80000000u, 3, 8, 0), ok), kNotPng});
  cases.push_back({"ihdr_bad_crc",
                   kSignature + withBadCrc(Chunk("IHDR", IhdrData(4, 3, 8, 0))) +
                       Chunk("IDAT", ok) + Chunk("IEND", ""),
                   kNotPng});
  cases.push_back({"ihdr_length_12",
                   kSignature + Chunk("IHDR", IhdrData(4, 3, 8, 0).substr(0, 12)) +
                       Chunk("IDAT", ok) + Chunk("IEND", ""),
                   kNotPng});
  cases.push_back({"idat_bad_crc",
                   kSignature + Chunk("IHDR", IhdrData(4, 3, 8, 0)) +
                       withBadCrc(Chunk("IDAT", ok)) + Chunk("IEND", ""),
                   0});
  cases.push_back({"idat_too_little", MakePng(IhdrData(4, 3, 8, 0), Grey8Stream(4, 2)), 0});
  cases.push_back({"idat_too_much", MakePng(IhdrData(4, 3, 8, 0), Grey8Stream(4, 4)), 0});
  cases.push_back({"no_idat",
                   kSignature + Chunk("IHDR", IhdrData(4, 3, 8, 0)) + Chunk("IEND", ""), 0});
  cases.push_back({"corrupt_zlib", MakePng(IhdrData(4, 3, 8, 0), "\x78\x9c garbage here"), 0});
  cases.push_back({"stream_without_end", MakePng(IhdrData(4, 3, 8, 0), ok.substr(0, ok.size() - 4)), 0});
  cases.push_back({"filter_type_5",
                   MakePng(IhdrData(4, 3, 8, 0),
                           Deflate(std::string("\x05\x01\x01\x01\x01", 5) +
                                   std::string("\x00\x01\x01\x01\x01", 5) +
                                   std::string("\x00\x01\x01\x01\x01", 5))),
                   0});
  cases.push_back({"bit_depth_3", MakePng(IhdrData(4, 3, 3, 0), ok), 0});
  cases.push_back({"colour_type_5", MakePng(IhdrData(4, 3, 8, 5), ok), 0});
  cases.push_back({"rgb_depth_4", MakePng(IhdrData(4, 3, 4, 2), ok), 0});
  cases.push_back({"compression_method_1",
                   [&] {
                     std::string d = IhdrData(4, 3, 8, 0);
                     d[10] = 1;
                     return MakePng(d, ok);
                   }(),
                   0});
  cases.push_back({"palette_without_plte", MakePng(IhdrData(4, 3, 8, 3), ok), 0});
  cases.push_back({"plte_bad_crc",
                   MakePng(IhdrData(4, 3, 8, 3), ok,
                           withBadCrc(Chunk("PLTE", std::string("\x10\x20\x30", 3)))),
                   0});
  // A chunk whose length runs past the end of the file, before any image data.
  cases.push_back({"chunk_length_beyond_file",
                   kSignature + Chunk("IHDR", IhdrData(4, 3, 8, 0)) + Be32(0x7FFFFFF0u) +
                       "IDAT" + ok,
                   0});
  cases.push_back({"chunk_length_4G",
                   kSignature + Chunk("IHDR", IhdrData(4, 3, 8, 0)) + Be32(0xFFFFFFF0u) +
                       "IDAT" + ok,
                   0});
  return cases;
}

class PngBadFile : public ::testing::TestWithParam<TBadCase> {};

TEST_P(PngBadFile, FailsCleanly) {
  const TBadCase& c = GetParam();
  const std::string path = testutil::ScratchDir() + "/bad.png";
  testutil::WriteFile(path, c.Bytes);
  TAImage image;
  const uint32_t flags = ReadPng(path, image);
  if (c.Flags != 0) {
    EXPECT_EQ(flags, c.Flags);
    EXPECT_EQ(image.Width(), 16);  // untouched
    return;
  }
  // Refused by the codec (never for lack of memory); the picture reader gets the file, and it
  // stays claimed.
  TPNGManager png;
  EXPECT_FALSE(png.ReadImage(path));
  EXPECT_FALSE(png.NoMemory);
  EXPECT_TRUE(flags & (LoadFlag::Failed | LoadFlag::Loaded));
  EXPECT_FALSE(flags & LoadFlag::FitsHeader);
}

INSTANTIATE_TEST_SUITE_P(Files, PngBadFile, ::testing::ValuesIn(BadCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// A huge declared image with a few bytes of data is refused before the raw image is allocated.
TEST(PngBadInput, HugeImageWithTinyDataAllocatesNothing) {
  const std::string path = testutil::ScratchDir() + "/huge.png";
  testutil::WriteFile(path, MakePng(IhdrData(20000, 20000, 16, 6), Grey8Stream(4, 3)));
  TPNGManager png;
  ASSERT_TRUE(png.ReadInfo(path));
  EXPECT_EQ(png.Width, 20000);
  EXPECT_FALSE(png.ReadImage(path));
  EXPECT_FALSE(png.NoMemory);
  EXPECT_EQ(png.Data, nullptr);
}

// A damaged header chunk is skipped like any damaged text chunk: the image opens without it.
TEST(PngBadInput, HeaderChunkWithBadCrcIsIgnored) {
  const std::string path = testutil::ScratchDir() + "/h.png";
  std::string text = Chunk("tEXt", std::string("FITS_HEADER", 11) + '\0' + "OBJECT  = 'x'\nEND");
  text[text.size() - 2] = static_cast<char>(text[text.size() - 2] ^ 1);
  testutil::WriteFile(path, MakePng(IhdrData(4, 3, 8, 0), Grey8Stream(4, 3), text));
  TAImage image;
  EXPECT_EQ(ReadPng(path, image), LoadFlag::Loaded | LoadFlag::Picture8 | LoadFlag::Range8Bit);
  EXPECT_FALSE(image.Header.HasKey("OBJECT"));
  EXPECT_EQ(image.GetPixel(0, 0), 5.0f);
}

// Palette indices beyond the entries present read the zeroed rest of the table.
TEST(PngBadInput, PaletteIndexBeyondEntries) {
  const std::string path = testutil::ScratchDir() + "/p.png";
  const std::string raw("\x00\x01\xC8\xFF", 4);
  testutil::WriteFile(path, MakePng(IhdrData(4, 1, 8, 3), Deflate(FilterLines(raw, 4, 1, {0})),
                                    Chunk("PLTE", std::string("\x10\x20\x30\x40\x50\x60", 6))));
  TAImage image;
  ASSERT_TRUE(ReadPng(path, image) & LoadFlag::Loaded);
  EXPECT_EQ(image.GetRGB(1, 0).B, 0x60);
  EXPECT_EQ(image.GetRGB(2, 0).R, 0.0f);
  EXPECT_EQ(image.GetRGB(3, 0).G, 0.0f);
}

TEST(PngBadInput, MissingFileAndFolder) {
  const std::string dir = testutil::ScratchDir();
  TAImage image;
  EXPECT_EQ(ReadPng(dir + "/none.png", image), kNotPng);
  TPNGManager png;
  EXPECT_FALSE(png.ReadInfo(dir));
  EXPECT_FALSE(png.ReadImage(dir));
}

}  // namespace
