// Processor features and floating-point set-up.
#pragma once

#include <cstddef>
#include <string>

bool HasBaselineFeatures();  // MMX and conditional moves
bool HasVectorFeatures();    // SSE and SSE2
// SSE4.1 (and so SSSE3), for the paths built for it beside the baseline ones; asked once.
bool HasSse41Features();
// Flush denormals to zero and mask every SSE exception.
void SetupVectorUnit();
// Every floating-point exception masked, round to nearest.
void SetupFloatingPoint();
// True when the process cannot address more than about 2.5 GB.
bool SmallAddressSpace();
// "Out of memory", with the large-address hint when the address space is what ran out.
std::string OutOfMemoryText();

// Storage for pixel planes and bitmaps, uninitialised; null when the memory cannot be had.
// Release with std::free. Blocks of kLargeBlockBytes and more are page aligned and kept on
// small pages (see LibOS.cpp for why not huge ones).
inline constexpr size_t kLargeBlockBytes = size_t(4) << 20;
void* AllocPixelBlock(size_t bytes);
