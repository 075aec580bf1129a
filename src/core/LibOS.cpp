#include "core/LibOS.h"

#include "core/Errors.h"

#include <cfenv>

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
