// A frame read from its FITS file a band of rows at a time gives the loader's values and blank
// marks; files that are not plain images are left to the loader.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "TestUtil.h"
#include "astro/SeriesFiles.h"
#include "core/ImaColor.h"
#include "files/FitsBuilder.h"
#include "files/ImaFiles.h"

namespace {

// Width and height differ, so a swap of the two axes would fail the size checks and the row
// comparisons.
constexpr int kW = 7, kH = 9;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before its path is returned and opened. Binary mode writes the bytes unchanged.
std::string Write(const std::string& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

}  // namespace

TEST(SeriesFiles, RowsEqualTheLoadedImage) {
  const std::string dir = testutil::ScratchDir();
  struct TCase {
    const char* Name;
    fitstest::FitsBuilder File;
  };
  std::vector<TCase> cases;
  {
    fitstest::FitsBuilder b;  // unsigned 16-bit with BLANK
    b.Primary(16, {kW, kH}).Card("BZERO", 32768).Card("BLANK", -32768).End();
    // Indices 0, 11, 22 and so on hold the BLANK value; the others read as 1000 + 37i after BZERO,
    // for example 1037 for i = 1.
    for (int i = 0; i < kW * kH; ++i) b.I16(i % 11 == 0 ? -32768 : -32768 + 1000 + 37 * i);
    cases.push_back({"u16.fits", b});
  }
  {
    fitstest::FitsBuilder b;  // float with NaN
    b.Primary(-32, {kW, kH}).End();
    // NaN stands at i = 5, 18, 31, 44 and 57; the other pixels run from -3 in steps of 0.25.
    for (int i = 0; i < kW * kH; ++i) b.F32(i % 13 == 5 ? std::numeric_limits<float>::quiet_NaN() : 0.25f * i - 3);
    cases.push_back({"f32.fits", b});
  }
  {
    fitstest::FitsBuilder b;  // scaled bytes
    b.Primary(8, {kW, kH}).Card("BSCALE", "2.5").Card("BZERO", -10).End();
    // Raw byte 29 at i = 1 reads as 2.5 * 29 - 10 = 62.5.
    for (int i = 0; i < kW * kH; ++i) b.U8((i * 29) % 256);
    cases.push_back({"u8.fits", b});
  }
  {
    fitstest::FitsBuilder b;  // a cube of two planes: the first
    b.Primary(32, {kW, kH, 2}).End();
    // 126 values fill both 63-pixel planes. The rows read must match the loader's main plane.
    for (int i = 0; i < 2 * kW * kH; ++i) b.I32(100000 - 777 * i);
    cases.push_back({"cube.fits", b});
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Write(dir, c.Name, c.File.Build());
    TAImage whole;
    LoadImageFile(path, nullptr, whole);
    ASSERT_EQ(whole.Width(), kW);
    TFitsRows rows;
    std::string why;
    ASSERT_TRUE(rows.Open(path, false, why)) << why;
    EXPECT_EQ(rows.Width(), kW);
    EXPECT_EQ(rows.Height(), kH);
    // The whole image, the top row alone, rows 3 to 6, and the last two rows.
    for (auto [top, n] : {std::pair{0, kH}, {0, 1}, {3, 4}, {kH - 2, 2}}) {
      TBWImage band;
      // The band is sized to n rows first, so ReadRows fills rows top to top + n - 1.
      band.SetSize(kW, n);
      rows.ReadRows(top, band);
      for (int r = 0; r < n; ++r)
        for (int x = 0; x < kW; ++x) {
          EXPECT_EQ(band.Row(r)[x], whole.MainPlane.Row(top + r)[x]) << top << "+" << r << "," << x;
          EXPECT_EQ(band.IsBlank(x, r), whole.MainPlane.IsBlank(x, top + r)) << top << "+" << r << "," << x;
        }
    }
  }
}

TEST(SeriesFiles, FilesThatAreNotPlainImagesAreLeftToTheLoader) {
  const std::string dir = testutil::ScratchDir();
  fitstest::FitsBuilder colour;
  colour.Primary(16, {kW, kH, 3}).End();
  for (int i = 0; i < 3 * kW * kH; ++i) colour.I16(i);
  fitstest::FitsBuilder empty;  // the image in an extension
  empty.Primary(16, {}).Card("EXTEND", "T").End();
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {{"colour.fits", colour.Build()},
               {"empty.fits", empty.Build()},
               {"picture.fits", std::string(4000, 'x')},
               {"packed.fits.gz", std::string("\x1f\x8b\x08\x00", 4) + std::string(100, '\0')}};
  for (const auto& c : cases) {
    TFitsRows rows;
    std::string why;
    EXPECT_FALSE(rows.Open(Write(dir, c.Name, c.Bytes), false, why)) << c.Name;
    // Each refusal must give its reason.
    EXPECT_FALSE(why.empty()) << c.Name;
  }
}
