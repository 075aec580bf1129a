// Bitmap, JPEG, TIFF and FreeImage import and export.
#pragma once

#include <cstdint>
#include <string>

class TAImage;
class TBitmap32;
struct TLoadOptions;

void ReadClipboard(const std::string& path, TBitmap32* preview, TAImage& image,
                   const TLoadOptions& options);
void ReadBmp(const std::string& path, TBitmap32* preview, TAImage& image,
             const TLoadOptions& options);
void ReadJpeg(const std::string& path, TBitmap32* preview, TAImage& image,
              const TLoadOptions& options);
void ReadTiff(const std::string& path, TBitmap32* preview, TAImage& image,
              const TLoadOptions& options);
void ReadFreeImage(const std::string& path, TBitmap32* preview, TAImage& image,
                   const TLoadOptions& options);

bool WriteBmp(const TBitmap32& bitmap, const std::string& path, bool color);
bool WriteTiffBitmap(const TBitmap32& bitmap, const std::string& path, bool color);
bool WriteJpeg(const TBitmap32& bitmap, const std::string& path, int quality);
bool WriteTiff16(TAImage& image, bool stretched, const std::string& path);
