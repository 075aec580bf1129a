#include "files/ImaFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <new>

#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "files/ImaFits.h"

namespace {

void FitsReader(const std::string& path, TAImage& image, const TLoadOptions& options) {
  ReadFits(image, path, options.AllowUnsignedFITS);
}

// Readers in the order they are tried; the first that claims a file reads it. An empty slot
// (nullptr) ends the search.
const TImageReader kReaders[] = {
    FitsReader,
    nullptr,
};

// The file must be a regular file that opens for reading and holds at least 4 bytes. Opening
// does not block (a FIFO with an image name must not hang the program).
bool FileIsReadable(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 4;
  close(fd);
  return ok;
}

std::string LowerExtension(const std::string& path) {
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

void RunReaders(const std::string& path, TAImage& image, const TLoadOptions& options) {
  for (TImageReader reader : kReaders) {
    if (!reader) {
      image.LoadFlags |= LoadFlag::Failed;
      return;
    }
    try {
      reader(path, image, options);
    } catch (const EImageError&) {
      image.LoadFlags |= LoadFlag::Failed;
    } catch (const std::bad_alloc&) {
      image.OutOfMemory = true;
      image.LoadFlags |= LoadFlag::Failed;
    } catch (const std::exception&) {
      image.LoadFlags |= LoadFlag::Failed;
    }
    if (image.OutOfMemory) image.LoadFlags |= LoadFlag::NoMemory;
    if (image.LoadFlags & LoadFlag::Failed) return;
    if (image.LoadFlags & LoadFlag::Loaded) return;
  }
  image.LoadFlags |= LoadFlag::Failed;
}

// Statistics and view: the steps every format shares once a reader has filled the image.
void FinishLoad(const std::string& path, TAImage& image) {
  try {
    // Integer data is rounded here, whatever the reader delivered.
    image.RecomputeMinMaxForFormat();
    image.RecomputeBackground();
  } catch (const EImageError&) {
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::Unsupported;
    return;
  } catch (const std::bad_alloc&) {
    image.OutOfMemory = true;
    image.LoadFlags |= LoadFlag::Failed | LoadFlag::Unsupported | LoadFlag::NoMemory;
    return;
  }
  bool ranged = false;
  if (image.LoadFlags & LoadFlag::FitsHeader) {
    TDisplayKeys keys = image.Header.ReadDisplayKeys();
    if (keys.Found) {
      if (keys.Code == 1002) DecodeCurve(keys.Curve, image.Visu.Curve);
      image.SetViewRange(keys.Code, static_cast<float>(keys.High), static_cast<float>(keys.Low));
      ranged = true;
    }
  } else if (path != kClipboardPath) {
    image.Header.AddComment(path);
  }
  if (!ranged) {
    if (image.LoadFlags & LoadFlag::Range8Bit)
      image.SetViewRange(0, 255.0f, 0.0f);
    else
      image.AutoViewRange();
  }
}

}  // namespace

TLoadResult LoadImageFile(const std::string& path, const TLoadOptions& options) {
  TLoadResult result;
  std::unique_ptr<TAImage> image;
  try {
    image = std::make_unique<TAImage>();
  } catch (const std::bad_alloc&) {
    result.Flags = LoadFlag::Failed | LoadFlag::NoMemory;
    result.Message = kMsgOutOfMemory;
    return result;
  }
  if (path != kClipboardPath && !FileIsReadable(path)) {
    image->LoadFlags |= LoadFlag::Failed;
  } else {
    RunReaders(path, *image, options);
    if ((image->LoadFlags & LoadFlag::Loaded) && !(image->LoadFlags & LoadFlag::Failed))
      FinishLoad(path, *image);
  }
  result.Flags = image->LoadFlags;
  if ((image->LoadFlags & LoadFlag::Loaded) && !(image->LoadFlags & LoadFlag::Failed)) {
    result.Image = std::move(image);
    return result;
  }
  result.Message = (image->LoadFlags & LoadFlag::NoMemory) ? kMsgOutOfMemory : kMsgIncompatible;
  return result;
}

bool SaveImageFile(TAImage& image, const std::string& path, std::string& message) {
  std::string ext = LowerExtension(path);
  bool ok;
  if (ext == ".fits" || ext == ".fit" || ext == ".fts") {
    ok = WriteFits(image, path);
  } else {
    message = "Unsupported file type";
    return false;
  }
  if (!ok) message = kMsgCannotWrite;
  return ok;
}
