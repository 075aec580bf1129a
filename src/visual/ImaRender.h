// The renderer: an image through its view range, display table and palette into 32-bit
// bitmaps (0x00RRGGBB, row 0 at the bottom), as the image window, thumbnails and icons show it.
#pragma once

#include <cstddef>
#include <cstdint>

class TAImage;
class TBitmap32;

// Renders every pixel into bitmap, which must already have the image's size (else nothing
// happens). Vector and two-thread paths give the same words as the plain path.
void RenderTo(const TAImage& img, TBitmap32& bitmap);
// Renders columns [x0, x0 + w) of rows [top, top + h) (rows counted from the top of the
// picture) into dst, top-down with stride words per scan line; the same words RenderTo gives
// those pixels. The rectangle must lie inside the image.
void RenderRectTo(const TAImage& img, int x0, int top, int w, int h, uint32_t* dst,
                  ptrdiff_t stride);
// Renders the pixels (x0 + k * step, top + j * step) for k < n and j < rows (rows counted
// from the top) into out, stride words per row: the dropping reduction of a zoomed-out view,
// with the words RenderTo gives those pixels.
void RenderSamples(const TAImage& img, int x0, int top, int step, int n, int rows, uint32_t* out,
                   ptrdiff_t stride);
// The plain per-pixel path alone, the reference of the faster ones.
void RenderToPlain(const TAImage& img, TBitmap32& bitmap);
// Image rows y0 ... y0 + rows - 1 into words (rows x width words, row y0 first): exactly those
// rows of RenderTo. Nothing for rows outside the image.
void RenderRows(const TAImage& img, int y0, int rows, uint32_t* words);
// A thumbnail whose longer side is size pixels (the bitmap is resized).
void ThumbnailTo(const TAImage& img, TBitmap32& bitmap, int size);
// The 16 x 16 window icon; (140, 156, 140) marks transparency.
void IconTo(const TAImage& img, TBitmap32& bitmap);
// The displayed colour of pixel (x, y); with smooth >= 2 the 9-sample box mean of that size is
// shown instead of the single pixel. A degenerate view range shows level 0 between.
uint32_t PixelColour(const TAImage& img, int x, int y, int smooth);

inline constexpr uint32_t kIconTransparent = (140u << 16) | (156u << 8) | 140u;
