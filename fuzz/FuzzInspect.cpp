// The inspection windows' text parsers: edited header text (split into cards, checked line by
// line against the cards it replaces, coloured, applied to a document) and transfer-function
// files. Input: the edited text, then optionally a NUL and the original cards.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzUtil.h"
#include "core/HeaderCheck.h"
#include "core/ImaColor.h"
#include "doc/DocHeaderEdit.h"
#include "doc/uAstroDoc.h"
#include "visual/TransferFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Setup();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string edited = input.substr(0, nul);
  const std::string original = nul == std::string::npos ? std::string() : input.substr(nul + 1);

  const std::vector<std::string> lines = HeaderTextLines(edited);
  const THeaderShape shape{30, 20, (size & 1) != 0};
  (void)CheckHeaderLines(lines, HeaderTextLines(original), &shape);
  (void)CheckHeaderLines(lines, {}, nullptr);
  for (const std::string& l : lines) (void)HeaderLineSpans(l);

  auto doc = TAstroDocument::NewBlank(30, 20, (size & 1) != 0, true);
  if (doc) {
    doc->Image->Header.Lines = HeaderTextLines(original);
    const THeaderApplyResult r = ApplyHeaderText(*doc, edited);
    (void)r.Message();
  }

  TTransferFunction t;
  (void)ParseTransferFunction(input, t);
  return 0;
}
