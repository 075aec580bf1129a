#include "files/LibVersions.h"

#include <FreeImage.h>
#include <openjpeg.h>
#include <zlib.h>

#include <cstdio>

extern "C" {
#include <jpeglib.h>
#include <libavutil/ffversion.h>
}

namespace {
#define NUBILA_STR2(x) #x
#define NUBILA_STR(x) NUBILA_STR2(x)
}  // namespace

std::vector<std::string> FormatLibraryVersions() {
  std::vector<std::string> out;
  // FreeImage, FFmpeg and OpenJPEG decode in the helper nubila-decode, never in this process:
  // their versions are those the helper's modules were built with.
  out.push_back("FreeImage " NUBILA_STR(FREEIMAGE_MAJOR_VERSION) "." NUBILA_STR(
      FREEIMAGE_MINOR_VERSION) "." NUBILA_STR(FREEIMAGE_RELEASE_SERIAL));
  out.push_back(std::string("zlib ") + zlibVersion());
#ifdef LIBJPEG_TURBO_VERSION
  out.push_back("libjpeg-turbo " NUBILA_STR(LIBJPEG_TURBO_VERSION));
#else
  out.push_back("libjpeg " + std::to_string(JPEG_LIB_VERSION));
#endif
  out.push_back("FFmpeg " FFMPEG_VERSION);
  out.push_back("OpenJPEG " NUBILA_STR(OPJ_VERSION_MAJOR) "." NUBILA_STR(OPJ_VERSION_MINOR) "." NUBILA_STR(
      OPJ_VERSION_BUILD));
  return out;
}
