// Writing a file so that a failure never destroys the file that was there: data goes to a
// temporary file in the same folder, which replaces the target only after everything was
// written and flushed.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>

// Fault injection for tests: makes the safe files of this process fail the way a disk does.
// Counting is process-wide and starts again with every SetSafeFileFaults call.
struct TSafeFileFaults {
  int FailWriteCall = 0;     // the Nth Write call (1-based) fails after writing half its bytes
  long long ByteBudget = -1; // bytes that may still be written; a write beyond stops there
  int Error = EIO;           // errno of the failure (ENOSPC: a full disk)
  bool FailSync = false;     // fsync fails: the data never reached the disk
  bool FailRename = false;   // the final rename fails
};
void SetSafeFileFaults(const TSafeFileFaults& faults);
void ClearSafeFileFaults();
// Write calls made through safe files since the last SetSafeFileFaults/ClearSafeFileFaults.
int SafeFileWriteCalls();

class TSafeFile {
 public:
  // Creates ".<name>.XXXXXX" beside path. When path is a symbolic link the file it points to
  // is the one replaced (the link stays). IsOpen() is false when the temporary file cannot be
  // created (missing or read-only folder, target is a directory...).
  explicit TSafeFile(const std::string& path);
  ~TSafeFile();  // discards the temporary file unless Commit succeeded
  TSafeFile(const TSafeFile&) = delete;
  TSafeFile& operator=(const TSafeFile&) = delete;

  bool IsOpen() const { return Fd >= 0; }
  bool Write(const void* data, size_t size);
  // fsync, close and rename over the target. Returns false (and removes the temporary file)
  // when any earlier write or this step failed.
  bool Commit();
  // Discards the temporary file now; the target is left as it was.
  void Abandon();

  const std::string& TemporaryPath() const { return TempPath; }

 private:
  std::string Target, TempPath;
  int Fd = -1;
  bool Failed = false;
};
