// FITS: the header block layer, the reader and the writer.
#pragma once

#include <cstdio>
#include <string>

#include "core/ImaBW.h"

class TAImage;
class TFitsStrings;

inline constexpr int kFitsBlock = 2880;
inline constexpr int kFitsCard = 80;
inline constexpr int kMaxHeaderBlocks = 200;

// Fills list from the start of fd; returns the number of header blocks (data offset =
// blocks * 2880). Returns 0 when fd cannot be read at all (a directory, an I/O error). Runs of
// blank cards collapse to one; without END (also for a file shorter than one block) the first
// 36 cards are kept and 1 is returned. Header bytes above 127 are taken
// as Latin-1 and stored as UTF-8.
int ReadHeaderBlocks(TFitsStrings& list, int fd);
// Serialises the header as whole 2880-byte blocks (after NormalizeEnd on list). UTF-8 text is
// written back as Latin-1 ('?' for characters outside it).
std::string HeaderBlocksText(TFitsStrings& list);
// Reads plane.Count samples of a kind from fd's current position into plane; a short file is
// read as far as it goes and the pixels it does not cover are 0. Returns false on a read error.
bool ReadPlane(int fd, TBWImage& plane, TRawKind kind, bool swap);

// Reader entry for the loader.
void ReadFits(TAImage& image, const std::string& path, bool allowUnsigned);

// 8, 16, 17 (16-bit with BZERO 32768), 32 or 33 (-32).
int ChooseFitsFormat(TAImage& image);
// Writes through a temporary file in the same folder, renamed over path only on success.
// On failure the image's header is left exactly as it was before the call.
bool WriteFits(TAImage& image, const std::string& path);

// True when the path's lower-cased extension is .fits, .fit or .fts.
bool HasFitsExtension(const std::string& path);
