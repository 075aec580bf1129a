// The FITS writer: format choice, file layout, round trips of every written format.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"
#include "files/ImaFits.h"

namespace {

// An image whose plane i holds values[i] from pixel 0 on and lo elsewhere.
void MakeImage(TAImage& image, int w, int h, const std::vector<std::vector<float>>& planes,
               bool isFloat) {
  image.Allocate(w, h, planes.size() == 3);
  image.IsFloat = isFloat;
  const int order[3] = {1, 0, 2};  // planes given as red, green, blue
  for (size_t i = 0; i < planes.size(); ++i) {
    TBWImage* p = image.Plane(planes.size() == 3 ? order[i] : 0);
    const std::vector<float>& v = planes[i];
    for (int k = 0; k < p->Count; ++k) p->Data[k] = k < static_cast<int>(v.size()) ? v[k] : v[0];
  }
}

}  // namespace

struct FormatCase {
  const char* name;
  std::vector<std::vector<float>> planes;  // values per plane (red, green, blue for colour)
  bool isFloat;
  int expected;
};

class ChooseFitsFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ChooseFitsFormatTest, PicksTheSmallestLosslessFormat) {
  const FormatCase& c = GetParam();
  TAImage image;
  MakeImage(image, 8, 4, c.planes, c.isFloat);
  EXPECT_EQ(ChooseFitsFormat(image), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChooseFitsFormatTest,
    ::testing::Values(
        FormatCase{"grey_0_200", {{0, 200}}, false, 8},
        FormatCase{"grey_0_255", {{0, 255}}, false, 8},
        FormatCase{"grey_0_255_4", {{0, 255.4f}}, false, 16},
        FormatCase{"grey_m5_300", {{-5, 300}}, false, 16},
        FormatCase{"grey_0_60000", {{0, 60000}}, false, 17},
        FormatCase{"grey_m1_40000", {{-1, 40000}}, false, 32},
        FormatCase{"grey_0_70000", {{0, 70000}}, false, 32},
        FormatCase{"grey_int32_min", {{-2147483648.0f, 0}}, false, 32},
        // 2^31 is the float nearest to 2147483647 and does not fit a signed 32-bit word.
        FormatCase{"grey_2p31", {{0, 2147483648.0f}}, false, 33},
        FormatCase{"grey_3e9", {{-1, 3e9f}}, false, 33},
        FormatCase{"float_0_255", {{0, 255}}, true, 33},
        FormatCase{"colour_bytes", {{0, 10}, {0, 255}, {5, 6}}, false, 8},
        FormatCase{"colour_1000_40000_m1", {{0, 1000}, {0, 40000}, {-1, 10}}, false, 32},
        FormatCase{"colour_1000_40000", {{0, 1000}, {0, 40000}, {0, 10}}, false, 17},
        FormatCase{"colour_byte_signed", {{0, 200}, {-3, 3}, {0, 1}}, false, 16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FitsWriter, HundredSquare16BitFileIsPaddedWithZeros) {
  TAImage image;
  MakeImage(image, 100, 100, {{-5, 300, 7}}, false);
  std::string path = testutil::ScratchDir() + "/p.fits";
  ASSERT_TRUE(WriteFits(image, path));
  std::string bytes = testutil::ReadFile(path);
  ASSERT_EQ(bytes.size(), 2880u + 20160u);
  EXPECT_EQ(bytes.substr(0, 30), "SIMPLE  =                    T");
  EXPECT_EQ(bytes.substr(80, 30), "BITPIX  =                   16");
  EXPECT_EQ(bytes.substr(2880, 6), std::string("\xFF\xFB\x01\x2C\x00\x07", 6));
  EXPECT_EQ(bytes.find_first_not_of('\0', 2880 + 20000), std::string::npos);
}

TEST(FitsWriter, UnsignedFormatKeepsBscaleButNotBzeroInMemory) {
  TAImage image;
  MakeImage(image, 4, 4, {{0, 60000}}, false);
  image.Header.SetDefaultHeader(4, 4, false, 32);
  image.Header.WriteString("OBJECT", "M31", true);
  std::string path = testutil::ScratchDir() + "/u.fits";
  ASSERT_TRUE(WriteFits(image, path));
  EXPECT_FALSE(image.Header.HasKey("BZERO"));
  EXPECT_EQ(image.Header.ReadNumber("BSCALE"), 1.0);
  EXPECT_EQ(image.Header.ReadNumber("BITPIX"), 16.0);
  EXPECT_EQ(image.Header.ReadString("OBJECT"), "M31");
  TLoadResult r = LoadImage(path);
  ASSERT_NE(r.Image, nullptr);
  EXPECT_EQ(r.Image->Header.ReadNumber("BZERO"), 32768.0);
  EXPECT_EQ(r.Image->MainPlane.At(1, 0), 60000.0f);
  EXPECT_EQ(r.Image->MainPlane.At(0, 0), 0.0f);
}

// Every written format, grey and colour: what comes back is the written data rounded to
// integers (ties to even) for the integer formats, the exact floats otherwise.
struct RoundTripCase {
  const char* name;
  int code;
  bool isFloat;
  std::vector<float> values;
  std::vector<float> expected;
};

class FitsRoundTripTest : public ::testing::TestWithParam<std::tuple<RoundTripCase, bool>> {};

TEST_P(FitsRoundTripTest, ReadsBackWhatWasWritten) {
  const auto& [c, color] = GetParam();
  const int n = static_cast<int>(c.values.size());
  std::vector<std::vector<float>> planes;
  std::vector<std::vector<float>> expected;
  for (int p = 0; p < (color ? 3 : 1); ++p) {
    std::vector<float> v(c.values.size()), e(c.values.size());
    for (int k = 0; k < n; ++k) {  // each plane a rotation of the same values
      v[k] = c.values[(k + p) % n];
      e[k] = c.expected[(k + p) % n];
    }
    planes.push_back(v);
    expected.push_back(e);
  }
  TAImage image;
  MakeImage(image, n, 3, planes, c.isFloat);
  for (int i = 0; i < (color ? 3 : 1); ++i)  // fill the other rows with the row-0 data too
    for (int y = 1; y < 3; ++y)
      for (int x = 0; x < n; ++x)
        image.Plane(color ? (i == 0 ? 1 : i == 1 ? 0 : 2) : 0)->Row(y)[x] = planes[i][x];
  ASSERT_EQ(ChooseFitsFormat(image), c.code);
  std::string path = testutil::ScratchDir() + "/r.fits";
  ASSERT_TRUE(WriteFits(image, path));
  EXPECT_EQ(testutil::ReadFile(path).size() % 2880, 0u);
  TLoadResult r = LoadImage(path);
  ASSERT_NE(r.Image, nullptr) << r.Message;
  const TAImage& back = *r.Image;
  EXPECT_EQ(back.IsColor(), color);
  EXPECT_EQ(back.IsFloat, c.code == 33);
  EXPECT_EQ(back.Width(), n);
  for (int i = 0; i < (color ? 3 : 1); ++i) {
    const TBWImage* p = color ? (i == 0 ? back.RedPlane.get() : i == 1 ? &back.MainPlane
                                                                        : back.BluePlane.get())
                              : &back.MainPlane;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < n; ++x) EXPECT_EQ(p->At(x, y), expected[i][x]) << i << " " << x;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FitsRoundTripTest,
    ::testing::Combine(
        ::testing::Values(
            RoundTripCase{"b8", 8, false, {0, 255, 2.5f, 3.5f, 100.49f}, {0, 255, 2, 4, 100}},
            RoundTripCase{"i16", 16, false, {-32768, 32767, -2.5f, 0, 1}, {-32768, 32767, -2, 0, 1}},
            RoundTripCase{"u16", 17, false, {0, 65535, 40000.5f, 1, 32768},
                          {0, 65535, 40000, 1, 32768}},
            // Ties both ways, on both sides of the offset and next to the ends.
            RoundTripCase{"i16_ties", 16, false, {-32767.5f, 32766.5f, 0.5f, 1.5f, -1.5f},
                          {-32768, 32766, 0, 2, -2}},
            RoundTripCase{"u16_ties", 17, false, {0.5f, 65534.5f, 32767.5f, 32768.5f, 1.5f},
                          {0, 65534, 32768, 32768, 2}},
            RoundTripCase{"i32", 32, false, {-2147483648.0f, 2147483520.0f, -1, 70000.5f, 0},
                          {-2147483648.0f, 2147483520.0f, -1, 70000, 0}},
            RoundTripCase{"f32", 33, true, {1e18f, -1e-30f, 0.1f, -3.75f, 0},
                          {1e18f, -1e-30f, 0.1f, -3.75f, 0}}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "_colour" : "_grey");
    });
