#include "files/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

int OpenRegularFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = ENODEV;
    return -1;
  }
  // Regular files never block; reads go back to the ordinary mode.
  const int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

TReadFile::TReadFile(const std::string& path) {
  const int fd = OpenRegularFile(path);
  struct stat st;
  if (fd < 0) return;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return;
  }
  Fd = fd;
  FileSize = static_cast<int64_t>(st.st_size);
}

TReadStatus ReadRegularFile(const std::string& path, std::string& text, uint64_t maxBytes) {
  text.clear();
  const TReadFile file(path);
  if (!file.IsOpen()) return errno == ENOENT ? TReadStatus::Missing : errno == ENODEV ? TReadStatus::NotRegular
                                                                                       : TReadStatus::Failed;
  if (static_cast<uint64_t>(file.Size()) > maxBytes) return TReadStatus::TooLarge;
  text.resize(static_cast<size_t>(file.Size()));
  if (!file.ReadExact(0, text.data(), text.size())) {
    text.clear();
    return TReadStatus::Failed;
  }
  return TReadStatus::Ok;
}

const char* ReadStatusText(TReadStatus status) {
  switch (status) {
    case TReadStatus::Ok: return "";
    case TReadStatus::Missing: return "not found";
    case TReadStatus::NotRegular: return "not a regular file";
    case TReadStatus::TooLarge: return "too large";
    default: return "read error";
  }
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
