// Frames of a series read from their files a band of rows at a time, for combines that must
// not hold every frame in memory. A plain FITS image (uncompressed, one grey plane, or the first
// plane of a cube) is read where it lies; anything else is loaded whole by the caller.
#pragma once

#include <string>

#include "core/ImaHeader.h"
#include "files/ImaFitsHdu.h"
#include "ops/IPCombine.h"

class TFitsRows : public TFrameRows {
 public:
  // False with why for a file that is not read in rows (gzip or tile compression, colour, no
  // image in the primary HDU, not FITS): load it whole instead.
  bool Open(const std::string& path, bool allowUnsigned, std::string& why);
  // The image header as the reader gives it.
  const TFitsStrings& Header() const { return ImageHeader; }
  int Width() const override { return W; }
  int Height() const override { return H; }
  // The same values and blank marks as the whole image read by the loader.
  void ReadRows(int top, TBWImage& band) override;

 private:
  TFitsBytes Bytes;
  TFitsHdu Hdu;
  TFitsStrings ImageHeader;
  TSampleRule Rule;
  int W = 0, H = 0;
};
