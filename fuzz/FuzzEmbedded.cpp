// The header text that PNG and other containers carry: read into a header of a picture whose
// size and depth the first input bytes give, then read back as the loader does.
#include <cstdint>
#include <string>

#include "FuzzUtil.h"
#include "core/ImaHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Setup();
  if (size < 3) return 0;
  static const int kBitpix[] = {8, 16, 32, -32, 64, -64, 0, 12};
  const int width = 1 + data[0] * 79, height = 1 + data[1] * 79;
  const bool color = data[2] & 1;
  const int bitpix = kBitpix[(data[2] >> 1) & 7];
  const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  TFitsStrings header;
  header.FromEmbeddedText(text, width, height, color, bitpix);
  (void)header.ReadDimensions();
  (void)header.ReadDisplayKeys();
  // Merging as the header editor does, and the round trip through the embedded form.
  TFitsStrings merged;
  merged.SetDefaultHeader(width, height, color, 16);
  merged.MergeText(text);
  const std::string back = header.ToEmbeddedText();
  TFitsStrings again;
  again.FromEmbeddedText(back, width, height, color, bitpix);
  return 0;
}
