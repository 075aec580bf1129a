#include "FuzzUtil.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "files/uBmpMng.h"

namespace fuzzutil {

namespace {
char gDir[4096];  // plain storage: the exit handler runs after static strings are gone
}  // namespace

const std::string& WorkDir() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/nubila-fuzz.XXXXXX";
    if (pattern.size() >= sizeof gDir || !mkdtemp(pattern.data())) std::abort();
    std::memcpy(gDir, pattern.c_str(), pattern.size() + 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(gDir, ec);
    });
    return pattern;
  }();
  return dir;
}

std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = WorkDir() + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= static_cast<size_t>(n);
  }
  close(fd);
  return path;
}

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The outside decoders (FreeImage, FFmpeg, OpenJPEG) run in the helper process: foreign
  // code, invisible to the coverage feedback and slow to start thousands of times a second.
  // Their results are checked by the tests instead.
  SetFreeImageEnabled(false);
  WorkDir();
}

}  // namespace fuzzutil
