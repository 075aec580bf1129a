// Image shift from star patterns: segments, the pair search, known fractional shifts, the
// rotation and scale limits, the centre-of-light fallback and images without stars.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "StarField.h"
#include "astro/PatternFinder.h"
#include "core/Errors.h"

using namespace startest;

namespace {

constexpr int kW = 1024, kH = 1024;

std::vector<TTrueStar> RandomStars(int n, uint64_t seed) {
  TRng rng(seed);
  std::vector<TTrueStar> out;
  while (int(out.size()) < n) {
    TTrueStar s;
    s.X = 40 + rng.Uniform() * (kW - 80);
    s.Y = 40 + rng.Uniform() * (kH - 80);
    s.Flux = 30000 * std::pow(20.0, rng.Uniform());
    s.Fwhm = 3.2;
    bool apart = true;
    for (const TTrueStar& t : out) apart = apart && std::hypot(t.X - s.X, t.Y - s.Y) > 20;
    if (apart) out.push_back(s);
  }
  return out;
}

// The stars moved: rotated by angle degrees and scaled about the frame centre, then shifted.
std::vector<TTrueStar> Moved(std::vector<TTrueStar> stars, double dx, double dy,
                             double angle = 0, double scale = 1) {
  const double c = std::cos(angle * std::numbers::pi / 180) * scale;
  const double s = std::sin(angle * std::numbers::pi / 180) * scale;
  const double cx = kW / 2, cy = kH / 2;
  for (TTrueStar& t : stars) {
    const double x = t.X - cx, y = t.Y - cy;
    t.X = cx + c * x - s * y + dx;
    t.Y = cy + s * x + c * y + dy;
  }
  return stars;
}

TFieldSpec Spec(uint64_t seed) {
  TFieldSpec f;
  f.Width = kW, f.Height = kH;
  f.Seed = seed;
  return f;
}

}  // namespace

TEST(PatternFinder, SegmentsOfReferenceAndTarget) {
  TPatternFinder f;
  f.AddPatternStar(0, 0);
  f.AddPatternStar(10, 0);
  f.AddPatternStar(0, 10);
  f.SetReference(30, 5);
  // Each pair once, from the lower star to the upper one; both ways when level.
  const auto& r = f.ReferenceSegments();
  ASSERT_EQ(r.size(), 4u);
  std::vector<int> angles;
  for (const auto& s : r) angles.push_back(s.Angle);
  EXPECT_EQ(angles, (std::vector<int>{180, 0, 90, 135}));
  EXPECT_EQ(r[3].Length, 14);
  EXPECT_EQ(r[3].K, 1);
  EXPECT_EQ(r[3].J, 2);
  f.AddPatternStar(10, 0);
  f.AddPatternStar(0, 0);
  f.AddPatternStar(3, 10);
  f.SetTarget(30, 11);
  // Only the pair 14 apart is long enough: two segments, opposite directions.
  const auto& t = f.TargetSegments();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].Angle - t[1].Angle, t[0].Angle > 0 ? 180 : -180);
  EXPECT_EQ(f.TargetStars()[0].X, 0);  // sorted by x
  try {
    f.MatchSegments(2, 5, 1.02, 0.005);
    ADD_FAILURE();
  } catch (const EImageError& e) {
    EXPECT_STREQ(e.what(), "Find smin");
  }
  try {
    f.MatchSegments(2, 5, 1.0005, 0.98);
    ADD_FAILURE();
  } catch (const EImageError& e) {
    EXPECT_STREQ(e.what(), "Find smax");
  }
}

TEST(PatternFinder, ExactShiftOfThePartExample) {
  // Star lists given directly: the other image's stars, and this image's at (+12, -7).
  TStarList a, b;
  TRng rng(4);
  for (int i = 0; i < 25; ++i) {
    TStarItem s;
    s.CentroidX = float(50 + rng.Uniform() * 900);
    s.CentroidY = float(50 + rng.Uniform() * 900);
    a.Add(s);
    s.CentroidX += 12;
    s.CentroidY -= 7;
    b.Add(s);
  }
  const TPatternMatch m = MatchStarPatterns(a, b, kW, kH);
  ASSERT_TRUE(m.Found);
  EXPECT_NEAR(m.Transform.TX, 12, 1e-3);
  EXPECT_NEAR(m.Transform.TY, -7, 1e-3);
  EXPECT_NEAR(m.Transform.R, 1, 1e-6);
  EXPECT_NEAR(m.Transform.S, 0, 1e-6);
  EXPECT_GT(m.Score, 20);
}

struct TShiftCase {
  double DX, DY, Angle, Scale;
  bool Found;
};

class ImageShift : public testing::TestWithParam<TShiftCase> {};

TEST_P(ImageShift, KnownShiftsOfSyntheticFrames) {
  const TShiftCase c = GetParam();
  const auto stars = RandomStars(45, 21);
  auto other = MakeField(Spec(1), stars);
  auto self = MakeField(Spec(2), Moved(stars, c.DX, c.DY, c.Angle, c.Scale));
  const TImageShift r = FindImageShift(*self, *other);
  ASSERT_EQ(r.Found, c.Found) << c.DX << "," << c.DY << " angle " << c.Angle << " scale " << c.Scale;
  if (!c.Found) {
    EXPECT_EQ(r.DX, 0);
    EXPECT_EQ(r.DY, 0);
    return;
  }
  EXPECT_EQ(r.Method, TShiftMethod::Pattern);
  // A star at (x, y) of the other image lies at (x - DX, y - DY) here.
  EXPECT_NEAR(r.DX, -c.DX, 0.1);
  EXPECT_NEAR(r.DY, -c.DY, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, ImageShift,
    testing::Values(TShiftCase{12, -7, 0, 1, true}, TShiftCase{3.3, -5.7, 0, 1, true},
                    TShiftCase{-20.45, 11.15, 0, 1, true}, TShiftCase{0.5, 0.25, 0, 1, true},
                    TShiftCase{-150.7, 80.2, 0, 1, true},
                    // Small turns and scale changes are matched; the shift is that of the centre.
                    TShiftCase{5.2, 3.4, 2, 1, true}, TShiftCase{-4.6, 2.1, 0, 1.01, true},
                    // Beyond 5 degrees or 2 % the patterns do not match (and there are too
                    // many stars for the centres of light).
                    TShiftCase{0, 0, 10, 1, false}, TShiftCase{0, 0, 0, 1.03, false}));

TEST(ImageShiftFallback, FewStarsUseTheCentresOfLight) {
  // Noise-free frames with two stars close together: no segment is long enough, so the
  // centres of light give the shift, to 1/50 pixel.
  TFieldSpec f = Spec(1);
  f.ReadNoise = 0;
  f.Gain = 1e12;
  f.Integer = false;
  const std::vector<TTrueStar> two = {{500.3, 480.6, 2e6, 3.0}, {560.8, 530.1, 1e6, 3.0}};
  auto other = MakeField(f, two);
  auto self = MakeField(f, Moved(two, 7.3, -4.1));
  TImageShift r = FindImageShift(*self, *other);
  ASSERT_TRUE(r.Found);
  EXPECT_EQ(r.Method, TShiftMethod::Light);
  EXPECT_EQ(r.StarsThis, 2);
  EXPECT_NEAR(r.DX, -7.3, 0.021);
  EXPECT_NEAR(r.DY, 4.1, 0.021);
  EXPECT_EQ(std::nearbyint(r.DX * 50), r.DX * 50);

  // Three stars far apart against the same three: the third star's match decides.
  const std::vector<TTrueStar> three = {{150.2, 160.4, 2e6, 3.0}, {880.5, 210.3, 2e6, 3.0},
                                        {450.7, 900.1, 2e6, 3.0}};
  r = FindImageShift(*MakeField(f, Moved(three, -9.4, 6.6)), *MakeField(f, three));
  ASSERT_TRUE(r.Found);
  EXPECT_EQ(r.Method, TShiftMethod::Pattern);
  EXPECT_GT(r.Match.Score, 2.5);
  EXPECT_NEAR(r.DX, 9.4, 0.1);
  EXPECT_NEAR(r.DY, -6.6, 0.1);
  // Turned by 10 degrees the three do not match as a pattern; the centres of light answer.
  r = FindImageShift(*MakeField(f, Moved(three, 0, 0, 10)), *MakeField(f, three));
  ASSERT_TRUE(r.Found);
  EXPECT_EQ(r.Method, TShiftMethod::Light);
}

TEST(ImageShiftFallback, ImagesWithoutStars) {
  auto stars = MakeField(Spec(1), RandomStars(40, 3));
  TAImage blank;
  blank.Allocate(kW, kH, false);
  blank.MainPlane.Fill(1000);
  // Nothing to find in this image, and no light to take a centre of.
  TImageShift r = FindImageShift(blank, *stars);
  EXPECT_FALSE(r.Found);
  EXPECT_EQ(r.Method, TShiftMethod::None);
  EXPECT_EQ(r.DX, 0);
  EXPECT_EQ(r.DY, 0);
  r = FindImageShift(*stars, blank);
  EXPECT_FALSE(r.Found);
  // Noise only on both sides: no pattern, an answer within the frame at most.
  auto n1 = MakeField(Spec(5), {}), n2 = MakeField(Spec(6), {});
  r = FindImageShift(*n1, *n2);
  EXPECT_EQ(r.Match.Found, false);
  EXPECT_LT(std::fabs(r.DX), 0.7 * kW);
}
