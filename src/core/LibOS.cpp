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

bool HasSse41Features() {
#ifdef NUBILA_X86
  static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1"));
  return have;
#else
  return false;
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
// 12000 x 12000 plane (576 MB) cost anything from 0.07 s to 2.5 s. The cause, on the virtual
// machines we are measured on: the balloon driver's free page reporting (page_reporting_order
// 9). Every free block of 2 MiB and up is reported to the host about 2 s after it was freed,
// and the host takes the memory back; the next touch of such a block faults on the host once
// per host page. Reported blocks go to the tail of the free lists, so a huge page is a
// recycled one only while some block was freed in the last 2 s, and a fresh one otherwise.
// perf shows 95 % of a slow run in clear_page_erms under do_huge_pmd_anonymous_page (the
// kernel zeroing the new huge page, stalled by the host); /proc/vmstat counts no compaction
// and no direct reclaim; page_reporting's reported_kib grows by the freed size 2 s after a
// run. Processor time per 2 MiB populated: recycled huge page 0.09 ms, fresh huge page 3.0 to
// 3.9 ms, small pages 1.0 to 1.5 ms whatever came before (they come from the low-order free
// lists first, which are never reported). So small pages are the only choice that costs the
// same every time: nubila-cli info on the 144-megapixel frame, 10 runs alternating with the
// old build and a cfitsio reader on the loaded 2-core machine, took 186 to 2564 ms with huge
// pages (slowest 4.2 x the median) and 408 to 544 ms on small pages after the first (the
// first 1068 ms, when the cfitsio reader was slow too). Pre-faulting (MAP_POPULATE,
// MADV_POPULATE_WRITE, also from two threads) gained nothing measurable there, and would make
// a result resident before it is written (a rotation spending its source relies on that).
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
