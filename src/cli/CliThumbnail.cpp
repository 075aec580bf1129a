// thumbnail IN OUT [--size N]: the picture a file manager shows for IN, drawn with the automatic
// view whatever display settings the file carries, its longer side N pixels, as an 8-bit PNG.
// The desktop's thumbnailer entry (share/desktop/nubila.thumbnailer) runs it; a file that does
// not read leaves no OUT and exits 1, so the file manager falls back to its generic icon.
#include <cmath>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "core/Bitmap32.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "doc/uAstroDoc.h"
#include "files/uPng.h"
#include "visual/ImaRender.h"
#include "visual/Visu.h"

namespace {
constexpr int kDefaultSize = 256;  // the freedesktop "large" size
constexpr int kLargestSize = 4096;
}  // namespace

int CliThumbnail(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  int size = kDefaultSize;
  for (size_t i = 0; i < args.size();) {
    if (args[i] != "--size") {
      ++i;
      continue;
    }
    double v = 0;
    if (i + 1 >= args.size() || !ParseNumber(args[i + 1], v) || v != std::floor(v) || v < 1 ||
        v > kLargestSize)
      return UsageError("--size takes a whole number from 1 to " + std::to_string(kLargestSize));
    size = static_cast<int>(v);
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
  }
  if (args.size() != 2) return UsageError("thumbnail takes IN and OUT");
  const std::string& in = args[0];
  const std::string& out = args[1];
  std::string message;
  auto doc = LoadDocument(in, message);
  if (!doc) return Fail(message, in);
  TAImage& img = *doc->Image;
  AutoViewRange(img);
  TBitmap32 picture;
  ThumbnailTo(img, picture, size);
  if (!WritePngBitmap(picture, out, std::string(), nullptr, img.IsColor()))
    return Fail(kMsgCannotWrite, out);
  return 0;
}
