// FITS against independent peers: files astropy writes read to astropy's own values, and every
// file our writer produces passes fitsverify and reads back in astropy to the same values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"
#include "files/ImaFits.h"

namespace {

const std::string kPeerScript = std::string(NUBILA_TEST_SOURCE_DIR) + "/interop/astropy_peer.py";
constexpr int kW = 37, kH = 23;  // the size astropy_peer.py writes

bool HaveAstropy() {
  return testutil::HavePeer(testutil::kPython) &&
         testutil::Run(std::string(testutil::kPython) + " -c 'import astropy, numpy'") == 0;
}

std::vector<double> ReadDoubles(const std::string& path) {
  std::string bytes = testutil::ReadFile(path);
  std::vector<double> v(bytes.size() / 8);
  std::memcpy(v.data(), bytes.data(), v.size() * 8);
  return v;
}

// Planes in file order: red, green, blue for colour, the one plane for grey.
std::vector<const TBWImage*> FileOrderPlanes(const TAImage& image) {
  // Colour is returned as red, main and blue, with the main plane standing in the green place.
  if (image.IsColor()) return {image.RedPlane.get(), &image.MainPlane, image.BluePlane.get()};
  return {&image.MainPlane};
}

// Compares every pixel with the float nearest to the peer's value; returns the mismatches.
int CountMismatches(const TAImage& image, const std::vector<double>& expected,
                    const std::string& what) {
  int bad = 0;
  size_t k = 0;
  for (const TBWImage* p : FileOrderPlanes(image)) {
    for (int i = 0; i < p->Count; ++i, ++k) {
      // Running out of expected samples returns at once with one extra mismatch. A leftover count
      // of expected samples adds one mismatch as well.
      if (k >= expected.size()) return bad + 1;
      float want = static_cast<float>(expected[k]);
      if (p->Data[i] != want && bad++ < 5)
        ADD_FAILURE() << what << " sample " << k << ": ours " << p->Data[i] << ", peer " << want;
    }
  }
  if (k != expected.size()) ++bad;
  return bad;
}

}  // namespace

TEST(FitsInterop, AstropyFilesReadToAstropyValues) {
  if (!HaveAstropy()) GTEST_SKIP() << "peer missing: /usr/bin/python3 with astropy and numpy";
  std::string dir = testutil::ScratchDir();
  std::string out;
  ASSERT_EQ(testutil::Run(std::string(testutil::kPython) + " " + kPeerScript + " make " + dir,
                          &out, true),
            0)
      << out;
  struct Case {
    const char* name;
    bool color, isFloat;
  };
  const Case cases[] = {{"b8", false, false},    {"i16", false, false}, {"i32", false, false},
                        {"i64", false, false},   {"f32", false, true},  {"f64", false, true},
                        {"u16", false, false},   {"scaled16", false, true},
                        {"cube", true, false}};
  for (const Case& c : cases) {
    std::string path = dir + "/" + c.name + ".fits";
    std::vector<double> expected = ReadDoubles(path + ".f64");
    TAImage image;
    ReadFits(image, path, false);
    // For every case the raw reader must leave LoadFlags at exactly 0x82.
    ASSERT_EQ(image.LoadFlags, 0x82u) << c.name;
    EXPECT_EQ(image.Width(), kW) << c.name;
    EXPECT_EQ(image.Height(), kH) << c.name;
    EXPECT_EQ(image.IsColor(), c.color) << c.name;
    EXPECT_EQ(image.IsFloat, c.isFloat) << c.name;
    EXPECT_EQ(CountMismatches(image, expected, c.name), 0) << c.name;
    // Through the loader too: integer data stays as it was (it is integral already).
    TLoadResult r = LoadImage(path);
    ASSERT_NE(r.Image, nullptr) << c.name;
    EXPECT_EQ(CountMismatches(*r.Image, expected, std::string(c.name) + " (loader)"), 0);
  }
}

TEST(FitsInterop, OurFilesPassFitsverifyAndReadInAstropy) {
  const bool verify = testutil::HavePeer("/usr/bin/fitsverify");
  const bool astropy = HaveAstropy();
  if (!verify && !astropy)
    GTEST_SKIP() << "peers missing: /usr/bin/fitsverify and /usr/bin/python3 with astropy";
  struct Case {
    const char* name;
    int code;         // the format the data must be written in
    double lo, hi;    // value range
    bool isFloat;
    int bitpix;       // as astropy must see it
  };
  // The i32 bounds are exactly representable as floats and fit in int32, so storing them in
  // Data[0] and Data[1] loses nothing.
  const Case cases[] = {
      {"b8", 8, 0, 255, false, 8},
      {"i16", 16, -32768, 32767, false, 16},
      {"u16", 17, 0, 65535, false, 16},
      {"i32", 32, -2147483520.0, 2147483520.0, false, 32},
      {"f32", 33, -1e6, 1e6, true, -32},
  };
  std::string dir = testutil::ScratchDir();
  for (const Case& c : cases) {
    for (bool color : {false, true}) {
      std::string name = std::string(c.name) + (color ? "_colour" : "_grey");
      TAImage image;
      image.Allocate(kW, kH, color);
      image.IsFloat = c.isFloat;
      image.Header.SetDefaultHeader(kW, kH, color, 32);
      image.Header.WriteString("OBJECT", "interop", true);
      // A fixed-seed linear congruential generator, so every run writes the same pixels. The top
      // 24 bits of state, divided by 2^24, give t in [0,1).
      uint32_t state = 12345;
      for (const TBWImage* cp : FileOrderPlanes(image)) {
        TBWImage* p = const_cast<TBWImage*>(cp);
        for (int i = 0; i < p->Count; ++i) {
          state = state * 1103515245u + 12345u;
          double t = (state >> 8) / 16777216.0;
          double v = c.lo + t * (c.hi - c.lo);
          // Integer cases are rounded to the nearest integer, so their data is integral.
          p->Data[i] = static_cast<float>(c.isFloat ? v : std::nearbyint(v));
        }
        // The first two samples of each plane hold the exact range ends, so the chosen format must
        // cover the whole range.
        p->Data[0] = static_cast<float>(c.lo);
        p->Data[1] = static_cast<float>(c.hi);
      }
      ASSERT_EQ(ChooseFitsFormat(image), c.code) << name;
      std::string path = dir + "/" + name + ".fits";
      ASSERT_TRUE(WriteFits(image, path)) << name;

      if (verify) {
        std::string report;
        testutil::Run("/usr/bin/fitsverify " + path, &report, true);
        // fitsverify's summary must report both zero errors and zero warnings.
        EXPECT_NE(report.find("and 0 error(s)"), std::string::npos) << name << "\n" << report;
        EXPECT_NE(report.find("0 warning(s)"), std::string::npos) << name << "\n" << report;
      }
      if (astropy) {
        std::string info;
        ASSERT_EQ(testutil::Run(std::string(testutil::kPython) + " " + kPeerScript + " dump " +
                                    path + " " + path + ".f64",
                                &info, true),
                  0)
            << info;
        std::istringstream s(info);
        int bitpix = 0, w = 0, h = 0, planes = 1;
        s >> bitpix >> w >> h;
        // The peer prints the plane count only for colour files; grey files keep the default of 1.
        if (color) s >> planes;
        EXPECT_EQ(bitpix, c.bitpix) << name;
        EXPECT_EQ(w, kW) << name;
        EXPECT_EQ(h, kH) << name;
        EXPECT_EQ(planes, color ? 3 : 1) << name;
        EXPECT_EQ(CountMismatches(image, ReadDoubles(path + ".f64"), name), 0) << name;
      }
    }
  }
}
