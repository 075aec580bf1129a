// Camera raw through LibRaw in the decoder helper against Debian's dcraw on DNG files written
// by the test (numpy + tifffile, known CFA pattern and values): the mosaic equals `dcraw -D -4`,
// the colour image `dcraw -4` with the same interpolation and white balance; the header cards
// (the ISO speed from an EXIF IFD, as dcraw reads it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "TestUtil.h"
#include "core/ImaColor.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"

namespace {

bool HavePeers() {
  return testutil::HavePeer(testutil::kPython) && testutil::HavePeer("/usr/bin/dcraw") &&
         testutil::Run(std::string(testutil::kPython) + " -c 'import tifffile, numpy'") == 0;
}

// iso > 0: the ISO speed in an EXIF IFD, as cameras write it.
std::string WriteDng(const std::string& dir, const std::string& pattern, int w, int h, int iso = 0) {
  const std::string path = dir + "/" + pattern + ".dng";
  const std::string cmd = std::string(testutil::kPython) + " " NUBILA_TEST_SOURCE_DIR "/interop/dng_writer.py " +
                          path + " " + std::to_string(w) + " " + std::to_string(h) + " " + pattern + " 5 " +
                          std::to_string(iso);
  EXPECT_EQ(testutil::Run(cmd), 0) << cmd;
  return path;
}

// A binary PGM/PPM of 16-bit samples (dcraw's -4 output): width, height, channels, samples.
struct TPnm {
  int W = 0, H = 0, C = 0;
  std::vector<int> V;
};

bool ParsePnm(const std::string& bytes, TPnm& p) {
  size_t at = 0;
  auto token = [&]() {
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    std::string t;
    while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) t += bytes[at++];
    return t;
  };
  const std::string magic = token();
  p.C = magic == "P5" ? 1 : magic == "P6" ? 3 : 0;
  p.W = std::stoi(token());
  p.H = std::stoi(token());
  if (std::stoi(token()) != 65535 || p.C == 0) return false;
  ++at;
  const size_t n = size_t(p.W) * p.H * p.C;
  if (bytes.size() < at + 2 * n) return false;
  p.V.resize(n);
  for (size_t i = 0; i < n; ++i)
    p.V[i] = (static_cast<unsigned char>(bytes[at + 2 * i]) << 8) | static_cast<unsigned char>(bytes[at + 2 * i + 1]);
  return true;
}

// The ISO speed dcraw reads from the file ("ISO speed: 800" of dcraw -i -v), or -1.
int DcrawIso(const std::string& path) {
  std::string out;
  EXPECT_EQ(testutil::Run("/usr/bin/dcraw -i -v " + path, &out), 0);
  const size_t at = out.find("ISO speed:");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 10);
}

// dcraw itself, or LibRaw's dcraw_emu ("emu") which runs the same library as the helper.
TPnm Dcraw(const std::string& flags, const std::string& path, bool emu = false) {
  std::string out;
  const std::string cmd = emu ? "/usr/bin/dcraw_emu " + flags + " -Z - " + path : "/usr/bin/dcraw " + flags + " -c " + path;
  EXPECT_EQ(testutil::Run(cmd, &out), 0) << cmd;
  TPnm p;
  EXPECT_TRUE(ParsePnm(out, p));
  return p;
}

}  // namespace

TEST(RawInterop, MosaicEqualsDcrawDocumentMode) {
  if (!HavePeers()) GTEST_SKIP() << "python3 with tifffile and dcraw needed";
  const std::string dir = testutil::ScratchDir();
  int iso = 100;
  for (const char* pattern : {"RGGB", "GRBG", "GBRG", "BGGR"}) {
    iso *= 2;
    const std::string path = WriteDng(dir, pattern, 64, 46, iso);
    TLoadOptions o;
    o.Dslr.DCColorSynthesis = false;
    TLoadResult r = LoadImage(path, o);
    ASSERT_TRUE(r.Image) << r.Message;
    const TAImage& im = *r.Image;
    ASSERT_FALSE(im.IsColor());  // the mosaic stays grey: it is meant for calibration
    const TPnm ref = Dcraw("-D -4", path);
    ASSERT_EQ(ref.C, 1);
    ASSERT_EQ(im.Width(), ref.W);
    ASSERT_EQ(im.Height(), ref.H);
    int worst = 0;
    for (int row = 0; row < ref.H; ++row)
      for (int x = 0; x < ref.W; ++x)
        worst = std::max(worst, std::abs(int(im.GetPixel(x, ref.H - 1 - row)) - ref.V[size_t(row) * ref.W + x]));
    EXPECT_EQ(worst, 0) << pattern;
    EXPECT_EQ(im.Header.ReadString("BAYERPAT"), pattern);
    EXPECT_EQ(im.Header.ReadString("ROWORDER"), "BOTTOM-UP");
    EXPECT_EQ(im.Header.ReadString("DATE-OBS"), "2024-03-01T22:10:05");
    EXPECT_NEAR(im.Header.ReadNumber("EXPTIME"), 1.0 / 30, 1e-6);
    EXPECT_NE(im.Header.ReadString("INSTRUME").find("Test Cam"), std::string::npos);
    ASSERT_EQ(DcrawIso(path), iso);
    EXPECT_EQ(im.Header.ReadNumber("ISO"), iso) << pattern;
  }
}

TEST(RawInterop, ColourEqualsDcraw) {
  if (!HavePeers()) GTEST_SKIP() << "python3 with tifffile and dcraw needed";
  const std::string dir = testutil::ScratchDir();
  const std::string path = WriteDng(dir, "RGGB", 64, 46);
  // AHD with the camera's white balance (the default) agrees with dcraw to a count of rounding.
  // LibRaw's bilinear interpolation is not dcraw 9.28's to the count (dcraw_emu differs from
  // dcraw the same way, by up to 7 of 65535): there the mean difference must stay below one.
  // LibRaw's own dcraw_emu must agree to the count: the helper sends LibRaw's picture unchanged.
  struct {
    bool Hq, CameraWb;
    const char* Flags;
    int Worst;
    bool Emu;
  } cases[] = {{true, true, "-4 -q 3 -w", 1, false},
               {false, false, "-4 -q 0", 16, false},
               {true, true, "-4 -q 3 -w", 0, true},
               {false, false, "-4 -q 0", 0, true}};
  const bool haveEmu = testutil::HavePeer("/usr/bin/dcraw_emu");
  for (const auto& c : cases) {
    if (c.Emu && !haveEmu) continue;
    TLoadOptions o;
    o.Dslr.HQInterpolation = c.Hq;
    o.Dslr.CameraWB = c.CameraWb;
    TLoadResult r = LoadImage(path, o);
    ASSERT_TRUE(r.Image) << r.Message;
    const TAImage& im = *r.Image;
    ASSERT_TRUE(im.IsColor());
    const TPnm ref = Dcraw(c.Flags, path, c.Emu);
    ASSERT_EQ(ref.C, 3);
    ASSERT_EQ(im.Width(), ref.W);
    ASSERT_EQ(im.Height(), ref.H);
    const TBWImage* planes[3] = {im.RedPlane.get(), &im.MainPlane, im.BluePlane.get()};
    int worst = 0, off = 0;
    double sum = 0;
    for (int row = 0; row < ref.H; ++row)
      for (int x = 0; x < ref.W; ++x)
        for (int k = 0; k < 3; ++k) {
          const int d = std::abs(int(planes[k]->GetPixel(x, ref.H - 1 - row)) - ref.V[(size_t(row) * ref.W + x) * 3 + k]);
          worst = std::max(worst, d);
          off += d > 1;
          sum += d;
        }
    EXPECT_LE(worst, c.Worst) << c.Flags << (c.Emu ? " (dcraw_emu)" : "") << ": " << off << " samples off by more than 1";
    EXPECT_LT(sum / (3.0 * ref.W * ref.H), 1.0) << c.Flags;
    EXPECT_FALSE(im.Header.HasKey("BAYERPAT"));
  }
}

TEST(RawInterop, NotARawFileOrDamaged) {
  const std::string dir = testutil::ScratchDir();
  testutil::WriteFile(dir + "/text.nef", std::string(4000, 'x'));
  TLoadResult r = LoadImage(dir + "/text.nef");
  EXPECT_FALSE(r.Image);
  if (!HavePeers()) return;
  // A DNG cut in the middle of its data.
  const std::string path = WriteDng(dir, "RGGB", 64, 46);
  const std::string bytes = testutil::ReadFile(path);
  testutil::WriteFile(dir + "/cut.dng", bytes.substr(0, bytes.size() / 3));
  TLoadResult c = LoadImage(dir + "/cut.dng");
  if (c.Image) {
    EXPECT_EQ(c.Image->Width(), 64);  // LibRaw pads a short file; the rest must not crash us
  } else {
    EXPECT_FALSE(c.Message.empty());
  }
}
