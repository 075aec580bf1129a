// Palette files and palettes named on a command line. The palette itself is image data
// (core/ImaVisuData.h).
#pragma once

#include <string>

#include "core/ImaVisuData.h"

// A plain-text palette file; false when missing (palette untouched) or malformed (entries
// read before the fault stay, interpolated, kind 7).
bool LoadPaletteFile(TAPalette& pal, const std::string& name);

// The folder "Palette" under the user data folder (not created here).
std::string PaletteFolder();

// A palette named on a command line: "gray", "negative", "sawtooth[:N]" (4 cycles by default),
// "color", "rainbow", "flame", "jazz" (any case), else a palette file: the name as given when it
// exists, else the same name in PaletteFolder(). False with a message when nothing fits.
bool PaletteFromName(const std::string& name, TAPalette& pal, std::string& message);
