// The parallel kit and the processor set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/LibOS.h"
#include "core/LibThreads.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

// Restores the process-wide switches whatever a test does to them.
class SwitchGuard {
 public:
  SwitchGuard() : Mt(PermitMT()), Sse(PermitSSE()) {}
  ~SwitchGuard() {
    SetPermitMT(Mt);
    SetPermitSSE(Sse);
  }

 private:
  bool Mt, Sse;
};

// Collects the threads a run touched.
class ThreadSet {
 public:
  // Records the calling thread's id. The mutex is there because bodies call this from several
  // threads at once.
  void Note() {
    std::lock_guard<std::mutex> lock(Guard);
    Ids.insert(std::this_thread::get_id());
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(Guard);
    return Ids.size();
  }
  // True when exactly one thread was recorded and it is the one asking, which shows the work ran
  // on the caller alone.
  bool OnlyCaller() {
    std::lock_guard<std::mutex> lock(Guard);
    return Ids.size() == 1 && *Ids.begin() == std::this_thread::get_id();
  }

 private:
  std::mutex Guard;
  std::set<std::thread::id> Ids;
};

TEST(ThreadsCounter, CountersLiveOnSeparateCacheLines) {
  TSyncCounter c(4);
  auto addr = [](const TPaddedInt& p) { return reinterpret_cast<uintptr_t>(&p); };
  // Each counter must be at least 128 bytes from the next and the first aligned to 128, so threads
  // updating different counters do not share a cache line.
  EXPECT_GE(addr(c.Running) - addr(c.ToStart), 128u);
  EXPECT_GE(addr(c.NextIndex) - addr(c.Running), 128u);
  EXPECT_EQ(addr(c.ToStart) % 128, 0u);
}

TEST(ThreadsCounter, StartsWorkersMinusOneAndHandsOutInOrder) {
  TSyncCounter c(3);
  // With three workers only two starts are granted, the caller being the third. Later requests
  // fail, and Running stays at 2.
  EXPECT_TRUE(TakeStart(c));
  EXPECT_TRUE(TakeStart(c));
  EXPECT_FALSE(TakeStart(c));
  EXPECT_FALSE(TakeStart(c));
  EXPECT_EQ(c.Running.Value.load(), 2);
  FinishOne(c);
  FinishOne(c);
  WaitAll(c);  // returns at once: nobody is running
  // After the finished workers, NextItem hands out 0, 1, 2 and so on in order.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(NextItem(c), i);

  TSyncCounter none(0);  // a nonsensical count still means the caller alone
  EXPECT_FALSE(TakeStart(none));
  EXPECT_EQ(none.Running.Value.load(), 0);
}

TEST(ThreadsRun, EveryIndexHandedOutExactlyOnce) {
  constexpr int kItems = 20000;
  for (int workers : {1, 2, 3, 8}) {
    SCOPED_TRACE(workers);
    std::vector<std::atomic<int>> hits(kItems);
    std::atomic<int64_t> sum{0};
    ThreadSet threads;
    TSyncCounter c(workers);
    // Each body, whether on the caller or a started worker, keeps taking indices until they reach
    // kItems, so NextItem alone shares out the work.
    RunParallel(c, [&] {
      threads.Note();
      for (int i; (i = NextItem(c)) < kItems;) {
        hits[i].fetch_add(1);
        sum.fetch_add(i);
      }
    });
    // 0 + 1 + … + 19999 = 20000 × 19999 / 2. Together with every hit count being 1, this shows no
    // index was lost or repeated.
    EXPECT_EQ(sum.load(), int64_t{kItems} * (kItems - 1) / 2);
    int wrong = 0;
    for (auto& h : hits) wrong += h.load() != 1;
    EXPECT_EQ(wrong, 0);
    // Running is back to 0 once RunParallel returns, and no more distinct threads than workers
    // took part.
    EXPECT_EQ(c.Running.Value.load(), 0);
    EXPECT_LE(threads.Size(), static_cast<size_t>(workers));
  }
}

TEST(ThreadsRun, SwitchedOffMultithreadingStartsNoThread) {
  SwitchGuard guard;
  SetPermitMT(false);
  EXPECT_EQ(WorkerCount(), 1);

  ThreadSet a;
  int items = 0;
  // This form passes no counter; the body receives the one RunParallel uses.
  RunParallel([&](TSyncCounter& c) {
    a.Note();
    while (NextItem(c) < 100) ++items;
  });
  EXPECT_TRUE(a.OnlyCaller());
  EXPECT_EQ(items, 100);

  ThreadSet b;
  EXPECT_TRUE(ParallelRows(50, [&](int) {
    b.Note();
    return true;
  }));
  EXPECT_TRUE(b.OnlyCaller());

  ThreadSet rgb;
  // Although asked for threads, TSyncRGB reports none while multithreading is off.
  TSyncRGB sync(true);
  EXPECT_FALSE(sync.UseThreads());
  sync.Run([&](int) { rgb.Note(); });
  EXPECT_TRUE(rgb.OnlyCaller());

  ThreadSet two;
  RunTwoWay(1000, true, [&](int64_t, int64_t) { two.Note(); });
  EXPECT_TRUE(two.OnlyCaller());

  SetPermitMT(true);
  // Switched back on, the worker count equals the processor count.
  EXPECT_EQ(WorkerCount(), ProcessorCount());
  EXPECT_GE(ProcessorCount(), 1);
}

TEST(ThreadsRun, ExceptionInWorkerReachesCallerAfterJoin) {
  std::atomic<int> finished{0};
  TSyncCounter c(4);
  EXPECT_THROW(RunParallel(c,
                           [&] {
                             // Each of the four bodies takes one item, and only the one holding
                             // item 1 throws.
                             const int i = NextItem(c);
                             // The pause keeps the other bodies running when the throw happens, so
                             // the count below shows RunParallel waited for them.
                             std::this_thread::sleep_for(std::chrono::milliseconds(5));
                             finished.fetch_add(1);
                             if (i == 1) throw std::runtime_error("row failed");
                           }),
               std::runtime_error);
  // Every body ran to its end before the exception left RunParallel.
  EXPECT_EQ(finished.load(), 4);
  EXPECT_EQ(c.Running.Value.load(), 0);
}

TEST(ThreadsRows, AllRowsOnceWithoutCancel) {
  for (int workers : {1, 4}) {
    // Zero rows must still return true without calling the body.
    for (int rows : {0, 1, 3, 997}) {
      std::vector<std::atomic<int>> hits(static_cast<size_t>(rows));
      EXPECT_TRUE(ParallelRows(
          rows,
          [&](int r) {
            hits[static_cast<size_t>(r)].fetch_add(1);
            return true;
          },
          workers));
      for (int r = 0; r < rows; ++r) ASSERT_EQ(hits[static_cast<size_t>(r)].load(), 1) << r;
    }
  }
}

TEST(ThreadsRows, CancelStopsAllThreadsEarly) {
  constexpr int kRows = 100000;
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    std::atomic<int> done{0};
    std::atomic<int> highest{-1};
    const bool finished = ParallelRows(
        kRows,
        [&](int r) {
          // The pause makes rows slow enough that the other threads are mid-row when the cancel
          // comes.
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          done.fetch_add(1);
          // This loop keeps the highest row seen. compare_exchange_weak reloads h when another
          // thread stored first, and the loop ends once r is no longer higher.
          int h = highest.load();
          while (r > h && !highest.compare_exchange_weak(h, r)) {
          }
          return r != 40;  // the user cancels while row 40 is computed
        },
        workers);
    // Returning false from row 40 cancels the run, which ParallelRows reports by returning false.
    EXPECT_FALSE(finished);
    // Each thread finishes at most the row it holds (and one it fetched meanwhile).
    EXPECT_LE(done.load(), 41 + 2 * workers);
    EXPECT_LE(highest.load(), 40 + 2 * workers);
  }
}

TEST(ThreadsRGB, AllThreePlanesRunOnce) {
  for (bool use : {false, true}) {
    SCOPED_TRACE(use);
    std::atomic<int> calls[3] = {0, 0, 0};
    std::thread::id onPlane[3];
    TSyncRGB sync(use);
    EXPECT_EQ(sync.UseThreads(), use);
    sync.Run([&](int i) {
      ASSERT_GE(i, 0);
      ASSERT_LT(i, 3);
      onPlane[i] = std::this_thread::get_id();
      // The pause gives the planes time to overlap when threads are used.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      calls[i].fetch_add(1);
    });
    for (auto& c : calls) EXPECT_EQ(c.load(), 1);
    // The main plane always runs on the caller; red and blue on their own threads when used.
    EXPECT_EQ(onPlane[0], std::this_thread::get_id());
    EXPECT_EQ(onPlane[1] != std::this_thread::get_id(), use);
    EXPECT_EQ(onPlane[2] != std::this_thread::get_id(), use);
  }
}

TEST(ThreadsRGB, ArmAndDoneFlags) {
  TSyncRGB sync(true);
  sync.WaitBoth();  // both done at construction
  // Arm resets both flags, so WaitBoth now waits until the other thread has set both; a flag never
  // set would hang here.
  sync.Arm();
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sync.SetFirstDone();
    sync.SetSecondDone();
  });
  sync.WaitBoth();
  // Joined after WaitBoth, so the thread does not outlive sync.
  t.join();
}

TEST(ThreadsTwoWay, CoversRangeExactlyOnce) {
  // Odd and even counts, plus 0, 1 and 2, test where the split falls.
  const int64_t counts[] = {0, 1, 2, 3, 7, 1001, 1000};
  for (bool split : {false, true}) {
    for (int64_t n : counts) {
      SCOPED_TRACE(testing::Message() << "split " << split << " count " << n);
      std::vector<std::atomic<int>> hits(static_cast<size_t>(n));
      std::mutex guard;
      std::vector<std::pair<int64_t, int64_t>> parts;
      std::thread::id firstOn;
      RunTwoWay(n, split, [&](int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) hits[static_cast<size_t>(i)].fetch_add(1);
        std::lock_guard<std::mutex> lock(guard);
        parts.emplace_back(b, e);
        if (b == 0) firstOn = std::this_thread::get_id();
      });
      for (int64_t i = 0; i < n; ++i) ASSERT_EQ(hits[static_cast<size_t>(i)].load(), 1) << i;
      if (n == 0) {
        // An empty range never calls the body.
        EXPECT_TRUE(parts.empty());
      } else if (split && n >= 2) {
        // A split with n ≥ 2 gives two halves, n = 7 as [0, 3) and [3, 7), with the part from 0
        // running on the caller.
        ASSERT_EQ(parts.size(), 2u);
        std::sort(parts.begin(), parts.end());
        EXPECT_EQ(parts[0], std::make_pair(int64_t{0}, n / 2));  // first half, rounded down
        EXPECT_EQ(parts[1], std::make_pair(n / 2, n));
        EXPECT_EQ(firstOn, std::this_thread::get_id());
      } else {
        // Without a split, or with one element, a single call covers [0, n).
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0], std::make_pair(int64_t{0}, n));
      }
    }
  }
}

TEST(ThreadsSwitches, VectorInUseFollowsPermitSSE) {
  SwitchGuard guard;
  SetPermitSSE(true);
  // When permitted, vector code is in use exactly when the processor has the features; when
  // forbidden, never.
  EXPECT_EQ(VectorInUse(), HasVectorFeatures());
  SetPermitSSE(false);
  EXPECT_FALSE(VectorInUse());
}

TEST(ThreadsSwitches, MainThreadIsTheMarkedOne) {
  MarkMainThread();
  EXPECT_TRUE(IsMainThread());
  bool inWorker = true;
  // A newly started thread is not the marked one.
  std::thread([&] { inWorker = IsMainThread(); }).join();
  EXPECT_FALSE(inWorker);
}

TEST(ProcessorSetup, FeaturesAndFloatingPoint) {
  EXPECT_TRUE(HasBaselineFeatures());
#if defined(__x86_64__)
  EXPECT_TRUE(HasVectorFeatures());  // SSE2 is part of x86-64
  EXPECT_FALSE(SmallAddressSpace());
  // The control word is saved here and restored at the end, so the set-up does not carry over to
  // other tests.
  const unsigned saved = _mm_getcsr();
  SetupVectorUnit();
  EXPECT_EQ(_mm_getcsr() & 0x8F80u, 0x8F80u);
  // Denormal results are flushed to zero.
  volatile float tiny = 1e-30f;
  // 1e-30 × 1e-10 = 1e-40, below the smallest normal float, so without flushing it would be a
  // denormal. volatile makes the multiplication happen at run time.
  volatile float r = tiny * 1e-10f;
  EXPECT_EQ(r, 0.0f);
  _mm_setcsr(saved);
#endif
  SetupFloatingPoint();
  // Round to nearest is expected after SetupFloatingPoint.
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  // Masked exceptions: bad operations give infinity and NaN instead of a trap.
  volatile double zero = 0.0;
  EXPECT_TRUE(std::isinf(1.0 / zero));
  EXPECT_TRUE(std::isnan(zero / zero));
}

}  // namespace
