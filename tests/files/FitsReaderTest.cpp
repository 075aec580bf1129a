// The FITS reader and the header block layer: sample kinds, scaling, layouts, bad files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "FitsBuilder.h"
#include "TestUtil.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"
#include "files/ImaFits.h"

using fitstest::FitsBuilder;

namespace {

std::string WriteTemp(const std::string& name, const std::string& bytes) {
  std::string path = testutil::ScratchDir() + "/" + name;
  testutil::WriteFile(path, bytes);
  return path;
}

int HeaderFromBytes(const std::string& bytes, TFitsStrings& list) {
  std::string path = WriteTemp("h.fits", bytes);
  int fd = open(path.c_str(), O_RDONLY);
  int blocks = ReadHeaderBlocks(list, fd);
  close(fd);
  return blocks;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Header blocks

TEST(FitsHeaderBlocks, RunsOfBlankCardsCollapseToOne) {
  FitsBuilder b;
  b.Primary(8, {2, 2}).Raw("COMMENT before");
  for (int i = 0; i < 40; ++i) b.Raw("");
  b.Raw("COMMENT after").End();
  TFitsStrings list;
  EXPECT_EQ(HeaderFromBytes(b.Build(), list), 2);  // 5 + 1 + 40 + 2 cards: two blocks
  ASSERT_EQ(list.Count(), 9);
  EXPECT_EQ(list[5], "COMMENT before");
  EXPECT_EQ(list[6], "");
  EXPECT_EQ(list[7], "COMMENT after");
  EXPECT_EQ(list[8], "END");
}

TEST(FitsHeaderBlocks, WithoutEndKeepsTheFirstBlockOfCards) {
  FitsBuilder b;
  b.Primary(8, {2, 2});
  for (int i = 0; i < 80; ++i) b.Raw("HISTORY card " + std::to_string(i));
  TFitsStrings list;
  EXPECT_EQ(HeaderFromBytes(b.Build(), list), 1);
  ASSERT_EQ(list.Count(), 36);
  EXPECT_EQ(list[35], "HISTORY card 30");
}

TEST(FitsHeaderBlocks, StopsAfterTwoHundredBlocks) {
  FitsBuilder b;
  b.Primary(8, {2, 2});
  for (int i = 0; i < 36 * 201; ++i) b.Raw("HISTORY x" + std::to_string(i));
  b.End();
  TFitsStrings list;
  EXPECT_EQ(HeaderFromBytes(b.Build(), list), 1);  // END lies in block 202: not found
  EXPECT_EQ(list.Count(), 36);
}

TEST(FitsHeaderBlocks, ShortFileGivesAnEmptyHeader) {
  TFitsStrings list;
  list.Lines = {"OLD"};
  EXPECT_EQ(HeaderFromBytes(std::string(100, 'x'), list), 1);
  EXPECT_EQ(list.Count(), 0);
}

TEST(FitsHeaderBlocks, SerialisesWholeBlocksEndingWithEnd) {
  TFitsStrings list;
  list.Lines = {"SIMPLE  =                    T", "COMMENT caf\xC3\xA9", "END", "", "  "};
  std::string text = HeaderBlocksText(list);
  ASSERT_EQ(text.size(), 2880u);
  EXPECT_EQ(text.substr(80, 12), "COMMENT caf\xE9");  // Latin-1 in the file
  EXPECT_EQ(text.substr(160, 80), "END" + std::string(77, ' '));
  EXPECT_EQ(text.find_first_not_of(' ', 240), std::string::npos);
  EXPECT_EQ(list.Lines.back().rfind("END", 0), 0u);
  // And back: the Latin-1 byte returns as UTF-8.
  TFitsStrings back;
  EXPECT_EQ(HeaderFromBytes(text, back), 1);
  EXPECT_EQ(back[1], "COMMENT caf\xC3\xA9");
}

// ---------------------------------------------------------------------------------------------
// Sample kinds and scaling: one 2 x 1 file per case, the first pixel checked.

struct SampleCase {
  const char* name;
  int bitpix;
  const char* bzero;   // nullptr: no card
  const char* bscale;  // nullptr: no card
  bool allowUnsigned;
  double raw;
  float expected;
  bool isFloat;
};

class FitsSampleTest : public ::testing::TestWithParam<SampleCase> {};

TEST_P(FitsSampleTest, ReadsTheValue) {
  const SampleCase& c = GetParam();
  FitsBuilder b;
  b.Primary(c.bitpix, {2, 1});
  if (c.bzero) b.Card("BZERO", c.bzero);
  if (c.bscale) b.Card("BSCALE", c.bscale);
  b.End();
  for (int i = 0; i < 2; ++i) {
    switch (c.bitpix) {
      case 8: b.U8(static_cast<int>(c.raw)); break;
      case 16: b.I16(static_cast<int>(c.raw)); break;
      case 32: b.I32(static_cast<int64_t>(c.raw)); break;
      case 64: b.I64(static_cast<int64_t>(c.raw)); break;
      case -32: b.F32(static_cast<float>(c.raw)); break;
      case -64: b.F64(c.raw); break;
    }
  }
  std::string path = WriteTemp("s.fits", b.Build());
  TAImage image;
  ReadFits(image, path, c.allowUnsigned);
  EXPECT_EQ(image.LoadFlags, 0x82u);
  ASSERT_EQ(image.Width(), 2);
  EXPECT_EQ(image.MainPlane.At(0, 0), c.expected);
  EXPECT_EQ(image.MainPlane.At(1, 0), c.expected);
  EXPECT_EQ(image.IsFloat, c.isFloat);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FitsSampleTest,
    ::testing::Values(
        SampleCase{"u8", 8, nullptr, nullptr, false, 200, 200.0f, false},
        SampleCase{"i16", 16, nullptr, nullptr, false, -1234, -1234.0f, false},
        SampleCase{"i16_bzero_min", 16, "32768", "1", false, -32768, 0.0f, false},
        SampleCase{"i16_bzero_max", 16, "32768", nullptr, false, 32767, 65535.0f, false},
        // Raw bytes 0x9C 0x40: unsigned 40000 when allowed and no BZERO card, else signed.
        SampleCase{"u16_allowed", 16, nullptr, nullptr, true, 40000 - 65536, 40000.0f, false},
        SampleCase{"u16_refused", 16, nullptr, nullptr, false, 40000 - 65536, -25536.0f, false},
        SampleCase{"u16_allowed_but_bzero", 16, "0", nullptr, true, 40000 - 65536, -25536.0f,
                   false},
        SampleCase{"i16_scaled", 16, "10", "0.5", false, 5, 12.5f, true},
        SampleCase{"i16_frac_zero", 16, "0.25", nullptr, false, 5, 5.25f, true},
        SampleCase{"i32", 32, nullptr, nullptr, false, -100000, -100000.0f, false},
        // uint32 stored with BZERO 2^31: kept exact up to the one rounding to float.
        SampleCase{"u32_bzero", 32, "2147483648", nullptr, false, 2147483647.0, 4294967296.0f,
                   false},
        SampleCase{"i64", 64, nullptr, nullptr, false, 1099511627776.0, 1099511627776.0f, false},
        SampleCase{"f32", -32, nullptr, nullptr, false, 1.5, 1.5f, true},
        SampleCase{"f32_scaled", -32, "1", "2", false, 1.5, 4.0f, true},
        SampleCase{"f64", -64, nullptr, nullptr, false, 0.1, 0.1f, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Layouts

TEST(FitsReader, ThirdAxisOfOneIsGrey) {
  FitsBuilder b;
  b.Primary(16, {2, 2, 1}).End().I16(1).I16(2).I16(3).I16(4);
  TAImage image;
  ReadFits(image, WriteTemp("g.fits", b.Build()), false);
  EXPECT_EQ(image.LoadFlags, 0x82u);
  EXPECT_FALSE(image.IsColor());
  EXPECT_EQ(image.MainPlane.At(0, 0), 1.0f);
  EXPECT_EQ(image.MainPlane.At(1, 1), 4.0f);  // second file row is row 1
}

TEST(FitsReader, ThreePlanesAreRedGreenBlue) {
  FitsBuilder b;
  b.Primary(8, {2, 1, 3}).End().U8(10).U8(11).U8(20).U8(21).U8(30).U8(31);
  TAImage image;
  ReadFits(image, WriteTemp("c.FITS", b.Build()), false);
  EXPECT_EQ(image.LoadFlags, 0x82u);
  ASSERT_TRUE(image.IsColor());
  EXPECT_EQ(image.RedPlane->At(1, 0), 11.0f);
  EXPECT_EQ(image.MainPlane.At(1, 0), 21.0f);
  EXPECT_EQ(image.BluePlane->At(1, 0), 31.0f);
}

TEST(FitsReader, OtherExtensionsAreNotClaimed) {
  std::string bytes = FitsBuilder().Primary(8, {1, 1}).End().U8(1).Build();
  for (const char* name : {"a.fit", "a.FTS", "a.fits"}) {
    TAImage image;
    ReadFits(image, WriteTemp(name, bytes), false);
    EXPECT_EQ(image.LoadFlags, 0x82u) << name;
  }
  for (const char* name : {"a.png", "a.fits.gz", "fits", "a.fitsx"}) {
    TAImage image;
    ReadFits(image, WriteTemp(name, bytes), false);
    EXPECT_EQ(image.LoadFlags, 0u) << name;
    EXPECT_EQ(image.Width(), 16) << name;  // untouched
  }
}

TEST(FitsReader, NoEndTakesDataFromTheSecondBlock) {
  FitsBuilder b;
  b.Primary(8, {3, 1});
  for (int i = 0; i < 40; ++i) b.Raw("HISTORY filler " + std::to_string(i));
  // 45 cards, no END: the header occupies two blocks but the data is taken from byte 2880,
  // that is from the second header block, whose text is "HIS...".
  TAImage image;
  ReadFits(image, WriteTemp("n.fits", b.Build()), false);
  EXPECT_EQ(image.LoadFlags, 0x82u);
  EXPECT_EQ(image.Header.Count(), 36);
  EXPECT_EQ(image.MainPlane.At(0, 0), static_cast<float>('H'));
  EXPECT_EQ(image.MainPlane.At(1, 0), static_cast<float>('I'));
}

TEST(FitsReader, TruncatedDataIsReadAsFarAsItGoesAndTheRestIsZero) {
  for (int bitpix : {8, 16, -32, -64}) {
    FitsBuilder b;
    b.Primary(bitpix, {4, 4}).Card("BZERO", "100").End();
    for (int i = 0; i < 6; ++i) {  // 6 of the 16 samples present
      if (bitpix == 8) b.U8(i + 1);
      if (bitpix == 16) b.I16(i + 1);
      if (bitpix == -32) b.F32(i + 1.0f);
      if (bitpix == -64) b.F64(i + 1.0);
    }
    TAImage image;
    ReadFits(image, WriteTemp("t.fits", b.Build(false)), false);
    EXPECT_EQ(image.LoadFlags, 0x82u) << bitpix;
    EXPECT_EQ(image.MainPlane.At(1, 1), 106.0f) << bitpix;
    for (int i = 6; i < 16; ++i) EXPECT_EQ(image.MainPlane.Data[i], 0.0f) << bitpix << " " << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Bad input through the loader: clean failure, right flags and message, no hang.

struct BadCase {
  const char* name;
  std::string bytes;  // file content; empty name part handled by kind
  uint32_t flags;     // expected LoadFlags from the loader
};

TEST(FitsLoaderBadInput, FailsCleanly) {
  const BadCase cases[] = {
      {"axis1_too_large", FitsBuilder().Primary(16, {999999999, 10}).End().Build(), 0x300},
      {"bitpix7", FitsBuilder().Primary(7, {10, 10}).End().Build(), 0x500},
      {"bitpix24", FitsBuilder().Primary(24, {10, 10}).End().Build(), 0x500},
      {"naxis1", FitsBuilder().Primary(16, {10}).Card("NAXIS2", 3).End().Build(), 0x500},
      {"naxis1_no_height", FitsBuilder().Primary(16, {10}).End().Build(), 0x100},
      {"naxis_absurd", FitsBuilder().Card("SIMPLE", "T").Card("BITPIX", 16)
                           .Card("NAXIS", "999999999999").Card("NAXIS1", 5).Card("NAXIS2", 5)
                           .End().Build(), 0x500},
      {"no_bitpix", FitsBuilder().Card("SIMPLE", "T").Card("NAXIS", 2).Card("NAXIS1", 2)
                        .Card("NAXIS2", 2).End().Build(), 0x500},
      {"empty", "", 0x100},
      {"three_bytes", "SIM", 0x100},
      {"short_text", "SIMPLE  =                    T", 0x100},
      {"garbage", std::string(5000, '\xff'), 0x100},
  };
  std::string dir = testutil::ScratchDir();
  for (const BadCase& c : cases) {
    std::string path = dir + "/" + c.name + ".fits";
    testutil::WriteFile(path, c.bytes);
    TLoadResult r = LoadImage(path);
    EXPECT_EQ(r.Image, nullptr) << c.name;
    EXPECT_EQ(r.Flags, c.flags) << c.name;
    EXPECT_EQ(r.Message, "Incompatible file format") << c.name;
  }
}

TEST(FitsLoaderBadInput, DirectoriesFifosAndMissingFilesFailWithoutHanging) {
  std::string dir = testutil::ScratchDir();
  std::filesystem::create_directory(dir + "/x.fits");
  ASSERT_EQ(mkfifo((dir + "/p.fits").c_str(), 0600), 0);
  auto start = std::chrono::steady_clock::now();
  for (std::string name : {"x.fits", "p.fits", "missing.fits"}) {
    TLoadResult r = LoadImage(dir + "/" + name);
    EXPECT_EQ(r.Image, nullptr) << name;
    EXPECT_EQ(r.Flags, 0x100u) << name;
    EXPECT_EQ(r.Message, "Incompatible file format") << name;
    // The reader on its own does not claim them either.
    TAImage image;
    ReadFits(image, dir + "/" + name, false);
    EXPECT_EQ(image.LoadFlags, 0u) << name;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(FitsLoaderBadInput, UnreadableFileFails) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: file permissions are not enforced";
  std::string path = WriteTemp("locked.fits", FitsBuilder().Primary(8, {1, 1}).End().U8(1).Build());
  chmod(path.c_str(), 0);
  TLoadResult r = LoadImage(path);
  EXPECT_EQ(r.Image, nullptr);
  EXPECT_EQ(r.Message, "Incompatible file format");
}

// Whole planes of every integer kind with and without scaling, large enough to cross the
// conversion's internal blocks, against values computed here sample by sample.
TEST(FitsReader, EverySampleOfLargePlanesIsConverted) {
  struct Case {
    int bitpix;
    const char* bzero;
    const char* bscale;
    double zero, scale;
  };
  const Case cases[] = {{8, nullptr, nullptr, 0, 1},     {8, "-128", nullptr, -128, 1},
                        {16, nullptr, nullptr, 0, 1},    {16, "32768", "1", 32768, 1},
                        {16, "3", "0.25", 3, 0.25},      {32, nullptr, nullptr, 0, 1},
                        {32, "2147483648", nullptr, 2147483648.0, 1},
                        {-32, "1", "3", 1, 3},           {-64, nullptr, nullptr, 0, 1}};
  const int w = 1001, h = 7;
  for (const Case& c : cases) {
    FitsBuilder b;
    b.Primary(c.bitpix, {w, h});
    if (c.bzero) b.Card("BZERO", c.bzero);
    if (c.bscale) b.Card("BSCALE", c.bscale);
    b.End();
    std::vector<double> raw;
    uint32_t s = 99;
    for (int i = 0; i < w * h; ++i) {
      s = s * 1103515245u + 12345u;
      int32_t r = static_cast<int32_t>(s);
      switch (c.bitpix) {
        case 8: raw.push_back(r & 0xFF); b.U8(r & 0xFF); break;
        case 16: raw.push_back(static_cast<int16_t>(r)); b.I16(r); break;
        case 32: raw.push_back(r); b.I32(r); break;
        case -32: raw.push_back(static_cast<float>(r) / 7.0f); b.F32(static_cast<float>(r) / 7.0f); break;
        case -64: raw.push_back(r / 7.0); b.F64(r / 7.0); break;
      }
    }
    TAImage image;
    ReadFits(image, WriteTemp("big.fits", b.Build()), false);
    ASSERT_EQ(image.LoadFlags, 0x82u) << c.bitpix;
    int bad = 0;
    for (int i = 0; i < w * h; ++i) {
      float want = static_cast<float>(c.zero + c.scale * raw[i]);
      if (image.MainPlane.Data[i] != want && bad++ < 3)
        ADD_FAILURE() << "BITPIX " << c.bitpix << " zero " << c.zero << " sample " << i << ": "
                      << image.MainPlane.Data[i] << " != " << want;
    }
    EXPECT_EQ(bad, 0) << c.bitpix;
  }
}

TEST(FitsReader, SixtyFourBitIntegersAreRoundedOnceToFloat) {
  // 2^60 + 2^36 + 1 lies just above the midpoint between two floats: rounded directly it goes
  // up; through a double it would first lose the 1 and then tie down to 2^60.
  const int64_t v = (int64_t(1) << 60) + (int64_t(1) << 36) + 1;
  FitsBuilder b;
  b.Primary(64, {1, 1}).End().I64(v);
  TAImage image;
  ReadFits(image, WriteTemp("i64.fits", b.Build()), false);
  EXPECT_EQ(image.MainPlane.At(0, 0), std::ldexp(1.0f, 60) + std::ldexp(1.0f, 37));
}
