/*
 * Keeps one process-wide progress callback in a function-local atomic shared pointer. Installing
 * stores a new shared copy, or null for an empty callback. Reporting loads a snapshot and calls
 * it, and answers true when nothing is installed. TProgressScope copies the current callback and
 * reinstalls that copy on destruction.
 */
#include "ops/Progress.h"

#include <atomic>
#include <memory>

#include "core/ImaBW.h"

namespace {

// Workers take a snapshot per report, so replacing the callback never frees one in use.
std::atomic<std::shared_ptr<const TProgressCallback>>& Slot() {
  static std::atomic<std::shared_ptr<const TProgressCallback>> slot;
  return slot;
}

}  // namespace

void SetProgressCallback(TProgressCallback callback) {
  if (!callback) {
    Slot().store(nullptr);
    return;
  }
  Slot().store(std::make_shared<const TProgressCallback>(std::move(callback)));
}

bool HasProgressCallback() { return Slot().load() != nullptr; }

bool ReportProgress(int rows, int row, int planeCount, int planeIndex) {
  const std::shared_ptr<const TProgressCallback> cb = Slot().load();
  return !cb || (*cb)(rows, row, planeCount, planeIndex);
}

bool ReportPlaneProgress(const TBWImage& plane, int rows, int row) {
  int index = 0, count = 1;
  plane.ChannelOf(index, count);
  return ReportProgress(rows, row, count, index);
}

TProgressScope::TProgressScope(TProgressCallback callback) {
  // Previous stays empty when nothing was installed, so the destructor then removes the callback
  // again.
  if (const auto old = Slot().load()) Previous = *old;
  SetProgressCallback(std::move(callback));
}

TProgressScope::~TProgressScope() { SetProgressCallback(std::move(Previous)); }
