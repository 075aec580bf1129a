#include "visual/ViewPicture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "annot/uAnnotate.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "visual/ImaRender.h"
#include "visual/NorthEastMark.h"

TViewPicture::TViewPicture(const TAImage& image, const TAnnotationList* annotations,
                           const TNorthEastMark* mark)
    : Image(&image), Annotations(annotations), Mark(mark) {}

TViewPicture::TViewPicture(const TBitmap32& view, const TNorthEastMark* mark)
    : View(&view), Mark(mark) {}

int TViewPicture::Width() const { return Image ? Image->Width() : View->Width; }

int TViewPicture::Height() const {
  if (Image) return Image->MainPlane.Data ? Image->Height() : 0;
  return View->Empty() ? 0 : View->Height;
}

const uint32_t* TViewPicture::Band(int y0, int count) {
  const int W = Width(), H = Height();
  if (W < 1 || H < 1 || y0 < 0 || count < 1 || y0 > H - count) return nullptr;
  const bool marked = Mark && !Mark->Empty() && y0 + count > Mark->LowestRow();
  // The window's bitmap as it is, unless the mark must go over these rows.
  if (View && !marked) return View->Row(y0);
  try {
    if (Buffer.Width != W || Buffer.Height != count) Buffer.SetSize(W, count);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (View) {
    std::memcpy(Buffer.Bits(), View->Row(y0), size_t(W) * size_t(count) * 4);
  } else {
    // Slices of 16 rows for the worker threads; every pixel's word is the same whichever
    // slice renders it.
    const int slices = (count + 15) / 16;
    ParallelRows(slices, [&](int k) {
      const int r = 16 * k, n = std::min(16, count - r);
      RenderRows(*Image, y0 + r, n, Buffer.Row(r));
      return true;
    }, int64_t(W) * count >= (1 << 16) ? -1 : 1);
    if (Annotations && Annotations->Count() > 0)
      DrawAllInBand(*Annotations, &Image->Header, Buffer, H, y0, false);
  }
  if (marked) Mark->Draw(Buffer.Bits(), W, y0, count);
  return Buffer.Bits();
}

bool RenderTopDown(TPictureRows& source, uint32_t* words, int64_t stride) {
  const int W = source.Width(), H = source.Height();
  if (W < 1 || H < 1) return false;
  const int bandRows = BandRowsFor(W, source.BandRows());
  for (int top = H; top > 0; top -= bandRows) {
    const int y0 = std::max(0, top - bandRows), count = top - y0;
    const uint32_t* band = source.Band(y0, count);
    if (!band) return false;
    ParallelRows(count, [&](int r) {
      const uint32_t* src = band + size_t(r) * W;
      uint32_t* dst = words + (H - 1 - (y0 + r)) * stride;
      for (int x = 0; x < W; ++x) dst[x] = 0xFF000000u | src[x];
      return true;
    }, int64_t(W) * count >= (1 << 16) ? -1 : 1);
  }
  return true;
}
