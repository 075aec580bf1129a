// The image panel as a widget, offscreen: what it paints (grab) sits on the pixels the panel's
// conversions name - grid centre lines, selection edges, the picture at every step - also at
// a screen scale of 2, and the keys and the wheel zoom it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cmath>

#include "TestUtil.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "visual/ViewTiles.h"
#include "visual/Visu.h"
#include "widgets/ImaPanelWidget.h"

namespace {

// A picture whose pixels are all distinct in green and blue, on a dark ground.
struct TPicture {
  TAImage Img;
  TViewTiles Tiles;
  TPicture(int w, int h) {
    Img.Allocate(w, h, false);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Img.MainPlane.SetPixel(x, y, float((x * 7 + y * 13) % 200));
    SetViewRange(Img, 0, 255.0f, 0.0f);
    Tiles.SetContent({&Img, nullptr, true, TMaskOverlay::None});
  }
};

// The panel's device pixels, as the screen shows them.
QImage Shot(TImaPanel& p) {
  QApplication::processEvents();
  return p.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Colour of device pixel (x, y) of the paint box on a shot.
QRgb BoxPixel(const TImaPanel& p, const QImage& shot, int x, int y) {
  const TPanelModel& m = p.Layout();
  return shot.pixel(m.BoxLeft + x, m.BoxTop + y) & 0xFFFFFFu;
}

void Key(QWidget& w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(&w, &press);
}

QRgb ViewPixel(const TPicture& pic, int x, int y) {
  TBitmap32 full;
  RenderViewFull(pic.Tiles.Content(), full);
  return full.Pixel(x, y);
}

TEST(PanelWidget, ShowsThePixelsTheConversionsName) {
  TPicture pic(300, 200);
  TBitmap32 full;
  RenderViewFull(pic.Tiles.Content(), full);
  TImaPanel panel;
  panel.resize(260, 180);
  panel.SetView(&pic.Tiles);
  panel.SetImage(300, 200, 0);
  panel.show();
  for (int step : {-3, -1, 0, 2, 5}) {
    SCOPED_TRACE(step);
    panel.SetZoom(step);
    panel.ScrollTo(17, 9, false, false);
    const QImage shot = Shot(panel);
    const TPanelModel& m = panel.Layout();
    ASSERT_EQ(shot.size(), panel.size());
    for (int y = 0; y < m.BoxHeight; y += 3)
      for (int x = 0; x < m.BoxWidth; x += 3) {
        const TPanelPoint p = m.ScreenToImage(x, y);
        ASSERT_EQ(BoxPixel(panel, shot, x, y), full.Pixel(p.X, p.Y)) << x << "," << y;
      }
    // Around the box only the panel colour.
    EXPECT_EQ(shot.pixel(m.BoxLeft - 1, m.BoxTop + 5) & 0xFFFFFF, panel.PanelColour.rgb() & 0xFFFFFF);
  }
}

TEST(PanelWidget, GridAndSelectionOnTheirColumns) {
  TPicture pic(101, 61);
  TImaPanel panel;
  panel.resize(500, 400);
  panel.SetView(&pic.Tiles);
  panel.SetImage(101, 61, 1);  // 200 %: both fit
  panel.Grid().Enabled = true;
  panel.Grid().Colour = 0xFF00FFu;
  panel.Grid().GridX = 4;
  TSelectionOverlay sel;
  sel.Active = true;
  sel.Corner1 = {10, 12};
  sel.Corner2 = {30, 40};
  panel.SetOverlay(TOverlaySlot::Selection, &sel);
  panel.show();
  const QImage shot = Shot(panel);
  const TPanelModel& m = panel.Layout();
  // The vertical centre line at x = 101 / 2 rounded = 50 (ties to even): the centre column of
  // that zoomed pixel, away from the central gap.
  const int cx = m.ImageToScreen(50, 0).X;
  const int yFar = m.ImageToScreen(0, 5).Y;
  EXPECT_EQ(BoxPixel(panel, shot, cx, yFar), 0xFF00FFu);
  EXPECT_NE(BoxPixel(panel, shot, cx - 2, yFar), 0xFF00FFu);
  EXPECT_NE(BoxPixel(panel, shot, cx + 2, yFar), 0xFF00FFu);
  // No line in the gap around the centre.
  EXPECT_NE(BoxPixel(panel, shot, cx, m.ImageToScreen(0, 30).Y), 0xFF00FFu);
  // Side lines at 101/2 - 101/4 = 25.25 -> 25, darker by 32.
  EXPECT_EQ(BoxPixel(panel, shot, m.ImageToScreen(25, 0).X, yFar), Rgb32(223, 0, 223));
  // The selection's left edge runs on the first device column of pixel 10, its right edge on
  // the column ImageRectToScreen gives; dotted grey 160 on 224.
  const TPanelRect r = m.ImageRectToScreen(10, 12, 30, 40);
  EXPECT_EQ(r.Left, m.ImageToScreen(10, 0).X - 1);
  int onLeft = 0, onRight = 0, inside = 0;
  for (int y = r.Top + 1; y < r.Bottom; ++y) {
    const QRgb a = BoxPixel(panel, shot, r.Left, y), b = BoxPixel(panel, shot, r.Right, y);
    onLeft += a == Rgb32(160, 160, 160) || a == Rgb32(224, 224, 224);
    onRight += b == Rgb32(160, 160, 160) || b == Rgb32(224, 224, 224);
    const QRgb c = BoxPixel(panel, shot, r.Left + 1, y);
    inside += c == Rgb32(160, 160, 160) || c == Rgb32(224, 224, 224);
  }
  EXPECT_EQ(onLeft, r.Bottom - r.Top - 1);
  EXPECT_EQ(onRight, r.Bottom - r.Top - 1);
  EXPECT_LT(inside, 3);
}

TEST(PanelWidget, KeysAndWheelZoom) {
  TPicture pic(400, 300);
  TImaPanel panel;
  panel.resize(300, 200);
  panel.SetView(&pic.Tiles);
  panel.SetImage(400, 300, 0);
  panel.show();
  QApplication::processEvents();
  Key(panel, Qt::Key_Plus);
  EXPECT_EQ(panel.ZoomIndex(), 1);
  Key(panel, Qt::Key_Minus);
  Key(panel, Qt::Key_Minus);
  EXPECT_EQ(panel.ZoomIndex(), -1);
  panel.SetZoom(0);
  // The wheel zooms over the pointer: the pixel under it stays under it.
  const QPointF at(120.5, 80.5);
  const TPanelPoint before = panel.WidgetToImage(at);
  QWheelEvent wheel(at, panel.mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&panel, &wheel);
  EXPECT_EQ(panel.ZoomIndex(), 2);
  const TPanelPoint after = panel.WidgetToImage(at);
  EXPECT_EQ(after, before);
  // Pointer position in image pixels.
  QMouseEvent move(QEvent::MouseMove, QPointF(120, 80), panel.mapToGlobal(QPointF(120, 80)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&panel, &move);
  TPanelPoint p;
  EXPECT_TRUE(panel.PointerPixel(p));
  EXPECT_EQ(p, panel.WidgetToImage(QPointF(120, 80)));
}

TEST(PanelWidget, ScrollBarsMoveTheView) {
  TPicture pic(1000, 800);
  TImaPanel panel;
  panel.resize(300, 200);
  panel.SetView(&pic.Tiles);
  panel.SetImage(1000, 800, 0);
  panel.show();
  QApplication::processEvents();
  ASSERT_TRUE(panel.HorizontalBar()->isVisible());
  ASSERT_TRUE(panel.VerticalBar()->isVisible());
  panel.HorizontalBar()->setValue(123);
  panel.VerticalBar()->setValue(45);
  EXPECT_EQ(panel.ScrollX(), 123);
  EXPECT_EQ(panel.ScrollY(), 45);
  const QImage shot = Shot(panel);
  EXPECT_EQ(BoxPixel(panel, shot, 0, 0), ViewPixel(pic, 123, 800 - 1 - 45));
}

// At a screen scale of 2 one image pixel at 100 % is one device pixel, and lines are two
// device pixels wide. Runs this test program again with QT_SCALE_FACTOR=2.
TEST(PanelWidget, SharpAtScreenScaleTwo) {
  std::string out;
  const int rc = testutil::Run("QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=offscreen /proc/" +
                                   std::to_string(QCoreApplication::applicationPid()) +
                                   "/exe --gtest_filter=PanelWidgetScaled.* 2>&1",
                               &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST(PanelWidgetScaled, OneImagePixelIsOneDevicePixel) {
  if (qEnvironmentVariable("QT_SCALE_FACTOR") != "2") GTEST_SKIP() << "run by SharpAtScreenScaleTwo";
  TPicture pic(300, 200);
  TBitmap32 full;
  RenderViewFull(pic.Tiles.Content(), full);
  TImaPanel panel;
  panel.resize(200, 150);  // 400 x 300 device pixels
  panel.SetView(&pic.Tiles);
  panel.SetImage(300, 200, 0);
  panel.Grid().Enabled = true;
  panel.Grid().Colour = 0xFF00FFu;
  panel.show();
  ASSERT_EQ(panel.Scale(), 2.0);
  const QImage shot = Shot(panel);
  ASSERT_EQ(shot.size(), QSize(400, 300));
  const TPanelModel& m = panel.Layout();
  EXPECT_EQ(m.BoxWidth, 300);
  EXPECT_EQ(m.BoxHeight, 200);
  EXPECT_EQ(m.Margin, 6);
  const int cx = m.ImageToScreen(150, 0).X;
  for (int y = 0; y < m.BoxHeight; y += 3)
    for (int x = 0; x < m.BoxWidth; x += 1) {
      if (x >= cx - 1 && x <= cx + 1) continue;  // the grid line
      if (y >= 97 && y <= 103) continue;
      if (x < 60 && y < 60) continue;             // a compass would sit here
      ASSERT_EQ(BoxPixel(panel, shot, x, y), full.Pixel(x, 199 - y)) << x << "," << y;
    }
  // The grid line is two device pixels wide.
  int lit = 0;
  for (int x = cx - 2; x <= cx + 2; ++x) lit += BoxPixel(panel, shot, x, 20) == 0xFF00FFu;
  EXPECT_EQ(lit, 2);
}

}  // namespace
