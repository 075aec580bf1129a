// Camera raw files (CR2, CR3, NEF, ARW, DNG, ORF, RW2, RAF and the rest LibRaw knows), decoded
// by LibRaw in the sandboxed helper (decode/DecodeRaw.cpp): LibRaw parses hostile input, so it
// never runs in the program. TDslrOptions decide between LibRaw's colour image and the sensor's
// mosaic as grey data; the header gets DATE-OBS, EXPTIME, ISO, INSTRUME and, for the mosaic,
// BAYERPAT.
#pragma once

#include <string>

#include "files/ImaFiles.h"

// Reader entry for the loader: files whose extension is in TDslrOptions::FileExt.
void ReadCameraRaw(const std::string& path, TBitmap32* preview, TAImage& image,
                   const TLoadOptions& options);

// The extension of path (".nef") appears in a pattern list ("*.cr2;*.nef"), letter case ignored.
bool ExtensionInList(const std::string& path, const std::string& patterns);
