// PNG with FITS header: the program's own PNG codec, the ".png" reader and the two writers.
#pragma once

#include <string>

class TAImage;
class TBitmap32;
class TAMask;
struct TLoadOptions;

void ReadPngFits(const std::string& path, TBitmap32* preview, TAImage& image,
                 const TLoadOptions& options);
bool WritePngFits(TAImage& image, const std::string& path, const std::string& headerText,
                  bool withMask, bool fromView);
bool WritePngBitmap(const TBitmap32& bitmap, const std::string& path,
                    const std::string& headerText, const TAMask* mask, bool color);
