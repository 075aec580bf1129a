/*
 * Runs the local zoom window's logic. Layout derives the grid from the client size and the
 * magnification. CentreOn then clamps the centre and picks an origin, copies that part of the
 * image into ZoomImage, optionally stretches its contrast, renders it into Bitmap, builds the
 * readout and draws the mark. The mouse and key handlers only change CentreX/CentreY or
 * Magnification, then call CentreOn again, or Layout after a magnification change, because the
 * grid depends on it.
 */
#include "visual/LocalZoom.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/ImaColor.h"
#include "visual/ImaRender.h"
#include "visual/Visu.h"

namespace {

constexpr uint32_t kMarkColour = 0xFF0000u;  // pure red

}  // namespace

std::string ZoomReadout(double dataMin, double dataMax, double background, double mean,
                        double stdDev) {
  // Each buffer has room for its two or three %g numbers with their fixed text.
  char a[80], b[160];
  std::snprintf(a, sizeof a, "%.7g : %.7g", dataMin, dataMax);
  std::string text = a;
  // Padding keeps " B =" in one column while min : max is short; "0 : 65535" (9 characters) gets 6
  // spaces.
  if (text.size() < 15) text.append(15 - text.size(), ' ');
  std::snprintf(b, sizeof b, " B = %.6g  M = %.6g  D = %.6g", background, mean, stdDev);
  return text + b;
}

// 16 x 16 matches the default GridW and GridH, so Bitmap fits the grid before the first Layout.
TLocalZoom::TLocalZoom() : ZoomImage(std::make_unique<TAImage>()) { Bitmap.SetSize(16, 16); }

TLocalZoom::~TLocalZoom() = default;

// Either side decides: 40 x 500 gives 8, and 25 x 500 gives 16.
int TLocalZoom::InitialMagnification(int width, int height) {
  if (width < 30 || height < 30) return 16;
  if (width < 60 || height < 60) return 8;
  return 4;
}

std::string TLocalZoom::Caption(const std::string& titleText) const {
  char buf[32];
  // Magnification 4 gives "  [400%]".
  std::snprintf(buf, sizeof buf, "  [%d%%]", Magnification * 100);
  return titleText + buf;
}

void TLocalZoom::Layout(const TAImage* image, int clientWidth, int clientHeight,
                        int panelHeight) {
  const int m = Magnification;
  // Cells are the client pixels left after a 10-pixel margin, divided by the magnification. Width
  // 650 at 4 gives 160. When the clamp raises the grid to 4, the box can be wider than the client
  // and BoxLeft becomes negative.
  GridW = std::clamp((clientWidth - 10) / m, kZoomMinGrid, kZoomMaxGrid);
  GridH = std::clamp((clientHeight - panelHeight - 10) / m, kZoomMinGrid, kZoomMaxGrid);
  Bitmap.SetSize(GridW, GridH);
  BoxWidth = GridW * m;
  BoxHeight = GridH * m;
  BoxLeft = (clientWidth - BoxWidth) / 2;
  BoxTop = (clientHeight - panelHeight - BoxHeight) / 2;
  ReadoutWidth = std::max(clientWidth - 60, 320);
  // Without an image only the geometry changes; ZoomImage keeps its old size.
  if (!image) return;
  ZoomImage->SetSize(GridW, GridH, image->IsColor());
  // kZoomNoCentre is the not-yet-chosen mark, so a relayout keeps a centre the user picked.
  if (CentreX <= kZoomNoCentre) {
    CentreX = image->Width() / 2;
    CentreY = image->Height() / 2;
  }
  CentreOn(*image, CentreX, CentreY);
}

void TLocalZoom::CentreOn(const TAImage& image, int x, int y) {
  // Busy leaves the centre, the bitmap and the readout as they were.
  if (Busy) return;
  const int w = image.Width(), h = image.Height();
  // For an image with zero width, max(0, -1) keeps the clamp range at 0..0.
  CentreX = x = std::clamp(x, 0, std::max(0, w - 1));
  CentreY = y = std::clamp(y, 0, std::max(0, h - 1));
  // Inside the image where it can be; an image smaller than the area is shown from its left
  // (bottom) edge unless the centre lies in its last part.
  auto origin = [](int c, int grid, int size) {
    // Example: grid 16 in 100 columns. Centre 10 gives origin 2; centre 95 gives 87, pulled back
    // to 84 so the grid ends at column 99.
    const int o = c - grid / 2;
    int r = o < 0 ? 0 : o;
    if (o > size - grid) r = size - grid;
    return r;
  };
  OriginX = origin(x, GridW, w);
  OriginY = origin(y, GridH, h);

  TAImage& z = *ZoomImage;
  if (z.Width() != GridW || z.Height() != GridH || z.IsColor() != image.IsColor())
    z.SetSize(GridW, GridH, image.IsColor());
  image.CopyAttributes(z, false, false, false);
  image.ExtractTo(z, OriginX, OriginY, true);
  // The part's own min and max, needed by the contrast stretch and the readout.
  z.RecomputeMinMax();
  if (AutoContrast) SetViewRange(z, 0, z.DataMax, z.DataMin);
  // The bitmap follows ZoomImage even when Layout has not run since the grid changed.
  Bitmap.SetSize(z.Width(), z.Height());
  RenderTo(z, Bitmap);

  double sum = 0, dev = 0;
  z.SumAndStdDev(sum, dev);
  z.RecomputeBackground();
  // Guards an all-blank part against division by zero.
  double mean = z.Count() > 0 ? sum / z.Count() : 0;
  // The sums leave blank pixels out, so the mean divides by the pixels that hold data.
  if (z.HasBlanks())
    mean = z.IsColor() ? Luma(z.MainPlane.Mean(), z.RedPlane->Mean(), z.BluePlane->Mean())
                       : z.MainPlane.Mean();
  Readout = ZoomReadout(z.DataMin, z.DataMax, z.Background, mean, dev);

  // The mark, in bitmap coordinates (row 0 at the bottom, as the image).
  const int c = CentreX - OriginX, r = CentreY - OriginY;
  if (Pointer == TZoomPointer::Cross) {
    // Arms at distances 2 and 3 only, so the centre pixel and its direct neighbours stay visible.
    for (int d : {2, 3}) {
      Bitmap.SetPixel(c - d, r, kMarkColour);
      Bitmap.SetPixel(c + d, r, kMarkColour);
      Bitmap.SetPixel(c, r - d, kMarkColour);
      Bitmap.SetPixel(c, r + d, kMarkColour);
    }
  } else if (Pointer == TZoomPointer::Dot) {
    Bitmap.SetPixel(c, r, kMarkColour);
  }
}

void TLocalZoom::TakeImagePalette(const TAImage& image) {
  // Shows only after the next CentreOn or Refresh.
  image.Visu.Palette.CopyTo(ZoomImage->Visu.Palette);
}

bool TLocalZoom::ZoomIn() {
  // Magnification doubles or halves, so from 4 it stays among 2, 4, 8 and 16.
  if (Magnification >= kZoomMaxMagnification) return false;
  Magnification *= 2;
  return true;
}

bool TLocalZoom::ZoomOut() {
  if (Magnification <= kZoomMinMagnification) return false;
  Magnification /= 2;
  return true;
}

// The press point and the centre at that moment are kept, so each move is measured from the press
// and errors do not pile up.
void TLocalZoom::MouseDown(int x, int y, bool rightButton) {
  Dragging = true;
  DragRight = rightButton;
  DragStartX = x;
  DragStartY = y;
  DragCentreX = CentreX;
  DragCentreY = CentreY;
}

void TLocalZoom::MouseMove(const TAImage& image, int x, int y) {
  // Integer division truncates. At 4x, a 10-pixel drag moves the centre by 2 pixels, and a 3-pixel
  // drag does not move it.
  if (!Dragging) return;
  // The picture follows the pointer: dragging right shows what lies to the left.
  CentreOn(image, DragCentreX - (x - DragStartX) / Magnification,
           DragCentreY + (y - DragStartY) / Magnification);
}

bool TLocalZoom::MouseUp(int x, int y) {
  // Only a near-still right click opens the menu; a right-button drag pans as the left button
  // does.
  const bool menu = Dragging && DragRight && std::abs(x - DragStartX) <= 3 &&
                    std::abs(y - DragStartY) <= 3;
  Dragging = false;
  DragRight = false;
  return menu;
}

TZoomKeyEffect TLocalZoom::KeyDown(const TAImage& image, TZoomKey key, bool shift,
                                   int clientWidth, int clientHeight, int panelHeight) {
  const int step = shift ? 4 : 1;
  int x = CentreX, y = CentreY;
  switch (key) {
    case TZoomKey::Menu: return TZoomKeyEffect::OpenMenu;
    case TZoomKey::Enter: return TZoomKeyEffect::AddStar;
    case TZoomKey::Space: return TZoomKeyEffect::SelectPoint;
    case TZoomKey::PageUp:
    case TZoomKey::PageDown: return TZoomKeyEffect::StepViewRange;
    case TZoomKey::Left: x -= step; break;
    case TZoomKey::Right: x += step; break;
    case TZoomKey::Up: y += step; break;
    case TZoomKey::Down: y -= step; break;
    case TZoomKey::Plus:
    case TZoomKey::Minus:
      // At the limit nothing changes and Layout is skipped.
      if (!(key == TZoomKey::Plus ? ZoomIn() : ZoomOut())) return TZoomKeyEffect::None;
      Layout(&image, clientWidth, clientHeight, panelHeight);
      return TZoomKeyEffect::Magnified;
    default: return TZoomKeyEffect::None;
  }
  // CentreOn clamps, so Left at column 0 stays at 0 yet still reports Moved.
  CentreOn(image, x, y);
  return TZoomKeyEffect::Moved;
}

void TLocalZoom::ShownRect(int& x1, int& y1, int& x2, int& y2) const {
  x1 = OriginX;
  y1 = OriginY;
  x2 = OriginX + GridW - 1;
  y2 = OriginY + GridH - 1;
}

void TLocalZoom::ButtonsShown(int panelWidth, bool& up, bool& down, bool& autoContrast) {
  // At width 230, Down and auto contrast show but Up does not.
  up = panelWidth > 242;
  down = panelWidth > 222;
  autoContrast = panelWidth > 202;
}
