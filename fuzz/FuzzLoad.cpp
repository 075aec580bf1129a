// One reader family through the real loader: the input becomes a file with the family's
// extension and LoadImageFile reads it, once as a load and once as the open dialog's preview.
// Built once per family; FUZZ_EXTENSIONS lists the names ("|"-separated). With more than one,
// the first input byte chooses the name and the rest is the file.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzUtil.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"

namespace {

std::vector<std::string> Extensions() {
  std::vector<std::string> list;
  std::string all = FUZZ_EXTENSIONS;
  size_t start = 0;
  for (;;) {
    size_t bar = all.find('|', start);
    list.push_back(all.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return list;
}

TLoadOptions Options() {
  TLoadOptions options;
  options.AllowUnsignedFITS = true;
#ifdef FUZZ_RAW
  // The raw reader with fixed settings: 16-bit little-endian grey behind a 16-byte header.
  options.Raw.FileExt = "*.raw";
  options.Raw.Kind = 1;
  options.Raw.BitsKind = 1;
  options.Raw.DimX = 40;
  options.Raw.DimY = 30;
  options.Raw.DimHeader = 16;
#endif
  options.AddObsKeysOnImport = true;
  options.AddInsKeysOnImport = true;
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Setup();
  static const std::vector<std::string> extensions = Extensions();
  static const TLoadOptions options = Options();
  size_t pick = 0;
  if (extensions.size() > 1) {
    if (size == 0) return 0;
    pick = data[0] % extensions.size();
    ++data;
    --size;
  }
  const std::string path = fuzzutil::WriteInput("input" + extensions[pick], data, size);
  TLoadResult loaded = LoadImage(path, options);
  if (loaded.Image) {
    // What a caller does next with a freshly loaded image must hold as well.
    TAImage& image = *loaded.Image;
    (void)image.Header.ToEmbeddedText();
  }
  TBitmap32 preview(64, 64);
  TLoadResult previewed = LoadImage(path, options, &preview);
  (void)previewed;
  return 0;
}
