// Damaged and hostile picture files: truncated and bit-flipped versions of real files, sizes of
// 0 and 100,000 pixels, EXIF blocks with wild offsets and loops, misnamed files. No crash, no
// read outside the data, and the documented flags.
#include <gtest/gtest.h>

#include <string>

#include "PictureHelpers.h"
#include "core/ImaHeader.h"
#include "doc/DocOpen.h"

using namespace pictest;

namespace {

void Put32LE(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void Put16LE(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}

// Whatever the reader did, the image is consistent with what it reports.
void ExpectSane(const TRead& r) {
  if (r.Loaded()) {
    EXPECT_GE(r.Image->Width(), 1);
    EXPECT_LE(r.Image->Width(), kMaxDimension);
    EXPECT_LE(r.Image->Height(), kMaxDimension);
  }
  if (r.Flags() & LoadFlag::TooLarge) {
    EXPECT_TRUE(r.Flags() & LoadFlag::Failed);
  }
}

struct TDamageCase {
  const char* File;
  const char* Args;  // convert options (the pattern source is colour 8-bit)
  TReader Reader;
};

const TDamageCase kDamageCases[] = {
    {"a.bmp", "BMP3:", ReadBmp},
    {"p.bmp", "-type Palette -compress RLE BMP3:", ReadBmp},
    {"a.jpg", "-quality 80", ReadJpeg},
    {"a.tif", "-endian MSB -depth 16", ReadTiff},
    {"l.tif", "-compress LZW", ReadTiff},
    {"a.gif", "", ReadFreeImage},
    {"a.psd", "", ReadFreeImage},
};

TEST(PictureBadInput, TruncatedAndBitFlippedFilesDoNotCrash) {
  REQUIRE_CONVERT();
  const std::string dir = testutil::ScratchDir();
  WritePattern(dir + "/src.ppm", 13, 11, false, false);
  uint32_t seed = 12345;
  auto next = [&]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (const TDamageCase& c : kDamageCases) {
    SCOPED_TRACE(c.File);
    std::string args = c.Args;
    std::string prefix;
    if (!args.empty() && args.back() == ':') {
      size_t sp = args.rfind(' ');
      prefix = args.substr(sp == std::string::npos ? 0 : sp + 1);
      args = sp == std::string::npos ? "" : args.substr(0, sp);
    }
    const std::string good = dir + "/" + c.File;
    ASSERT_TRUE(Convert(Quote(dir + "/src.ppm") + " " + args + " " + prefix + Quote(good)));
    const std::string bytes = testutil::ReadFile(good);
    const std::string bad = dir + "/bad_" + c.File;
    // Every cut in the headers, then a few further in.
    std::vector<size_t> cuts;
    for (size_t n = 0; n < std::min<size_t>(bytes.size(), 160); n += 3) cuts.push_back(n);
    for (size_t n : {bytes.size() / 2, bytes.size() - 1}) cuts.push_back(n);
    for (size_t n : cuts) {
      testutil::WriteFile(bad, bytes.substr(0, n));
      ExpectSane(ReadWith(c.Reader, bad));
    }
    // Flipped bits, mostly in the headers where lengths and offsets live.
    for (int k = 0; k < 120; ++k) {
      std::string b = bytes;
      for (int f = 0; f < 3; ++f) {
        size_t at = (k & 1) ? next() % std::min<size_t>(b.size(), 200) : next() % b.size();
        b[at] = static_cast<char>(b[at] ^ (1 << (next() % 8)));
      }
      testutil::WriteFile(bad, b);
      ExpectSane(ReadWith(c.Reader, bad));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Sizes

// A minimal 24-bit BMP header with the given size and enough pixel bytes for a 2 x 2 picture.
std::string BmpWithSize(int32_t w, int32_t h, uint32_t offset = 54) {
  std::string b(54 + 16, '\0');
  b[0] = 'B';
  b[1] = 'M';
  Put32LE(b, 2, static_cast<uint32_t>(b.size()));
  Put32LE(b, 10, offset);
  Put32LE(b, 14, 40);
  Put32LE(b, 18, static_cast<uint32_t>(w));
  Put32LE(b, 22, static_cast<uint32_t>(h));
  Put16LE(b, 26, 1);
  Put16LE(b, 28, 24);
  return b;
}

// A baseline 8-bit grey TIFF (little-endian) of the given size, data at offset 8 + directory.
std::string TiffWithSize(uint32_t w, uint32_t h, uint32_t dataOffset = 0, uint32_t extraTag = 0,
                         uint32_t extraValue = 0) {
  std::string t = std::string("II*\0", 4) + std::string(4, '\0');
  Put32LE(t, 4, 8);
  const int n = extraTag ? 6 : 5;
  t += std::string(2 + 12 * n + 4, '\0');
  Put16LE(t, 8, static_cast<uint32_t>(n));
  const uint32_t data = dataOffset ? dataOffset : static_cast<uint32_t>(t.size());
  const uint32_t e[6][4] = {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 8}, {259, 3, 1, 1},
                            {273, 4, 1, data}, {extraTag, 4, 1, extraValue}};
  for (int i = 0; i < n; ++i) {
    Put16LE(t, 10 + 12 * i, e[i][0]);
    Put16LE(t, 12 + 12 * i, e[i][1]);
    Put32LE(t, 14 + 12 * i, e[i][2]);
    Put32LE(t, 18 + 12 * i, e[i][3]);
  }
  t += std::string(4, '\x7F');  // a 2 x 2 picture's worth of pixels
  return t;
}

// SOI, a frame header of the given size, end of image.
std::string JpegWithSize(int w, int h) {
  std::string j = "\xFF\xD8\xFF\xC0";
  j += std::string("\x00\x0B\x08", 3);
  j += static_cast<char>(h >> 8);
  j += static_cast<char>(h & 255);
  j += static_cast<char>(w >> 8);
  j += static_cast<char>(w & 255);
  j += std::string("\x01\x01\x11\x00\xFF\xD9", 6);
  return j;
}

TEST(PictureBadInput, ZeroSizesAreNotClaimedAndHugeOnesFailAsTooLarge) {
  const std::string dir = testutil::ScratchDir();
  struct {
    const char* Name;
    std::string Bytes;
    TReader Reader;
    uint32_t Flags;
  } cases[] = {
      {"w0.bmp", BmpWithSize(0, 2), ReadBmp, 0},
      {"h0.bmp", BmpWithSize(2, 0), ReadBmp, 0},
      {"big.bmp", BmpWithSize(100000, 2), ReadBmp, 0x300},
      {"bigneg.bmp", BmpWithSize(2, -100000), ReadBmp, 0x300},
      {"min.bmp", BmpWithSize(2, INT32_MIN), ReadBmp, 0x300},
      {"w0.jpg", JpegWithSize(0, 10), ReadJpeg, 0},
      {"big.jpg", JpegWithSize(65000, 10), ReadJpeg, 0x300},
      {"w0.tif", TiffWithSize(0, 2), ReadTiff, 0},
      {"big.tif", TiffWithSize(100000, 2), ReadTiff, 0x300},
      {"huge.tif", TiffWithSize(0xFFFFFFFFu, 0xFFFFFFFFu), ReadTiff, 0x300},
      // The header's size must be backed by pixel data; a lying size is a damaged file.
      {"short.bmp", BmpWithSize(2000, 2000), ReadBmp, 0x100},
      {"offset.bmp", BmpWithSize(2, 2, 0xFFFFFF00u), ReadBmp, 0x100},
      {"offset.tif", TiffWithSize(2, 2, 0x7FFFFFF0u), ReadTiff, 0x100},
      {"notjpeg.jpg", "\xFF\xD9 this is not a JPEG", ReadJpeg, 0},
      {"damaged.jpg", JpegWithSize(16, 16), ReadJpeg, 0x100},  // frame header only, no data
  };
  for (const auto& c : cases) {
    testutil::WriteFile(dir + "/" + c.Name, c.Bytes);
    TRead r = ReadWith(c.Reader, dir + "/" + c.Name);
    EXPECT_EQ(r.Flags(), c.Flags) << c.Name;
    if (!(r.Flags() & LoadFlag::Loaded)) {
      EXPECT_EQ(r.Image->Width(), 16) << c.Name;  // untouched
    }
  }
}

TEST(PictureBadInput, FreeImageFormatsWithGiantHeaders) {
  REQUIRE_CONVERT();
  const std::string dir = testutil::ScratchDir();
  WritePattern(dir + "/src.ppm", 13, 11, false, false);
  ASSERT_TRUE(Convert(Quote(dir + "/src.ppm") + " " + Quote(dir + "/a.gif")));
  ASSERT_TRUE(Convert(Quote(dir + "/src.ppm") + " " + Quote(dir + "/a.psd")));
  std::string gif = testutil::ReadFile(dir + "/a.gif");
  Put16LE(gif, 6, 65535);  // logical screen
  Put16LE(gif, 8, 65535);
  // The frame's own size, in the image descriptor after the global colour table.
  const size_t table = (gif[10] & 0x80) ? 3u << ((gif[10] & 7) + 1) : 0;
  const size_t frame = gif.find(',', 13 + table);
  ASSERT_NE(frame, std::string::npos);
  Put16LE(gif, frame + 5, 65535);
  Put16LE(gif, frame + 7, 65535);
  testutil::WriteFile(dir + "/big.gif", gif);
  std::string psd = testutil::ReadFile(dir + "/a.psd");
  // Height and width are big-endian 32-bit values at 14 and 18.
  psd[14] = 0;
  psd[15] = 1;
  psd[16] = static_cast<char>(0x86);
  psd[17] = static_cast<char>(0xA0);  // 100,000
  testutil::WriteFile(dir + "/big.psd", psd);
  for (const char* name : {"big.gif", "big.psd"}) {
    TRead r = ReadWith(ReadFreeImage, dir + "/" + name);
    EXPECT_TRUE(r.Flags() & LoadFlag::Failed) << name << std::hex << r.Flags();
    ExpectSane(r);
  }
}

// ---------------------------------------------------------------------------------------------
// TIFF structure

TEST(PictureBadInput, TiffStructuresTheOwnReaderMustNotTrust) {
  const std::string dir = testutil::ScratchDir();
  // An Exif pointer to the directory itself: the walk ends, the picture still opens.
  testutil::WriteFile(dir + "/loop.tif", TiffWithSize(2, 2, 0, 34665, 8));
  TRead loop = ReadWith(ReadTiff, dir + "/loop.tif");
  EXPECT_EQ(loop.Flags(), 0x85u);
  EXPECT_EQ(loop.Image->GetPixel(1, 1), 127.0f);
  // Strips that do not follow each other cannot be read as one block: FreeImage gets the file
  // (and reads it right).
  std::string t = TiffWithSize(2, 2);
  // Replace StripOffsets by two strips and add StripByteCounts and RowsPerStrip.
  t = std::string("II*\0", 4) + std::string(4, '\0');
  Put32LE(t, 4, 8);
  t += std::string(2 + 12 * 8 + 4, '\0');
  Put16LE(t, 8, 8);
  const uint32_t arrays = static_cast<uint32_t>(t.size());  // two offsets, then two counts
  const uint32_t e[8][4] = {{256, 3, 1, 2}, {257, 3, 1, 2},       {258, 3, 1, 8},
                            {259, 3, 1, 1}, {262, 3, 1, 1},       {273, 4, 2, arrays},
                            {278, 3, 1, 1}, {279, 4, 2, arrays + 8}};
  for (int i = 0; i < 8; ++i) {
    Put16LE(t, 10 + 12 * i, e[i][0]);
    Put16LE(t, 12 + 12 * i, e[i][1]);
    Put32LE(t, 14 + 12 * i, e[i][2]);
    Put32LE(t, 18 + 12 * i, e[i][3]);
  }
  t += std::string(16, '\0');
  const uint32_t data = static_cast<uint32_t>(t.size());
  Put32LE(t, arrays, data + 2);  // the top row stored after the bottom one
  Put32LE(t, arrays + 4, data);
  Put32LE(t, arrays + 8, 2);
  Put32LE(t, arrays + 12, 2);
  t += std::string("\x0A\x0B\x01\x02", 4);  // bottom row 10 11, top row 1 2
  testutil::WriteFile(dir + "/strips.tif", t);
  TRead s = ReadWith(ReadTiff, dir + "/strips.tif");
  ASSERT_TRUE(s.Loaded()) << std::hex << s.Flags();
  EXPECT_EQ(s.Image->GetRGB(0, 1).G, 1.0f);  // top left
  EXPECT_EQ(s.Image->GetRGB(1, 0).G, 11.0f);
  // A data block cut short reads what is there; the rest is 0.
  std::string shortData = TiffWithSize(4, 4);
  testutil::WriteFile(dir + "/short.tif", shortData);
  TRead sh = ReadWith(ReadTiff, dir + "/short.tif");
  ASSERT_TRUE(sh.Loaded());
  EXPECT_EQ(sh.Image->GetPixel(0, 3), 127.0f);  // first stored row = top
  EXPECT_EQ(sh.Image->GetPixel(0, 0), 0.0f);
}

TEST(PictureBadInput, ExifWithWildCountsAndOffsets) {
  REQUIRE_CONVERT();
  const std::string dir = testutil::ScratchDir();
  WritePattern(dir + "/src.ppm", 13, 11, false, false);
  ASSERT_TRUE(Convert(Quote(dir + "/src.ppm") + " -strip " + Quote(dir + "/plain.jpg")));
  const std::string plain = testutil::ReadFile(dir + "/plain.jpg");
  // IFD0 entries: ASCII with a huge count and an offset past the file, an ASCII of 200
  // characters (cut to 79), an exposure whose rational lies outside, an Exif pointer beyond
  // the file, and an entry count of 65535 that the segment does not hold.
  std::string t = std::string("II*\0", 4);
  t += std::string("\x08\0\0\0", 4);
  t += std::string(2 + 12 * 5 + 4, '\0');
  Put16LE(t, 8, 65535);
  const uint32_t text = static_cast<uint32_t>(t.size());
  const uint32_t e[5][4] = {{270, 2, 0xFFFFFFFFu, 0xFFFFFFF0u}, {305, 2, 200, text},
                            {33434, 5, 1, 0x7FFFFFFFu},        {34665, 4, 1, 0xFFFFFFF0u},
                            {306, 2, 0xFFFFFFFFu, text}};
  for (int i = 0; i < 5; ++i) {
    Put16LE(t, 10 + 12 * i, e[i][0]);
    Put16LE(t, 12 + 12 * i, e[i][1]);
    Put32LE(t, 14 + 12 * i, e[i][2]);
    Put32LE(t, 18 + 12 * i, e[i][3]);
  }
  t += std::string(200, 'A');
  std::string seg = std::string("Exif\0\0", 6) + t;
  const size_t len = seg.size() + 2;
  std::string jpeg = plain.substr(0, 2) + "\xFF\xE1" + static_cast<char>(len >> 8) +
                     static_cast<char>(len & 255) + seg + plain.substr(2);
  testutil::WriteFile(dir + "/wild.jpg", jpeg);
  TRead r = ReadWith(ReadJpeg, dir + "/wild.jpg");
  ASSERT_TRUE(r.Loaded()) << std::hex << r.Flags();
  EXPECT_FALSE(r.Image->Header.HasKey("EXPOSURE"));
  // The text is read as 79 characters, of which the 80-column card keeps 72; 306 with its
  // huge count reads 79 characters too, and its card still ends with its quote.
  int comments = 0;
  for (const std::string& card : r.Image->Header.Lines)
    if (card == "COMMENT " + std::string(72, 'A')) ++comments;
  EXPECT_EQ(comments, 1);
  const int date = r.Image->Header.FindKey("DATE-OBS");
  ASSERT_GE(date, 0);
  EXPECT_EQ(r.Image->Header[date].size(), 80u);
  EXPECT_EQ(r.Image->Header[date].back(), '\'');
  // Every prefix of the segment, too.
  for (size_t cut = 4; cut < seg.size(); cut += 7) {
    std::string s = seg.substr(0, cut);
    const size_t l = s.size() + 2;
    testutil::WriteFile(dir + "/cut.jpg", plain.substr(0, 2) + "\xFF\xE1" + static_cast<char>(l >> 8) +
                                              static_cast<char>(l & 255) + s + plain.substr(2));
    ExpectSane(ReadWith(ReadJpeg, dir + "/cut.jpg"));
  }
}

// ---------------------------------------------------------------------------------------------
// Misnamed files

TEST(PictureBadInput, JpegNamedPngOpensThroughFreeImage) {
  REQUIRE_CONVERT();
  const std::string dir = testutil::ScratchDir();
  WritePattern(dir + "/src.ppm", 13, 11, false, false);
  ASSERT_TRUE(Convert(Quote(dir + "/src.ppm") + " -quality 95 JPG:" + Quote(dir + "/x.png")));
  ASSERT_EQ(testutil::ReadFile(dir + "/x.png").substr(0, 2), "\xFF\xD8");
  // Handed to FreeImage (as the PNG reader does with the PNGs its codec refuses), it is read
  // by its content.
  TRead r = ReadWith(ReadFreeImage, dir + "/x.png");
  ASSERT_TRUE(r.Loaded()) << std::hex << r.Flags();
  EXPECT_EQ(r.Flags(), 0x85u);
  // FreeImage decodes JPEG with other upsampling settings than ImageMagick.
  EXPECT_LE(CompareWithDump(*r.Image, Dump(dir + "/x.png")), 10);
  // The JPEG and BMP readers go by the name and leave it alone.
  EXPECT_EQ(ReadWith(ReadJpeg, dir + "/x.png").Flags(), 0u);
  // A TIFF reader given a JPEG named .tif does not take the EXIF-less JPEG for a TIFF.
  testutil::WriteFile(dir + "/x.tif", testutil::ReadFile(dir + "/x.png"));
  TRead t = ReadWith(ReadTiff, dir + "/x.tif");
  EXPECT_EQ(t.Flags(), 0u);
  // Nothing FreeImage knows: a final failure.
  testutil::WriteFile(dir + "/n.gif", "GIF? no, just some text that is long enough");
  EXPECT_EQ(ReadWith(ReadFreeImage, dir + "/n.gif").Flags(), 0x100u);
}

// The same files through the loader: the reader table, the messages and the final flags.
TEST(PictureLoader, PicturesOpenThroughTheLoaderAndBadOnesReportIncompatible) {
  REQUIRE_CONVERT();
  const std::string dir = testutil::ScratchDir();
  WritePattern(dir + "/src.ppm", 13, 11, false, false);
  struct {
    const char* Target;
    uint32_t Flags;
  } good[] = {{"BMP3:a.bmp", 0x85}, {"a.jpg", 0x85}, {"a.tif", 0x85}, {"a.gif", 0x85}};
  for (const auto& g : good) {
    std::string target = g.Target;
    const size_t colon = target.find(':');
    const std::string name = colon == std::string::npos ? target : target.substr(colon + 1);
    const std::string prefix = colon == std::string::npos ? "" : target.substr(0, colon + 1);
    ASSERT_TRUE(Convert(Quote(dir + "/src.ppm") + " " + prefix + Quote(dir + "/" + name)));
    TLoadResult r = LoadImage(dir + "/" + name);
    ASSERT_NE(r.Image, nullptr) << name << " " << r.Message;
    EXPECT_EQ(r.Flags & 0xFFu, g.Flags) << name;
    EXPECT_EQ(r.Image->Width(), 13) << name;
    EXPECT_EQ(r.Image->ViewHigh, 255.0f) << name;  // 8-bit pictures show 0..255
    EXPECT_LE(CompareWithDump(*r.Image, Dump(dir + "/" + name)), 10) << name;
  }
  const struct {
    const char* Name;
    std::string Bytes;
  } bad[] = {{"w0.bmp", BmpWithSize(0, 2)},           {"big.bmp", BmpWithSize(100000, 2)},
             {"big.tif", TiffWithSize(100000, 2)},    {"w0.jpg", JpegWithSize(0, 10)},
             {"damaged.jpg", JpegWithSize(16, 16)}};
  // A JPEG named .png: the PNG reader, first in the table, finds no PNG signature and ends
  // the search there.
  ASSERT_TRUE(Convert(Quote(dir + "/src.ppm") + " JPG:" + Quote(dir + "/x.png")));
  EXPECT_EQ(LoadImage(dir + "/x.png").Message, "Incompatible file format");
  for (const auto& b : bad) {
    testutil::WriteFile(dir + "/" + b.Name, b.Bytes);
    TLoadResult r = LoadImage(dir + "/" + b.Name);
    EXPECT_EQ(r.Image, nullptr) << b.Name;
    EXPECT_EQ(r.Message, "Incompatible file format") << b.Name;
  }
}

}  // namespace
