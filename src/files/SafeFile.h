// Writing a file so that a failure never destroys the file that was there: data goes to a
// temporary file in the same folder, which replaces the target only after everything was
// written and flushed.
#pragma once

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  // Bytes written, and those of them whose writing back to the disk has not been started.
  size_t Written = 0, Unstarted = 0;
};

// Writes batches to a safe file in order on a thread of its own while the caller fills the
// next ones, so that making the bytes (converting pixels) and copying them into the file
// overlap. Without threads (threaded false, or no thread to be had) each batch is written when
// it is put.
class TBatchWriter {
 public:
  TBatchWriter(TSafeFile& file, size_t batchBytes, bool threaded);
  ~TBatchWriter();  // waits for the thread (what is queued is still written)
  TBatchWriter(const TBatchWriter&) = delete;
  TBatchWriter& operator=(const TBatchWriter&) = delete;

  // A buffer of batchBytes to fill, waiting for one to come free; null once a write failed
  // (the caller stops then and Finish returns false).
  unsigned char* Next();
  // Queues the first size bytes of the buffer the last Next returned.
  void Put(size_t size);
  // Waits until everything queued is written; false when any write failed.
  bool Finish();

 private:
  void Run();

  TSafeFile& File;
  std::vector<std::vector<unsigned char>> Buffers;
  std::deque<std::pair<size_t, size_t>> Queue;  // (buffer, size) in file order
  std::vector<size_t> Free;
  size_t Current = 0;
  bool Done = false, Failed = false;
  std::mutex Lock;
  std::condition_variable Changed;
  std::thread Thread;
};
