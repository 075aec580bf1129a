// The process-wide progress callback of long operations. Pixel loops on any thread report
// (rows per plane, row just done, plane count, plane index); the answer false means the user
// asked to cancel. Only the viewer's progress window, installed on the user interface thread,
// decides what a report shows; the engine knows nothing but this callback.
#pragma once

#include <functional>

class TBWImage;

using TProgressCallback = std::function<bool(int rows, int row, int planeCount, int planeIndex)>;

// Installs the callback (an empty one removes it). Install between operations, not during one.
void SetProgressCallback(TProgressCallback callback);
bool HasProgressCallback();

// Asks the callback; true ("go on") when none is installed. Safe from any thread.
bool ReportProgress(int rows, int row, int planeCount, int planeIndex);
// The plane's role supplies count and index, so the three planes of a colour image share one
// progress scale.
bool ReportPlaneProgress(const TBWImage& plane, int rows, int row);

// Installs a callback for one scope and puts the previous one back (tests, the command line).
class TProgressScope {
 public:
  explicit TProgressScope(TProgressCallback callback);
  ~TProgressScope();
  TProgressScope(const TProgressScope&) = delete;
  TProgressScope& operator=(const TProgressScope&) = delete;

 private:
  TProgressCallback Previous;
};
