// The annotation text form: lines as the header cards carry them, parsed into annotations,
// written back, parsed again and drawn on a small surface.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzUtil.h"
#include "annot/uAnnotate.h"
#include "core/ImaHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Setup();
  static const bool once = [] {
    // Logo names found in the input must stay inside this folder.
    SetUserDataFolder(fuzzutil::WorkDir() + "/user");
    return true;
  }();
  (void)once;
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(data[i]);
    }
  }
  lines.push_back(line);

  TAnnotationList list;
  list.LoadFromStrings(lines);
  std::vector<std::string> saved;
  list.SaveToStrings(saved);
  TFitsStrings header;
  header.MakeEmptyHeader();
  WriteAnnotationLines(header, saved);
  TAnnotationList again;
  ReadAnnotationCards(header, again);
  (void)UnescapeText(line);
  // Drawing covers the geometry of whatever the text said, clipped to the surface.
  TImg32 surface;
  surface.SetSize(96, 64);
  DrawAll(again, &header, surface);
  return 0;
}
