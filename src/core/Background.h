// The one way work leaves the interface thread: a run executes on a worker thread of its own,
// and what it produces is handed back (delivered) on the thread that owns the runner, through
// the poster the runner was made with (the viewer posts to its event loop; tests keep a
// queue). A worker therefore never writes anything process-wide: it builds its result in
// what it owns and delivers a call that installs it.
//
// A cancelled run delivers nothing from then on: what it already queued is dropped unrun,
// with the data it holds, and its stop flag (StopRequested on the worker) is set so that work
// which can end early does. Its worker still finishes in the background; the runner joins it
// later (at the latest when the runner goes).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/StopRequest.h"

// Queues a call to the delivering thread.
using TDeliveryPost = std::function<void(std::function<void()>)>;

// What the work of one run sees on its worker.
class TRunContext {
 public:
  // Whether the run was cancelled (the work may stop early; nothing it delivers is run).
  bool Cancelled() const { return Stop->load(); }
  // The flag itself, for work that polls a flag of its own kind (it lives as long as the run).
  const std::atomic<bool>& StopFlag() const { return *Stop; }
  // Queues fn to the delivering thread, after what this run delivered before. It runs there
  // unless the run is cancelled first; then it is dropped with whatever it holds.
  void Deliver(std::function<void()> fn);
  // Runs step. An exception that leaves it (nothing may leave a worker) becomes an error
  // message delivered like a result: the out-of-memory text for bad_alloc, else its own text.
  // False when step threw.
  bool Guard(const std::function<void()>& step);

 private:
  friend class TBackgroundRunner;
  TRunContext(TStopFlag stop, TDeliveryPost post) : Stop(std::move(stop)), Post(std::move(post)) {}
  TStopFlag Stop;
  TDeliveryPost Post;
};

class TBackgroundRunner {
 public:
  using TRunId = std::uint64_t;
  explicit TBackgroundRunner(TDeliveryPost post);
  // Cancels every run and waits for the workers.
  ~TBackgroundRunner();
  TBackgroundRunner(const TBackgroundRunner&) = delete;
  TBackgroundRunner& operator=(const TBackgroundRunner&) = delete;

  // Starts work on a worker (inside Guard). done, if given, is delivered after everything the
  // work delivered, unless the run was cancelled. On the delivering thread only.
  TRunId Start(std::function<void(TRunContext&)> work, std::function<void()> done = {});
  // Nothing more of the run is delivered; its stop flag is set. Unknown ids are ignored.
  void Cancel(TRunId id);
  void CancelAll();
  // Waits until every worker has ended (what they delivered may still be queued, and a cancel
  // still drops it).
  void Join();

 private:
  struct TRunState {
    std::atomic<bool> Ended{false};      // the worker is through
    std::atomic<bool> Delivered{false};  // its last delivery has run (or been dropped)
  };
  struct TRun {
    TRunId Id = 0;
    TStopFlag Stop;
    std::shared_ptr<TRunState> State;
    std::thread Worker;
  };
  // Joins the workers that have ended; forgets the runs nothing more can come from.
  void Reap();
  TDeliveryPost Post;
  std::vector<TRun> Runs;
  TRunId Next = 1;
};
