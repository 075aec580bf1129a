// The outside decoders run in the helper nubila-decode: whatever the helper does - crash, hang,
// talk nonsense, try to reach other files or programs, eat memory - only that file fails, with
// a message that says what happened, quickly, and the next file opens as usual. The test build
// of the helper misbehaves on request (src/decode/DecodeMisbehave.h).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "PictureHelpers.h"
#include "TestUtil.h"
#include "core/DecodeRun.h"
#include "core/StopRequest.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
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
    SetDecoderProgram(NUBILA_DECODE_PATH);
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
    {"longtext", DecoderFailure::Malformed, "Decoder gave a malformed answer"},
    {"shorttext", DecoderFailure::Malformed, "Decoder gave a malformed answer"},
    {"exec", DecoderFailure::Blocked, "Decoder stopped by its sandbox"},
    {"twohints", DecoderFailure::Malformed, "Decoder gave a malformed answer"},
    {"badhint", DecoderFailure::Malformed, "Decoder gave a malformed answer"},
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

TEST_F(DecoderSandbox, TheTextAfterTheRowsReachesTheReader) {
  // A camera's metadata rides along with its picture: one run of the helper per file.
  TAImage image;
  std::string text;
  DecodePicture(decode::kKindFreeImage, Asking("text"), {}, image, 1, &text);
  ASSERT_EQ(image.LoadFlags & (LoadFlag::Loaded | LoadFlag::Failed), LoadFlag::Loaded);
  EXPECT_EQ(image.Width(), 2);
  EXPECT_EQ(image.MainPlane.At(1, 0), 'x');
  EXPECT_EQ(text, "ISO=800");
}

TEST_F(DecoderSandbox, ASizeHintPreparesTheHeadDecides) {
  // The helper may say early what it expects to send (here a 64 x 64 colour picture); the head
  // then says 13 x 2. The range of the 16-bit samples is taken with the rows, equal to what the
  // statistics pass finds, with vector code on and off (13 columns: whole vectors and a rest).
  for (const bool vector : {true, false}) {
    SCOPED_TRACE(vector);
    SetPermitSSE(vector);
    TAImage image;
    DecodePicture(decode::kKindFreeImage, Asking("hinted"), {}, image);
    SetPermitSSE(true);
    ASSERT_EQ(image.LoadFlags & (LoadFlag::Loaded | LoadFlag::Failed), LoadFlag::Loaded);
    ASSERT_EQ(image.Width(), 13);
    ASSERT_EQ(image.Height(), 2);
    ASSERT_TRUE(image.IsColor());
    for (int i = 0; i < 26; ++i)
      for (int c = 0; c < 3; ++c) {
        const int sample = 3 * i + c;
        const float sent = sample == 77 ? 65535.0f : float(1000 + 37 * sample);
        const TBWImage& plane = c == 0 ? *image.RedPlane : c == 1 ? image.MainPlane : *image.BluePlane;
        EXPECT_EQ(plane.At(i % 13, 1 - i / 13), sent) << i << " " << c;  // the first row sent is the top
      }
    EXPECT_TRUE(image.StatisticsValid);
    EXPECT_EQ(image.DataMin, 1000.0f);
    EXPECT_EQ(image.DataMax, 65535.0f);
    const float background = image.Background;
    image.RecomputeMinMaxForFormat();
    image.RecomputeBackground();
    EXPECT_EQ(image.DataMin, 1000.0f);
    EXPECT_EQ(image.DataMax, 65535.0f);
    EXPECT_EQ(image.Background, background);
  }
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

// The value of a "Name:" line of /proc/PID/task/TID/status.
std::string StatusField(const std::string& statusFile, const std::string& name) {
  std::ifstream in(statusFile);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + ":", 0) == 0) {
      std::istringstream rest(line.substr(name.size() + 1));
      std::string value;
      rest >> value;
      return value;
    }
  return "?";
}

TEST_F(DecoderSandbox, EveryThreadOfTheHelperIsConfined) {
  // The helper started by hand, so that its threads can be looked at while it waits: the
  // watchdog thread starts before the filter, and a filter on the decoding thread alone would
  // leave it free in the same address space.
  const int file = open(Asking("pause").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  int answer[2];
  ASSERT_EQ(pipe2(answer, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, file, 0);
  posix_spawn_file_actions_adddup2(&actions, answer[1], 1);
  std::string program = NUBILA_DECODE_TEST_PATH, kind = "freeimage", beat = "--beat-ms=60000";
  char* argv[] = {program.data(), kind.data(), beat.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(answer[1]);
  close(file);
  // The first byte comes once the decoding thread is confined.
  pollfd pfd{answer[0], POLLIN, 0};
  char byte = 1;
  ASSERT_EQ(poll(&pfd, 1, 5000), 1);
  ASSERT_EQ(read(answer[0], &byte, 1), 1);
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  int threads = 0;
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    SCOPED_TRACE(task.path().string());
    ++threads;
    EXPECT_EQ(StatusField(task.path() / "status", "Seccomp"), "2");
    EXPECT_EQ(StatusField(task.path() / "status", "NoNewPrivs"), "1");
  }
  EXPECT_GE(threads, 2);  // the decoder and its watchdog
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(answer[0]);
}

TEST_F(DecoderSandbox, MemoryIsLimited) {
  NUBILA_SKIP_UNDER_ASAN();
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

TEST_F(DecoderSandbox, OnlyAHelperNobodyElseCouldHavePlacedRuns) {
  REQUIRE_CONVERT();
  const std::string good = GoodGif();
  // Not looked for where the build put it: a program outlives its build folder, and whoever
  // remakes that folder would choose what runs.
  SetDecoderProgram("");
  EXPECT_NE(DecoderProgram(), std::string(NUBILA_DECODE_PATH));
  // A copy with its modules, in a folder of its own: it runs...
  const std::string folder = Dir + "/helper";
  std::filesystem::create_directories(folder);
  chmod(folder.c_str(), 0755);
  const std::filesystem::path built = std::filesystem::path(NUBILA_DECODE_PATH).parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(built)) {
    const std::string name = entry.path().filename().string();
    if (name == "nubila-decode" || (name.rfind("nubila-decode-", 0) == 0 && entry.path().extension() == ".so"))
      std::filesystem::copy_file(entry.path(), folder + "/" + name);
  }
  const std::string helper = folder + "/nubila-decode";
  chmod(helper.c_str(), 0755);
  SetDecoderProgram(helper);
  TLoadResult r = LoadImage(good);
  ASSERT_NE(r.Image, nullptr) << r.Message;
  // ... but not when others may change it or its folder.
  struct TCase {
    const char* What;
    const std::string Path;
    mode_t Mode;
  } cases[] = {{"helper writable by others", helper, 0757},
               {"helper writable by its group", helper, 0775},
               {"folder writable by others", folder, 0777}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    chmod(c.Path.c_str(), c.Mode);
    r = LoadImage(good);
    EXPECT_EQ(r.Image, nullptr);
    EXPECT_EQ(r.Message, "Decoder helper nubila-decode not found");
    chmod(c.Path.c_str(), 0755);
  }
  // Nor when it belongs to another user (only root can make such a file here).
  if (geteuid() == 0) {
    ASSERT_EQ(chown(helper.c_str(), 65534, 65534), 0);
    r = LoadImage(good);
    EXPECT_EQ(r.Message, "Decoder helper nubila-decode not found");
  }
}

TEST_F(DecoderSandbox, ACancelledLoadEndsItsHelperAtOnce) {
  // The helper stays quiet for 3 s; the user cancels after a moment. The wait ends, and the
  // helper with it, within half a second; nothing is decoded.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  TLoadResult r;
  std::chrono::steady_clock::time_point returned;
  std::thread load([&] {
    SetThreadStopFlag(stop);
    r = LoadImage(Asking("pause"));
    returned = std::chrono::steady_clock::now();
    SetThreadStopFlag(nullptr);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto cancelled = std::chrono::steady_clock::now();
  *stop = true;
  load.join();
  EXPECT_LT(std::chrono::duration<double>(returned - cancelled).count(), 0.5);
  EXPECT_EQ(r.Image, nullptr);
  EXPECT_EQ(r.Message, "Load cancelled");
  // The helper has been ended and reaped: no child of this process is left.
  const std::string self = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string stat = testutil::ReadFile(entry.path().string() + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state, parent;
    rest >> state >> parent;
    EXPECT_NE(parent, self) << stat;
  }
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
