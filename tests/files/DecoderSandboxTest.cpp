// The outside decoders run in the helper nubila-decode: whatever the helper does - crash, hang,
// talk nonsense, try to reach other files or programs, eat memory - only that file fails, with
// a message that says what happened, quickly, and the next file opens as usual. The test build
// of the helper misbehaves on request (src/decode/DecodeMisbehave.h).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "PictureHelpers.h"
#include "TestUtil.h"
#include "core/DecodeRun.h"
#include "core/ImaColor.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"
#include "files/uAvi.h"
#include "files/uBmpMng.h"

using namespace pictest;

namespace {

// The misbehaving helper for the duration of a test, with a short no-progress limit.
class DecoderSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDecoderProgram(NUBILA_DECODE_TEST_PATH);
    SetDecoderTimeout(400);
    Dir = testutil::ScratchDir();
  }
  void TearDown() override {
    SetDecoderProgram("");
    SetDecoderTimeout(5000);
    SetDecoderMemoryLimit(0);
  }
  // A file that asks the test helper for a misbehaviour, named like a FreeImage format.
  std::string Asking(const std::string& what, const std::string& name = "x.gif") {
    const std::string path = Dir + "/" + name;
    testutil::WriteFile(path, "NUBILA-MISBEHAVE " + what + "\n" + std::string(64, '\0'));
    return path;
  }
  std::string GoodGif() {
    const std::string path = Dir + "/good.gif";
    WritePattern(Dir + "/src.ppm", 9, 7, false, false);
    EXPECT_TRUE(Convert(Quote(Dir + "/src.ppm") + " " + Quote(path)));
    return path;
  }
  std::string Dir;
};

struct TMisbehaviour {
  const char* What;
  uint32_t Failure;  // DecoderFailure code
  const char* Message;
};

const TMisbehaviour kMisbehaviours[] = {
    {"crash", DecoderFailure::Crashed, "Decoder crashed"},
    {"hang", DecoderFailure::TimedOut, "Decoder stopped responding"},
    {"garbage", DecoderFailure::Malformed, "Decoder gave a malformed answer"},
    {"huge", DecoderFailure::Malformed, "Decoder gave a malformed answer"},
    {"short", DecoderFailure::Malformed, "Decoder gave a malformed answer"},
    {"extra", DecoderFailure::Malformed, "Decoder gave a malformed answer"},
    {"exec", DecoderFailure::Blocked, "Decoder stopped by its sandbox"},
};

TEST_F(DecoderSandbox, AMisbehavingDecoderFailsOnlyItsFileQuickly) {
  REQUIRE_CONVERT();
  const std::string good = GoodGif();
  for (const TMisbehaviour& m : kMisbehaviours) {
    SCOPED_TRACE(m.What);
    const auto start = std::chrono::steady_clock::now();
    TLoadResult r = LoadImage(Asking(m.What));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.Image, nullptr);
    EXPECT_EQ(r.Flags & LoadFlag::Failed, LoadFlag::Failed);
    EXPECT_EQ((r.Flags & DecoderFailure::Mask) >> DecoderFailure::Shift, m.Failure);
    EXPECT_EQ(r.Message, m.Message);
    EXPECT_LT(seconds, 3.0);  // the hang is stopped after the 0.4 s limit, the rest at once
    // The program goes on: the next file decodes.
    TLoadResult next = LoadImage(good);
    ASSERT_NE(next.Image, nullptr) << next.Message;
    EXPECT_EQ(next.Image->Width(), 9);
  }
}

TEST_F(DecoderSandbox, ADecoderAtWorkWithinItsBudgetIsNotCutOff) {
  // A second of processor time before the first byte, beyond the 0.4 s limit: the helper says
  // every 0.1 s that it is still working, which it may as long as its decoder's budget lasts
  // (a spinning helper has none: see "hang" above).
  TAImage image;
  ReadFreeImage(Asking("busy"), nullptr, image, {});
  ASSERT_EQ(image.LoadFlags & (LoadFlag::Loaded | LoadFlag::Failed), LoadFlag::Loaded);
  EXPECT_EQ(image.MainPlane.At(0, 0), 'b');
}

TEST_F(DecoderSandbox, ADecoderThatKeepsSendingIsNotCutOff) {
  // One row every 100 ms for a second: slower than the 0.4 s limit overall, never silent for it.
  TAImage image;
  ReadFreeImage(Asking("slow"), nullptr, image, {});
  ASSERT_EQ(image.LoadFlags & (LoadFlag::Loaded | LoadFlag::Failed), LoadFlag::Loaded);
  EXPECT_EQ(image.Width(), 4);
  EXPECT_EQ(image.Height(), 10);
  EXPECT_EQ(image.MainPlane.At(0, 0), 's');
}

TEST_F(DecoderSandbox, OtherFilesAndProgramsAreOutOfReach) {
  const std::string secret = Dir + "/secret.txt";
  testutil::WriteFile(secret, "the user's private notes");
  // Opening another file is refused: the helper then has nothing to send, and the file fails.
  TLoadResult r = LoadImage(Asking("open " + secret));
  EXPECT_EQ(r.Image, nullptr);
  EXPECT_NE(r.Flags & LoadFlag::Failed, 0u);
  // The helper has no environment (but the library path) and no descriptor beyond the file,
  // its answer and /dev/null.
  setenv("NUBILA_SECRET_TOKEN", "x", 1);
  TAImage image;
  ReadFreeImage(Asking("probe"), nullptr, image, {});
  unsetenv("NUBILA_SECRET_TOKEN");
  ASSERT_EQ(image.LoadFlags & (LoadFlag::Loaded | LoadFlag::Failed), LoadFlag::Loaded);
  EXPECT_EQ(image.MainPlane.At(0, 0), std::getenv("LD_LIBRARY_PATH") ? 1.0f : 0.0f);
  EXPECT_EQ(image.MainPlane.At(1, 0), 3.0f);
}

TEST_F(DecoderSandbox, MemoryIsLimited) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit in a limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit in a limit";
#endif
#endif
  SetDecoderMemoryLimit(uint64_t(64) << 20);
  SetDecoderTimeout(10000);  // filling memory takes a while on a busy machine
  TLoadResult r = LoadImage(Asking("memory"));
  EXPECT_EQ(r.Image, nullptr);
  EXPECT_NE(r.Flags & LoadFlag::NoMemory, 0u);
  EXPECT_EQ(r.Message, "Out of memory");
}

TEST_F(DecoderSandbox, MissingHelperOrLibraryIsNamed) {
  REQUIRE_CONVERT();
  const std::string good = GoodGif();
  SetDecoderProgram(Dir + "/no-such-helper");
  TLoadResult r = LoadImage(good);
  EXPECT_EQ(r.Image, nullptr);
  EXPECT_EQ(r.Message, "Decoder helper nubila-decode not found");
  // A helper without its decoder modules beside it cannot load the library.
  const std::string lonely = Dir + "/nubila-decode";
  std::filesystem::copy_file(NUBILA_DECODE_TEST_PATH, lonely);
  chmod(lonely.c_str(), 0755);
  SetDecoderProgram(lonely);
  r = LoadImage(good);
  EXPECT_EQ(r.Message, "FreeImage library missing");
  TAvi avi;
  testutil::WriteFile(Dir + "/v.avi", "RIFF....AVI LIST");
  EXPECT_EQ(avi.Open(Dir + "/v.avi"), -1);
  EXPECT_EQ(avi.Failure & DecoderFailure::Mask, DecoderFailure::Flag(DecoderFailure::FfmpegMissing));
  r = LoadImage(Dir + "/v.avi");
  EXPECT_EQ(r.Message, "FFmpeg libraries missing");
}

TEST_F(DecoderSandbox, SwitchedOffDecodersStartNothing) {
  SetOutsideDecodersEnabled(false);
  TAImage image;
  ReadFreeImage(Asking("crash"), nullptr, image, {});
  EXPECT_EQ(image.LoadFlags, 0u);  // not claimed
  TAImage video;
  ReadAvi(Asking("crash", "v.avi"), nullptr, video, {});
  EXPECT_EQ(video.LoadFlags, LoadFlag::Failed);
  SetOutsideDecodersEnabled(true);
}

}  // namespace
