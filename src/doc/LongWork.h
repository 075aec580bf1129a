// Work that takes seconds and can be cancelled (a plate solve). The viewer installs a runner
// that moves it off the interface thread behind its busy window, which shows the work's
// progress lines and whose Cancel sets the work's cancel flag; the window goes on painting
// meanwhile. Without a runner (command line, engine tests) the work runs on the calling thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>

using TLongWorkProgress = std::function<void(const std::string&)>;
// The work: it ends soon after cancel is set and reports through progress (any thread).
using TLongWork = std::function<void(const std::atomic<bool>& cancel, const TLongWorkProgress& progress)>;
// Runs work under the title and answers false when the user cancelled. A cancelled work may
// still be running when the runner returns: it must keep what it uses and makes in state it
// shares, never in the caller's locals.
using TLongWorkRunner = std::function<bool(const std::string& title, TLongWork work)>;

void SetLongWorkRunner(TLongWorkRunner runner);
bool RunLongWork(const std::string& title, TLongWork work);
