#include "files/uPng.h"

// Placeholder until the codec lands: claims nothing, writes nothing.
void ReadPngFits(const std::string&, TBitmap32*, TAImage&, const TLoadOptions&) {}
bool WritePngFits(TAImage&, const std::string&, const std::string&, bool, bool) { return false; }
bool WritePngBitmap(const TBitmap32&, const std::string&, const std::string&, const TAMask*,
                    bool) {
  return false;
}
