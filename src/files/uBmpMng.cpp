#include "files/uBmpMng.h"

// Placeholders until the picture formats land: claim nothing, write nothing.
void ReadClipboard(const std::string&, TBitmap32*, TAImage&, const TLoadOptions&) {}
void ReadBmp(const std::string&, TBitmap32*, TAImage&, const TLoadOptions&) {}
void ReadJpeg(const std::string&, TBitmap32*, TAImage&, const TLoadOptions&) {}
void ReadTiff(const std::string&, TBitmap32*, TAImage&, const TLoadOptions&) {}
void ReadFreeImage(const std::string&, TBitmap32*, TAImage&, const TLoadOptions&) {}
bool WriteBmp(const TBitmap32&, const std::string&, bool) { return false; }
bool WriteTiffBitmap(const TBitmap32&, const std::string&, bool) { return false; }
bool WriteJpeg(const TBitmap32&, const std::string&, int) { return false; }
bool WriteTiff16(TAImage&, bool, const std::string&) { return false; }
