// The star finder: tile layout, candidate merging, the search on fields with known stars
// (accuracy, edges, tile overlaps, saturation, colour, float data), thread independence and
// star marking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "StarField.h"
#include "annot/uAnnotate.h"
#include "astro/StarOptions.h"
#include "astro/uFinder.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"

using namespace startest;

namespace {

// A saturated star: a Gaussian clipped at the camera's full scale.
void AddSaturated(TAImage& im, double cx, double cy, double peak, double fwhm, float full = 65535) {
  const double sigma = fwhm / 2.3548;
  for (int y = std::max(0, int(cy) - 20); y <= std::min(im.Height() - 1, int(cy) + 20); ++y)
    for (int x = std::max(0, int(cx) - 20); x <= std::min(im.Width() - 1, int(cx) + 20); ++x) {
      float& v = im.MainPlane.Row(y)[x];
      const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      v = float(std::min<double>(full, v + peak * std::exp(-r2 / (2 * sigma * sigma))));
    }
}

bool FoundNear(const TStarList& list, double x, double y, double tol) {
  for (const TStarItem& s : list.Items)
    if (std::hypot(s.CentroidX - x, s.CentroidY - y) <= tol) return true;
  return false;
}

}  // namespace

TEST(StarFinderTiles, Layout) {
  struct {
    int Size, Count;
    std::vector<int> Starts;
    std::vector<bool> Edges;
  } cases[] = {
      {71, 0, {}, {}},
      {72, 1, {0}, {true}},
      {100, 2, {0, 28}, {false, true}},
      {132, 2, {0, 60}, {false, true}},  // the second tile ends exactly at the last pixel
      {133, 3, {0, 60, 61}, {false, false, true}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(FinderTileCount(c.Size), c.Count) << c.Size;
    for (int i = 0; i < c.Count; ++i) {
      bool edge;
      EXPECT_EQ(FinderTileStart(i, c.Size, edge), c.Starts[size_t(i)]) << c.Size << " tile " << i;
      EXPECT_EQ(edge, c.Edges[size_t(i)]) << c.Size << " tile " << i;
    }
  }
  // 4092 = 68 x 60 + 12: the last tile fits exactly and must still reach the last columns.
  bool edge;
  EXPECT_EQ(FinderTileCount(4092), 68);
  EXPECT_EQ(FinderTileStart(67, 4092, edge), 4020);
  EXPECT_TRUE(edge);
}

TEST(StarFinderTiles, MergeKeepsTheStrongerOfCloseCandidates) {
  using V = std::vector<TStarCandidate>;
  struct {
    const char* Name;
    V In;
    std::vector<int> Kept;  // strengths that remain, strongest first
  } cases[] = {
      {"3 and 2 apart", {{50, 10, 10}, {80, 13, 12}}, {80}},
      {"4 apart in x", {{50, 10, 10}, {80, 14, 10}}, {80, 50}},
      {"4 apart in y", {{50, 10, 10}, {80, 10, 14}}, {80, 50}},
      {"equal: the later stays", {{70, 10, 10}, {70, 11, 11}}, {70}},
      {"one", {{5, 1, 1}}, {5}},
  };
  for (auto& c : cases) {
    V v = c.In;
    const int n = TStarFinder::MergeCandidates(v);
    ASSERT_EQ(n, int(c.Kept.size())) << c.Name;
    for (int i = 0; i < n; ++i) EXPECT_EQ(v[size_t(i)].Strength, c.Kept[size_t(i)]) << c.Name;
  }
  // A duplicate with more than ten other candidates between them in x order still merges.
  V crowd;
  crowd.push_back({100, 500, 10});
  for (int i = 0; i < 14; ++i) crowd.push_back({10 + i, uint16_t(500 + i % 3), uint16_t(100 + 20 * i)});
  crowd.push_back({90, 502, 11});
  const int n = TStarFinder::MergeCandidates(crowd);
  EXPECT_EQ(n, 15);
  EXPECT_EQ(crowd[0].Strength, 100);
  EXPECT_EQ(crowd[1].Strength, 23);
}

TEST(StarFinderTiles, HotPixelsAndOverlaps) {
  TFieldSpec f;
  f.Width = 140, f.Height = 100;
  f.ReadNoise = 5;
  auto im = MakeField(f, {{62.2, 40.4, 60000, 3.0}});
  im->MainPlane.SetPixel(100, 70, 30000);  // a hot pixel: neighbours at sky level
  TStarFinder finder;
  finder.FindCandidates(*im, 10, 11);
  // Column 62 lies in the accepted area of the first and the second tile: found once.
  ASSERT_EQ(finder.Count, 1);
  EXPECT_EQ(finder.Candidates[0].CX, 62);
  EXPECT_EQ(finder.Candidates[0].CY, 40);
  // Too small for any tile.
  auto small = MakeField({.Width = 71, .Height = 200}, {{35, 100, 60000, 3.0}});
  finder.FindCandidates(*small, 10, 11);
  EXPECT_EQ(finder.Count, 0);
}

// Every star reported lies on a true star; the centroids of good stars are within 0.1 pixel,
// the widths within 10 % (12 % for the pointed Moffat core, see StarAccuracy), and nearly
// every true star is found.
struct TFieldCase {
  const char* Name;
  double Fwhm;
  bool Moffat;
  double WidthTolerance;
};
class StarFinderField : public testing::TestWithParam<TFieldCase> {};

TEST_P(StarFinderField, FindsTheKnownStars) {
  const TFieldCase c = GetParam();
  TFieldSpec f;
  f.Width = f.Height = 2048;
  f.Saturation = 1e9;
  const auto stars = GridStars(f.Width, f.Height, 96, c.Fwhm, c.Moffat, 11);
  auto im = MakeField(f, stars);
  auto list = FindBrightStars(*im, 1000, 0);
  ASSERT_GT(list->Count(), int(stars.size()) * 95 / 100) << c.Name;
  int good = 0;
  for (const TStarItem& s : list->Items) {
    double d;
    const TTrueStar* t = Nearest(stars, s.CentroidX, s.CentroidY, d);
    ASSERT_LT(d, 1.0) << c.Name << " star at " << s.CentroidX << "," << s.CentroidY;
    EXPECT_LE(std::hypot(s.X - t->X, s.Y - t->Y), 1.0);
    if (s.SNR <= 50) continue;
    ++good;
    EXPECT_LT(d, 0.1) << c.Name << " at " << t->X << "," << t->Y;
    EXPECT_NEAR(s.FwhmX, c.Fwhm, c.WidthTolerance * c.Fwhm) << c.Name << " at " << t->X << "," << t->Y;
    EXPECT_NEAR(s.FwhmY, c.Fwhm, c.WidthTolerance * c.Fwhm) << c.Name << " at " << t->X << "," << t->Y;
  }
  EXPECT_GT(good, list->Count() / 2);
  // Brightest peak first, and the peak is the pixel value at X, Y.
  for (int i = 1; i < list->Count(); ++i) EXPECT_GE((*list)[i - 1].Flux, (*list)[i].Flux);
  for (const TStarItem& s : list->Items) EXPECT_EQ(s.Flux, im->MainPlane.At(s.X, s.Y));
}

INSTANTIATE_TEST_SUITE_P(Profiles, StarFinderField,
                         testing::Values(TFieldCase{"Gaussian", 4.0, false, 0.10},
                                         TFieldCase{"Moffat", 4.5, true, 0.12}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(StarFinder, StarsAtEdgesAndTileBorders) {
  TFieldSpec f;
  f.Width = 300, f.Height = 200;
  f.ReadNoise = 6;
  std::vector<TTrueStar> stars;
  // Along the left and right borders, on tile seams (60, 62, 120) and near the bottom and top.
  for (double x : {4.3, 62.2, 150.1, 236.7, 295.4}) stars.push_back({x, 100.3, 150000, 3.0});
  for (double x : {59.6, 120.5}) stars.push_back({x, 40.5, 150000, 3.0});
  for (double y : {4.6, 62.0, 195.2}) stars.push_back({180.4, y, 150000, 3.0});
  auto im = MakeField(f, stars);
  auto list = FindBrightStars(*im, 50, 0);
  for (const TTrueStar& t : stars) EXPECT_TRUE(FoundNear(*list, t.X, t.Y, 1.0)) << t.X << "," << t.Y;
  EXPECT_EQ(list->Count(), int(stars.size()));
}

TEST(StarFinder, SaturatedPlateauOnATileCornerHidesNothing) {
  TFieldSpec f;
  f.Width = f.Height = 250;
  f.ReadNoise = 6;
  // Tile (1, 1) spans 60..131; its only other star sits in its middle, where no other tile
  // accepts peaks. The saturated star's plateau covers the tile's first pixel.
  auto im = MakeField(f, {{100.3, 99.6, 200000, 3.5}});
  AddSaturated(*im, 58.2, 58.4, 400000, 4.0);
  ASSERT_EQ(im->MainPlane.At(60, 60), 65535);
  auto list = FindBrightStars(*im, 100, 0);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_TRUE(FoundNear(*list, 100.3, 99.6, 0.3));
  // The saturated one comes first with the full-scale peak, its position on the plateau.
  const TStarItem& sat = (*list)[0];
  EXPECT_EQ(sat.Flux, 65535);
  EXPECT_EQ(im->MainPlane.At(sat.X, sat.Y), 65535);
  // Measured from the plateau's first pixel, the centroid of a clipped star lies within its
  // plateau but not at its middle.
  EXPECT_NEAR(sat.CentroidX, 58.2, 2.5);
  EXPECT_NEAR(sat.CentroidY, 58.4, 2.5);
}

TEST(StarFinder, PeakLimitCountAndEmptyImages) {
  TFieldSpec f;
  f.Width = f.Height = 400;
  const auto stars = GridStars(400, 400, 80, 3.0, false, 5, 30000, 300000);
  auto im = MakeField(f, stars);
  auto all = FindBrightStars(*im, 100, 0);
  ASSERT_EQ(all->Count(), int(stars.size()));
  auto few = FindBrightStars(*im, 5, 0);
  ASSERT_EQ(few->Count(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ((*few)[i].Flux, (*all)[i].Flux);
  const double limit = (*all)[10].Flux;
  auto bright = FindBrightStars(*im, 100, limit);
  EXPECT_EQ(bright->Count(), 11);
  for (const TStarItem& s : bright->Items) EXPECT_GE(s.Flux, limit);
  // Noise only, a flat frame, and a frame below the tile size give nothing.
  EXPECT_TRUE(FindBrightStars(*MakeField(f, {}), 100, 0)->IsEmpty());
  TAImage flat;
  flat.Allocate(300, 300, false);
  flat.MainPlane.Fill(1000);
  EXPECT_TRUE(FindBrightStars(flat, 100, 0)->IsEmpty());
  EXPECT_TRUE(FindBrightStars(*MakeField({.Width = 60, .Height = 60}, {{30, 30, 1e5, 3}}), 10, 0)->IsEmpty());
}

TEST(StarFinder, AutomaticAperturesFollowTheWidth) {
  struct {
    int Width, R1, R3;
  } cases[] = {{1000, 5, 10}, {2000, 7, 11}, {2500, 9, 12}, {4000, 11, 13}};
  for (auto c : cases) {
    TFieldSpec f;
    f.Width = c.Width, f.Height = 100;
    auto im = MakeField(f, {{c.Width / 2 + 0.3, 50.2, 200000, 3.6}});
    TStarList list;
    FindStars(*im, list, 100, false, kAutoParam, kAutoParam, kAutoParam, kAutoParam, kAutoParam,
              12, kAutoParam, kAutoParam);
    ASSERT_EQ(list.Count(), 1) << c.Width;
    EXPECT_EQ(list[0].R1, c.R1) << c.Width;
    EXPECT_EQ(list[0].R2, 1);
    EXPECT_EQ(list[0].R3, c.R3) << c.Width;
  }
  // On a 2000-pixel-wide frame the smallest width accepted is 1.4: a star of 1.2 is refused,
  // one of 1.7 kept.
  TFieldSpec f;
  f.Width = 2000, f.Height = 100;
  TStarList list;
  FindStars(*MakeField(f, {{500.0, 50.0, 80000, 1.2}, {1500.0, 50.0, 80000, 1.7}}), list, 100,
            false, kAutoParam, kAutoParam, kAutoParam, kAutoParam, kAutoParam, 12, kAutoParam,
            kAutoParam);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0].X, 1500);
}

TEST(StarFinder, ColourFloatAndThreadsGiveTheSameStars) {
  TFieldSpec f;
  f.Width = 700, f.Height = 500;
  const auto stars = GridStars(700, 500, 70, 3.3, false, 9);
  auto grey = MakeField(f, stars);
  auto ref = FindBrightStars(*grey, 200, 0);
  ASSERT_GT(ref->Count(), 50);

  // Threads and vector code off: every field identical.
  SetPermitMT(false);
  SetPermitSSE(false);
  auto single = FindBrightStars(*grey, 200, 0);
  SetPermitMT(true);
  SetPermitSSE(true);
  ASSERT_EQ(single->Count(), ref->Count());
  for (int i = 0; i < ref->Count(); ++i) {
    EXPECT_EQ((*single)[i].CentroidX, (*ref)[i].CentroidX);
    EXPECT_EQ((*single)[i].Flux, (*ref)[i].Flux);
    EXPECT_EQ((*single)[i].SNR, (*ref)[i].SNR);
  }

  // Colour: the same field in all three planes is found at the same places.
  TAImage color;
  color.Allocate(700, 500, true);
  for (int i = 0; i < 3; ++i) std::copy(grey->MainPlane.Data, grey->MainPlane.Data + grey->Count(), color.Plane(i)->Data);
  color.IsFloat = false;
  auto c = FindBrightStars(color, 200, 0);
  ASSERT_EQ(c->Count(), ref->Count());
  for (int i = 0; i < ref->Count(); ++i) EXPECT_NEAR((*c)[i].CentroidX, (*ref)[i].CentroidX, 1e-3);

  // Floating-point data normalised to 0..1 gives the same stars: searched and measured in a
  // 65535th of its range, not in whole units, of which it has one.
  TAImage norm;
  norm.Allocate(700, 500, false);
  for (int k = 0; k < grey->Count(); ++k) norm.MainPlane.Data[k] = grey->MainPlane.Data[k] / 65535.0f;
  norm.IsFloat = true;
  norm.RecomputeMinMax();
  auto n = FindBrightStars(norm, 200, 0);
  int same = 0;
  for (const TStarItem& s : ref->Items) same += FoundNear(*n, s.CentroidX, s.CentroidY, 0.01) ? 1 : 0;
  EXPECT_GE(same, ref->Count() - 2);
  EXPECT_LE(n->Count(), ref->Count() + 2);
  int fx, fy;
  const TStarItem& bright = (*ref)[ref->Count() / 2];
  EXPECT_TRUE(DetectStarNear(norm, bright.X, bright.Y, false, 4.5, 10.5, 1.2, fx, fy));
}

// A floating-point frame of small values (sky 50, stars up to 150 above it) and the same frame
// times 100 are one exposure in two units: the same stars are accepted, their fluxes keep
// their ratios, and the signal-to-noise ratio is that of the data's own units, the same for
// both once the gain (electrons per unit) follows the scale.
TEST(StarFinder, AFloatFrameAndItsHundredfoldAgree) {
  TFieldSpec f;
  f.Width = 420, f.Height = 300;
  f.Sky = 50, f.ReadNoise = 1, f.Gain = 3.5, f.Integer = false;
  auto small = MakeField(f, GridStars(420, 300, 60, 3.3, false, 4, 250, 1900));
  ASSERT_LT(small->DataMax - small->DataMin, 256);
  TAImage big;
  big.Allocate(f.Width, f.Height, false);
  for (int k = 0; k < small->Count(); ++k) big.MainPlane.Data[k] = small->MainPlane.Data[k] * 100;
  big.IsFloat = true;
  big.RecomputeMinMax();
  big.RecomputeBackground();

  std::vector<double> fluxSmall, fluxBig;
  auto a = FindBrightStars(*small, 100, -HUGE_VAL, &fluxSmall);
  auto b = FindBrightStars(big, 100, -HUGE_VAL, &fluxBig);
  ASSERT_GE(a->Count(), 25);
  ASSERT_EQ(b->Count(), a->Count());
  for (int i = 0; i < a->Count(); ++i) {
    const TStarItem &sa = (*a)[i], &sb = (*b)[i];
    EXPECT_EQ(sa.X, sb.X);
    EXPECT_EQ(sa.Y, sb.Y);
    EXPECT_NEAR(sa.CentroidX, sb.CentroidX, 1e-3);
    EXPECT_NEAR(fluxBig[size_t(i)] / fluxSmall[size_t(i)], 100, 1e-3);
    // The same star measured in both frames, the gain following the unit.
    TStarItem ma = sa, mb = sb;
    MeasureStar(*small, ma, true, nullptr, 3.5, 0, true);
    MeasureStar(big, mb, true, nullptr, 0.035, 0, true);
    // The model in data units: g F / sqrt(g F + n g B), n the pixels of the aperture.
    const double F = ma.Flux, B = ma.Background, n = std::round((ma.ApertureSum - F) / B);
    EXPECT_NEAR(ma.SNR, 3.5 * F / std::sqrt(3.5 * F + n * 3.5 * B), 1e-3 * ma.SNR) << i;
    EXPECT_FLOAT_EQ(sa.SNR, ma.SNR) << "the finder reports the same measurement";
    EXPECT_NEAR(mb.SNR, ma.SNR, 1e-4 * ma.SNR) << i;
    EXPECT_NEAR(mb.Flux / ma.Flux, 100, 1e-3) << i;
  }
}

TEST(StarMarking, MarksBrightStarsAndKeepsTheUsersCircles) {
  TFieldSpec f;
  f.Width = f.Height = 300;
  auto im = MakeField(f, {{80.2, 80.3, 1e5, 3.0}});  // peak near 11000: below the marking level
  AddSaturated(*im, 200.4, 100.2, 200000, 3.5);        // clipped: saturated
  AddSaturated(*im, 120.1, 220.6, 58000, 3.5);         // peak about 59000: marked, not saturated
  TAnnotationList list;
  auto user = std::make_unique<TAnnotation>();
  user->Kind = akCircle;
  user->X1 = 10, user->Y1 = 10, user->X2 = 30, user->Y2 = 30;
  list.Add(std::move(user));
  list.AddStarMarker(5, 5, 21, kStarMarkColour, 3);  // an earlier marking
  list.Modified = false;
  TCameraImageOptions o;
  ASSERT_TRUE(MarkStars(*im, list, o));
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[0]->X1, 10);  // the user's circle stays
  EXPECT_FALSE(list.Modified);
  int red = 0, yellow = 0;
  for (int i = 1; i < 3; ++i) {
    const TAnnotation& a = *list[i];
    ASSERT_TRUE(IsStarMarker(a));
    EXPECT_EQ(a.FrameWidth(), 49);
    EXPECT_EQ(a.FrameHeight(), 43);
    if (a.ShapeColor == kSaturatedMarkColour) {
      ++red;
      EXPECT_EQ(a.LineWidth, 4);
      EXPECT_NEAR(a.CentreX(), 200, 1.5);
      EXPECT_NEAR(a.CentreY(), 100, 1.5);
    } else {
      ++yellow;
      EXPECT_EQ(a.LineWidth, 3);
      EXPECT_NEAR(a.CentreX(), 120, 1);
      EXPECT_NEAR(a.CentreY(), 221, 1);
    }
  }
  EXPECT_EQ(red, 1);
  EXPECT_EQ(yellow, 1);
  // Marking again replaces the marks; unsaved edits of the list stay unsaved.
  list.Modified = true;
  ASSERT_TRUE(MarkStars(*im, list, o));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_TRUE(list.Modified);
  // Nothing to mark and nothing marked: no change at all.
  TAnnotationList empty;
  EXPECT_FALSE(MarkStars(*MakeField(f, {}), empty, o));
  EXPECT_TRUE(empty.IsEmpty());
}

// Blank pixels (no data) hold whatever value their file gave the BLANK code; a bright one must
// not pass for a star, and a blank patch next to a star must not be its sky.
TEST(StarFinder, BlankPixelsAreNoStarsAndNoSky) {
  TFieldSpec f;
  f.Width = f.Height = 200;
  f.ReadNoise = 6;
  auto im = MakeField(f, {{60.3, 70.4, 150000, 3.0}});
  // A Gaussian bump of blank pixels (a saturated BLANK code on a bad column block).
  for (int y = 140; y < 150; ++y)
    for (int x = 130; x < 140; ++x) {
      im->MainPlane.Row(y)[x] = float(30000 - 200 * (std::abs(x - 135) + std::abs(y - 145)));
      im->MainPlane.MarkBlanks().Set(int64_t(y) * 200 + x);
    }
  auto list = FindBrightStars(*im, 20, 0);
  ASSERT_EQ(list->Count(), 1);
  EXPECT_TRUE(FoundNear(*list, 60.3, 70.4, 0.5));
}
