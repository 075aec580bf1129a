// How much more memory this process can still commit: the machine's available memory and swap,
// and the address space left under the process's own limit (RLIMIT_AS). Sizes that a file only
// claims are checked against it before anything is allocated for them.
#pragma once

#include <cstdint>

// Bytes; UINT64_MAX when nothing can be learnt.
uint64_t CommittableBytes();
