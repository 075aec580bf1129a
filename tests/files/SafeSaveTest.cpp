// Saving never destroys the file that was there: failures at every stage leave the old file
// byte-identical, no temporary file behind, and the image's header as it was.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "files/ImaFiles.h"
#include "files/ImaFits.h"
#include "files/SafeFile.h"

namespace fs = std::filesystem;

namespace {

const std::string kOldBytes = "previous content that must survive\n";

void MakeFloatImage(TAImage& image, int w, int h) {
  image.Allocate(w, h, false);
  image.IsFloat = true;
  for (int k = 0; k < image.MainPlane.Count; ++k) image.MainPlane.Data[k] = 0.25f * k;
  image.Header.Lines = {"SIMPLE  =                    T", "OBJECT  = 'kept'", "END"};
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(SafeSave, FileSizeLimitLeavesOldFileAndHeader) {
  std::string dir = testutil::ScratchDir();
  std::string path = dir + "/old.fits";
  testutil::WriteFile(path, kOldBytes);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Child: a 160 KB image against a 20 KB file-size limit; the write fails half way.
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{20000, 20000};
    setrlimit(RLIMIT_FSIZE, &lim);
    TAImage image;
    MakeFloatImage(image, 200, 200);
    const std::vector<std::string> before = image.Header.Lines;
    std::string message;
    bool ok = SaveImageFile(image, path, message);
    int code = ok ? 1 : image.Header.Lines != before ? 2 : message != "Cannot write file to disk" ? 3 : 0;
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: save reported success, 2: header changed, 3: message";
  EXPECT_EQ(testutil::ReadFile(path), kOldBytes);
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"old.fits"});
}

TEST(SafeSave, ReadOnlyFolderLeavesOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions are not enforced";
  std::string dir = testutil::ScratchDir();
  std::string path = dir + "/old.fits";
  testutil::WriteFile(path, kOldBytes);
  chmod(dir.c_str(), 0555);
  TAImage image;
  MakeFloatImage(image, 20, 20);
  const std::vector<std::string> before = image.Header.Lines;
  EXPECT_FALSE(WriteFits(image, path));
  chmod(dir.c_str(), 0755);
  EXPECT_EQ(image.Header.Lines, before);
  EXPECT_EQ(testutil::ReadFile(path), kOldBytes);
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"old.fits"});
}

TEST(SafeSave, MissingFolderOrDirectoryTargetFails) {
  std::string dir = testutil::ScratchDir();
  fs::create_directory(dir + "/x.fits");
  testutil::WriteFile(dir + "/x.fits/inside", kOldBytes);
  TAImage image;
  MakeFloatImage(image, 20, 20);
  const std::vector<std::string> before = image.Header.Lines;
  for (const std::string& target : {dir + "/missing/a.fits", dir + "/x.fits"}) {
    std::string message;
    EXPECT_FALSE(SaveImageFile(image, target, message)) << target;
    EXPECT_EQ(message, "Cannot write file to disk") << target;
    EXPECT_EQ(image.Header.Lines, before) << target;
  }
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"x.fits"});
  EXPECT_EQ(testutil::ReadFile(dir + "/x.fits/inside"), kOldBytes);
}

TEST(SafeSave, AbandonedFileLeavesNothingBehind) {
  std::string dir = testutil::ScratchDir();
  std::string path = dir + "/a.fits";
  testutil::WriteFile(path, kOldBytes);
  {
    TSafeFile f(path);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_TRUE(f.Write("new", 3));
    EXPECT_EQ(Entries(dir).size(), 2u);  // the temporary file exists while writing
  }  // destroyed without Commit
  EXPECT_EQ(testutil::ReadFile(path), kOldBytes);
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"a.fits"});
}

TEST(SafeSave, ReplacesContentKeepsPermissionsAndLinks) {
  std::string dir = testutil::ScratchDir();
  std::string real = dir + "/real.fits";
  testutil::WriteFile(real, std::string(100000, 'x'));  // larger than the new file
  chmod(real.c_str(), 0640);
  fs::create_symlink("real.fits", dir + "/link.fits");
  TAImage image;
  MakeFloatImage(image, 20, 20);
  ASSERT_TRUE(WriteFits(image, dir + "/link.fits"));
  EXPECT_TRUE(fs::is_symlink(dir + "/link.fits"));
  struct stat st;
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_size, 2880 + 2880);
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"link.fits", "real.fits"}));

  // A new file gets the ordinary permissions of a created file.
  mode_t mask = umask(022);
  ASSERT_TRUE(WriteFits(image, dir + "/new.fits"));
  umask(mask);
  ASSERT_EQ(stat((dir + "/new.fits").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}
