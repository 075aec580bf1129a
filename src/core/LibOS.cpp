#include "core/LibOS.h"

#include "core/Errors.h"

#include <sys/mman.h>

#include <cfenv>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define NUBILA_X86 1
#endif

bool HasBaselineFeatures() {
#ifdef NUBILA_X86
  __builtin_cpu_init();
  return __builtin_cpu_supports("mmx") && __builtin_cpu_supports("cmov");
#else
  // Other processors have no such baseline to check; the portable code paths run anywhere.
  return true;
#endif
}

bool HasVectorFeatures() {
#ifdef NUBILA_X86
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse") && __builtin_cpu_supports("sse2");
#elif defined(__ARM_NEON) || defined(__aarch64__)
  // NEON is part of every 64-bit ARM core; the vector paths are written for four float lanes.
  return true;
#else
  return false;
#endif
}

void SetupVectorUnit() {
#ifdef NUBILA_X86
  // Flush denormal results to zero and mask invalid, denormal, divide-by-zero, overflow and
  // underflow. Every float operation on x86-64 goes through this unit, so scalar and vector
  // paths keep giving the same results.
  _mm_setcsr(_mm_getcsr() | 0x8F80u);
#endif
}

void SetupFloatingPoint() {
  // No floating-point trap may end the program: bad values become NaN or infinity and are
  // cleaned up by the next min/max pass.
#if defined(__GLIBC__)
  fedisableexcept(FE_ALL_EXCEPT);
#endif
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_TONEAREST);
}

bool SmallAddressSpace() {
  // A 64-bit process addresses far more than 2.5 GB; a 32-bit one is assumed not to.
  return sizeof(void*) < 8;
}

std::string OutOfMemoryText() {
  std::string text = kMsgOutOfMemory;
  if (SmallAddressSpace()) text += "\rHint: use the LAA version of Celestor";
  return text;
}

// Large blocks stay on small (4 KiB) pages, and say so (MADV_NOHUGEPAGE), so that a system
// whose transparent huge pages are "always" does not hand out fresh huge pages either.
//
// They used to be 2 MiB-aligned and advised for huge pages, which made the first touch of a
// 12000 x 12000 plane (576 MB) cost anything from 0.12 s to 4 s. The cause, on the virtual
// machines we are measured on: the balloon driver's free page reporting. Every free block of
// order 9 (2 MiB) and up is reported to the host about 2 s after it was freed, and the host
// takes the memory back; the next touch of such a block faults on the host once per host
// page. A huge page is exactly such a block, so a fresh huge page is nearly always a reported
// one. perf shows 95 % of the slow runs in clear_page_erms under do_huge_pmd_anonymous_page
// (the kernel zeroing the new huge page, stalled by the host), /proc/vmstat counts neither
// compaction nor direct reclaim, and page_reporting's reported_kib grows by the freed size
// 2 s after each run. Small pages come from the low-order free lists first, which are never
// reported, so they cost the same every time. Measured on 576 MB touched once, alternating,
// 3 s apart: huge pages median 1.33 s, max 2.38 s (0.12 s when a run follows the last one
// within 2 s); small pages median 0.42 s, max 0.58 s; pre-faulting (MAP_POPULATE or
// MADV_POPULATE_WRITE) or two pre-faulting threads gained nothing measurable over that.
void* AllocPixelBlock(size_t bytes) {
  if (bytes < kLargeBlockBytes) return std::malloc(bytes);
  constexpr size_t kPage = 4096;
  const size_t rounded = (bytes + kPage - 1) & ~(kPage - 1);
  if (rounded < bytes) return nullptr;
  void* p = std::aligned_alloc(kPage, rounded);
#ifdef MADV_NOHUGEPAGE
  if (p) madvise(p, rounded, MADV_NOHUGEPAGE);  // advice only; failure is harmless
#endif
  return p;
}
