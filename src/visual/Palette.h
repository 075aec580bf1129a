// Palette files. The palette itself is image data (core/ImaVisuData.h); the palettes a menu or
// the command line names are the view commands' (doc/ViewCommands.h).
#pragma once

#include <string>

#include "core/ImaVisuData.h"

// A plain-text palette file; false when missing (palette untouched) or malformed (entries
// read before the fault stay, interpolated, kind 7).
bool LoadPaletteFile(TAPalette& pal, const std::string& name);

// The folder "Palette" under the user data folder (not created here).
std::string PaletteFolder();
