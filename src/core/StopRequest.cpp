/*
 * Each thread holds its own shared stop flag, and StopRequested is false for a thread that never
 * set one.
 */
#include "core/StopRequest.h"

namespace {
thread_local TStopFlag tFlag;
}

void SetThreadStopFlag(TStopFlag flag) { tFlag = std::move(flag); }

bool StopRequested() { return tFlag && tFlag->load(); }
