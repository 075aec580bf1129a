// SER videos built here from the published layout: every colour ID, 8- and 16-bit samples in
// both byte orders, the trailer's frame times; one frame read at a time; damaged files refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestUtil.h"
#include "core/ImaColor.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"
#include "files/uSer.h"

namespace {

std::string Le32(int64_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((v >> (8 * i)) & 255);
  return s;
}
std::string Le64(int64_t v) { return Le32(v & 0xFFFFFFFF) + Le32(v >> 32); }
std::string Text40(const std::string& t) { return (t + std::string(40, '\0')).substr(0, 40); }

// 2024-03-01T22:10:05 UTC in SER ticks, and one frame every 12.5 ms.
constexpr int64_t kStart = 638449278050000000LL;
constexpr int64_t kStep = 125000;

struct TSer {
  int ColorId, Depth;
  bool Little;
  int W = 6, H = 4, Frames = 3;
  bool Trailer = true;
};

int Planes(const TSer& s) { return s.ColorId >= 100 ? 3 : 1; }

// The sample of frame f, plane p (in file order), column x, stored row r (from the top).
int Sample(const TSer& s, int f, int p, int x, int r) {
  const int max = (1 << s.Depth) - 1;
  return (f * 1000 + p * 300 + r * 37 + x * 11) % (max + 1);
}

std::string Header(const TSer& s, int declared) {
  return "LUCAM-RECORDER" + Le32(0) + Le32(s.ColorId) + Le32(s.Little ? 1 : 0) + Le32(s.W) + Le32(s.H) +
         Le32(s.Depth) + Le32(declared) + Text40("Ann Observer") + Text40("ZWO ASI462MC") +
         Text40("C11") + Le64(kStart + 36000000000LL) + Le64(kStart);
}

std::string Build(const TSer& s) {
  std::string f = Header(s, s.Frames);
  for (int k = 0; k < s.Frames; ++k)
    for (int r = 0; r < s.H; ++r)
      for (int x = 0; x < s.W; ++x)
        for (int p = 0; p < Planes(s); ++p) {
          const int v = Sample(s, k, p, x, r);
          if (s.Depth <= 8) {
            f += char(v);
          } else if (s.Little) {
            f += char(v & 255);
            f += char(v >> 8);
          } else {
            f += char(v >> 8);
            f += char(v & 255);
          }
        }
  if (s.Trailer)
    for (int k = 0; k < s.Frames; ++k) f += Le64(kStart + k * kStep);
  return f;
}

TLoadResult LoadFrame(const std::string& path, int frame) {
  TLoadOptions o;
  o.FitsPlane = frame;
  o.DebayerOnOpen = false;  // the mosaic itself
  return LoadImage(path, o);
}

class SerRead : public ::testing::TestWithParam<TSer> {};

std::string Name(const TSer& s) {
  return "id" + std::to_string(s.ColorId) + "_" + std::to_string(s.Depth) + "bit" + (s.Little ? "_le" : "_be");
}

}  // namespace

TEST_P(SerRead, EachFrameWithItsTime) {
  const TSer& s = GetParam();
  const std::string path = testutil::ScratchDir() + "/v.ser";
  testutil::WriteFile(path, Build(s));
  for (int frame : {1, 3, 2}) {
    TLoadResult r = LoadFrame(path, frame);
    ASSERT_TRUE(r.Image) << r.Message;
    const TAImage& im = *r.Image;
    ASSERT_EQ(im.Width(), s.W);
    ASSERT_EQ(im.Height(), s.H);
    ASSERT_EQ(im.IsColor(), Planes(s) == 3);
    EXPECT_EQ(im.Source.Plane, frame);
    EXPECT_EQ(im.Source.Planes, 3);
    EXPECT_TRUE(im.Source.Video);
    EXPECT_EQ(PlaneStatusText(im.Source), "frame " + std::to_string(frame) + " of 3");
    // File order R G B (B G R for 101) into the red, main and blue planes.
    const TBWImage* byFilePlane[3] = {&im.MainPlane, nullptr, nullptr};
    if (s.ColorId == 100) byFilePlane[0] = im.RedPlane.get(), byFilePlane[1] = &im.MainPlane, byFilePlane[2] = im.BluePlane.get();
    if (s.ColorId == 101) byFilePlane[0] = im.BluePlane.get(), byFilePlane[1] = &im.MainPlane, byFilePlane[2] = im.RedPlane.get();
    for (int p = 0; p < Planes(s); ++p)
      for (int row = 0; row < s.H; ++row)
        for (int x = 0; x < s.W; ++x)
          ASSERT_EQ(byFilePlane[p]->GetPixel(x, s.H - 1 - row), float(Sample(s, frame - 1, p, x, row)))
              << "frame " << frame << " plane " << p << " x " << x << " row " << row;
    const std::string when = im.Header.ReadString("DATE-OBS");
    EXPECT_EQ(when, SerTimeText(kStart + (frame - 1) * kStep));
    EXPECT_EQ(im.Header.ReadString("INSTRUME"), "ZWO ASI462MC");
    EXPECT_EQ(im.Header.ReadString("TELESCOP"), "C11");
    const char* pattern[] = {"RGGB", "GRBG", "GBRG", "BGGR"};
    if (s.ColorId >= 8 && s.ColorId <= 11) {
      EXPECT_EQ(im.Header.ReadString("BAYERPAT"), pattern[s.ColorId - 8]);
    } else {
      EXPECT_FALSE(im.Header.HasKey("BAYERPAT"));
    }
  }
}

std::vector<TSer> SerCases() {
  std::vector<TSer> list;
  for (int id : {0, 8, 9, 10, 11, 100, 101})
    for (int depth : {8, 12, 16})
      for (bool little : {true, false}) {
        if (depth == 8 && !little) continue;
        list.push_back({id, depth, little});
      }
  return list;
}

INSTANTIATE_TEST_SUITE_P(Kinds, SerRead, ::testing::ValuesIn(SerCases()),
                         [](const auto& info) { return Name(info.param); });

TEST(SerTime, TicksToIsoText) {
  EXPECT_EQ(SerTimeText(kStart), "2024-03-01T22:10:05.0000000");
  EXPECT_EQ(SerTimeText(kStart + 1234567), "2024-03-01T22:10:05.1234567");
  EXPECT_EQ(SerTimeText(630822816000000000LL), "2000-01-01T00:00:00.0000000");
  EXPECT_EQ(SerTimeText(0), "");
}

TEST(SerTime, WithoutTrailerTheRecordingsStart) {
  TSer s{0, 8, true};
  s.Trailer = false;
  const std::string path = testutil::ScratchDir() + "/v.ser";
  testutil::WriteFile(path, Build(s));
  TLoadResult r = LoadFrame(path, 2);
  ASSERT_TRUE(r.Image) << r.Message;
  EXPECT_EQ(r.Image->Header.ReadString("DATE-OBS"), SerTimeText(kStart));
}

TEST(SerBad, TruncatedAndLyingFiles) {
  const std::string dir = testutil::ScratchDir();
  TSer s{8, 16, true};
  const std::string good = Build(s);
  const size_t frameBytes = size_t(s.W * s.H * 2);
  // Cut inside frame 3: two frames remain.
  testutil::WriteFile(dir + "/cut.ser", good.substr(0, 178 + 2 * frameBytes + 5));
  TLoadResult r = LoadFrame(dir + "/cut.ser", 2);
  ASSERT_TRUE(r.Image) << r.Message;
  EXPECT_EQ(r.Image->Source.Planes, 2);
  EXPECT_EQ(LoadFrame(dir + "/cut.ser", 3).Message, "The SER file holds 2 frames, not 3");
  // A header that claims a billion frames opens the frames there are.
  std::string lying = good;
  lying.replace(38, 4, Le32(1000000000));
  testutil::WriteFile(dir + "/many.ser", lying);
  r = LoadFrame(dir + "/many.ser", 1);
  ASSERT_TRUE(r.Image) << r.Message;
  EXPECT_GE(r.Image->Source.Planes, 3);
  struct {
    const char* Name;
    std::string Bytes;
    const char* Message;
  } bad[] = {
      {"short", good.substr(0, 100), "The SER header is incomplete"},
      {"noframe", good.substr(0, 178 + 10), "The file ends before its first frame"},
      {"wide", std::string(good).replace(26, 4, Le32(900000)), "The image is too large"},
      {"negative", std::string(good).replace(30, 4, Le32(-4)), "The SER header is damaged"},
      {"depth", std::string(good).replace(34, 4, Le32(32)), "The SER header is damaged"},
      {"colour", std::string(good).replace(18, 4, Le32(7)), "Unsupported SER colour ID 7"},
      {"zero", std::string(good).replace(38, 4, Le32(0)), "The SER file holds no frames"},
  };
  for (const auto& b : bad) {
    testutil::WriteFile(dir + "/" + b.Name + ".ser", b.Bytes);
    TLoadResult t = LoadFrame(dir + "/" + b.Name + ".ser", 1);
    EXPECT_FALSE(t.Image) << b.Name;
    EXPECT_EQ(t.Message, b.Message) << b.Name;
  }
}
