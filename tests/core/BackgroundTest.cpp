// The background runner: deliveries run on the delivering thread in order, done last; a
// cancelled run delivers nothing (not even what it queued before the cancel) and its data is
// freed; its worker sees the stop flag; an exception becomes an error message.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "core/Background.h"
#include "core/StopRequest.h"

namespace {

// A one-way gate the test opens for a worker.
struct TGate {
  void Open() {
    std::lock_guard lock(Mutex);
    Opened = true;
    Changed.notify_all();
  }
  void Pass() {
    std::unique_lock lock(Mutex);
    Changed.wait(lock, [&] { return Opened; });
  }
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Opened = false;
};

TEST(Background, DeliversInOrderOnTheDeliveringThreadAndCancelDropsEverything) {
  enum class TCancel { Never, WhileWorking, AfterWorkBeforeDelivery };
  for (const TCancel when : {TCancel::Never, TCancel::WhileWorking, TCancel::AfterWorkBeforeDelivery}) {
    SCOPED_TRACE(static_cast<int>(when));
    testutil::TDeliveryQueue queue;
    TGate gate;
    std::vector<std::string> seen;
    std::weak_ptr<std::vector<float>> data;
    bool stopSeen = false;
    {
      TBackgroundRunner runner(queue.Post());
      const auto delivering = std::this_thread::get_id();
      auto big = std::make_shared<std::vector<float>>(1 << 16, 1.0f);
      data = big;
      const auto id = runner.Start(
          [&, big = std::move(big)](TRunContext& run) mutable {
            run.Deliver([&] { seen.push_back(std::this_thread::get_id() == delivering ? "first" : "wrong thread"); });
            gate.Pass();
            stopSeen = StopRequested() && run.Cancelled();
            run.Deliver([&, result = std::move(big)] { seen.push_back("result " + std::to_string(result->size())); });
          },
          [&] { seen.push_back("done"); });
      if (when == TCancel::WhileWorking) runner.Cancel(id);
      gate.Open();
      runner.Join();
      if (when == TCancel::AfterWorkBeforeDelivery) runner.Cancel(id);
      queue.Drain();
    }
    if (when == TCancel::Never) {
      EXPECT_EQ(seen, (std::vector<std::string>{"first", "result 65536", "done"}));
      EXPECT_FALSE(stopSeen);
    } else {
      EXPECT_TRUE(seen.empty());
      EXPECT_EQ(stopSeen, when == TCancel::WhileWorking);
    }
    EXPECT_TRUE(data.expired()) << "the run's data outlived it";
  }
}

TEST(Background, AnExceptionBecomesAnErrorMessageAndTheRunEnds) {
  testutil::TRecordingNotifier notes;
  testutil::TDeliveryQueue queue;
  bool done = false;
  TBackgroundRunner runner(queue.Post());
  runner.Start([](TRunContext&) { throw std::runtime_error("disk gone"); }, [&] { done = true; });
  runner.Start([](TRunContext&) { throw std::bad_alloc(); });
  runner.Join();
  EXPECT_TRUE(notes.Shown.empty()) << "shown before delivery";
  queue.Drain();
  // The two runs have workers of their own: either may report first.
  std::sort(notes.Shown.begin(), notes.Shown.end());
  ASSERT_EQ(notes.Shown.size(), 2u);
  EXPECT_EQ(notes.Shown[0], "Error|Out of memory");
  EXPECT_EQ(notes.Shown[1], "Error|disk gone");
  EXPECT_TRUE(done);
}

TEST(Background, ARunnerThatGoesCancelsAndWaitsForItsWorkers) {
  testutil::TDeliveryQueue queue;
  TGate gate;
  bool delivered = false, ended = false;
  {
    TBackgroundRunner runner(queue.Post());
    runner.Start([&](TRunContext& run) {
      gate.Pass();
      run.Deliver([&] { delivered = true; });
      ended = true;
    });
    gate.Open();
  }
  EXPECT_TRUE(ended);
  queue.Drain();
  EXPECT_FALSE(delivered);
}

}  // namespace
