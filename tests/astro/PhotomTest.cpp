// Star measurement: the aperture geometry and background estimators on exact fixtures, the
// list operations, detection near a pixel, and accuracy on synthetic fields with noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <vector>

#include "StarField.h"
#include "astro/uPhotom.h"
#include "core/Errors.h"
#include "core/ImaColor.h"

using namespace startest;

namespace {

std::unique_ptr<TAImage> Flat(int w, int h, float v, bool color = false) {
  auto im = std::make_unique<TAImage>();
  im->Allocate(w, h, color);
  for (int i = 0; i < 3; ++i)
    if (TBWImage* p = im->Plane(i)) p->Fill(v);
  im->IsFloat = false;
  return im;
}

TStarItem Item(int x, int y, int r1, int r2, int r3, float background = kMeasureBackground) {
  TStarItem s;
  s.X = x, s.Y = y, s.R1 = uint8_t(r1), s.R2 = uint8_t(r2), s.R3 = uint8_t(r3);
  s.Background = background;
  return s;
}

void Measure(const TAImage& im, TStarItem& s, bool measureBackground = true, bool iterative = true) {
  MeasureStar(im, s, measureBackground, nullptr, 3.5, 0, iterative);
}

}  // namespace

TEST(StarMeasure, SinglePixelStarOnFlatSky) {
  auto im = Flat(64, 64, 100);
  im->MainPlane.SetPixel(30, 30, 1100);
  TStarItem s = Item(30, 30, 7, 1, 10);
  Measure(*im, s);
  EXPECT_FLOAT_EQ(s.Background, 100);
  EXPECT_DOUBLE_EQ(s.Flux, 1000);
  // The disc of radius 3.75 holds 45 pixels.
  EXPECT_DOUBLE_EQ(s.ApertureSum, 1000 + 100 * 45);
  EXPECT_FLOAT_EQ(s.Noise, 0);
  EXPECT_FLOAT_EQ(s.CentroidX, 30);
  EXPECT_FLOAT_EQ(s.CentroidY, 30);
  // Signal-to-noise ratio of the model: g F / sqrt(F g + n B g).
  EXPECT_NEAR(s.SNR, 3.5 * 1000 / std::sqrt(1000 * 3.5 + 45 * 100 * 3.5), 1e-3);
}

TEST(StarMeasure, EvenApertureSitsOnTheCorner) {
  // A star spread evenly over a 2 x 2 block: the even aperture centres on the block's corner.
  auto im = Flat(64, 64, 100);
  for (int y : {30, 31})
    for (int x : {30, 31}) im->MainPlane.SetPixel(x, y, 600);
  TStarItem s = Item(30, 30, 8, 1, 10);
  std::set<int> rows;
  MeasureStar(*im, s, true, [&](int, int y) { rows.insert(y); }, 3.5, 0, true);
  EXPECT_DOUBLE_EQ(s.Flux, 2000);
  EXPECT_FLOAT_EQ(s.CentroidX, 30.5f);
  EXPECT_FLOAT_EQ(s.CentroidY, 30.5f);
  // Rows Y - 10 .. Y + 11 are scanned; the outer callback circle touches both ends.
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(*rows.begin(), 20);
  EXPECT_EQ(*rows.rbegin(), 41);
}

TEST(StarMeasure, GivenAndMissingBackground) {
  auto im = Flat(64, 64, 100);
  im->MainPlane.SetPixel(30, 30, 1100);
  // A zoom-window Enter with background 0 subtracts nothing.
  TStarItem s = Item(30, 30, 7, 1, 10, 0);
  Measure(*im, s, false);
  EXPECT_DOUBLE_EQ(s.Flux, s.ApertureSum);
  EXPECT_FLOAT_EQ(s.Background, 0);
  // Without a ring the aperture mean is the sky: no flux, not a valid star.
  TStarItem t = Item(30, 30, 7, 1, 0);
  Measure(*im, t);
  EXPECT_DOUBLE_EQ(t.Flux, 0);
  EXPECT_FALSE(IsValidStar(t, 1e20, 0));
}

TEST(StarMeasure, ApertureSizeIsChecked) {
  auto im = Flat(64, 64, 100);
  for (int r1 : {0, 201}) {
    TStarItem s = Item(30, 30, 7, 1, 10);
    s.R1 = uint8_t(r1);
    try {
      Measure(*im, s);
      ADD_FAILURE() << "R1 " << r1 << " measured";
    } catch (const EImageError& e) {
      EXPECT_STREQ(e.what(), "Star R1");
    }
  }
  TStarItem big = Item(30, 30, 200, 0, 0);
  EXPECT_NO_THROW(Measure(*im, big));
}

TEST(StarMeasure, RingEstimators) {
  // Nine samples: the iterative form is the median form.
  std::vector<float> a = {5, 1, 9, 3, 7, 2, 8, 4, 6}, b = a;
  float l1, s1, l2, s2;
  RingBackgroundMedian(a.data(), 9, l1, s1);
  RingBackgroundIterative(b.data(), 9, l2, s2);
  EXPECT_EQ(l1, l2);
  EXPECT_EQ(s1, s2);
  EXPECT_EQ(l1, 5);
  EXPECT_EQ(s1, (7 - 4) / 2.0f);
  // A sky of 100 +- 1 with a neighbouring star in a fifth of the ring: the iterative level
  // stays at the sky, the median moves towards the star.
  std::vector<float> ring;
  for (int i = 0; i < 200; ++i) ring.push_back(i % 5 == 0 ? 400.0f + i : 99.0f + (i % 3));
  std::vector<float> c = ring, d = ring;
  RingBackgroundIterative(c.data(), int(c.size()), l1, s1);
  RingBackgroundMedian(d.data(), int(d.size()), l2, s2);
  EXPECT_NEAR(l1, 100, 0.6);
  EXPECT_GE(std::fabs(l2 - 100), std::fabs(l1 - 100));
  // The iterative form against its plain statement (sort, replace the outliers alternately by
  // +1e25 and -1e25, sort again, average the middle third) on rings with many outliers.
  TRng rng(17);
  for (int trial = 0; trial < 20; ++trial) {
    const int n = 10 + trial * 23;
    std::vector<float> v(size_t(n), 0.0f);
    for (float& x : v) x = float(500 + 20 * rng.Gauss() + (rng.Uniform() < 0.3 ? 3000 * rng.Uniform() : 0));
    if (trial % 4 == 0) v[0] = -5000;
    std::vector<float> w = v;
    std::sort(w.begin(), w.end());
    const float lo = w[size_t(n / 3)], hi = w[size_t(2 * n / 3)], r = hi - lo;
    bool up = true;
    for (float& x : w)
      if (x < lo - r || x > hi + r) x = up ? 1e25f : -1e25f, up = !up;
    std::sort(w.begin(), w.end());
    double sum = 0;
    int count = 0;
    for (int i = n / 3 + 1; i <= 2 * n / 3 - 1; ++i, ++count) sum += w[size_t(i)];
    float level, spread;
    RingBackgroundIterative(v.data(), n, level, spread);
    EXPECT_EQ(level, count ? float(sum / count) : 0.0f) << "trial " << trial;
    EXPECT_EQ(spread, r / 2);
  }
  float l0 = -1, s0 = -1;
  RingBackgroundMedian(nullptr, 0, l0, s0);
  EXPECT_EQ(l0, 0);
  EXPECT_EQ(s0, 0);
}

TEST(StarMeasure, BlankPixelsInTheRingDoNotBreakTheSort) {
  auto im = Flat(64, 64, 100);
  im->IsFloat = true;
  for (int x = 20; x < 44; x += 2) im->MainPlane.SetPixel(x, 36, std::nanf(""));
  im->MainPlane.SetPixel(30, 30, 1100);
  TStarItem s = Item(30, 30, 7, 1, 10);
  Measure(*im, s);
  EXPECT_FLOAT_EQ(s.Background, 100);
  float level, spread;
  LocalSkyNoise(*im, 30, 40, level, spread);
  EXPECT_FLOAT_EQ(level, 100);
}

TEST(StarList, Operations) {
  TStarList list;
  list.AddAt(10, 10, 0, 10, 1, 7);
  list.AddAt(40, 40, 0, 10, 1, 7);
  EXPECT_EQ(list[0].Id, 1);
  EXPECT_EQ(list[1].Id, 2);
  EXPECT_EQ(list[0].ResidualPos, -1);
  EXPECT_EQ(list[0].ResidualMag, -1);
  struct {
    int X, Y, Tolerance, Want;
  } cases[] = {{12, 8, 2, 0}, {13, 10, 2, -1}, {42, 43, 3, 1}, {10, 10, 0, 0}};
  for (auto c : cases) EXPECT_EQ(list.FindNear(c.X, c.Y, c.Tolerance), c.Want) << c.X << "," << c.Y;
  // Position: the rounded centroid once measured, else the pixel taken.
  int x, y;
  ASSERT_TRUE(list.Position(0, x, y));
  EXPECT_EQ(x, 10);
  list[0].CentroidX = 10.6f, list[0].CentroidY = 9.4f;
  list.Position(0, x, y);
  EXPECT_EQ(x, 11);
  EXPECT_EQ(y, 9);
  EXPECT_FALSE(list.Position(2, x, y));
  // CopyTo renumbers.
  TStarList other;
  TStarItem a, b;
  a.Id = 5, b.Id = 9;
  other.Items = {a, b};
  TStarList copy;
  other.CopyTo(copy);
  EXPECT_EQ(copy[0].Id, 1);
  EXPECT_EQ(copy[1].Id, 2);
  EXPECT_EQ(copy.NextId, 3);
  // Delete, Truncate and RemoveNear ignore what does not exist.
  list.Delete(5);
  list.Truncate(7);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_FALSE(list.RemoveNear(100, 100));
  EXPECT_TRUE(list.RemoveNear(41, 39));
  EXPECT_EQ(list.Count(), 1);
  list.Truncate(0);
  EXPECT_TRUE(list.IsEmpty());
  list.Clear();
  EXPECT_EQ(list.NextId, 1);
  // Sorting by flux keeps equal ones in order; the shared list round-trips.
  TStarList f;
  for (double flux : {5.0, 9.0, 5.0, 1.0}) f.AddAt(0, 0, 0, 0, 0, 1).Flux = flux;
  f.SortByFlux();
  EXPECT_EQ(f[0].Id, 2);
  EXPECT_EQ(f[1].Id, 1);
  EXPECT_EQ(f[2].Id, 3);
  f.SaveShared();
  TStarList g;
  g.LoadShared();
  EXPECT_EQ(g.Count(), 4);
}

TEST(StarDetect, RefusesWhatIsNoStar) {
  auto im = Flat(100, 100, 100);
  TRng rng(3);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) im->MainPlane.Row(y)[x] = float(100 + std::nearbyint(3 * rng.Gauss()));
  int fx, fy;
  // A hot pixel whose neighbours are at sky level.
  im->MainPlane.SetPixel(50, 50, 5000);
  EXPECT_FALSE(DetectStarNear(*im, 50, 50, false, 4.5, 10.5, 1.2, fx, fy));
  // An elongated object: widths about 6 and 1.2.
  for (int x = 21; x <= 27; ++x)
    for (int y = 19; y <= 21; ++y) im->MainPlane.SetPixel(x, y, y == 20 ? 3000.0f : 1000.0f);
  im->MainPlane.SetPixel(24, 20, 3100);
  EXPECT_FALSE(DetectStarNear(*im, 24, 20, false, 4.5, 10.5, 1.2, fx, fy));
  // A real star two pixels away from the pointer is not "near".
  TTrueStar s{75.3, 70.6, 40000, 3.0};
  for (int y = 60; y < 82; ++y)
    for (int x = 64; x < 86; ++x) im->MainPlane.Row(y)[x] += float(PixelLight(s, x, y));
  EXPECT_TRUE(DetectStarNear(*im, 75, 71, false, 4.5, 10.5, 1.2, fx, fy));
  EXPECT_EQ(fx, 75);
  EXPECT_EQ(fy, 71);
  EXPECT_TRUE(DetectStarNear(*im, 74, 70, false, 4.5, 10.5, 1.2, fx, fy));
  EXPECT_FALSE(DetectStarNear(*im, 73, 71, false, 4.5, 10.5, 1.2, fx, fy));
  // Even apertures: the corner nearest the light (the star is up and left of pixel 75, 71's
  // centre in y, so the lower-left of the 2 x 2 block moves down).
  EXPECT_TRUE(DetectStarNear(*im, 75, 71, true, 4.5, 10.5, 1.2, fx, fy));
  EXPECT_EQ(fx, 75);
  EXPECT_EQ(fy, 70);
}

TEST(StarDetect, ImageBordersGiveNoWidths) {
  auto im = Flat(40, 30, 100);
  float fx, fy;
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 10}, {10, 0}, {39, 10}, {10, 29}}) {
    EstimateFWHM(*im, x, y, 100, fx, fy);
    EXPECT_EQ(fx, 0.5f) << x << "," << y;
    EXPECT_EQ(fy, 0.5f);
  }
  // A star in the corner is measured from mirrored pixels without reading outside.
  im->MainPlane.SetPixel(0, 0, 5000);
  TStarItem s = Item(0, 0, 7, 1, 10);
  Measure(*im, s);
  EXPECT_GT(s.Flux, 0);
  int dx, dy;
  EXPECT_FALSE(DetectStarNear(*im, 0, 0, false, 4.5, 10.5, 1.2, dx, dy));
}

TEST(StarMeasure, ColourImagesMeasureTheirLuminance) {
  TFieldSpec f;
  f.Width = f.Height = 96;
  const std::vector<TTrueStar> stars = {{48.3, 47.8, 200000, 3.2}};
  auto g = MakeField(f, stars);
  f.Seed = 2;
  auto r = MakeField(f, stars);
  f.Seed = 3;
  auto b = MakeField(f, stars);
  auto color = std::make_unique<TAImage>();
  color->Allocate(96, 96, true);
  std::copy(g->MainPlane.Data, g->MainPlane.Data + g->Count(), color->MainPlane.Data);
  std::copy(r->MainPlane.Data, r->MainPlane.Data + r->Count(), color->RedPlane->Data);
  std::copy(b->MainPlane.Data, b->MainPlane.Data + b->Count(), color->BluePlane->Data);
  color->IsFloat = true;
  auto lum = Flat(96, 96, 0);
  lum->IsFloat = true;
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) lum->MainPlane.Row(y)[x] = color->Luminance(x, y);
  TStarItem a = Item(48, 48, 9, 1, 12), c = a;
  Measure(*color, a);
  Measure(*lum, c);
  EXPECT_EQ(a.Flux, c.Flux);
  EXPECT_EQ(a.Background, c.Background);
  EXPECT_EQ(a.CentroidX, c.CentroidX);
  EXPECT_EQ(a.FwhmY, c.FwhmY);
}

TEST(StarMeasure, SkyPositionAndMagnitudeFromTheSolutions) {
  TFieldSpec f;
  f.Width = f.Height = 128;
  auto im = MakeField(f, {{64.4, 63.7, 150000, 3.0}});
  // 1 arc second per pixel around RA 150, Dec +30, north up.
  im->HasAstrometry = true;
  const double a[8] = {150, 30, 64, 64, -1.0 / 3600, 0, 0, 1.0 / 3600};
  std::copy(a, a + 8, im->Astrometry);
  im->HasPhotometry = true;
  im->Photometry[0] = 25;
  im->Photometry[1] = -1.0857;
  TStarItem s = Item(64, 64, 9, 1, 12);
  Measure(*im, s);
  ASSERT_TRUE(s.SkyValid);
  double ra, dec;
  im->PixelToSky(s.CentroidX, s.CentroidY, ra, dec);
  EXPECT_EQ(s.RA, RoundTo(ra, -6));
  EXPECT_EQ(s.Dec, RoundTo(dec, -6));
  ASSERT_TRUE(s.MagnitudeValid);
  EXPECT_EQ(s.Magnitude, im->FluxToMagnitude(s.Flux));
  // Integer data: the flux is a whole number.
  EXPECT_EQ(s.Flux, std::nearbyint(s.Flux));
}

// Accuracy on noisy fields: each star measured where the pointer would take it.
// The widths come from the row and the column through the brightest pixel, with the half
// level taken from that pixel: a star between pixels, and the pointed core of a Moffat profile,
// read a few per cent wide. Gaussian stars stay within 10 %, Moffat stars within 12 %.
struct TAccuracyCase {
  const char* Name;
  double Fwhm;
  bool Moffat;
  double WidthTolerance;
};

class StarAccuracy : public testing::TestWithParam<TAccuracyCase> {};

TEST_P(StarAccuracy, CentroidWidthAndFluxOfKnownStars) {
  const TAccuracyCase c = GetParam();
  TFieldSpec f;
  f.Width = f.Height = 600;
  f.Sky = 1000;
  f.ReadNoise = 8;
  f.Saturation = 1e9;  // no saturation here
  const auto stars = GridStars(f.Width, f.Height, 50, c.Fwhm, c.Moffat, 7);
  auto im = MakeField(f, stars);
  const int r1 = 11, r2 = 2, r3 = 12;
  const float ra = 5.75f, ri = 7.6f, ro = 13.75f;
  int checked = 0;
  for (const TTrueStar& t : stars) {
    int x, y;
    ASSERT_TRUE(DetectStarNear(*im, int(std::nearbyint(t.X)), int(std::nearbyint(t.Y)), false, 4.5,
                               10.5, 1.2, x, y))
        << t.X << "," << t.Y;
    TStarItem s = Item(x, y, r1, r2, r3);
    Measure(*im, s);
    if (s.SNR <= 50) continue;
    ++checked;
    EXPECT_LT(std::hypot(s.CentroidX - t.X, s.CentroidY - t.Y), 0.1) << c.Name << " at " << t.X << "," << t.Y;
    EXPECT_NEAR(s.FwhmX, c.Fwhm, c.WidthTolerance * c.Fwhm) << c.Name << " at " << t.X << "," << t.Y;
    EXPECT_NEAR(s.FwhmY, c.Fwhm, c.WidthTolerance * c.Fwhm) << c.Name << " at " << t.X << "," << t.Y;
    // What the method measures of this star: its light in the aperture less the aperture's
    // share of its light in the ring, which the ring's middle third takes for sky (about the
    // median of the star's light there); compared within 4 sigma of the noise.
    std::vector<std::pair<int, int>> ap, ring;
    for (int j = y - 14; j <= y + 14; ++j)
      for (int i = x - 14; i <= x + 14; ++i) {
        const float d = std::sqrt(float((i - x) * (i - x) + (j - y) * (j - y)));
        if (d <= ra) ap.push_back({i, j});
        else if (d > ri && d <= ro) ring.push_back({i, j});
      }
    const double n = double(ap.size());
    std::vector<double> wing;
    for (auto p : ring) wing.push_back(LightIn(t, {p}));
    std::nth_element(wing.begin(), wing.begin() + wing.size() / 2, wing.end());
    const double expected = LightIn(t, ap) - n * wing[wing.size() / 2];
    const double pix = f.ReadNoise * f.ReadNoise + f.Sky / f.Gain;
    const double sigma = std::sqrt(n * pix + n * n * 4 * pix / double(ring.size()) + expected / f.Gain);
    EXPECT_NEAR(s.Flux, expected, 4 * sigma) << c.Name << " at " << t.X << "," << t.Y;
  }
  EXPECT_GT(checked, 80);
}

INSTANTIATE_TEST_SUITE_P(Profiles, StarAccuracy,
                         testing::Values(TAccuracyCase{"Gaussian3.6", 3.6, false, 0.10},
                                         TAccuracyCase{"Gaussian4.5", 4.5, false, 0.10},
                                         TAccuracyCase{"Moffat4.5", 4.5, true, 0.12}),
                         [](const auto& info) { return std::string(info.param.Name).substr(0, 6) +
                                                       std::to_string(int(info.param.Fwhm * 10)); });
