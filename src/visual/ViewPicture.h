// The picture an image window shows at 100 %, handed to the writers band by band: each band is
// rendered through the view range, transfer function and palette, the annotations are drawn
// into it and the north-east mark over it, and it is encoded before the next band is made. A
// band is exactly those rows of the whole picture, so saving never needs a second full-size
// bitmap and the file is the same whatever the band height.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Bitmap32.h"
#include "files/PictureRows.h"

class TAImage;
class TAnnotationList;
class TNorthEastMark;

class TViewPicture : public TPictureRows {
 public:
  // Rendered from image; annotations (when not null) are drawn with the image's header for the
  // keywords in labels, without the marks of a selected one; mark (when not null and not
  // empty) is drawn over them. All three must
  // outlive the picture and stay unchanged while it is used.
  TViewPicture(const TAImage& image, const TAnnotationList* annotations,
               const TNorthEastMark* mark);
  // Taken from an existing view bitmap of the image's size (the window's, which already holds
  // the annotations and the mask overlay); only the mark is added, in a band copy.
  TViewPicture(const TBitmap32& view, const TNorthEastMark* mark);

  int Width() const override;
  int Height() const override;
  const uint32_t* Band(int y0, int count) override;
  // Forces a band height (0: the writers choose); tests use odd heights.
  void SetBandRows(int rows) { Rows = rows; }
  int BandRows() const override { return Rows; }

 private:
  const TAImage* Image = nullptr;
  const TBitmap32* View = nullptr;
  const TAnnotationList* Annotations = nullptr;
  const TNorthEastMark* Mark = nullptr;
  TBitmap32 Buffer;
  int Rows = 0;
};

// Renders the whole picture of source into a top-down block of 32-bit words with the top byte
// set (0xFFRRGGBB, the layout of a 32-bit RGB picture of the GUI), band by band; stride in
// words. For the system clipboard, which takes the picture top-down.
bool RenderTopDown(TPictureRows& source, uint32_t* words, int64_t stride);
