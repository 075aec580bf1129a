// The parallel kit: a shared row counter handed out to worker threads, run-and-join,
// the three-channel variant and the fixed two-way split used by rendering.
// Results never depend on the worker count: workers write disjoint rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// Process-wide switches copied from the preferences.
void SetPermitSSE(bool on);
void SetPermitMT(bool on);
bool PermitSSE();
bool PermitMT();
// Vector code in use: the processor has the features and PermitSSE is on.
bool VectorInUse();
// Number of threads for an operation: the processor count with PermitMT, else 1.
int WorkerCount();
int ProcessorCount();
bool IsMainThread();
// Called once by the user interface thread at start-up (and by tests).
void MarkMainThread();

struct alignas(128) TPaddedInt {
  std::atomic<int32_t> Value{0};
};

class TSyncCounter {
 public:
  explicit TSyncCounter(int workers);
  TPaddedInt ToStart;
  TPaddedInt Running;
  TPaddedInt NextIndex;
};

bool TakeStart(TSyncCounter& c);
void FinishOne(TSyncCounter& c);
int32_t NextItem(TSyncCounter& c);
void WaitAll(TSyncCounter& c);
// Runs body on workers - 1 new threads and on the caller, then joins. A thread that cannot be
// started is counted as finished (the others take its share of the items); an exception thrown
// by body is re-thrown on the caller after every thread has been joined.
void RunParallel(TSyncCounter& c, const std::function<void()>& body);
// Convenience: a counter with WorkerCount() workers; body(counter) fetches rows itself.
void RunParallel(const std::function<void(TSyncCounter&)>& body, int workers = -1);
// Hands out rows 0..rows-1 one at a time; the row body returns false to cancel, after which no
// thread starts another row. Returns false when cancelled. At most rows threads are used.
bool ParallelRows(int rows, const std::function<bool(int)>& rowBody, int workers = -1);

class TSyncRGB {
 public:
  // Threads are used only when asked for and multi-threading is permitted.
  explicit TSyncRGB(bool useThreads);
  bool UseThreads() const { return Use; }
  void Arm();
  void SetFirstDone();
  void SetSecondDone();
  void WaitBoth();
  // Runs plane(1) and plane(2) (red, blue) on two threads and plane(0) on the caller, or all
  // three in turn without threads.
  void Run(const std::function<void(int)>& plane);

 private:
  bool Use;
  std::atomic<bool> FirstDone{true}, SecondDone{true};
};

// Splits [0, count) in two: the first half (count / 2) on the caller, the rest on one new thread
// when split is true (and multi-threading is permitted); body(begin, end). Without the split
// body(0, count) runs once on the caller; nothing runs when count <= 0.
void RunTwoWay(int64_t count, bool split, const std::function<void(int64_t, int64_t)>& body);
