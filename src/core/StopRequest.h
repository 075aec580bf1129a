// A stop request for the work of one thread: the viewer's progress window hands a load's worker
// a flag, and Cancel sets it. Work that cannot report progress rows (an outside decoder
// waiting for its helper) asks StopRequested() and ends early; its result is dropped anyway.
#pragma once

#include <atomic>
#include <memory>

using TStopFlag = std::shared_ptr<std::atomic<bool>>;

// The flag of the calling thread (null: nobody can stop it). Set at the start of a worker.
void SetThreadStopFlag(TStopFlag flag);
// Whether the calling thread's flag is set.
bool StopRequested();
