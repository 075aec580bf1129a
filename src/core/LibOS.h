// Processor features and floating-point set-up.
#pragma once

#include <string>

bool HasBaselineFeatures();  // MMX and conditional moves
bool HasVectorFeatures();    // SSE and SSE2
// Flush denormals to zero and mask every SSE exception.
void SetupVectorUnit();
// Every floating-point exception masked, round to nearest.
void SetupFloatingPoint();
// True when the process cannot address more than about 2.5 GB.
bool SmallAddressSpace();
// "Out of memory", with the large-address hint when the address space is what ran out.
std::string OutOfMemoryText();
