/*
 * Routes long work to the single installed runner; with none, runs it on the calling thread, never
 * cancelled, and reports success.
 */
#include "doc/LongWork.h"

namespace {
// Function-local static, so the runner exists before the first SetLongWorkRunner or RunLongWork
// call, whatever the order of static initialisation.
TLongWorkRunner& Runner() {
  static TLongWorkRunner runner;
  return runner;
}
}  // namespace

void SetLongWorkRunner(TLongWorkRunner runner) { Runner() = std::move(runner); }

bool RunLongWork(const std::string& title, TLongWork work) {
  if (Runner()) return Runner()(title, std::move(work));
  const std::atomic<bool> never{false};
  work(never, {});
  return true;
}
