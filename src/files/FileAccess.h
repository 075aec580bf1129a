// Reading files whose contents cannot be trusted: every read is positioned and bounded by the
// file's size, and opening never blocks on a FIFO that carries an image's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TReadFile {
 public:
  // Opens a regular file read-only; IsOpen() is false for anything else.
  explicit TReadFile(const std::string& path);
  ~TReadFile();
  TReadFile(const TReadFile&) = delete;
  TReadFile& operator=(const TReadFile&) = delete;

  bool IsOpen() const { return Fd >= 0; }
  int Handle() const { return Fd; }
  int64_t Size() const { return FileSize; }
  // Up to n bytes at offset, stopping at the end of the file or an error; returns the count.
  size_t ReadSome(int64_t offset, void* dst, size_t n) const;
  // Exactly n bytes at offset; false when any of them lies outside the file or cannot be read.
  bool ReadExact(int64_t offset, void* dst, size_t n) const;

 private:
  int Fd = -1;
  int64_t FileSize = 0;
};

// Reads a whole file that is a regular file of at most maxBytes. A folder, a FIFO, a device or
// a link to one is refused before anything is read from it (opening never blocks), and so is
// a file beyond the cap: the caller's defaults stand.
enum class TReadStatus { Ok, Missing, NotRegular, TooLarge, Failed };
TReadStatus ReadRegularFile(const std::string& path, std::string& text, uint64_t maxBytes);
// The reason of a failed read in words ("not a regular file", ...); "" for Ok.
const char* ReadStatusText(TReadStatus status);
// Opens path for reading when it is a regular file (without blocking on a FIFO); -1 otherwise,
// with errno ENODEV for a file of another kind.
int OpenRegularFile(const std::string& path);

// Lower-cased extension with its dot ("" when the last path element has none).
std::string LowerCaseExtension(const std::string& path);
