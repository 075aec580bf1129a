// The first frame of an AVI file as an image.
#pragma once

#include <string>

class TAImage;
class TBitmap32;
struct TLoadOptions;

void ReadAvi(const std::string& path, TBitmap32* preview, TAImage& image,
             const TLoadOptions& options);
