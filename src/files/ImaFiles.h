// The loader: offers a path to the format readers in a fixed order, then runs the steps
// common to every load (statistics, display keywords or default view range).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TAImage;

struct TLoadOptions {
  bool AllowUnsignedFITS = false;
};

struct TLoadResult {
  std::unique_ptr<TAImage> Image;  // null on failure
  std::string Message;             // "Incompatible file format" or "Out of memory"
  uint32_t Flags = 0;              // the LoadFlags the readers and the loader left
};

// A format reader: leaves the image untouched and sets no flag when the file is not its
// format; sets LoadFlag::Loaded after a successful read; sets LoadFlag::Failed (with TooLarge
// or Unsupported) when the file is its format but cannot be read. It may throw EImageError.
using TImageReader = void (*)(const std::string& path, TAImage& image, const TLoadOptions& options);

// The pseudo path under which a foreign clipboard bitmap is loaded.
inline constexpr const char* kClipboardPath = "Clipboard_.bmp";

TLoadResult LoadImageFile(const std::string& path, const TLoadOptions& options = {});

// Saves the image data by the path's extension. Returns false with a message on failure.
bool SaveImageFile(TAImage& image, const std::string& path, std::string& message);
