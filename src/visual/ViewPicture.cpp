#include "visual/ViewPicture.h"

#include <algorithm>
#include <new>

#include "annot/uAnnotate.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "visual/ImaRender.h"
#include "visual/NorthEastMark.h"

namespace {

// Bands of at least this many pixels are shared by the worker threads; starting them for less
// costs more than it saves.
constexpr int64_t kThreadedBand = int64_t(1) << 20;

}  // namespace

TViewPicture::TViewPicture(const TViewContent& content, const TNorthEastMark* mark)
    : Content(content), Mark(mark) {}

int TViewPicture::Width() const { return Content.Image ? Content.Image->Width() : 0; }

int TViewPicture::Height() const {
  return Content.Image && Content.Image->MainPlane.Data ? Content.Image->Height() : 0;
}

const uint32_t* TViewPicture::Band(int y0, int count) {
  const int W = Width(), H = Height();
  if (W < 1 || H < 1 || y0 < 0 || count < 1 || y0 > H - count) return nullptr;
  try {
    if (Buffer.Width != W || Buffer.Height != count) Buffer.SetSize(W, count);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // The pixels in slices of 16 rows on the worker threads, each rendered top-down into the
  // bottom-up band (its top row is the band's row r + n - 1, the next one a width below);
  // then what RenderViewRect draws over them, for the whole band on this thread, since the
  // annotations' fonts belong to it.
  const TAImage& img = *Content.Image;
  const int slices = (count + 15) / 16;
  ParallelRows(slices, [&](int k) {
    const int r = 16 * k, n = std::min(16, count - r);
    RenderRectTo(img, 0, H - (y0 + r + n), W, n, Buffer.Row(r + n - 1), -static_cast<ptrdiff_t>(W));
    return true;
  }, int64_t(W) * count >= kThreadedBand ? -1 : 1);
  const bool annotations = Content.ShowAnnotations && Content.Annotations && !Content.Annotations->IsEmpty();
  const bool mask = Content.Mask != TMaskOverlay::None && img.Mask.IsActive() &&
                    img.Mask.Width == W && img.Mask.Height == H;
  if (annotations || mask) {
    TImg32 s;
    s.AttachWindow(Buffer.Row(count - 1), -static_cast<ptrdiff_t>(W), 0, y0, W, count, W, H);
    if (annotations) DrawAll(*Content.Annotations, &img.Header, s);
    if (mask) PaintMaskOverlay(img.Mask, Content.Mask, s);
  }
  if (Mark && !Mark->Empty() && y0 + count > Mark->LowestRow())
    Mark->Draw(Buffer.Bits(), W, y0, count);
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
    }, int64_t(W) * count >= kThreadedBand ? -1 : 1);
  }
  return true;
}
