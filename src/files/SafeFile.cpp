#include "files/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>

namespace {

// The process umask without changing it (umask() itself is a race with other threads).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtol(line.c_str() + 6, nullptr, 8));
  return 022;
}

// Resolves a symbolic link so that saving replaces the file, not the link.
std::string ResolveTarget(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf)) return buf;
  }
  return path;
}

// The injected faults. Tests set them; production code never does, so the lock is uncontended.
std::mutex gFaultLock;
TSafeFileFaults gFaults;
bool gFaultsOn = false;
int gWriteCalls = 0;

// write(2), or the injected failure: returns what write would, with errno set.
ssize_t FaultyWrite(int fd, const char* p, size_t size) {
  {
    std::lock_guard<std::mutex> lock(gFaultLock);
    ++gWriteCalls;
    if (gFaultsOn) {
      size_t allowed = size;
      bool fail = false;
      if (gFaults.FailWriteCall > 0 && gWriteCalls == gFaults.FailWriteCall) {
        allowed = size / 2;
        fail = true;
      }
      if (gFaults.ByteBudget >= 0 && static_cast<long long>(allowed) > gFaults.ByteBudget) {
        allowed = static_cast<size_t>(gFaults.ByteBudget);
        fail = true;
      }
      if (fail) {
        // Half a write lands, as on a disk that fills up, then the error comes.
        if (allowed > 0 && ::write(fd, p, allowed) < 0) return -1;
        if (gFaults.ByteBudget >= 0) gFaults.ByteBudget = 0;
        errno = gFaults.Error;
        return -1;
      }
      if (gFaults.ByteBudget >= 0) gFaults.ByteBudget -= static_cast<long long>(size);
    }
  }
  return ::write(fd, p, size);
}

bool InjectedFault(bool TSafeFileFaults::*which) {
  std::lock_guard<std::mutex> lock(gFaultLock);
  if (!gFaultsOn || !(gFaults.*which)) return false;
  errno = gFaults.Error;
  return true;
}

}  // namespace

void SetSafeFileFaults(const TSafeFileFaults& faults) {
  std::lock_guard<std::mutex> lock(gFaultLock);
  gFaults = faults;
  gFaultsOn = true;
  gWriteCalls = 0;
}

void ClearSafeFileFaults() {
  std::lock_guard<std::mutex> lock(gFaultLock);
  gFaults = TSafeFileFaults();
  gFaultsOn = false;
  gWriteCalls = 0;
}

int SafeFileWriteCalls() {
  std::lock_guard<std::mutex> lock(gFaultLock);
  return gWriteCalls;
}

TSafeFile::TSafeFile(const std::string& path) : Target(ResolveTarget(path)) {
  size_t slash = Target.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : Target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? Target : Target.substr(slash + 1);
  if (name.empty()) return;
  std::string pattern = dir + "." + name + ".XXXXXX";
  std::string buf = pattern;
  int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return;
  Fd = fd;
  TempPath = buf;
  // mkstemp creates 0600; the saved file gets the permissions the target had, or those a
  // plain create would give.
  struct stat st;
  mode_t mode = 0666 & ~CurrentUmask();
  if (stat(Target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  fchmod(Fd, mode);
}

TSafeFile::~TSafeFile() { Abandon(); }

void TSafeFile::Abandon() {
  if (Fd >= 0) {
    close(Fd);
    Fd = -1;
  }
  if (!TempPath.empty()) {
    unlink(TempPath.c_str());
    TempPath.clear();
  }
  Failed = true;
}

bool TSafeFile::Write(const void* data, size_t size) {
  if (Fd < 0 || Failed) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = FaultyWrite(Fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Failed = true;
      return false;
    }
    if (n == 0) {
      Failed = true;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
    Written += static_cast<size_t>(n);
    Unstarted += static_cast<size_t>(n);
  }
  // Starts writing the data back to the disk now, every few megabytes, so that the fsync of
  // Commit finds little left to do. Only a start: what Commit promises rests on its fsync.
  constexpr size_t kStartEvery = size_t(8) << 20;
  if (Unstarted >= kStartEvery) {
    sync_file_range(Fd, static_cast<off_t>(Written - Unstarted), static_cast<off_t>(Unstarted),
                    SYNC_FILE_RANGE_WRITE);
    Unstarted = 0;
  }
  return true;
}

bool TSafeFile::Commit() {
  if (Fd < 0 || Failed) {
    Abandon();
    return false;
  }
  bool ok = !InjectedFault(&TSafeFileFaults::FailSync) && fsync(Fd) == 0;
  ok = (close(Fd) == 0) && ok;
  Fd = -1;
  if (!ok || InjectedFault(&TSafeFileFaults::FailRename) ||
      rename(TempPath.c_str(), Target.c_str()) != 0) {
    Abandon();
    return false;
  }
  TempPath.clear();
  // Make the rename itself durable; a failure here no longer affects the data.
  size_t slash = Target.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string(".") : Target.substr(0, slash + 1);
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

TBatchWriter::TBatchWriter(TSafeFile& file, size_t batchBytes, bool threaded) : File(file) {
  // Three buffers: one being filled, one being written, one ready between them.
  Buffers.resize(threaded ? 3 : 1, std::vector<unsigned char>(batchBytes));
  for (size_t i = Buffers.size(); i-- > 0;) Free.push_back(i);
  if (threaded) {
    try {
      Thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // Written by the caller then.
    }
  }
}

TBatchWriter::~TBatchWriter() { Finish(); }

unsigned char* TBatchWriter::Next() {
  std::unique_lock<std::mutex> lock(Lock);
  Changed.wait(lock, [this] { return Failed || !Free.empty(); });
  if (Failed) return nullptr;
  Current = Free.back();
  Free.pop_back();
  return Buffers[Current].data();
}

void TBatchWriter::Put(size_t size) {
  if (!Thread.joinable()) {
    const bool ok = File.Write(Buffers[Current].data(), size);
    std::lock_guard<std::mutex> lock(Lock);
    Failed = Failed || !ok;
    Free.push_back(Current);
    return;
  }
  std::lock_guard<std::mutex> lock(Lock);
  Queue.emplace_back(Current, size);
  Changed.notify_all();
}

void TBatchWriter::Run() {
  for (;;) {
    std::pair<size_t, size_t> batch;
    {
      std::unique_lock<std::mutex> lock(Lock);
      Changed.wait(lock, [this] { return Done || Failed || !Queue.empty(); });
      if (Failed || Queue.empty()) return;
      batch = Queue.front();
      Queue.pop_front();
    }
    const bool ok = File.Write(Buffers[batch.first].data(), batch.second);
    std::lock_guard<std::mutex> lock(Lock);
    if (!ok) Failed = true;
    Free.push_back(batch.first);
    Changed.notify_all();
  }
}

bool TBatchWriter::Finish() {
  {
    std::lock_guard<std::mutex> lock(Lock);
    Done = true;
    Changed.notify_all();
  }
  if (Thread.joinable()) Thread.join();
  std::lock_guard<std::mutex> lock(Lock);
  return !Failed;
}
