// The local zoom's engine: grid and box for a window size, the area shown at the image edges,
// magnification steps, the pointer mark, the readout, panning by mouse and keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "visual/ImaRender.h"
#include "visual/LocalZoom.h"
#include "visual/Visu.h"

namespace {

constexpr uint32_t kRed = 0xFF0000u;

// Pixel value x + 1000 * y: every pixel tells where it came from.
void FillPositions(TAImage& img, int w, int h) {
  img.Allocate(w, h, false);
  img.IsFloat = true;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.MainPlane.SetPixel(x, y, float(x + 1000 * y));
  img.RecomputeMinMax();
  img.RecomputeBackground();
  SetViewRange(img, 0, img.DataMax, img.DataMin);
}

TEST(LocalZoom, MagnificationOnOpeningAndItsLimits) {
  EXPECT_EQ(TLocalZoom::InitialMagnification(50, 40), 8);
  EXPECT_EQ(TLocalZoom::InitialMagnification(25, 100), 16);
  EXPECT_EQ(TLocalZoom::InitialMagnification(200, 200), 4);
  TLocalZoom z;
  z.Magnification = 16;
  EXPECT_FALSE(z.ZoomIn());
  EXPECT_EQ(z.Magnification, 16);
  z.Magnification = 2;
  EXPECT_FALSE(z.ZoomOut());
  EXPECT_TRUE(z.ZoomIn());
  EXPECT_EQ(z.Magnification, 4);
  EXPECT_EQ(z.Caption("Zoom #3 m31.fits"), "Zoom #3 m31.fits  [400%]");
}

TEST(LocalZoom, GridAndBoxForTheWindowSize) {
  TLocalZoom z;
  z.Layout(nullptr, 334, 290, 16);
  EXPECT_EQ(z.GridW, 81);
  EXPECT_EQ(z.GridH, 66);
  EXPECT_EQ(z.BoxWidth, 324);
  EXPECT_EQ(z.BoxHeight, 264);
  EXPECT_EQ(z.BoxLeft, 5);
  EXPECT_EQ(z.BoxTop, 5);
  EXPECT_EQ(z.ReadoutWidth, 320);
  for (auto [m, gw] : {std::pair{2, 162}, {8, 40}, {16, 20}}) {
    z.Magnification = m;
    z.Layout(nullptr, 334, 290, 16);
    EXPECT_EQ(z.GridW, gw) << m;
  }
  z.Magnification = 2;
  z.Layout(nullptr, 3000, 40, 16);
  EXPECT_EQ(z.GridW, 320);  // at most 320 pixels across
  EXPECT_EQ(z.GridH, 7);
  z.Layout(nullptr, 10, 10, 16);
  EXPECT_EQ(z.GridW, 4);  // at least 4
  EXPECT_EQ(z.GridH, 4);
}

TEST(LocalZoom, AreaAndCrossAtTheBottomLeftCorner) {
  TAImage img;
  FillPositions(img, 200, 150);
  TLocalZoom z;
  z.Layout(&img, 334, 290, 16);
  EXPECT_EQ(z.CentreX, 100);  // the image's middle before any pointer move
  EXPECT_EQ(z.CentreY, 75);
  EXPECT_EQ(z.OriginX, 100 - 40);
  EXPECT_EQ(z.OriginY, 75 - 33);
  z.CentreOn(img, -5, 0);  // clamped into the image
  EXPECT_EQ(z.CentreX, 0);
  EXPECT_EQ(z.OriginX, 0);
  EXPECT_EQ(z.OriginY, 0);
  EXPECT_EQ(z.ZoomImage->GetPixel(0, 0), 0);
  EXPECT_EQ(z.ZoomImage->GetPixel(80, 65), 80 + 65000);
  // The cross: bitmap column 0, the bottom row; only arms inside the bitmap are drawn, the
  // centre pixel and its neighbours stay visible.
  const TBitmap32& b = z.Bitmap;
  EXPECT_EQ(b.Pixel(2, 0), kRed);
  EXPECT_EQ(b.Pixel(3, 0), kRed);
  EXPECT_EQ(b.Pixel(0, 2), kRed);
  EXPECT_EQ(b.Pixel(0, 3), kRed);
  EXPECT_NE(b.Pixel(0, 0), kRed);
  EXPECT_NE(b.Pixel(1, 0), kRed);
  EXPECT_NE(b.Pixel(4, 0), kRed);
  // At the top right corner the area ends at the image's edge, the centre off its middle.
  z.CentreOn(img, 199, 149);
  EXPECT_EQ(z.OriginX, 200 - 81);
  EXPECT_EQ(z.OriginY, 150 - 66);
  EXPECT_EQ(z.Bitmap.Pixel(80 - 2, 65), kRed);
  z.Pointer = TZoomPointer::Dot;
  z.Refresh(img);
  EXPECT_EQ(z.Bitmap.Pixel(80, 65), kRed);
  EXPECT_NE(z.Bitmap.Pixel(78, 65), kRed);
  int x1, y1, x2, y2;
  z.ShownRect(x1, y1, x2, y2);
  EXPECT_EQ(x1, 119);
  EXPECT_EQ(y2, 149);
}

TEST(LocalZoom, ImageNarrowerThanTheArea) {
  TAImage img;
  FillPositions(img, 30, 200);
  img.SetOutsideValue(-7);
  TLocalZoom z;
  z.Magnification = 8;
  z.Layout(&img, 334, 290, 16);
  ASSERT_EQ(z.GridW, 40);
  // Unclamped origin x - 20 above -10: -10; else 0.
  for (auto [x, ox] : {std::pair{29, -10}, {11, -10}, {10, 0}, {0, 0}}) {
    z.CentreOn(img, x, 100);
    EXPECT_EQ(z.OriginX, ox) << x;
  }
  z.CentreOn(img, 29, 100);
  // Columns beyond the image show the outside value and count in the readout.
  EXPECT_EQ(z.ZoomImage->GetPixel(0, 0), -7);
  EXPECT_EQ(z.ZoomImage->DataMin, -7);
  EXPECT_EQ(z.Readout.substr(0, 2), "-7");
}

TEST(LocalZoom, ReadoutOfTheShownArea) {
  EXPECT_EQ(ZoomReadout(12, 345, 100, 150.5, 3.25),
            "12 : 345        B = 100  M = 150.5  D = 3.25");
  TAImage img;
  FillPositions(img, 64, 64);
  TLocalZoom small;
  small.Magnification = 16;
  small.Layout(&img, 100, 100, 10);  // 5 x 5 grid
  small.CentreOn(img, 10, 20);
  double s = 0, q = 0;
  float mn = 1e30f, mx = -1e30f;
  for (int y = 18; y < 23; ++y)
    for (int x = 8; x < 13; ++x) {
      const float v = img.GetPixel(x, y);
      s += v;
      q += double(v) * v;
      mn = std::min(mn, v);
      mx = std::max(mx, v);
    }
  const double mean = s / 25, dev = std::sqrt(q / 25 - mean * mean);
  EXPECT_EQ(small.ZoomImage->DataMin, mn);
  EXPECT_EQ(small.ZoomImage->DataMax, mx);
  EXPECT_EQ(small.Readout, ZoomReadout(mn, mx, small.ZoomImage->Background, mean, dev));

  // Blank pixels in the area: min, max and mean are those of the pixels that hold data.
  img.MainPlane.MarkBlanks().Set(int64_t(20) * 64 + 10);
  img.MainPlane.MarkBlanks().Set(int64_t(22) * 64 + 12);  // (12, 22), the largest
  small.CentreOn(img, 10, 20);
  double s2 = 0;
  float mx2 = -1e30f;
  int n = 0;
  for (int y = 18; y < 23; ++y)
    for (int x = 8; x < 13; ++x) {
      if (img.MainPlane.IsBlank(x, y)) continue;
      s2 += img.GetPixel(x, y);
      mx2 = std::max(mx2, img.GetPixel(x, y));
      ++n;
    }
  ASSERT_EQ(n, 23);
  EXPECT_EQ(small.ZoomImage->DataMax, mx2);
  double sum = 0, d2 = 0;
  small.ZoomImage->SumAndStdDev(sum, d2);
  EXPECT_EQ(small.Readout, ZoomReadout(mn, mx2, small.ZoomImage->Background, s2 / n, d2));
}

TEST(LocalZoom, SameViewAsTheImageOrItsOwnStretch) {
  TAImage img;
  FillPositions(img, 100, 100);
  SetViewRange(img, -15, 60000, 1000);
  img.Visu.Palette.SetKind(PaletteKind::Rainbow, 0);
  TLocalZoom z;
  z.Layout(&img, 334, 290, 16);
  z.CentreOn(img, 50, 50);
  // Without the stretch every pixel is the image window's pixel.
  TBitmap32 full(img.Width(), img.Height());
  z.TakeImagePalette(img);
  z.Refresh(img);
  RenderTo(img, full);
  EXPECT_EQ(z.Bitmap.Pixel(10, 10), full.Pixel(z.OriginX + 10, z.OriginY + 10));
  // The zoom keeps its own palette: the image's next change of palette does not reach it
  // until it is taken again.
  img.Visu.Palette.SetKind(PaletteKind::Gray, 0);
  z.Refresh(img);
  EXPECT_EQ(z.ZoomImage->Visu.Palette.Kind(), PaletteKind::Rainbow);
  // AutoContrast: the shown area's minimum to maximum, linear; a flat area still renders.
  z.AutoContrast = true;
  z.Refresh(img);
  EXPECT_EQ(z.ZoomImage->ViewLow, z.ZoomImage->DataMin);
  EXPECT_EQ(z.ZoomImage->ViewHigh, z.ZoomImage->DataMax);
  EXPECT_EQ(z.ZoomImage->TransferCode, 0);
  img.MainPlane.Fill(5);
  z.Refresh(img);
  EXPECT_EQ(z.ZoomImage->DataMin, 5);
  EXPECT_EQ(z.Bitmap.Pixel(1, 1), z.Bitmap.Pixel(40, 40));
  // The image's own view is untouched by the zoom's stretch.
  EXPECT_EQ(img.ViewLow, 1000);
  EXPECT_EQ(img.TransferCode, -15);
}

TEST(LocalZoom, PanningByMouseAndKeys) {
  TAImage img;
  FillPositions(img, 500, 500);
  TLocalZoom z;
  z.Magnification = 4;
  z.Layout(&img, 334, 290, 16);
  z.CentreOn(img, 200, 200);
  // Dragging right by 9 screen pixels at 400 % shows what lies 2 pixels further left; dragging
  // down shows what lies above (image y grows upwards).
  z.MouseDown(100, 100, false);
  z.MouseMove(img, 109, 107);
  EXPECT_EQ(z.CentreX, 198);
  EXPECT_EQ(z.CentreY, 201);
  EXPECT_FALSE(z.MouseUp(109, 107));
  // A right click that hardly moved opens the menu; a right drag pans without it.
  z.MouseDown(50, 50, true);
  EXPECT_TRUE(z.MouseUp(53, 47));
  z.MouseDown(50, 50, true);
  z.MouseMove(img, 70, 50);
  EXPECT_FALSE(z.MouseUp(70, 50));
  EXPECT_EQ(z.CentreX, 193);

  z.CentreOn(img, 200, 200);
  EXPECT_EQ(z.KeyDown(img, TZoomKey::Up, false, 334, 290, 16), TZoomKeyEffect::Moved);
  EXPECT_EQ(z.CentreY, 201);
  z.KeyDown(img, TZoomKey::Up, true, 334, 290, 16);
  EXPECT_EQ(z.CentreY, 205);
  z.KeyDown(img, TZoomKey::Left, true, 334, 290, 16);
  z.KeyDown(img, TZoomKey::Right, false, 334, 290, 16);
  z.KeyDown(img, TZoomKey::Down, false, 334, 290, 16);
  EXPECT_EQ(z.CentreX, 197);
  EXPECT_EQ(z.CentreY, 204);
  EXPECT_EQ(z.KeyDown(img, TZoomKey::Enter, false, 334, 290, 16), TZoomKeyEffect::AddStar);
  EXPECT_EQ(z.KeyDown(img, TZoomKey::Space, false, 334, 290, 16), TZoomKeyEffect::SelectPoint);
  EXPECT_EQ(z.KeyDown(img, TZoomKey::PageUp, false, 334, 290, 16),
            TZoomKeyEffect::StepViewRange);
  EXPECT_EQ(z.KeyDown(img, TZoomKey::Menu, false, 334, 290, 16), TZoomKeyEffect::OpenMenu);
  // Keypad plus and minus: the same limits as the buttons; the grid follows.
  EXPECT_EQ(z.KeyDown(img, TZoomKey::Plus, false, 334, 290, 16), TZoomKeyEffect::Magnified);
  EXPECT_EQ(z.GridW, 40);
  z.Magnification = 16;
  EXPECT_EQ(z.KeyDown(img, TZoomKey::Plus, false, 334, 290, 16), TZoomKeyEffect::None);
  EXPECT_EQ(z.KeyDown(img, TZoomKey::Minus, false, 334, 290, 16), TZoomKeyEffect::Magnified);
  EXPECT_EQ(z.Magnification, 8);
  // While Enter's measurement runs nothing is extracted.
  z.Busy = true;
  z.CentreOn(img, 10, 10);
  EXPECT_EQ(z.CentreX, 197);
}

TEST(LocalZoom, ColourAreaFollowsTheImage) {
  TAImage img;
  img.Allocate(50, 50, true);
  img.MainPlane.Fill(100);
  img.RedPlane->Fill(200);
  img.BluePlane->Fill(0);
  img.RecomputeMinMax();
  SetViewRange(img, 0, 255, 0);
  TLocalZoom z;
  z.Layout(&img, 334, 290, 16);
  ASSERT_TRUE(z.ZoomImage->IsColor());
  EXPECT_EQ(z.Bitmap.Pixel(40, 40), (200u << 16) | (100u << 8));  // image pixel (9, 24)
  // The document turned grey (a conversion): the next refresh follows.
  img.SetColor(false);
  z.Refresh(img);
  EXPECT_FALSE(z.ZoomImage->IsColor());
  bool up, down, autoContrast;
  TLocalZoom::ButtonsShown(230, up, down, autoContrast);
  EXPECT_FALSE(up);
  EXPECT_TRUE(down);
  EXPECT_TRUE(autoContrast);
}

}  // namespace
