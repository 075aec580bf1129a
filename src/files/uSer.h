// SER, the video format of planetary and lunar cameras: a 178-byte header, frames of one
// (mono or Bayer mosaic) or three (RGB, BGR) planes of 8- or 16-bit samples, and an optional
// trailer with each frame's UTC time. One frame is read per load, straight from its place in
// the file, so that a recording of gigabytes costs the memory of one frame.
#pragma once

#include <cstdint>
#include <string>

#include "files/ImaFiles.h"

class TAImage;

// Reader entry for the loader: claims files that start with "LUCAM-RECORDER", whatever their
// name. The frame is TLoadOptions::FitsPlane (1-based; 0 the first); the image's Source says
// which frame of how many (Video set).
void ReadSer(const std::string& path, TBitmap32* preview, TAImage& image,
             const TLoadOptions& options);

// A SER time stamp (100 ns ticks since 0001-01-01) as "2024-03-01T22:10:05.1234567"; empty
// for a stamp outside the years 1900 to 2999.
std::string SerTimeText(int64_t ticks);
