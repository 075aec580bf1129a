// PNG with FITS header: the ".png" reader and the two writers. The codec itself is
// TPNGManager (files/uPngCodec.h).
#pragma once

#include <functional>
#include <string>

class TAImage;
class TBitmap32;
class TAMask;
struct TLoadOptions;

// The loader's reader for ".png". PNG files the own codec refuses (interlaced, damaged data)
// go to the FreeImage reader; preview is only passed on to it.
void ReadPngFits(const std::string& path, TBitmap32* preview, TAImage& image,
                 const TLoadOptions& options);
// Data save: 8-bit when the data lies in 0..255, else 16-bit. withMask: the active selection
// of image.Mask becomes the alpha channel. headerText is the embedded header text
// (TFitsStrings::ToEmbeddedText). False on any failure; an existing file is then left as it was.
bool WritePngFits(TAImage& image, const std::string& path, const std::string& headerText,
                  bool withMask);
// 8-bit save of a rendered bitmap (0x00RRGGBB, row 0 = bottom); grey takes the green byte. A
// null or inactive mask gives no alpha channel.
bool WritePngBitmap(const TBitmap32& bitmap, const std::string& path,
                    const std::string& headerText, const TAMask* mask, bool color);

// The 16-bit view values of image row y (0 = bottom), each channel in 0..65535 (grey images
// read green); arrays of image-width entries.
using TPngViewRows = std::function<void(int y, float* red, float* green, float* blue)>;
// 16-bit view save with the rows given by the caller (the visualization's 16-bit stretch,
// WritePngStretched16 in visual/VisuStretch.h).
bool WritePngView16(TAImage& image, const std::string& path, const std::string& headerText,
                    bool withMask, const TPngViewRows& rows);
