// Picture formats the program does not parse itself: GIF, PCX, PSD, HDR, EXR and the PNG and
// TIFF files the own codecs refuse go to FreeImage, JPEG 2000 to OpenJPEG. Both libraries run
// in the sandboxed decoder helper (DecodeRun.h): their decoders are not safe on damaged files
// (FreeImage's PSD reader writes past its buffers on a few flipped bits), so a file that
// crashes, hangs or exploits them fails to open and cannot harm the program.
#include <string>

#include "core/ImaColor.h"
#include "core/DecodeRun.h"
#include "files/uBmpMng.h"

namespace {

bool IsJpeg2000Name(const std::string& ext) {
  return ext == ".jp2" || ext == ".j2k" || ext == ".j2c" || ext == ".jpc";
}

}  // namespace

void SetFreeImageEnabled(bool enabled) { SetOutsideDecodersEnabled(enabled); }

void LoadWithFreeImage(const std::string& path, TAImage& image, int orientation) {
  DecodePicture(decode::kKindFreeImage, path, {"--ext=" + LowerCaseExtension(path)}, image, orientation);
  // FreeImage decides by content: a file it cannot read is a failure, never "not mine".
  if (!(image.LoadFlags & (LoadFlag::Loaded | LoadFlag::Failed))) image.LoadFlags |= LoadFlag::Failed;
}

void ReadJpeg2000(const std::string& path, TBitmap32*, TAImage& image, const TLoadOptions&) {
  if (!IsJpeg2000Name(LowerCaseExtension(path)) || !OutsideDecodersEnabled()) return;
  DecodePicture(decode::kKindJpeg2000, path, {}, image);
  if (!(image.LoadFlags & (LoadFlag::Loaded | LoadFlag::Failed))) image.LoadFlags |= LoadFlag::Failed;
}

void ReadFreeImage(const std::string& path, TBitmap32* preview, TAImage& image,
                   const TLoadOptions& options) {
  static const char* const kExtensions[] = {".gif", ".pcx", ".psd", ".hdr", ".exr", ".png",
                                            ".tif", ".tiff", ".237", ".255"};
  const std::string ext = LowerCaseExtension(path);
  if (IsJpeg2000Name(ext)) return ReadJpeg2000(path, preview, image, options);
  bool ours = false;
  for (const char* e : kExtensions) ours = ours || ext == e;
  if (!ours || !OutsideDecodersEnabled()) return;
  LoadWithFreeImage(path, image);
}
