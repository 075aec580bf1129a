#include "files/uAvi.h"

// Placeholder until AVI decoding lands: claims nothing.
void ReadAvi(const std::string&, TBitmap32*, TAImage&, const TLoadOptions&) {}
