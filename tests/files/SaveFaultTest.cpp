// Every writer against a disk that fails: a write that fails half-way, a full disk, a failed
// flush or rename, a read-only folder. Each time the old file must be byte-identical, no
// temporary file may be left and the caller must be told.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "core/LibThreads.h"
#include "files/ImaFiles.h"
#include "files/ImaFits.h"
#include "files/SafeFile.h"
#include "files/uBmpMng.h"
#include "files/uPng.h"

namespace fs = std::filesystem;

namespace {

const std::string kOld = "the previous file, which must survive every failed save\n";

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A colour image with a header and a partial selection: every writer has something to write.
void MakeImage(TAImage& image) {
  image.Allocate(40, 30, true);
  image.IsFloat = false;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) image.SetPixelRGB(x, y, 100.0f * x, 50.0f * y, 7.0f * (x + y));
  image.Header.SetDefaultHeader(40, 30, true, 16);
  image.Header.WriteString("OBJECT", "NGC 7000", true);
  image.RecomputeMinMax();
  image.Mask.SetSize(40, 30);
  image.Mask.SetWeight(3, 4, 0);
}

TBitmap32 MakeBitmap() {
  TBitmap32 b(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) b.Row(y)[x] = static_cast<uint32_t>(x * 0x010203 + y * 0x030201);
  return b;
}

struct TWriter {
  const char* Name;
  const char* Extension;
  std::function<bool(TAImage&, const TBitmap32&, const std::string&)> Write;
};

const std::vector<TWriter>& Writers() {
  static const std::vector<TWriter> writers = {
      {"WriteFits", ".fits", [](TAImage& i, const TBitmap32&, const std::string& p) { return WriteFits(i, p); }},
      {"WritePngFits", ".png",
       [](TAImage& i, const TBitmap32&, const std::string& p) {
         return WritePngFits(i, p, i.Header.ToEmbeddedText(), true);
       }},
      {"WritePngBitmap", ".png",
       [](TAImage& i, const TBitmap32& b, const std::string& p) {
         return WritePngBitmap(b, p, i.Header.ToEmbeddedText(), &i.Mask, true);
       }},
      {"WriteTiff16", ".tif", [](TAImage& i, const TBitmap32&, const std::string& p) { return WriteTiff16(i, true, p); }},
      {"WriteTiffBitmap", ".tif",
       [](TAImage&, const TBitmap32& b, const std::string& p) { return WriteTiffBitmap(b, p, true); }},
      {"WriteBmp", ".bmp", [](TAImage&, const TBitmap32& b, const std::string& p) { return WriteBmp(b, p, true); }},
      {"WriteBmpGrey", ".bmp", [](TAImage&, const TBitmap32& b, const std::string& p) { return WriteBmp(b, p, false); }},
      {"WriteJpeg", ".jpg", [](TAImage&, const TBitmap32& b, const std::string& p) { return WriteJpeg(b, p, 90); }},
      {"WriteTextImage", ".txt", [](TAImage& i, const TBitmap32&, const std::string& p) { return WriteTextImage(i, p); }},
      {"WriteRawDump", ".raw", [](TAImage& i, const TBitmap32&, const std::string& p) { return WriteRawDump(i, p); }},
  };
  return writers;
}

// The ways a disk fails, given what a good save of this writer took (write calls, bytes).
struct TFault {
  const char* Name;
  std::function<TSafeFileFaults(int calls, long long bytes)> Make;
};

const std::vector<TFault>& Faults() {
  static const std::vector<TFault> faults = {
      {"first write fails half-way", [](int, long long) { TSafeFileFaults f; f.FailWriteCall = 1; return f; }},
      {"last write fails half-way", [](int calls, long long) { TSafeFileFaults f; f.FailWriteCall = calls; return f; }},
      {"disk full half-way", [](int, long long bytes) {
         TSafeFileFaults f; f.ByteBudget = bytes / 2; f.Error = ENOSPC; return f; }},
      {"disk full one byte short", [](int, long long bytes) {
         TSafeFileFaults f; f.ByteBudget = bytes - 1; f.Error = ENOSPC; return f; }},
      {"disk full from the start", [](int, long long) {
         TSafeFileFaults f; f.ByteBudget = 0; f.Error = ENOSPC; return f; }},
      {"flush fails", [](int, long long) { TSafeFileFaults f; f.FailSync = true; return f; }},
      {"rename fails", [](int, long long) { TSafeFileFaults f; f.FailRename = true; return f; }},
  };
  return faults;
}

class SaveFault : public ::testing::TestWithParam<TWriter> {
 protected:
  void TearDown() override { ClearSafeFileFaults(); }
};

}  // namespace

TEST_P(SaveFault, OldFileSurvivesEveryFault) {
  const TWriter& w = GetParam();
  const std::string dir = testutil::ScratchDir();
  TAImage image;
  MakeImage(image);
  const TBitmap32 bitmap = MakeBitmap();

  // A good save first: how many writes and bytes it takes, and that it works at all.
  ClearSafeFileFaults();
  const std::string probe = dir + "/probe" + w.Extension;
  ASSERT_TRUE(w.Write(image, bitmap, probe));
  const int calls = SafeFileWriteCalls();
  const long long bytes = static_cast<long long>(fs::file_size(probe));
  ASSERT_GT(calls, 0) << "the writer does not write through TSafeFile";
  fs::remove(probe);

  const std::string path = dir + "/old" + w.Extension;
  for (const TFault& fault : Faults()) {
    SCOPED_TRACE(fault.Name);
    testutil::WriteFile(path, kOld);
    const std::vector<std::string> header = image.Header.Lines;
    SetSafeFileFaults(fault.Make(calls, bytes));
    const bool ok = w.Write(image, bitmap, path);
    ClearSafeFileFaults();
    EXPECT_FALSE(ok);
    EXPECT_EQ(testutil::ReadFile(path), kOld);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"old" + std::string(w.Extension)});
    EXPECT_EQ(image.Header.Lines, header);
  }
  // And with the faults gone the same save replaces the file.
  ASSERT_TRUE(w.Write(image, bitmap, path));
  EXPECT_EQ(static_cast<long long>(fs::file_size(path)), bytes);
}

INSTANTIATE_TEST_SUITE_P(Writers, SaveFault, ::testing::ValuesIn(Writers()),
                         [](const auto& info) { return std::string(info.param.Name); });

// A FITS file of many batches is written on a thread of its own while the next batch is
// converted: with threads on and off the same bytes, and a write failing part way (the first,
// one in the middle, the last) or a disk filling up loses the old file in neither.
TEST(SaveFaultBatches, FitsOfManyBatchesWithAndWithoutThreads) {
  const std::string dir = testutil::ScratchDir();
  TAImage image;
  image.Allocate(1100, 2000, true);  // three batches of 4 MB a plane
  image.IsFloat = true;
  for (int p = 0; p < 3; ++p)
    for (int64_t i = 0; i < image.Count(); ++i) image.Plane(p)->Data[i] = float(i % 9973) * 0.25f + float(p);
  const bool saved = PermitMT();
  std::string bytes[2];
  for (int threads = 0; threads < 2; ++threads) {
    SCOPED_TRACE(threads ? "threads" : "no threads");
    SetPermitMT(threads == 1);
    ClearSafeFileFaults();
    const std::string good = dir + "/good.fits";
    ASSERT_TRUE(WriteFits(image, good));
    const int calls = SafeFileWriteCalls();
    ASSERT_GT(calls, 8);
    bytes[threads] = testutil::ReadFile(good);
    const std::string path = dir + "/old.fits";
    std::vector<TSafeFileFaults> faults(4);
    faults[0].FailWriteCall = 1;
    faults[1].FailWriteCall = calls / 2;
    faults[2].FailWriteCall = calls;
    faults[3].ByteBudget = static_cast<long long>(bytes[threads].size()) * 2 / 3;
    faults[3].Error = ENOSPC;
    for (const TSafeFileFaults& f : faults) {
      testutil::WriteFile(path, kOld);
      SetSafeFileFaults(f);
      EXPECT_FALSE(WriteFits(image, path));
      ClearSafeFileFaults();
      EXPECT_EQ(testutil::ReadFile(path), kOld) << f.FailWriteCall;
      EXPECT_EQ(Entries(dir), (std::vector<std::string>{"good.fits", "old.fits"})) << f.FailWriteCall;
    }
    fs::remove(good);
  }
  SetPermitMT(saved);
  EXPECT_EQ(bytes[0], bytes[1]);
}

// The data save by extension tells the caller in words.
TEST(SaveFaultMessage, DataSaveReportsDiskFull) {
  for (const char* ext : {".fits", ".png", ".tif", ".txt", ".raw"}) {
    SCOPED_TRACE(ext);
    const std::string dir = testutil::ScratchDir();
    const std::string path = dir + "/old" + ext;
    testutil::WriteFile(path, kOld);
    TAImage image;
    MakeImage(image);
    TSafeFileFaults f;
    f.ByteBudget = 100;
    f.Error = ENOSPC;
    SetSafeFileFaults(f);
    std::string message;
    const bool ok = SaveImageFile(image, path, message);
    ClearSafeFileFaults();
    EXPECT_FALSE(ok);
    EXPECT_EQ(message, "Cannot write file to disk");
    EXPECT_EQ(testutil::ReadFile(path), kOld);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{std::string("old") + ext});
  }
}

// A folder the user may not write to. Root ignores permissions, so as root the save runs in a
// child that has become the unprivileged user "nobody".
TEST(SaveFaultMessage, ReadOnlyFolder) {
  const std::string dir = testutil::ScratchDir();
  const std::string path = dir + "/old.fits";
  testutil::WriteFile(path, kOld);
  chmod(path.c_str(), 0644);
  chmod(dir.c_str(), 0555);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
    if (geteuid() == 0 || access(path.c_str(), R_OK) != 0) _exit(77);  // cannot see the file
    TAImage image;
    MakeImage(image);
    std::string message;
    const bool ok = SaveImageFile(image, path, message);
    _exit(ok ? 1 : message != "Cannot write file to disk" ? 2 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  chmod(dir.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "no unprivileged user can reach the scratch folder";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: save reported success, 2: wrong message";
  EXPECT_EQ(testutil::ReadFile(path), kOld);
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"old.fits"});
}
