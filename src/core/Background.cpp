#include "core/Background.h"

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "core/LibOS.h"
#include "core/Notify.h"

void TRunContext::Deliver(std::function<void()> fn) {
  // The flag is read again on the delivering thread: a cancel between now and then drops it.
  Post([stop = Stop, fn = std::move(fn)]() mutable {
    if (!stop->load()) fn();
    fn = nullptr;  // what it holds goes now, on the delivering thread
  });
}

bool TRunContext::Guard(const std::function<void()>& step) {
  std::string message;
  try {
    step();
    return true;
  } catch (const std::bad_alloc&) {
    message = OutOfMemoryText();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unexpected error";
  }
  // Out of memory here may fail again: the message is then lost, never the program.
  try {
    Deliver([message] { ShowError("Error", message); });
  } catch (...) {
  }
  return false;
}

TBackgroundRunner::TBackgroundRunner(TDeliveryPost post) : Post(std::move(post)) {}

TBackgroundRunner::~TBackgroundRunner() {
  CancelAll();
  for (TRun& r : Runs)
    if (r.Worker.joinable()) r.Worker.join();
}

TBackgroundRunner::TRunId TBackgroundRunner::Start(std::function<void(TRunContext&)> work,
                                                   std::function<void()> done) {
  Reap();
  TRun run;
  run.Id = Next++;
  run.Stop = std::make_shared<std::atomic<bool>>(false);
  run.State = std::make_shared<TRunState>();
  run.Worker = std::thread([stop = run.Stop, state = run.State, post = Post, work = std::move(work),
                            done = std::move(done)]() mutable {
    SetThreadStopFlag(stop);
    TRunContext context(stop, post);
    context.Guard([&] { work(context); });
    work = nullptr;  // the work's own data goes with it, here
    // Always posted: it tells the runner that nothing more comes from this run.
    try {
      post([stop, state, done = std::move(done)]() mutable {
        if (done && !stop->load()) done();
        done = nullptr;
        state->Delivered = true;
      });
    } catch (...) {
      state->Delivered = true;  // no memory for the post: nothing more comes either way
    }
    SetThreadStopFlag(nullptr);
    state->Ended = true;
  });
  Runs.push_back(std::move(run));
  return Runs.back().Id;
}

void TBackgroundRunner::Cancel(TRunId id) {
  for (TRun& r : Runs)
    if (r.Id == id) *r.Stop = true;
}

void TBackgroundRunner::CancelAll() {
  for (TRun& r : Runs) *r.Stop = true;
}

void TBackgroundRunner::Join() {
  for (TRun& r : Runs)
    if (r.Worker.joinable()) r.Worker.join();
  Reap();
}

void TBackgroundRunner::Reap() {
  std::erase_if(Runs, [](TRun& r) {
    if (!r.State->Ended.load()) return false;
    if (r.Worker.joinable()) r.Worker.join();
    // A cancelled run has nothing more to say; another one until its last delivery has run.
    return r.Stop->load() || r.State->Delivered.load();
  });
}
