// The image window as the hand feels it, offscreen with synthetic events: the mouse tools (the
// rectangle at several zooms, clicks that mark points and measure stars, panning, the zoom
// drag, the annotation tool), the keys and the wheel, the pointer readout in the status bar,
// the window's menu built from the View menu's own actions, the overlays of measured stars and
// of the mask, and the full-screen view.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <filesystem>
#include <memory>
#include <tuple>

#include "GuiFixture.h"
#include "astro/SkyFrame.h"
#include "annot/uAnnotate.h"
#include "widgets/tools/DraggerAnnotate.h"
#include "astro/PlateSolveOptions.h"
#include "astro/SkyOverlay.h"
#include "astro/StarOptions.h"
#include "core/ImaColor.h"
#include "visual/SampleField.h"
#include "visual/Visu.h"
#include "widgets/ImaPanelWidget.h"
#include "windows/DocHub.h"
#include "windows/ToolWindows.h"
#include "windows/fFullScr.h"
#include "windows/fStars.h"
#include "windows/fZoom.h"

namespace {

using guitest::TFrame;

// A flat sky of 1000 with a little fixed noise, and optionally one round star.
std::unique_ptr<TAImage> Sky(int w, int h, bool star = false, int sx = 0, int sy = 0) {
  auto img = std::make_unique<TAImage>();
  img->Allocate(w, h, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t k = uint32_t(x * 7919 + y * 104729);
      k ^= k >> 9;
      double v = 1000 + double(k % 11) - 5;
      if (star) v += 20000 * std::exp(-((x - sx) * (x - sx) + (y - sy) * (y - sy)) / (2 * 1.6 * 1.6));
      img->MainPlane.SetPixel(x, y, float(std::nearbyint(v)));
    }
  img->RecomputeMinMax();
  img->RecomputeBackground();
  SetViewRange(*img, 0, 1200.0f, 950.0f);
  return img;
}

struct TWindow {
  TFrame F;
  TMainChild* C = nullptr;
  TImaPanel* P = nullptr;
  TAstroDocument* D = nullptr;
  std::vector<QMenu*> Popups;
  std::vector<QStringList> PopupItems;

  explicit TWindow(std::unique_ptr<TAImage> img) {
    C = F->AddImage(std::move(img), "window.fits");
    EXPECT_NE(C, nullptr);
    P = C->Panel();
    D = C->Document();
    C->RunPopup = [this](QMenu& m, QPoint) {
      QStringList names;
      for (QAction* a : m.actions()) names << (a->menu() ? a->menu()->menuAction()->objectName() : a->objectName());
      PopupItems.push_back(names);
    };
    QApplication::processEvents();
  }
  // The pointer over the centre of image pixel (x, y).
  QPointF At(int x, int y) const { return P->ImageToWidget(x, y); }
};

void Mouse(QWidget* w, QEvent::Type t, QPointF pos, Qt::MouseButton b, Qt::MouseButtons held,
           Qt::KeyboardModifiers m = Qt::NoModifier) {
  QMouseEvent e(t, pos, w->mapToGlobal(pos), b, held, m);
  QApplication::sendEvent(w, &e);
}

// Press at from, move there in a few steps, release at to.
void Drag(QWidget* w, QPointF from, QPointF to, Qt::MouseButton b, Qt::KeyboardModifiers m = Qt::NoModifier) {
  Mouse(w, QEvent::MouseButtonPress, from, b, b, m);
  for (int k = 1; k <= 6; ++k) Mouse(w, QEvent::MouseMove, from + (to - from) * (k / 6.0), Qt::NoButton, b, m);
  Mouse(w, QEvent::MouseButtonRelease, to, b, Qt::NoButton, m);
}

void Click(QWidget* w, QPointF at, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier) {
  Mouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, m);
  Drag(w, at, at, b, m);
}

void Key(QWidget* w, int key, Qt::KeyboardModifiers m = Qt::NoModifier) {
  QKeyEvent e(QEvent::KeyPress, key, m);
  QApplication::sendEvent(w, &e);
}

void Wheel(QWidget* w, QPointF at, int delta, Qt::KeyboardModifiers m = Qt::NoModifier) {
  QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, m, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

QImage Shot(TImaPanel* p) {
  p->FinishRendering();
  return p->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// ---- the rectangle tool and clicks ----

TEST(ImageWindow, DragSelectsTheImageRectangleAtEveryZoom) {
  TWindow w(Sky(400, 300));
  for (int step : {-1, 0, 3}) {
    SCOPED_TRACE(step);
    w.D->SetSelectionKind(0);
    w.C->SetZoom(step);
    w.P->ScrollTo(step == 3 ? 150 : 0, step == 3 ? 120 : 0, false, false);
    QApplication::processEvents();
    const TPanelPoint c = w.P->Layout().PaintCentreInImage();
    // Corners a few pixels either side of the view's centre; at 50 % a screen pixel shows two
    // image pixels, so the corners are the pixels under those screen pixels.
    const QPointF from = w.At(c.X - 20, c.Y + 15), to = w.At(c.X + 12, c.Y - 9);
    const TPanelPoint a = w.P->WidgetToImage(from), b = w.P->WidgetToImage(to);
    if (step >= 0) {
      EXPECT_EQ(a, (TPanelPoint{c.X - 20, c.Y + 15}));
      EXPECT_EQ(b, (TPanelPoint{c.X + 12, c.Y - 9}));
    }
    Mouse(w.P, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    Mouse(w.P, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    ASSERT_NE(w.C->Tool(), nullptr);
    const QString band = w.F->StatusText(1);
    EXPECT_EQ(band, QString("Rectangle:  %1x%2  [%3,%4] [%5,%6]")
                        .arg(b.X - a.X + 1).arg(a.Y - b.Y + 1).arg(a.X).arg(b.Y).arg(b.X).arg(a.Y));
    Mouse(w.P, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(w.C->Tool(), nullptr);
    ASSERT_EQ(w.D->SelectionKind, 1);
    EXPECT_EQ(w.D->SelRect.X1, a.X);
    EXPECT_EQ(w.D->SelRect.X2, b.X);
    EXPECT_EQ(w.D->SelRect.Y1, b.Y);
    EXPECT_EQ(w.D->SelRect.Y2, a.Y);
    // A left press on a selected rectangle only lets go of it.
    Click(w.P, w.At(c.X, c.Y));
    EXPECT_EQ(w.D->SelectionKind, 0);
    EXPECT_TRUE(w.D->Points.empty());
  }
  // Ctrl makes a square on the larger side: (10, 10) to (14, 30) selects (10, 10)-(30, 30).
  w.C->SetZoom(1);
  w.P->ScrollTo(0, 300, false, false);
  QApplication::processEvents();
  Drag(w.P, w.At(10, 10), w.At(14, 30), Qt::LeftButton, Qt::ControlModifier);
  ASSERT_EQ(w.D->SelectionKind, 1);
  EXPECT_EQ(w.D->SelRect.X1, 10);
  EXPECT_EQ(w.D->SelRect.Y1, 10);
  EXPECT_EQ(w.D->SelRect.X2, 30);
  EXPECT_EQ(w.D->SelRect.Y2, 30);
}

TEST(ImageWindow, ClicksMarkAndRemovePointsAndShiftBringsThemBack) {
  TWindow w(Sky(300, 200));
  Click(w.P, w.At(40, 50));
  ASSERT_EQ(w.D->Points.size(), 1u);
  EXPECT_EQ(w.D->Points[0].X, 40);
  EXPECT_EQ(w.D->Points[0].Y, 50);
  EXPECT_EQ(w.D->SelectionKind, 0);
  EXPECT_EQ(w.F->StatusText(1), "Point:  X = 40  Y = 50    ");
  // A click that moves 3 pixels is still a click; the same spot again removes the point.
  Mouse(w.P, QEvent::MouseButtonPress, w.At(40, 50), Qt::LeftButton, Qt::LeftButton);
  Mouse(w.P, QEvent::MouseMove, w.At(40, 50) + QPointF(3, 0), Qt::NoButton, Qt::LeftButton);
  Mouse(w.P, QEvent::MouseButtonRelease, w.At(40, 50) + QPointF(3, 0), Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(w.D->Points.empty());
  // Two points; a drag clears them without selecting; Shift+click brings both back.
  Click(w.P, w.At(20, 20));
  Click(w.P, w.At(120, 90));
  ASSERT_EQ(w.D->Points.size(), 2u);
  Drag(w.P, w.At(60, 60), w.At(90, 80), Qt::LeftButton);
  EXPECT_TRUE(w.D->Points.empty());
  EXPECT_EQ(w.D->SelectionKind, 0);
  Click(w.P, w.At(200, 150), Qt::LeftButton, Qt::ShiftModifier);
  ASSERT_EQ(w.D->Points.size(), 2u);
  EXPECT_EQ(w.D->Points[1].X, 120);
  // The marks are drawn where the points are: red crosses merged into the picture.
  const QImage shot = Shot(w.P);
  const QPointF at = w.At(120, 90);
  const QRgb centre = shot.pixel(int(at.x() + 3), int(at.y())) & 0xFFFFFF;
  EXPECT_NE(centre, shot.pixel(int(at.x() + 12), int(at.y())) & 0xFFFFFF);
}

TEST(ImageWindow, StarsSnapTheClickAndShowTheirReadoutAndRings) {
  TWindow w(Sky(300, 200, true, 150, 90));
  w.C->SetZoom(1);
  w.P->ScrollTo(100, 60, false, false);
  QApplication::processEvents();
  // Over the star: its flux and widths, and the cursor tells a click goes to it.
  Mouse(w.P, QEvent::MouseMove, w.At(151, 91), Qt::NoButton, Qt::NoButton);
  int sx = 0, sy = 0;
  ASSERT_TRUE(w.C->SnapCandidate(sx, sy));
  EXPECT_EQ(sx, 150);
  EXPECT_EQ(sy, 90);
  EXPECT_TRUE(w.F->StatusText(2).startsWith("  ADU = ")) << w.F->StatusText(2).toStdString();
  EXPECT_TRUE(w.F->StatusText(2).contains("FWHM = ")) << w.F->StatusText(2).toStdString();
  EXPECT_TRUE(w.F->StatusText(2).contains("X = 151   Y = 91   Value = "));
  EXPECT_TRUE(w.F->StatusText(1).startsWith("Star  cx,cy = ")) << w.F->StatusText(1).toStdString();
  EXPECT_NE(w.P->cursor().shape(), Qt::CrossCursor);
  // A click a pixel off measures the star where it was found.
  Click(w.P, w.At(151, 91));
  ASSERT_EQ(w.D->Stars.Count(), 1);
  EXPECT_EQ(w.D->Stars[0].X, 150);
  EXPECT_EQ(w.D->Stars[0].Y, 90);
  EXPECT_TRUE(w.D->Points.empty());
  // At 200 % the aperture ring (diameter 7, radius 7 screen pixels) is drawn in the ordinary
  // stars' colour around the centroid.
  const QImage shot = Shot(w.P);
  const QPointF c = w.At(150, 90);
  int ring = 0;
  for (int dx = -12; dx <= 12; ++dx)
    for (int dy = -12; dy <= 12; ++dy) {
      const QColor q = shot.pixelColor(int(c.x()) + dx, int(c.y()) + dy);
      if (q.red() > 200 && q.green() > 110 && q.green() < 175 && q.blue() < 60) ++ring;
    }
  EXPECT_GT(ring, 10);
  // Clicking the measured star again removes it; Ctrl+click on it marks a point instead.
  Mouse(w.P, QEvent::MouseMove, w.At(150, 90), Qt::NoButton, Qt::NoButton);
  Click(w.P, w.At(150, 90));
  EXPECT_EQ(w.D->Stars.Count(), 0);
  Click(w.P, w.At(150, 90), Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(w.D->Stars.Count(), 0);
  ASSERT_EQ(w.D->Points.size(), 1u);
  // Off the star the readout is the pixel alone; a Ctrl+click there measures exactly there.
  Mouse(w.P, QEvent::MouseMove, w.At(110, 70), Qt::NoButton, Qt::NoButton);
  EXPECT_FALSE(w.C->SnapCandidate(sx, sy));
  EXPECT_TRUE(w.F->StatusText(2).startsWith("X = 110   Y = 70   Value = ")) << w.F->StatusText(2).toStdString();
  Click(w.P, w.At(110, 70), Qt::LeftButton, Qt::ControlModifier);
  ASSERT_EQ(w.D->Stars.Count(), 1);
  EXPECT_EQ(w.D->Stars[0].X, 110);
}

TEST(ImageWindow, ReadoutGivesThePixelItsSkyPositionAndTheSummary) {
  auto img = std::make_unique<TAImage>();
  MakeSampleStarField(*img, 512, 384);
  TWindow w(std::move(img));
  std::vector<std::tuple<TAstroDocument*, double, double>> moved;
  QObject guard;
  QObject::connect(&DocHub(), &TDocHub::PointerMoved, &guard,
                   [&](TAstroDocument* d, double px, double py) { moved.emplace_back(d, px, py); });
  const TAImage& im = *w.D->Image;
  // A pixel of plain sky.
  int x = 30, y = 300;
  int fx, fy;
  for (; w.D->FindStarNear(x, y, true, fx, fy); ++x) {}
  Mouse(w.P, QEvent::MouseMove, w.At(x, y), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(w.F->StatusText(2), QString("X = %1   Y = %2   Value = %3").arg(x).arg(y).arg(StatusNumber(im.GetPixel(x, y)).c_str()));
  double ra, dec;
  im.PixelToSky(x, y, ra, dec);
  EXPECT_TRUE(w.F->StatusText(1).startsWith(QString("RA DEC = %1").arg(ra, -9, 'f', 6))) << w.F->StatusText(1).toStdString();
  ASSERT_GE(moved.size(), 1u);
  EXPECT_EQ(std::get<0>(moved.back()), w.D);
  EXPECT_EQ(std::get<1>(moved.back()), x);
  EXPECT_EQ(std::get<2>(moved.back()), y);
  // Without the solution allowed, no sky position.
  w.D->AstrometryAllowed = false;
  Mouse(w.P, QEvent::MouseMove, w.At(x, y + 1), Qt::NoButton, Qt::NoButton);
  EXPECT_FALSE(w.F->StatusText(1).startsWith("RA DEC"));
  // Far off the picture: the summary.
  Mouse(w.P, QEvent::MouseMove, QPointF(w.P->width() - 2, w.P->height() - 2), Qt::NoButton, Qt::NoButton);
  w.C->SetZoom(-1);
  QApplication::processEvents();
  Mouse(w.P, QEvent::MouseMove, QPointF(w.P->width() - 2, w.P->height() - 2), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(w.F->StatusText(2), "Dim.X = 512    Dim.Y = 384    RAM = 1 Mb");
}

// ---- pan, zoom, annotations ----

TEST(ImageWindow, RightButtonPansAtTwiceThePointerSpeedAndClicksOpenTheMenu) {
  TWindow w(Sky(2000, 1500));
  w.C->SetZoom(0);
  w.P->ScrollTo(600, 500, false, false);
  QApplication::processEvents();
  ASSERT_EQ(w.P->ScrollX(), 600);
  const QPointF from(200, 150);
  // 10 pixels to the right move the origin 20 image pixels to the left, 5 down 10 up.
  Drag(w.P, from, from + QPointF(10, 5), Qt::RightButton);
  EXPECT_EQ(w.P->ScrollX(), 580);
  EXPECT_EQ(w.P->ScrollY(), 490);
  EXPECT_TRUE(w.PopupItems.empty()) << "a drag opens no menu";
  // At 400 % the same drag moves 5 and 2.5 (rounded) image pixels.
  w.C->SetZoom(3);
  QApplication::processEvents();
  const int x0 = w.P->ScrollX(), y0 = w.P->ScrollY();
  Drag(w.P, from, from + QPointF(-10, -6), Qt::RightButton);
  EXPECT_EQ(w.P->ScrollX(), x0 + 5);
  EXPECT_EQ(w.P->ScrollY(), y0 + 3);
  // A right click (3 pixels of travel at most) opens the menu, whose view items are the View
  // menu's own actions.
  Mouse(w.P, QEvent::MouseButtonPress, from, Qt::RightButton, Qt::RightButton);
  Mouse(w.P, QEvent::MouseMove, from + QPointF(3, 0), Qt::NoButton, Qt::RightButton);
  Mouse(w.P, QEvent::MouseButtonRelease, from + QPointF(3, 0), Qt::RightButton, Qt::NoButton);
  ASSERT_EQ(w.PopupItems.size(), 1u);
  EXPECT_TRUE(w.PopupItems[0].contains("palette"));
  EXPECT_TRUE(w.PopupItems[0].contains("view-range"));
  EXPECT_TRUE(w.PopupItems[0].contains("transfer-function"));
  EXPECT_TRUE(w.PopupItems[0].contains("zoom"));
  EXPECT_TRUE(w.PopupItems[0].contains("stars"));
  QMenu* palette = nullptr;
  w.C->RunPopup = [&](QMenu& m, QPoint) {
    for (QAction* a : m.actions())
      if (a->menu() && a->menu()->menuAction()->objectName() == "palette") palette = a->menu();
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(palette->actions().contains(w.F->Action("pal-negative")));
    // Choosing it in the menu is choosing it in View > Palette.
    w.F->Action("pal-negative")->trigger();
  };
  QContextMenuEvent ce(QContextMenuEvent::Keyboard, QPoint(5, 5), w.P->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(w.P, &ce);
  EXPECT_EQ(w.D->Image->Visu.Palette.Kind(), PaletteKind::Negative);
}

TEST(ImageWindow, MiddleDragZoomsOneStepPer24Pixels) {
  TWindow w(Sky(400, 300));
  w.C->SetZoom(0);
  QApplication::processEvents();
  const QPointF from(150, 150);
  Mouse(w.P, QEvent::MouseButtonPress, from, Qt::MiddleButton, Qt::MiddleButton);
  Mouse(w.P, QEvent::MouseMove, from - QPointF(0, 30), Qt::NoButton, Qt::MiddleButton);
  EXPECT_EQ(w.P->ZoomIndex(), 1);
  Mouse(w.P, QEvent::MouseMove, from - QPointF(0, 48), Qt::NoButton, Qt::MiddleButton);
  EXPECT_EQ(w.P->ZoomIndex(), 2);
  Mouse(w.P, QEvent::MouseMove, from - QPointF(0, 52), Qt::NoButton, Qt::MiddleButton);
  EXPECT_EQ(w.P->ZoomIndex(), 2);
  EXPECT_EQ(w.C->windowTitle(), QString("#%1 window.fits  [300%]").arg(w.D->Number));
  Mouse(w.P, QEvent::MouseMove, from + QPointF(0, 50), Qt::NoButton, Qt::MiddleButton);
  EXPECT_EQ(w.P->ZoomIndex(), -2);
  Mouse(w.P, QEvent::MouseButtonRelease, from + QPointF(0, 50), Qt::MiddleButton, Qt::NoButton);
  EXPECT_EQ(w.C->Tool(), nullptr);
  EXPECT_TRUE(w.PopupItems.empty());
}

TEST(ImageWindow, AnnotationToolMovesAFrameAndACorner) {
  TWindow w(Sky(300, 200));
  auto a = std::make_unique<TAnnotation>();
  a->Kind = akRectangle;
  a->X1 = 50, a->Y1 = 40, a->X2 = 110, a->Y2 = 90;
  TAnnotation* an = w.D->Annotations.Add(std::move(a));
  w.D->UpdateViews();
  int edited = 0;
  QObject guard;
  QObject::connect(&DocHub(), &TDocHub::AnnotationSelectionChanged, &guard, [&] { ++edited; });
  KOOptions().EditMode = 2;
  w.C->SetZoom(1);
  w.P->ScrollTo(0, 200, false, false);
  QApplication::processEvents();
  // A press in the middle selects and moves the whole frame.
  Drag(w.P, w.At(80, 65), w.At(95, 55), Qt::LeftButton);
  EXPECT_EQ(w.D->Annotations.SelectedItem(), an);
  EXPECT_EQ(an->X1, 65);
  EXPECT_EQ(an->X2, 125);
  EXPECT_EQ(an->Y1, 30);
  EXPECT_EQ(an->Y2, 80);
  EXPECT_TRUE(w.D->Annotations.Modified);
  EXPECT_GE(edited, 2);
  EXPECT_TRUE(w.D->NeedsSave());
  // 5 pixels from a corner (and 20 from the centre... far more here) grabs that corner alone.
  int c[4] = {an->X1, an->Y1, an->X2, an->Y2};
  EXPECT_EQ(TDraggerAnnotate::HandleAt(c, 125 - 5, 80 - 3), 2);
  Drag(w.P, w.At(122, 78), w.At(140, 100), Qt::LeftButton);
  EXPECT_EQ(an->X1, 65);
  EXPECT_EQ(an->Y1, 30);
  EXPECT_EQ(an->X2, 125 + 18);
  EXPECT_EQ(an->Y2, 80 + 22);
  // A press beside every annotation selects none and starts nothing.
  Click(w.P, w.At(140, 20));
  EXPECT_EQ(w.D->Annotations.SelectedItem(), nullptr);
  EXPECT_TRUE(w.D->Points.empty());
  KOOptions().EditMode = 0;
}

// ---- keys and wheel ----

TEST(ImageWindow, KeysChangeSelectionViewRangeGridAndZoom) {
  TWindow w(Sky(301, 201));
  const Qt::KeyboardModifiers ctrlPad = Qt::ControlModifier | Qt::KeypadModifier;
  Key(w.P, Qt::Key_5, ctrlPad);
  ASSERT_EQ(w.D->SelectionKind, 1);
  EXPECT_EQ(w.D->SelRect.X1, 150 - 24);
  EXPECT_EQ(w.D->SelRect.X2, 150 + 24);
  EXPECT_EQ(w.D->SelRect.Y1, 100 - 24);
  Key(w.P, Qt::Key_Plus, ctrlPad);
  EXPECT_EQ(w.D->SelRect.X1, 150 - 29);
  EXPECT_EQ(w.D->SelRect.Y2, 100 + 29);
  EXPECT_EQ(w.P->ZoomIndex(), 0) << "Ctrl+keypad + is not Zoom +";
  for (int k = 0; k < 8; ++k) Key(w.P, Qt::Key_Minus, ctrlPad);
  EXPECT_EQ(w.D->SelRect.X2 - w.D->SelRect.X1 + 1, 9) << "shrinks while at least 11 wide";
  Key(w.P, Qt::Key_5, ctrlPad);
  EXPECT_EQ(w.D->SelectionKind, 0);
  // Page Up and Page Down undo each other; Shift moves the low end.
  SetViewRange(*w.D->Image, 0, 2000.0f, 1000.0f);
  Key(w.P, Qt::Key_PageUp);
  EXPECT_EQ(w.D->Image->ViewHigh, 2250.0f);
  Key(w.P, Qt::Key_PageDown);
  EXPECT_EQ(w.D->Image->ViewHigh, 2000.0f);
  Key(w.P, Qt::Key_PageUp, Qt::ShiftModifier);
  EXPECT_EQ(w.D->Image->ViewLow, 1048.0f);
  // Shift with the wheel steps the range too; the plain wheel zooms about the pointer.
  SetViewRange(*w.D->Image, 0, 2000.0f, 1000.0f);
  Wheel(w.P, QPointF(100, 100), 120, Qt::ShiftModifier);
  EXPECT_EQ(w.D->Image->ViewHigh, 2250.0f);
  EXPECT_EQ(w.P->ZoomIndex(), 0);
  Wheel(w.P, QPointF(100, 100), 120);
  EXPECT_EQ(w.P->ZoomIndex(), 1);
  // Ctrl+Enter: the grid of every image.
  Key(w.P, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(KOOptions().ShowGrid);
  Key(w.P, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_FALSE(KOOptions().ShowGrid);
  // Keypad + and - are Zoom + and Zoom -.
  Key(w.P, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(w.P->ZoomIndex(), 2);
  EXPECT_EQ(w.C->windowTitle(), QString("#%1 window.fits  [300%]").arg(w.D->Number));
  Key(w.P, Qt::Key_Minus, Qt::KeypadModifier);
  Key(w.P, Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(w.P->ZoomIndex(), 0);
  EXPECT_EQ(w.C->windowTitle(), QString("#%1 window.fits").arg(w.D->Number));
}

TEST(ImageWindow, ArrowKeysAndAutoScrollMoveTheView) {
  TWindow w(Sky(3000, 2000));
  w.C->SetZoom(0);
  QApplication::processEvents();
  QScrollBar* h = w.P->HorizontalBar();
  ASSERT_TRUE(h->isVisible());
  const int v0 = h->value();
  Key(w.P, Qt::Key_Right);
  EXPECT_EQ(h->value(), v0 + 1);
  Key(w.P, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(h->value(), v0 + 1 + w.P->Layout().BoxWidth / 5 + 4);
  // A band dragged past the right edge asks for the right arrow, faster the farther out.
  const QPointF in(100, 100);
  Mouse(w.P, QEvent::MouseButtonPress, in, Qt::LeftButton, Qt::LeftButton);
  Mouse(w.P, QEvent::MouseMove, QPointF(w.P->width() + 50, 100), Qt::NoButton, Qt::LeftButton);
  ASSERT_NE(w.C->Tool(), nullptr);
  EXPECT_EQ(w.C->Tool()->ScrollKeyX, Qt::Key_Right);
  EXPECT_EQ(w.C->Tool()->ScrollShift, Qt::ShiftModifier | Qt::ControlModifier);
  const int before = h->value();
  QTest::qWait(120);
  EXPECT_GT(h->value(), before);
  Mouse(w.P, QEvent::MouseButtonRelease, QPointF(w.P->width() + 50, 100), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(w.D->SelectionKind, 1);
}

TEST(ImageWindow, StarMarkingMarksTheBrightStars) {
  TWindow w(Sky(300, 200, true, 150, 90));
  CameraImageOptions().ShowSaturateV1 = 5000;
  CameraImageOptions().ShowSaturateV2 = 30000;
  Key(w.P, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(w.D->Annotations.Count(), 1);
  const TAnnotation* a = w.D->Annotations.Item(0);
  EXPECT_EQ(a->CentreX(), 150);
  EXPECT_EQ(a->CentreY(), 90);
  EXPECT_EQ(a->ShapeColor, 16316416) << "below the saturation level: yellow";
  CameraImageOptions() = TCameraImageOptions();
}

// ---- overlays ----

TEST(ImageWindow, MaskOutlineMarchesAlongTheSelectionEdge) {
  auto img = Sky(200, 150);
  img->Mask.SetSize(200, 150);
  for (int y = 40; y < 90; ++y)
    for (int x = 60; x < 130; ++x) img->Mask.SetWeight(x, y, 65535);
  TWindow w(std::move(img));
  w.C->SetZoom(0);
  QApplication::processEvents();
  const QImage a = Shot(w.P);
  // On the edge pixels white or black; inside the picture as rendered.
  auto px = [&](const QImage& s, int x, int y) {
    const TPanelPoint p = w.P->Layout().ImageToScreen(x, y);
    return s.pixel(w.P->Layout().BoxLeft + p.X, w.P->Layout().BoxTop + p.Y) & 0xFFFFFF;
  };
  int edge = 0;
  for (int x = 60; x < 130; ++x) {
    const QRgb top = px(a, x, 89);  // the upper edge row, shown at its top device row
    if (top == 0xFFFFFF || top == 0) ++edge;
  }
  EXPECT_GT(edge, 0);
  const QRgb inside = px(a, 95, 65);
  EXPECT_NE(inside, 0xFFFFFFu);
  EXPECT_NE(inside, 0u);
  // The phase moves the dashes.
  QTest::qWait(400);
  const QImage b = Shot(w.P);
  int changed = 0;
  for (int x = 60; x < 130; ++x) changed += px(a, x, 89) != px(b, x, 89);
  EXPECT_GT(changed, 0);
}

// ---- full screen ----

TEST(FullScreen, ZoomStepsKeysMenuAndLeaving) {
  TWindow w(Sky(400, 300));
  TFormFullScreen::FullScreenZoom() = 0;
  {
    TFormFullScreen fs(*w.D, w.F.Form.get());
    fs.Place();
    fs.show();
    QApplication::processEvents();
    EXPECT_EQ(fs.Panel()->ZoomIndex(), 0);
    QStringList items;
    fs.RunPopup = [&](QMenu& m, QPoint) {
      for (QAction* a : m.actions())
        if (!a->isSeparator()) items << a->text();
      for (QAction* a : m.actions())
        if (a->text() == "&400 %") a->trigger();
    };
    Drag(fs.Panel(), fs.Panel()->ImageToWidget(200, 150), fs.Panel()->ImageToWidget(200, 150), Qt::RightButton);
    EXPECT_EQ(items, QStringList({"Close", "&33 %", "&50 %", "&100 %", "&200 %", "&300 %", "&400 %", "&600 %",
                                  "&800 %", "1&200 %", "1&600 %"}));
    EXPECT_EQ(TFormFullScreen::FullScreenZoom(), 3);
    EXPECT_EQ(fs.Panel()->ZoomIndex(), 3);
    // The keypad stops at 800 % and at 33 %.
    for (int k = 0; k < 4; ++k) Key(fs.Panel(), Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(TFormFullScreen::FullScreenZoom(), 5);
    for (int k = 0; k < 10; ++k) Key(fs.Panel(), Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(TFormFullScreen::FullScreenZoom(), -2);
    // The middle-button zoom leaves the remembered step alone.
    const QPointF c = fs.Panel()->ImageToWidget(200, 150);
    Drag(fs.Panel(), c, c - QPointF(0, 50), Qt::MiddleButton);
    EXPECT_EQ(fs.Panel()->ZoomIndex(), 0);
    EXPECT_EQ(TFormFullScreen::FullScreenZoom(), -2);
    // Page Up changes the image's range; the view follows.
    const float high = w.D->Image->ViewHigh;
    Key(fs.Panel(), Qt::Key_PageUp);
    EXPECT_GT(w.D->Image->ViewHigh, high);
    // A left click on the picture does nothing; Escape leaves on release.
    Click(fs.Panel(), c);
    EXPECT_TRUE(fs.isVisible());
    QKeyEvent esc(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(fs.Panel(), &esc);
    EXPECT_FALSE(fs.isVisible());
  }
  // The next view starts at the step the menu chose; a click on the black margin leaves.
  TFormFullScreen::FullScreenZoom() = 3;
  TFormFullScreen fs(*w.D, w.F.Form.get());
  fs.Place();
  fs.show();
  QApplication::processEvents();
  EXPECT_EQ(fs.Panel()->ZoomIndex(), 3);
  fs.SetZoomStep(-2);
  QApplication::processEvents();
  ASSERT_GT(fs.Panel()->Layout().BoxLeft, 10);
  Click(fs.Panel(), QPointF(2, 2));
  EXPECT_FALSE(fs.isVisible());
  TFormFullScreen::FullScreenZoom() = 0;
}

TEST(FullScreen, APictureThatFitsShowsNoScrollBars) {
  TWindow w(Sky(400, 300));
  TFormFullScreen::FullScreenZoom() = 0;
  // The screen as wide and high as the picture, then a pixel narrower.
  const struct {
    int Width, Height;
    bool HBar, VBar;
  } cases[] = {{400, 300, false, false}, {400, 320, false, false}, {399, 340, true, false}};
  for (const auto& c : cases) {
    TFormFullScreen fs(*w.D, w.F.Form.get());
    fs.Place();
    fs.show();
    fs.setGeometry(fs.geometry().x(), fs.geometry().y(), c.Width, c.Height);
    QApplication::processEvents();
    ASSERT_EQ(fs.Panel()->size(), QSize(c.Width, c.Height));
    EXPECT_EQ(fs.Panel()->Layout().HBar.Visible, c.HBar) << c.Width << "x" << c.Height;
    EXPECT_EQ(fs.Panel()->Layout().VBar.Visible, c.VBar) << c.Width << "x" << c.Height;
    fs.reject();
  }
}

}  // namespace

namespace {

TEST(ImageWindow, AnnotationModeGoesThroughTheHub) {
  TWindow w(Sky(200, 150));
  int opened = 0;
  RegisterToolWindow(TToolKind::AnnotationEditor, [&](TAstroDocument* d) { opened += d == w.D; });
  std::vector<int> modes;
  QObject guard;
  QObject::connect(&DocHub(), &TDocHub::EditModeChanged, &guard, [&](int m) { modes.push_back(m); });
  w.D->Annotations.Add(std::make_unique<TAnnotation>());
  w.D->Annotations.SelectLast();
  KOOptions().ShowAnnotations = false;
  QAction* create = w.F->Action("annot-create");
  create->trigger();
  EXPECT_EQ(modes, std::vector<int>({2}));
  EXPECT_TRUE(KOOptions().IsAnnotationMode());
  EXPECT_TRUE(KOOptions().ShowAnnotations) << "entering shows the annotations";
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(create->isChecked());
  // The editor (or anyone) leaving the mode through the hub: the frame follows and lets go of
  // the selected annotations.
  DocHub().SetEditMode(0);
  EXPECT_FALSE(KOOptions().IsAnnotationMode());
  EXPECT_FALSE(create->isChecked());
  EXPECT_EQ(w.D->Annotations.SelectedItem(), nullptr);
  // The item toggles.
  create->trigger();
  create->trigger();
  EXPECT_EQ(modes, std::vector<int>({2, 0, 2, 0}));
  RegisterToolWindow(TToolKind::AnnotationEditor, nullptr);
}

TEST(ImageWindow, StatisticsLineAndTheCoordinatesKey) {
  TWindow w(Sky(200, 150));
  SetViewRange(*w.D->Image, 0, 5000.0f, 3.0f);
  QLabel* line = w.C->StatusLine();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), line->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(line, &press);
  const TAutoView a = ComputeAutoView(w.D->Image->MainPlane, nullptr, nullptr);
  EXPECT_EQ(w.D->Image->ViewHigh, std::nearbyint(a.High)) << "a click: Auto -> Auto";
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), line->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(line, &dbl);
  EXPECT_EQ(w.D->Image->ViewLow, w.D->Image->DataMin) << "a double-click: the data's range";
  EXPECT_EQ(w.D->Image->ViewHigh, w.D->Image->DataMax);
  // Ctrl+Shift+O opens the coordinates dialog once it is there.
  Key(w.P, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_FALSE(w.F.Shown().empty());
  EXPECT_EQ(w.F.Shown().back(), "Nubila|The coordinates dialog comes in a later version.");
}

}  // namespace

namespace {

TEST(ImageWindow, CtrlPansAndZoomsTheOtherWindowsOfTheSameSize) {
  TWindow w(Sky(2000, 1500));
  TMainChild* other = w.F->AddImage(Sky(2000, 1500), "other.fits");
  TMainChild* small = w.F->AddImage(Sky(900, 700), "small.fits");
  ASSERT_TRUE(other && small);
  w.F->BringToFront(*w.D);
  for (TMainChild* c : {w.C, other, small}) c->SetZoom(0);
  QApplication::processEvents();
  w.P->ScrollTo(600, 500, false, false);
  Drag(w.P, QPointF(200, 150), QPointF(190, 140), Qt::RightButton, Qt::ControlModifier);
  EXPECT_EQ(w.P->ScrollX(), 620);
  EXPECT_EQ(other->Panel()->ScrollX(), 620);
  EXPECT_EQ(other->Panel()->ScrollY(), 520);
  EXPECT_NE(small->Panel()->ScrollX(), 620);
  // Ctrl+middle drag: the same zoom in the windows of the same size.
  Drag(w.P, QPointF(200, 150), QPointF(200, 100), Qt::MiddleButton, Qt::ControlModifier);
  EXPECT_EQ(w.P->ZoomIndex(), 2);
  EXPECT_EQ(other->Panel()->ZoomIndex(), 2);
  EXPECT_EQ(small->Panel()->ZoomIndex(), 0);
}

}  // namespace

namespace {

TEST(ImageWindow, LocalZoomFollowsLocksAndTakesKeys) {
  TWindow w(Sky(300, 200, true, 150, 90));
  TFormZoom* zoom = TFormZoom::OpenZoomWindow(w.D);
  ASSERT_NE(zoom, nullptr);
  w.F->BringToFront(*w.D);
  QApplication::processEvents();
  Mouse(w.P, QEvent::MouseMove, w.At(40, 30), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(zoom->Model().CentreX, 40);
  EXPECT_EQ(zoom->Model().CentreY, 30);
  // A star click centres the zoom on the star, which stays there for three moves.
  Click(w.P, w.At(151, 91));
  ASSERT_EQ(w.D->Stars.Count(), 1);
  EXPECT_EQ(zoom->Model().CentreX, 150);
  for (int k = 0; k < 3; ++k) Mouse(w.P, QEvent::MouseMove, w.At(60 + k, 40), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(zoom->Model().CentreX, 150);
  Mouse(w.P, QEvent::MouseMove, w.At(70, 40), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(zoom->Model().CentreX, 70);
  // "Lock 3D/Zoom" in the window's menu stops the following.
  w.C->RunPopup = [&](QMenu& m, QPoint) {
    for (QAction* a : m.actions())
      if (a->objectName() == "lock-zoom") a->trigger();
  };
  w.C->OpenPopup(QPoint(10, 10));
  EXPECT_TRUE(zoom->FollowLocked);
  Mouse(w.P, QEvent::MouseMove, w.At(90, 50), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(zoom->Model().CentreX, 70);
  // Enter in the image window measures a star at the zoom's centre.
  Key(w.P, Qt::Key_Return);
  EXPECT_EQ(w.D->Stars.Count(), 2);
  EXPECT_EQ(w.D->Stars[1].X, 70);
  zoom->close();
}

TEST(ImageWindow, StarsWindowSwitchesTheRingsOff) {
  TWindow w(Sky(300, 200, true, 150, 90));
  w.C->SetZoom(1);
  w.P->ScrollTo(100, 60, false, false);
  w.D->AddMeasuredStar(150, 90);
  auto orange = [&] {
    const QImage shot = Shot(w.P);
    const QPointF c = w.At(150, 90);
    int n = 0;
    for (int dx = -12; dx <= 12; ++dx)
      for (int dy = -12; dy <= 12; ++dy) {
        const QColor q = shot.pixelColor(int(c.x()) + dx, int(c.y()) + dy);
        n += q.red() > 200 && q.green() > 110 && q.green() < 175 && q.blue() < 60;
      }
    return n;
  };
  EXPECT_GT(orange(), 10);
  TFormStars* stars = TFormStars::ShowStarsWindow(w.D);
  ASSERT_NE(stars, nullptr);
  stars->SetMarkStars(false);
  w.D->UpdateOverlays();
  EXPECT_EQ(orange(), 0);
  stars->SetMarkStars(true);
  w.D->UpdateOverlays();
  EXPECT_GT(orange(), 10);
}

}  // namespace

// ---- the sky overlay ----

namespace {

// The bounding box of the yellow pixels of a shot (the bright stars' rings and names, drawn
// smoothly over a grey picture) within a part of it.
QRect YellowPixels(const QImage& shot, QRect part = QRect(0, 0, 1 << 20, 1 << 20)) {
  QRect box;
  part &= shot.rect();
  for (int y = part.top(); y <= part.bottom(); ++y)
    for (int x = part.left(); x <= part.right(); ++x) {
      const QRgb c = shot.pixel(x, y);
      if (qRed(c) > 170 && qGreen(c) > 130 && qRed(c) - qBlue(c) > 80) box |= QRect(x, y, 1, 1);
    }
  return box;
}

}  // namespace

TEST(ImageWindow, SkyOverlayRingsNamesAndHoverText) {
  if (!std::filesystem::exists("/usr/share/astrometry/index-tycho2-10.littleendian.fits"))
    GTEST_SKIP() << "no Tycho-2 index";
  // Orion's belt at 30"/px, Alnilam a little off the centre.
  auto img = Sky(400, 300);
  skyframe::TFrame{400, 300, 84.2, -1.1, 30, 0, false}.Solve(*img);
  TWindow w(std::move(img));
  w.C->SetZoom(0);
  QAction* toggle = w.F->Action("sky-overlay");
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(toggle->isCheckable());
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_TRUE(YellowPixels(Shot(w.P)).isEmpty());

  toggle->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(toggle->isChecked());
  const TSkyOverlay& sky = w.C->SkyOverlay().Sky;
  ASSERT_TRUE(sky.Ok) << sky.Message;
  const TSkyMark* alnilam = nullptr;
  for (const TSkyMark& m : sky.Marks)
    if (m.Name == "Alnilam") alnilam = &m;
  ASSERT_NE(alnilam, nullptr);
  const int ax = static_cast<int>(std::lround(alnilam->X)), ay = static_cast<int>(std::lround(alnilam->Y));
  // The named star's ring, drawn around it (its name above to the right), grows with the zoom.
  // The panel's shot is in device pixels, with its frame around the paint box.
  auto ringAround = [&](int reach) {
    const QPointF c = w.P->ImageToWidget(ax, ay) * w.P->Scale();
    const QRect part(int(c.x()) - reach, int(c.y()) - reach, 2 * reach, 2 * reach);
    const QRect r = YellowPixels(Shot(w.P), part);
    EXPECT_LT(r.left(), c.x());
    EXPECT_GT(r.right(), c.x());
    EXPECT_GT(r.bottom(), c.y());
    return r;
  };
  const QRect ring = ringAround(40);
  w.C->SetZoom(1);
  w.P->ScrollTo(ax - 75, w.D->Image->Height() - 1 - ay - 75);  // image pixels
  QApplication::processEvents();
  const QRect ring2 = ringAround(80);
  EXPECT_GT(ring2.bottom() - ring2.top(), (ring.bottom() - ring.top()) * 3 / 2) << ring.height() << " " << ring2.height();

  // The pointer over it names it in the status bar and the tooltip.
  Mouse(w.P, QEvent::MouseMove, w.At(ax + 1, ay), Qt::NoButton, Qt::NoButton);
  EXPECT_TRUE(w.F->StatusText(1).startsWith("Alnilam, V = 1.69, RA 05 36 12.8")) << w.F->StatusText(1).toStdString();
  EXPECT_EQ(w.P->toolTip(), w.F->StatusText(1));
  // Off every mark: the sky position again, no tooltip.
  int fx = ax + 40, fy = ay;
  while (w.C->SkyOverlay().MarkAt(*w.P, fx, fy) >= 0) ++fx;
  Mouse(w.P, QEvent::MouseMove, w.At(fx, fy), Qt::NoButton, Qt::NoButton);
  EXPECT_TRUE(w.F->StatusText(1).startsWith("RA DEC")) << w.F->StatusText(1).toStdString();
  EXPECT_TRUE(w.P->toolTip().isEmpty());

  // The index stars come from the folder set in Preferences; an empty one has none, and the
  // overlay follows the change.
  auto indexStars = [&] {
    int n = 0;
    for (const TSkyMark& m : w.C->SkyOverlay().Sky.Marks) n += m.Kind == TSkyMarkKind::Star;
    return n;
  };
  const int starsFromTheDefault = indexStars();
  EXPECT_GT(starsFromTheDefault, 0);
  const std::string empty = testutil::ScratchDir() + "/no-index";
  std::filesystem::create_directories(empty);
  const std::string before = PlateSolveOptions().IndexFolder;
  PlateSolveOptions().IndexFolder = empty;
  w.D->UpdateOverlays();
  EXPECT_EQ(indexStars(), 0);
  EXPECT_NE(w.C->SkyOverlay().Sky.StarsMessage.find(empty), std::string::npos) << w.C->SkyOverlay().Sky.StarsMessage;
  PlateSolveOptions().IndexFolder = before;
  w.D->UpdateOverlays();
  EXPECT_EQ(indexStars(), starsFromTheDefault);

  // Off again: no rings, no names.
  toggle->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_TRUE(YellowPixels(Shot(w.P)).isEmpty());
  Mouse(w.P, QEvent::MouseMove, w.At(ax + 1, ay), Qt::NoButton, Qt::NoButton);
  EXPECT_FALSE(w.F->StatusText(1).startsWith("Alnilam"));
}
