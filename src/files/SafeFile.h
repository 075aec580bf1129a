// Writing a file so that a failure never destroys the file that was there: data goes to a
// temporary file in the same folder, which replaces the target only after everything was
// written and flushed.
#pragma once

#include <cstddef>
#include <string>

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
