// The decoder helper's confinement, entered once its decoder library is loaded and before the
// first byte of the file is read.
#pragma once

#include <cstdint>

namespace decode {

// Limits (memory, no core file, no new descriptors) and a seccomp filter that leaves little more
// than reading standard input, writing standard output, allocating memory and starting threads:
// opening a file fails, and any call outside the list ends the process (SIGSYS). memoryBytes 0
// sets no memory limit. False when the filter cannot be installed.
bool EnterSandbox(uint64_t memoryBytes);

// Whether the memory limit is really applied (not under AddressSanitizer, whose shadow memory
// would not fit in it).
bool MemoryLimitApplies();

}  // namespace decode
