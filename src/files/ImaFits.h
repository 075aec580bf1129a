// FITS: the header block layer, the reader and the writer.
#pragma once

#include <cstdio>
#include <string>

#include "core/ImaBW.h"

class TAImage;
class TFitsStrings;

// Fills list from the start of fd; returns the number of header blocks (data offset =
// blocks * 2880). Returns 0 when nothing could be read.
int ReadHeaderBlocks(TFitsStrings& list, int fd);
// Serialises the header as whole 2880-byte blocks (after NormalizeEnd on list).
std::string HeaderBlocksText(TFitsStrings& list);
// Reads plane.Count samples of a kind from fd's current position into plane; a short file is
// read as far as it goes. Returns false on a read error.
bool ReadPlane(int fd, TBWImage& plane, TRawKind kind, bool swap);

// Reader entry for the loader.
void ReadFits(TAImage& image, const std::string& path, bool allowUnsigned);

// 8, 16, 17 (16-bit with BZERO 32768), 32 or 33 (-32).
int ChooseFitsFormat(TAImage& image);
// Writes through a temporary file in the same folder, renamed over path only on success.
bool WriteFits(TAImage& image, const std::string& path);
