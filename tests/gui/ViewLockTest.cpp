// View > Lock: zoom, pan (by pixel, or by sky position between solved images) and view range
// set in one image window reach the others.
#include <QTest>
#include <cmath>

#include "GuiFixture.h"
#include "app/ViewLock.h"
#include "core/ImaColor.h"
#include "doc/uAstroDoc.h"

using namespace guitest;

namespace {

constexpr double kRad = 3.14159265358979323846 / 180;

std::unique_ptr<TAImage> Ramp(int w, int h) {
  auto img = std::make_unique<TAImage>();
  img->Allocate(w, h, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img->MainPlane.SetPixel(x, y, float(100 + x + 3 * y));
  img->Header.SetDefaultHeader(w, h, false, 16);
  img->RecomputeMinMax();
  return img;
}

// A linear solution (rotated, 1.5"/px) whose pixel (x, y) is the sky of the reference's
// (x - dx, y - dy).
void Solve(TAImage& im, double dx, double dy) {
  const double s = 1.5 / 3600 * kRad, t = 20 * kRad;
  const double a = -s * std::cos(t), b = s * std::sin(t), d = s * std::sin(t), e = s * std::cos(t);
  const double px = 200 + dx, py = 150 + dy;
  const double v[8] = {150 * kRad, 35 * kRad, a, b, -(a * px + b * py), d, e, -(d * px + e * py)};
  std::copy(v, v + 8, im.Astrometry);
  im.HasAstrometry = true;
}

void Centre(TMainChild* c, double& x, double& y) {
  const TPanelModel& m = c->Panel()->Layout();
  m.ScreenToImageReal(m.BoxWidth / 2.0, m.BoxHeight / 2.0, x, y);
}

}  // namespace

TEST(ViewLock, ZoomPanAndRangeFollowByPixelOrBySky) {
  const struct {
    bool Solved;
    double DX, DY;  // where the second image shows the first one's sky
  } cases[] = {{false, 0, 0}, {true, 25, -12}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Solved);
    TFrame f;
    std::unique_ptr<TAImage> a = Ramp(400, 300), b = Ramp(400, 300);
    if (k.Solved) Solve(*a, 0, 0), Solve(*b, k.DX, k.DY);
    TMainChild* ca = f->AddImage(std::move(a), "a.fits");
    TMainChild* cb = f->AddImage(std::move(b), "b.fits");
    ca->resize(260, 220);
    cb->resize(300, 200);
    QApplication::processEvents();
    f->ViewLock().SetEnabled(true);

    ca->SetZoom(1);
    EXPECT_EQ(cb->Panel()->ZoomIndex(), 1);
    ca->Panel()->SetScroll(120, 90);
    double ax, ay, bx, by;
    Centre(ca, ax, ay);
    Centre(cb, bx, by);
    EXPECT_NEAR(bx, ax + k.DX, 1.0);
    EXPECT_NEAR(by, ay + k.DY, 1.0);

    ca->Document()->SetVisualization(ca->Document()->Image->TransferCode, 600, 200);
    ca->Document()->UpdateViews();
    EXPECT_EQ(cb->Document()->Image->ViewLow, 200);
    EXPECT_EQ(cb->Document()->Image->ViewHigh, 600);

    // Unlocked, the windows go their own ways.
    f->ViewLock().SetEnabled(false);
    ca->SetZoom(0);
    EXPECT_EQ(cb->Panel()->ZoomIndex(), 1);
  }
}

TEST(ViewLock, TheMenuItemSwitchesAndShowsIt) {
  TFrame f;
  f->AddImage(Ramp(100, 80), "a.fits");
  QAction* lock = f->Action("lock");
  ASSERT_NE(lock, nullptr);
  lock->trigger();
  EXPECT_TRUE(f->ViewLock().Enabled());
  f->UpdateAnyimageMenus();
  EXPECT_TRUE(lock->isChecked());
  lock->trigger();
  EXPECT_FALSE(f->ViewLock().Enabled());
}
