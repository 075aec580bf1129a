#include "files/LibVersions.h"

#include <FreeImage.h>
#include <zlib.h>

#include <cstdio>

extern "C" {
#include <jpeglib.h>
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/avutil.h>
}

std::vector<std::string> FormatLibraryVersions() {
  std::vector<std::string> out;
  out.push_back(std::string("FreeImage ") + FreeImage_GetVersion());
  out.push_back(std::string("zlib ") + zlibVersion());
#ifdef LIBJPEG_TURBO_VERSION
#define NUBILA_STR2(x) #x
#define NUBILA_STR(x) NUBILA_STR2(x)
  out.push_back("libjpeg-turbo " NUBILA_STR(LIBJPEG_TURBO_VERSION));
#else
  out.push_back("libjpeg " + std::to_string(JPEG_LIB_VERSION));
#endif
  out.push_back(std::string("FFmpeg ") + av_version_info());
  return out;
}
