// Writing a file so that a failure never destroys the file that was there: data goes to a
// temporary file in the same folder, which replaces the target only after everything was
// written and flushed.
#pragma once

#include <cstddef>
#include <string>

class TSafeFile {
 public:
  explicit TSafeFile(const std::string& path);
  ~TSafeFile();  // discards the temporary file unless Commit succeeded
  TSafeFile(const TSafeFile&) = delete;
  TSafeFile& operator=(const TSafeFile&) = delete;

  bool IsOpen() const { return Fd >= 0; }
  bool Write(const void* data, size_t size);
  // fsync, close and rename over the target. Returns false (and removes the temporary file)
  // when any earlier write or this step failed.
  bool Commit();

 private:
  std::string Target, TempPath;
  int Fd = -1;
  bool Failed = false;
};
