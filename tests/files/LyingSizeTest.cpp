// Headers whose sizes lie: the reader takes what the file holds, allocates no more than the
// announced dimensions need (never by the data it believes follows) and refuses sizes beyond
// the limit with "Incompatible file format" before allocating anything.
#include <gtest/gtest.h>

#include <string>

#include "FitsBuilder.h"
#include "TestUtil.h"
#include "core/ImaColor.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"

namespace {

std::string Le16(int v) { return std::string{char(v & 255), char((v >> 8) & 255)}; }
std::string Le32(int64_t v) { return Le16(int(v & 0xFFFF)) + Le16(int((v >> 16) & 0xFFFF)); }

std::string Bmp(int width, int height, int bits) {
  std::string info = Le32(40) + Le32(width) + Le32(height) + Le16(1) + Le16(bits) + Le32(0) +
                     Le32(0) + Le32(2835) + Le32(2835) + Le32(0) + Le32(0);
  std::string head = "BM" + Le32(14 + 40 + 16) + Le32(0) + Le32(14 + 40);
  return head + info + std::string(16, '\x7f');  // 16 bytes of pixels, whatever was announced
}

std::string Targa(int width, int height) {
  std::string h(18, '\0');
  h[2] = 3;
  h.replace(12, 4, Le16(width) + Le16(height));
  h[16] = 8;
  return h + std::string(10, '\x40');
}

std::string Fits(int bitpix, std::vector<long long> axes) {
  return fitstest::FitsBuilder().Primary(bitpix, axes).End().Bytes(std::string(64, '\x01')).Build(false);
}

struct TLie {
  const char* Name;
  const char* File;
  std::string Bytes;
  bool Loads;   // else refused with "Incompatible file format"
  int Width, Height;
};

class LyingSize : public ::testing::TestWithParam<TLie> {};

}  // namespace

TEST_P(LyingSize, ReadsWhatIsThereOrRefuses) {
  const TLie& lie = GetParam();
  const std::string path = testutil::ScratchDir() + "/" + lie.File;
  testutil::WriteFile(path, lie.Bytes);
  TLoadResult r = LoadImage(path);
  if (!lie.Loads) {
    EXPECT_FALSE(r.Image);
    EXPECT_EQ(r.Message, "Incompatible file format");
    return;
  }
  ASSERT_TRUE(r.Image) << r.Message;
  EXPECT_EQ(r.Image->Width(), lie.Width);
  EXPECT_EQ(r.Image->Height(), lie.Height);
  // Far from the few bytes the file held the pixels are defined (zero), not garbage.
  EXPECT_EQ(r.Image->GetPixel(lie.Width - 1, lie.Height / 2), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, LyingSize,
    ::testing::Values(
        TLie{"FitsWideTinyData", "a.fits", Fits(16, {20000, 50}), true, 20000, 50},
        TLie{"FitsTallTinyData", "a.fits", Fits(16, {40, 20000}), true, 40, 20000},
        TLie{"FitsHugeNaxis3", "a.fits", Fits(8, {300, 200, 2000000000}), true, 300, 200},
        TLie{"FitsBitpix64TinyData", "a.fits", Fits(64, {5000, 400}), true, 5000, 400},
        TLie{"FitsTooWide", "a.fits", Fits(16, {20001, 10}), false, 0, 0},
        TLie{"FitsEnormous", "a.fits", Fits(-64, {2000000000, 2000000000}), false, 0, 0},
        TLie{"FitsThousandAxes", "a.fits", Fits(8, {10, 10, 3, 1000}), true, 10, 10},
        TLie{"BmpShortDataRefused", "a.bmp", Bmp(20000, 30, 24), false, 0, 0},
        TLie{"BmpTooTall", "a.bmp", Bmp(10, 20001, 8), false, 0, 0},
        TLie{"BmpNegativeHuge", "a.bmp", Bmp(10, -2000000000, 24), false, 0, 0},
        TLie{"TargaWideTinyData", "a.tga", Targa(20000, 20), true, 20000, 20},
        TLie{"TargaTooWide", "a.tga", Targa(30000, 2), false, 0, 0}),
    [](const auto& info) { return std::string(info.param.Name); });
