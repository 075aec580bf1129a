// The AVI reader against videos written by the ffmpeg program: the first frame must come out
// with the size, colour-ness and values of ffmpeg's own decode, upright (row 0 at the bottom);
// damaged, foreign and undecodable files must fail cleanly, quietly and quickly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "TestUtil.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"
#include "files/uAvi.h"

namespace {

const char* kFfmpeg = "/usr/bin/ffmpeg";
const std::string kTestSrc = "-f lavfi -i testsrc=size=64x48:rate=5 -frames:v 2 ";
const std::string kRawBgr = kTestSrc + "-c:v rawvideo -pix_fmt bgr24";

// Writes path with ffmpeg; args sit between the program and the output name.
void MakeVideo(const std::string& path, const std::string& args) {
  std::string out;
  int rc = testutil::Run(std::string(kFfmpeg) + " -nostdin -v error -y " + args + " '" + path +
                             "'",
                         &out, true);
  ASSERT_EQ(rc, 0) << out;
}

// Frame n as ffmpeg decodes it: rgb24, rows top first.
std::string Reference(const std::string& path, int n) {
  std::string out;
  testutil::Run(std::string(kFfmpeg) + " -nostdin -v error -i '" + path +
                    "' -vf 'select=eq(n\\," + std::to_string(n) +
                    ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -",
                &out);
  return out;
}

// Byte offset of the BITMAPINFOHEADER of the first video stream (behind "vids" ... "strf").
size_t BitmapHeaderAt(const std::string& bytes) {
  size_t vids = bytes.find("vids");
  size_t strf = vids == std::string::npos ? vids : bytes.find("strf", vids);
  return strf == std::string::npos ? strf : strf + 8;
}

void Patch32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 255);
}

// The first video chunk's payload offset ("00db" or "00dc" behind "movi").
size_t FirstVideoChunk(const std::string& bytes) {
  size_t movi = bytes.find("movi");
  size_t db = bytes.find("00db", movi), dc = bytes.find("00dc", movi);
  return std::min(db, dc) + 8;
}

// What the library prints to stderr while f runs.
std::string StderrOf(const std::function<void()>& f, const std::string& dir) {
  std::string path = dir + "/stderr.txt";
  fflush(stderr);
  int saved = dup(2);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 2);
  close(fd);
  f();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return testutil::ReadFile(path);
}

class AviTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testutil::HavePeer(kFfmpeg)) GTEST_SKIP() << "no ffmpeg";
    dir = testutil::ScratchDir();
  }
  std::string dir;
};

// ---------------------------------------------------------------------------------------------
// Good files

struct Clip {
  const char* name;
  std::string args;
  int width, height;
  bool color;
  int tolerance;  // largest difference to ffmpeg's decode
};

const Clip kClips[] = {
    {"RawBgr", kRawBgr, 64, 48, true, 0},
    // 37 x 3 bytes pad to 112 per stored row: a stride error shears the picture.
    {"RawOddWidth",
     "-f lavfi -i testsrc=size=37x23:rate=5 -frames:v 2 -c:v rawvideo -pix_fmt bgr24", 37, 23,
     true, 0},
    {"RawGreyY800", kTestSrc + "-c:v rawvideo -pix_fmt gray", 64, 48, false, 0},
    {"RawPalette", kTestSrc + "-c:v rawvideo -pix_fmt pal8", 64, 48, true, 0},
    // Colour storage, grey content: one plane.
    {"RawBgrOfGreyPicture", kTestSrc + "-vf format=gray -c:v rawvideo -pix_fmt bgr24", 64, 48,
     false, 0},
    {"Mjpeg", kTestSrc + "-c:v mjpeg -q:v 2", 64, 48, true, 2},
    // B-frames: the decoder hands out the first picture only after later packets.
    {"Mpeg4WithBFrames",
     "-f lavfi -i testsrc=size=64x48:rate=5 -frames:v 6 -c:v mpeg4 -bf 2 -q:v 3", 64, 48, true,
     2},
    {"AudioStreamFirst",
     "-f lavfi -i testsrc=size=64x48:rate=5 -f lavfi -i sine=frequency=440:sample_rate=8000 "
     "-map 1:a -map 0:v -frames:v 2 -t 0.4 -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le",
     64, 48, true, 0},
};

void PrintTo(const Clip& c, std::ostream* os) { *os << c.name; }

class AviClipTest : public AviTest, public ::testing::WithParamInterface<Clip> {};

TEST_P(AviClipTest, FirstFrameEqualsFfmpegDecodeUpright) {
  const Clip& clip = GetParam();
  const std::string path = dir + "/clip.avi";
  MakeVideo(path, clip.args);
  const std::string ref = Reference(path, 0);
  const int w = clip.width, h = clip.height;
  ASSERT_EQ(ref.size(), static_cast<size_t>(w * h * 3));

  TAImage image;
  std::string noise = StderrOf([&] { ReadAvi(path, nullptr, image, {}); }, dir);
  EXPECT_EQ(noise, "");
  ASSERT_EQ(image.LoadFlags, 0x85u);
  ASSERT_EQ(image.Width(), w);
  ASSERT_EQ(image.Height(), h);
  EXPECT_EQ(image.IsColor(), clip.color);
  EXPECT_EQ(image.Header.ReadNumber("NAXIS1"), w);
  EXPECT_EQ(image.Header.ReadNumber("NAXIS2"), h);
  EXPECT_EQ(image.Header.ReadNumber("NAXIS"), clip.color ? 3 : 2);
  EXPECT_EQ(image.Header.ReadNumber("BITPIX"), 8);

  int worst = 0, wx = 0, wy = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned char* p =
          reinterpret_cast<const unsigned char*>(ref.data()) + 3 * ((h - 1 - y) * w + x);
      const TRGB c = image.GetRGB(x, y);
      float got[3] = {c.R, c.G, c.B};
      if (!clip.color) got[0] = got[2] = image.GetPixel(x, y);
      for (int k = 0; k < 3; ++k) {
        int d = std::abs(static_cast<int>(got[k]) - p[k]);
        if (got[k] != static_cast<int>(got[k])) d = 1000;  // 8-bit values stay integral
        if (d > worst) worst = d, wx = x, wy = y;
      }
    }
  }
  EXPECT_LE(worst, clip.tolerance) << "at " << wx << "," << wy;
}

INSTANTIATE_TEST_SUITE_P(Clips, AviClipTest, ::testing::ValuesIn(kClips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AviTest, ReaderClaimsOnlyAviNames) {
  MakeVideo(dir + "/clip.AVI", kRawBgr);
  TAImage upper;
  ReadAvi(dir + "/clip.AVI", nullptr, upper, {});
  EXPECT_EQ(upper.LoadFlags, 0x85u);
  // A relative name with a colon is a file, not a URL scheme.
  MakeVideo(dir + "/rtp:x y.avi", kRawBgr);
  char* cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  TAImage colon;
  ReadAvi("rtp:x y.avi", nullptr, colon, {});
  EXPECT_EQ(chdir(cwd), 0);
  free(cwd);
  EXPECT_EQ(colon.LoadFlags, 0x85u);
  ASSERT_EQ(std::rename((dir + "/clip.AVI").c_str(), (dir + "/clip.mov").c_str()), 0);
  TAImage other;
  ReadAvi(dir + "/clip.mov", nullptr, other, {});
  EXPECT_EQ(other.LoadFlags, 0u);
}

// The preview is drawn from the frame (its width is the longer side) and the image stays empty.
TEST_F(AviTest, PreviewIsTheFrameScaledDown) {
  struct Case {
    int w, h, pw, ph;
  };
  for (const Case& c : {Case{64, 48, 32, 24}, Case{24, 64, 12, 32}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const std::string path = dir + "/p" + std::to_string(c.w) + ".avi";
    MakeVideo(path, "-f lavfi -i testsrc=size=" + std::to_string(c.w) + "x" +
                        std::to_string(c.h) + ":rate=5 -frames:v 1 -c:v rawvideo -pix_fmt bgr24");
    const std::string ref = Reference(path, 0);
    ASSERT_EQ(ref.size(), static_cast<size_t>(c.w * c.h * 3));
    TAImage image;
    TBitmap32 preview(32, 32);
    ReadAvi(path, &preview, image, {});
    EXPECT_EQ(image.LoadFlags, 0x8Du);
    EXPECT_EQ(image.Width(), 16);  // untouched
    ASSERT_EQ(preview.Width, c.pw);
    ASSERT_EQ(preview.Height, c.ph);
    // Halving: each preview pixel is one of the 2 x 2 frame pixels it covers.
    int misses = 0;
    for (int r = 0; r < c.ph; ++r)
      for (int col = 0; col < c.pw; ++col) {
        const uint32_t v = preview.ScanLine(r)[col];
        bool hit = false;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) {
            const size_t at = 3 * static_cast<size_t>((2 * r + dy) * c.w + 2 * col + dx);
            const auto* p = reinterpret_cast<const unsigned char*>(ref.data()) + at;
            hit = hit || v == Rgb32(p[0], p[1], p[2]);
          }
        misses += !hit;
      }
    EXPECT_EQ(misses, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// The reader object

TEST_F(AviTest, OpenCodesAndFramesInAnyOrder) {
  const std::string good = dir + "/good.avi", audio = dir + "/audio.avi", text = dir + "/t.avi",
                    codec = dir + "/codec.avi";
  MakeVideo(good, kRawBgr);
  MakeVideo(audio, "-f lavfi -i sine=sample_rate=8000 -t 0.2 -c:a pcm_s16le");
  testutil::WriteFile(text, "RIFF but not really a video file\n");
  std::string bytes = testutil::ReadFile(good);
  Patch32(bytes, BitmapHeaderAt(bytes) + 16, 0x5A5A5A5A);  // compression "ZZZZ"
  testutil::WriteFile(codec, bytes);

  struct Case {
    std::string path;
    int code;
  };
  for (const Case& c : {Case{good, 0}, Case{audio, -1}, Case{text, -1}, Case{codec, -2},
                        Case{dir + "/missing.avi", -1}}) {
    SCOPED_TRACE(c.path);
    TAvi avi;
    EXPECT_EQ(avi.Open(c.path), c.code);
    if (c.code != 0) {
      EXPECT_FALSE(avi.ReadFrame(0));
    }
  }

  const std::string frame0 = Reference(good, 0), frame1 = Reference(good, 1);
  ASSERT_NE(frame0, frame1);  // the test picture moves between frames
  auto packed = [](const TRgbFrame& f) {
    std::string s;
    for (int r = 0; r < f.Height; ++r)
      s.append(reinterpret_cast<const char*>(f.ScanLine(r)), 3 * static_cast<size_t>(f.Width));
    return s;
  };
  TAvi avi;
  ASSERT_EQ(avi.Open(good), 0);
  EXPECT_EQ(avi.Width, 64);
  EXPECT_EQ(avi.Height, 48);
  EXPECT_EQ(avi.FrameCount, 2);
  ASSERT_TRUE(avi.ReadFrame(1));
  EXPECT_EQ(packed(avi.FrameBitmap), frame1);
  ASSERT_TRUE(avi.ReadFrame(0));  // back to the start
  EXPECT_EQ(packed(avi.FrameBitmap), frame0);
  EXPECT_FALSE(avi.ReadFrame(2));  // past the end
  ASSERT_TRUE(avi.ReadFrame(0));   // and usable again
  EXPECT_EQ(packed(avi.FrameBitmap), frame0);
  avi.Close();
  EXPECT_FALSE(avi.ReadFrame(0));
}

// ---------------------------------------------------------------------------------------------
// Bad files: the flags of the failure, the image left as it was, no noise, no wait.

struct BadFile {
  const char* name;
  // Writes the file from a good raw AVI's bytes (good) into path.
  std::function<void(const std::string& good, const std::string& path)> make;
  uint32_t flags;
};

void Write(const std::string& path, const std::string& bytes) { testutil::WriteFile(path, bytes); }

const BadFile kBadFiles[] = {
    {"UnknownCodec",
     [](const std::string& good, const std::string& path) {
       std::string b = good;
       Patch32(b, BitmapHeaderAt(b) + 16, 0x5A5A5A5A);
       Write(path, b);
     },
     0x500},
    {"TooWide",
     [](const std::string& good, const std::string& path) {
       std::string b = good;
       Patch32(b, BitmapHeaderAt(b) + 4, 30000);
       Write(path, b);
     },
     0x300},
    {"TooHigh",
     [](const std::string& good, const std::string& path) {
       std::string b = good;
       Patch32(b, BitmapHeaderAt(b) + 8, 0x7FFFFFFF);
       Write(path, b);
     },
     0x300},
    // No size: not this reader's file (the loader goes on to the next reader).
    {"ZeroHeight",
     [](const std::string& good, const std::string& path) {
       std::string b = good;
       Patch32(b, BitmapHeaderAt(b) + 8, 0);
       Write(path, b);
     },
     0},
    {"CutInsideFirstFrame",
     [](const std::string& good, const std::string& path) {
       Write(path, good.substr(0, FirstVideoChunk(good) + 1000));
     },
     0x100},
    {"CutInsideHeaders",
     [](const std::string& good, const std::string& path) { Write(path, good.substr(0, 300)); },
     0x100},
    {"RiffHeaderThenGarbage",
     [](const std::string& good, const std::string& path) {
       std::string b = good.substr(0, 12);
       for (int i = 0; i < 20000; ++i) b += static_cast<char>((i * 7919 + 13) % 251);
       Write(path, b);
     },
     0x100},
    {"TextFile",
     [](const std::string&, const std::string& path) { Write(path, "just some text\n"); }, 0x100},
    {"EmptyFile", [](const std::string&, const std::string& path) { Write(path, ""); }, 0x100},
};

void PrintTo(const BadFile& b, std::ostream* os) { *os << b.name; }

class AviBadFileTest : public AviTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(AviBadFileTest, FailsCleanly) {
  const std::string goodPath = dir + "/good.avi", path = dir + "/bad.avi";
  MakeVideo(goodPath, kRawBgr);
  GetParam().make(testutil::ReadFile(goodPath), path);
  TAImage image;
  const auto start = std::chrono::steady_clock::now();
  std::string noise = StderrOf([&] { ReadAvi(path, nullptr, image, {}); }, dir);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(image.LoadFlags, GetParam().flags);
  EXPECT_EQ(image.Width(), 16);
  EXPECT_FALSE(image.IsColor());
  EXPECT_EQ(noise, "");
  EXPECT_LT(seconds, 5.0);
}

INSTANTIATE_TEST_SUITE_P(Files, AviBadFileTest, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Through the loader: the video opens as an 8-bit picture; an undecodable one gives the
// loader's message.
TEST_F(AviTest, LoaderOpensVideoAndReportsFailures) {
  const std::string good = dir + "/good.avi", codec = dir + "/codec.avi";
  MakeVideo(good, kTestSrc + "-c:v rawvideo -pix_fmt gray");
  std::string bytes = testutil::ReadFile(good);
  Patch32(bytes, BitmapHeaderAt(bytes) + 16, 0x5A5A5A5A);
  testutil::WriteFile(codec, bytes);
  TLoadResult ok = LoadImage(good);
  ASSERT_NE(ok.Image, nullptr) << ok.Message;
  EXPECT_EQ(ok.Flags & 0xFFu, 0x85u);
  EXPECT_FALSE(ok.Image->IsColor());
  EXPECT_EQ(ok.Image->Width(), 64);
  TLoadResult bad = LoadImage(codec);
  EXPECT_EQ(bad.Image, nullptr);
  EXPECT_EQ(bad.Message, "Incompatible file format");
  EXPECT_EQ(bad.Flags & 0xF00u, 0x500u);
}

// A picture file with an AVI name is not taken for a video.
TEST_F(AviTest, PictureNamedAviFails) {
  const std::string path = dir + "/picture.avi";
  MakeVideo(path, "-f lavfi -i testsrc=size=64x48 -frames:v 1 -f image2 -c:v png");
  TAImage image;
  ReadAvi(path, nullptr, image, {});
  EXPECT_EQ(image.LoadFlags, 0x100u);
}

}  // namespace
