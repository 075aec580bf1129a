// Star list files: any bytes parsed; what parses is written again and must read back to the
// same text, and every table cell and the clipboard text of it can be made.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzUtil.h"
#include "astro/StarListFile.h"
#include "astro/StarTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Setup();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TStarList list;
  if (!ParseStarFile(bytes, list).Ok) return 0;
  const std::string text = StarFileText(list);
  TStarList again;
  if (!ParseStarFile(text, again).Ok || StarFileText(again) != text) std::abort();
  for (int i = 0; i < list.Count(); ++i)
    for (int col = 0; col < kStarColumns; ++col) (void)StarCellText(list[i], col, i + 1);
  (void)StarClipboardText(list, ',');
  int sortColumn = -1;
  SortStars(list, static_cast<int>(size % kStarColumns), sortColumn);
  return 0;
}
