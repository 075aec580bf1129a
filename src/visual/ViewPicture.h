// The picture an image window shows at 100 %, handed to the writers band by band: each band is
// rendered as the window renders its tiles (view range, transfer function, palette, the
// annotations and the selection-mask overlay, RenderViewRect), the north-east mark drawn over
// it, and encoded before the next band is made. A band is exactly those rows of the whole
// picture, so saving never needs a second full-size bitmap and the file is the same whatever
// the band height or the number of threads.
#pragma once

#include <cstdint>

#include "core/Bitmap32.h"
#include "files/PictureRows.h"
#include "visual/ViewTiles.h"

class TNorthEastMark;

class TViewPicture : public TPictureRows {
 public:
  // content: what the window shows (image, annotations and their display flag, mask overlay);
  // mark (when not null and not empty) is drawn over it. Everything pointed to must outlive
  // the picture and stay unchanged while it is used.
  TViewPicture(const TViewContent& content, const TNorthEastMark* mark);

  int Width() const override;
  int Height() const override;
  const uint32_t* Band(int y0, int count) override;
  // Forces a band height (0: the writers choose); tests use odd heights.
  void SetBandRows(int rows) { Rows = rows; }
  int BandRows() const override { return Rows; }

 private:
  TViewContent Content;
  const TNorthEastMark* Mark = nullptr;
  TBitmap32 Buffer;
  int Rows = 0;
};

// Renders the whole picture of source into a top-down block of 32-bit words with the top byte
// set (0xFFRRGGBB, the layout of a 32-bit RGB picture of the GUI), band by band; stride in
// words. For the system clipboard, which takes the picture top-down.
bool RenderTopDown(TPictureRows& source, uint32_t* words, int64_t stride);
