// Star list files (".sta"): the measured stars of an image as text, one line per star, read
// back by the stars window's Open command and recognised when dropped on the main window.
// Also the stars window's tab-separated clipboard text.
//
// A file is 8-bit text (the degree sign of the column header as Latin-1 0xB0), lines ended by
// CR LF, numbers with "." whatever the locale:
//   Celestor4 star file
//   Xc      Yc      ADU      Ra °       Dec °  ... (column header)
//   one line per star: centroid, flux (8 digits, truncated into 0..99999999), RA (999 when
//   unknown), Dec (99 when unknown), magnitude (99 when unknown), the two residuals, widths,
//   signal-to-noise ratio, the astrometric and photometric reference flags, the pixel taken,
//   R1, R2, R3, and when the sky position is known the same position in hours and degrees.
#pragma once

#include <string>

#include "astro/uPhotom.h"

// The text of a star list file.
std::string StarFileText(const TStarList& list);
// Writes the file through a temporary file that replaces path only once it is complete; false
// when anything failed (the old file is then untouched).
bool SaveStarFile(const TStarList& list, const std::string& path);

struct TStarFileResult {
  bool Ok = false;
  int Line = 0;         // 1-based line of the fault (0: the file as a whole)
  std::string Message;  // "line N: what" or the file-level reason
};
// Reads a star list file into list (cleared first; stars numbered from 1). On any fault the
// list is left as it was and the result names the first malformed line.
TStarFileResult LoadStarFile(const std::string& path, TStarList& list);
// The same from the file's bytes.
TStarFileResult ParseStarFile(const std::string& bytes, TStarList& list);

// The dropped-file test: extension ".sta" or ".txt" (any case) and "star file" within the first
// 30 bytes, starting after the 8th character.
bool IsStarListFile(const std::string& path);

// The clipboard form: one line per star (tab-separated centroid, flux, RA and Dec (999 when
// unknown), magnitude (99 when unknown), SNR, widths, residuals), lines joined by CR LF with
// none after the last, decimals written with decimalSeparator.
std::string StarClipboardText(const TStarList& list, char decimalSeparator = '.');
