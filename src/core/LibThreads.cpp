#include "core/LibThreads.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/LibOS.h"

namespace {

std::atomic<bool> gPermitSSE{true};
std::atomic<bool> gPermitMT{true};
// Static initialisation runs on the thread that starts the program, which is the user interface
// thread until MarkMainThread says otherwise.
std::atomic<std::thread::id> gMainThread{std::this_thread::get_id()};

// Keeps the first exception thrown by any thread of one run, to re-throw it on the caller.
class TFirstError {
 public:
  void Keep(std::exception_ptr e) {
    std::lock_guard<std::mutex> lock(Guard);
    if (!Error) Error = e;
  }
  void Rethrow() {
    if (Error) std::rethrow_exception(Error);
  }

 private:
  std::mutex Guard;
  std::exception_ptr Error;
};

// Short waits: the caller has done its share already, so only the last items remain.
template <class Done>
void SpinUntil(Done done) {
  while (!done()) std::this_thread::yield();
}

}  // namespace

void SetPermitSSE(bool on) { gPermitSSE.store(on); }
void SetPermitMT(bool on) { gPermitMT.store(on); }
bool PermitSSE() { return gPermitSSE.load(); }
bool PermitMT() { return gPermitMT.load(); }

bool VectorInUse() {
  static const bool hasFeatures = HasVectorFeatures();
  return hasFeatures && PermitSSE();
}

int ProcessorCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(std::min(n, 1024u));
}

int WorkerCount() { return PermitMT() ? ProcessorCount() : 1; }

bool IsMainThread() { return std::this_thread::get_id() == gMainThread.load(); }
void MarkMainThread() { gMainThread.store(std::this_thread::get_id()); }

TSyncCounter::TSyncCounter(int workers) {
  const int others = std::max(workers, 1) - 1;
  ToStart.Value.store(others);
  Running.Value.store(others);
  NextIndex.Value.store(0);
}

bool TakeStart(TSyncCounter& c) {
  // Only the starting thread touches ToStart.
  const int32_t left = c.ToStart.Value.load(std::memory_order_relaxed);
  if (left <= 0) return false;
  c.ToStart.Value.store(left - 1, std::memory_order_relaxed);
  return true;
}

void FinishOne(TSyncCounter& c) { c.Running.Value.fetch_sub(1, std::memory_order_acq_rel); }

int32_t NextItem(TSyncCounter& c) { return c.NextIndex.Value.fetch_add(1, std::memory_order_relaxed); }

void WaitAll(TSyncCounter& c) {
  SpinUntil([&] { return c.Running.Value.load(std::memory_order_acquire) <= 0; });
}

void RunParallel(TSyncCounter& c, const std::function<void()>& body) {
  TFirstError error;
  std::vector<std::thread> threads;
  while (TakeStart(c)) {
    try {
      threads.emplace_back([&] {
        try {
          body();
        } catch (...) {
          error.Keep(std::current_exception());
        }
        FinishOne(c);
      });
    } catch (...) {
      // No thread (resources exhausted): the items are handed out dynamically, so the
      // remaining threads and the caller simply do its share.
      FinishOne(c);
    }
  }
  try {
    body();
  } catch (...) {
    error.Keep(std::current_exception());
  }
  WaitAll(c);
  for (auto& t : threads) t.join();
  error.Rethrow();
}

void RunParallel(const std::function<void(TSyncCounter&)>& body, int workers) {
  TSyncCounter c(workers <= 0 ? WorkerCount() : workers);
  RunParallel(c, [&] { body(c); });
}

bool ParallelRows(int rows, const std::function<bool(int)>& rowBody, int workers) {
  if (rows <= 0) return true;
  int n = workers <= 0 ? WorkerCount() : workers;
  n = std::min(n, rows);
  std::atomic<bool> cancelled{false};
  TSyncCounter c(n);
  RunParallel(c, [&] {
    for (;;) {
      if (cancelled.load(std::memory_order_relaxed)) return;
      const int32_t r = NextItem(c);
      if (r >= rows) return;
      if (!rowBody(r)) {
        cancelled.store(true, std::memory_order_relaxed);
        return;
      }
    }
  });
  return !cancelled.load();
}

TSyncRGB::TSyncRGB(bool useThreads) : Use(useThreads && PermitMT()) {}

void TSyncRGB::Arm() {
  FirstDone.store(false, std::memory_order_release);
  SecondDone.store(false, std::memory_order_release);
}

void TSyncRGB::SetFirstDone() { FirstDone.store(true, std::memory_order_release); }
void TSyncRGB::SetSecondDone() { SecondDone.store(true, std::memory_order_release); }

void TSyncRGB::WaitBoth() {
  SpinUntil([&] {
    return FirstDone.load(std::memory_order_acquire) && SecondDone.load(std::memory_order_acquire);
  });
}

void TSyncRGB::Run(const std::function<void(int)>& plane) {
  if (!Use) {
    for (int i = 0; i < 3; ++i) plane(i);
    return;
  }
  TFirstError error;
  Arm();
  // Each worker computes one plane and raises its flag, even when the plane failed.
  auto start = [&](int index, void (TSyncRGB::*done)()) -> std::thread {
    auto work = [&, index, done] {
      try {
        plane(index);
      } catch (...) {
        error.Keep(std::current_exception());
      }
      (this->*done)();
    };
    try {
      return std::thread(work);
    } catch (...) {
      work();  // no thread available: the plane runs on the caller
      return std::thread();
    }
  };
  std::thread red = start(1, &TSyncRGB::SetFirstDone);
  std::thread blue = start(2, &TSyncRGB::SetSecondDone);
  try {
    plane(0);
  } catch (...) {
    error.Keep(std::current_exception());
  }
  WaitBoth();
  if (red.joinable()) red.join();
  if (blue.joinable()) blue.join();
  error.Rethrow();
}

void RunTwoWay(int64_t count, bool split, const std::function<void(int64_t, int64_t)>& body) {
  if (count <= 0) return;
  const int64_t half = count / 2;
  if (!split || half == 0 || !PermitMT()) {
    body(0, count);
    return;
  }
  TFirstError error;
  std::atomic<bool> done{false};
  std::thread second;
  try {
    second = std::thread([&] {
      try {
        body(half, count);
      } catch (...) {
        error.Keep(std::current_exception());
      }
      done.store(true, std::memory_order_release);
    });
  } catch (...) {
    body(half, count);
    done.store(true);
  }
  try {
    body(0, half);
  } catch (...) {
    error.Keep(std::current_exception());
  }
  SpinUntil([&] { return done.load(std::memory_order_acquire); });
  if (second.joinable()) second.join();
  error.Rethrow();
}
