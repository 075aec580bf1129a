// The loader: offers a path to the format readers in a fixed order, then runs the steps
// common to every load (statistics, display keywords or default view range).
#pragma once

#include <memory>
#include <string>

class TAImage;

struct TLoadOptions {
  bool AllowUnsignedFITS = false;
};

struct TLoadResult {
  std::unique_ptr<TAImage> Image;  // null on failure
  std::string Message;             // "Incompatible file format" or "Out of memory"
};

TLoadResult LoadImageFile(const std::string& path, const TLoadOptions& options = {});

// Saves the image data by the path's extension. Returns false with a message on failure.
bool SaveImageFile(TAImage& image, const std::string& path, std::string& message);
