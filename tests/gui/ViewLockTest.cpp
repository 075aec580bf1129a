// View > Lock: zoom, pan (by pixel, or by sky position between solved images) and view range
// set in one image window reach the others.
#include <QTest>
#include <cmath>
#include <string>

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

// A solution from header cards as a file carries it: projection proj ("TAN", "SIN", "ZEA",
// "TAN-SIP" with a strong distortion), the tangent point (ra, dec) on 0-based pixel (200, 150),
// scale degrees per pixel, turned by rot degrees.
void SolveByCards(TAImage& im, const std::string& proj, double ra, double dec, double scale, double rot) {
  TFitsStrings& h = im.Header;
  h.WriteString("CTYPE1", "RA---" + proj, true);
  h.WriteString("CTYPE2", "DEC--" + proj, true);
  h.WriteNumber("CRVAL1", true, ra);
  h.WriteNumber("CRVAL2", true, dec);
  h.WriteNumber("CRPIX1", true, 201);
  h.WriteNumber("CRPIX2", true, 151);
  const double c = std::cos(rot * kRad), s = std::sin(rot * kRad);
  h.WriteNumber("CD1_1", true, -scale * c);
  h.WriteNumber("CD1_2", true, scale * s);
  h.WriteNumber("CD2_1", true, scale * s);
  h.WriteNumber("CD2_2", true, scale * c);
  if (proj.ends_with("SIP")) {
    h.WriteNumber("A_ORDER", true, 2);
    h.WriteNumber("B_ORDER", true, 2);
    h.WriteNumber("A_2_0", true, 4e-4);
    h.WriteNumber("A_1_1", true, -3e-4);
    h.WriteNumber("B_0_2", true, 5e-4);
    h.WriteNumber("B_1_1", true, 2e-4);
  }
  im.ReadSolution();
}

double ArcsecApart(double ra1, double dec1, double ra2, double dec2) {
  const double a = std::sin((dec2 - dec1) * kRad / 2), b = std::sin((ra2 - ra1) * kRad / 2);
  const double h = a * a + std::cos(dec1 * kRad) * std::cos(dec2 * kRad) * b * b;
  return 2 * std::asin(std::sqrt(h)) / kRad * 3600;
}

// Two image windows of different sizes, locked.
std::pair<TMainChild*, TMainChild*> OpenLocked(TFrame& f, std::unique_ptr<TAImage> a, std::unique_ptr<TAImage> b) {
  TMainChild* ca = f->AddImage(std::move(a), "a.fits");
  TMainChild* cb = f->AddImage(std::move(b), "b.fits");
  ca->resize(260, 220);
  cb->resize(300, 200);
  QApplication::processEvents();
  f->ViewLock().SetEnabled(true);
  return {ca, cb};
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
    auto [ca, cb] = OpenLocked(f, std::move(a), std::move(b));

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

TEST(ViewLock, SkyPanHoldsWithCurvedSolutions) {
  // Wide fields where no linear map between the two images holds: the second image's tangent
  // point lies where the first shows its pixel (240, 125).
  const struct {
    const char *A, *B;
    double ScaleA, Scale, Rot;  // degrees per pixel; the second image's turn
  } cases[] = {{"TAN", "TAN", 0.045, 0.05, 20}, {"SIN", "ZEA", 0.045, 0.04, -35}, {"TAN-SIP", "TAN", 0.01, 0.012, 10}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.A) + " / " + k.B);
    TFrame f;
    std::unique_ptr<TAImage> a = Ramp(400, 300), b = Ramp(400, 300);
    SolveByCards(*a, k.A, 150, 35, k.ScaleA, 0);
    double ra, dec;
    a->PixelToSky(240, 125, ra, dec);
    SolveByCards(*b, k.B, ra, dec, k.Scale, k.Rot);
    ASSERT_TRUE(a->HasAstrometry && b->HasAstrometry);
    EXPECT_EQ(a->Sky != nullptr || b->Sky != nullptr, std::string(k.A) != "TAN");
    auto [ca, cb] = OpenLocked(f, std::move(a), std::move(b));
    ca->SetZoom(1);
    const TAImage &ia = *ca->Document()->Image, &ib = *cb->Document()->Image;
    for (const auto& scroll : {std::pair{150, 120}, std::pair{200, 80}, std::pair{230, 140}}) {
      ca->Panel()->SetScroll(scroll.first, scroll.second);
      double ax, ay, bx, by, ra1, dec1, ra2, dec2;
      Centre(ca, ax, ay);
      Centre(cb, bx, by);
      ia.PixelToSky(ax, ay, ra1, dec1);
      ib.PixelToSky(bx, by, ra2, dec2);
      // Within a pixel of the second image (its scroll moves by whole pixels).
      EXPECT_LT(ArcsecApart(ra1, dec1, ra2, dec2), k.Scale * 3600) << scroll.first << "," << scroll.second;
    }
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
