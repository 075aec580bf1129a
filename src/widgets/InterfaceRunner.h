// The background runner of the viewer: results are delivered on the interface thread, from
// its event loop; and the wait of the interface for one run (painting and timers go on, clicks
// and keys wait), with an optional busy window whose Cancel ends the wait.
#pragma once

#include <functional>

#include "core/Background.h"

// Posts to the interface thread's event loop (from any thread).
TDeliveryPost InterfacePost();

// A runner delivering on the interface thread.
class TInterfaceRunner : public TBackgroundRunner {
 public:
  TInterfaceRunner() : TBackgroundRunner(InterfacePost()) {}
};

// The window of a wait: shown when the run has taken ShowDelay milliseconds; from then on
// input is taken (the window is modal) and Cancelled is asked every 50 ms.
struct TBusyWindow {
  int ShowDelay = 500;
  std::function<void()> Show, Hide;
  std::function<bool()> Cancelled;
};

// Runs work on runner and waits on the interface thread until it is done and everything it
// delivered has run. Without a window the wait ends only then. With one, a cancel cancels the
// run (nothing more is delivered; its worker finishes unseen) and the answer is false.
bool RunAndWait(TBackgroundRunner& runner, std::function<void(TRunContext&)> work,
                const TBusyWindow* window = nullptr);
