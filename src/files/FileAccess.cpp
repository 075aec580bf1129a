#include "files/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

TReadFile::TReadFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return;
  }
  // Regular files never block; reads go back to the ordinary mode.
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  Fd = fd;
  FileSize = static_cast<int64_t>(st.st_size);
}

TReadFile::~TReadFile() {
  if (Fd >= 0) close(Fd);
}

size_t TReadFile::ReadSome(int64_t offset, void* dst, size_t n) const {
  if (Fd < 0 || offset < 0 || offset >= FileSize) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, static_cast<uint64_t>(FileSize - offset)));
  char* p = static_cast<char*>(dst);
  size_t got = 0;
  while (got < n) {
    const size_t chunk = std::min<size_t>(n - got, size_t(1) << 30);
    ssize_t r = pread(Fd, p + got, chunk, static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

bool TReadFile::ReadExact(int64_t offset, void* dst, size_t n) const {
  if (offset < 0 || static_cast<uint64_t>(n) > static_cast<uint64_t>(FileSize) ||
      offset > FileSize - static_cast<int64_t>(n))
    return false;
  return ReadSome(offset, dst, n) == n;
}

std::string LowerCaseExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}
