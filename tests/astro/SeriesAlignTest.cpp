// Aligning a series on its first frame, and combining it along a moving object's track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "astro/MovingMeasure.h"
#include "astro/SeriesAlign.h"
#include "astro/SeriesFixture.h"
#include "core/ImaColor.h"
#include "ops/IPCombine.h"

using seriestest::TSeries;

namespace {

// Signal-to-noise ratio of a point source at (x, y): the light in a 4-pixel aperture less the
// sky (median of a ring), over the spread of the same aperture's sum on noise, the star-free
// twin of the image made the same way (resampled frames have correlated noise, so the pixel
// spread would flatter them, and a series tracked on a mover smears the stars over its sky).
double ApertureSum(const TAImage& im, double ax, double ay, bool& ok) {
  std::vector<float> ring;
  double sum = 0;
  int n = 0;
  ok = true;
  for (int py = int(ay) - 14; py <= int(ay) + 14; ++py)
    for (int px = int(ax) - 14; px <= int(ax) + 14; ++px) {
      if (px < 0 || py < 0 || px >= im.Width() || py >= im.Height() || im.IsBlank(px, py)) {
        ok = false;
        continue;
      }
      const double d = std::hypot(px - ax, py - ay);
      if (d <= 4) sum += im.GetPixel(px, py), ++n;
      if (d >= 9 && d <= 14) ring.push_back(im.GetPixel(px, py));
    }
  if (ring.empty()) return 0.0;
  std::nth_element(ring.begin(), ring.begin() + ring.size() / 2, ring.end());
  return sum - n * double(ring[ring.size() / 2]);
}

double PointSnr(const TAImage& im, const TAImage& noise, double x, double y) {
  std::vector<double> sums;
  for (int gy = 20; gy < noise.Height() - 20; gy += 10)
    for (int gx = 20; gx < noise.Width() - 20; gx += 10) {
      bool ok;
      const double v = ApertureSum(noise, gx, gy, ok);
      if (ok) sums.push_back(v);
    }
  double mean = 0, ss = 0;
  for (double v : sums) mean += v;
  mean /= double(sums.size());
  for (double v : sums) ss += (v - mean) * (v - mean);
  bool ok;
  return ApertureSum(im, x, y, ok) / std::sqrt(ss / double(sums.size() - 1));
}

}  // namespace

TEST(SeriesAlign, EachFrameLinesUpWithTheFirstWithinAHundredthsOfAPixel) {
  const TSeries s = seriestest::FiveFrames();
  auto reference = s.Frame(0);
  TSeriesAligner aligner(*reference);
  EXPECT_GT(aligner.ReferenceStars(), 80);
  for (size_t i = 0; i < s.Frames.size(); ++i) {
    SCOPED_TRACE(i);
    const TFrameAlignment a = aligner.Align(*s.Frame(i));
    ASSERT_TRUE(a.Found) << a.Note;
    EXPECT_GT(a.Matched, 60);
    EXPECT_LT(a.Residual, 0.1);
    EXPECT_NEAR(a.Rotation, s.Frames[i].Angle, 0.01);
    EXPECT_NEAR(a.Scale, 1, 1e-4);
    // The transform against the truth, over the whole star field.
    double worst = 0;
    for (const startest::TTrueStar& star : s.Stars) {
      double u, v, tu, tv;
      a.Warp.Apply(star.X, star.Y, u, v);
      s.ToFrame(i, star.X, star.Y, tu, tv);
      worst = std::max(worst, std::hypot(u - tu, v - tv));
    }
    EXPECT_LE(worst, 0.05);
  }
}

TEST(SeriesAlign, AFrameWithoutTheFieldIsNotAlignedAndSaysWhy) {
  const TSeries s = seriestest::FiveFrames();
  TSeriesAligner aligner(*s.Frame(0));
  TSeries other = s;
  other.Stars = startest::GridStars(s.Width, s.Height, 41, 3.0, false, 99, 8000, 300000);
  const TFrameAlignment a = aligner.Align(*other.Frame(1, false));
  EXPECT_FALSE(a.Found);
  EXPECT_FALSE(a.Note.empty());
  TAImage small;
  small.Allocate(64, 64, false);
  EXPECT_FALSE(aligner.Align(small).Found);
}

TEST(SeriesAlign, TrackAndCombineRaisesTheMoversSignalToNoiseBySqrtN) {
  const TSeries s = seriestest::FiveFrames();
  TSeries empty = s;  // the same noise without any light
  empty.Stars.clear();
  std::vector<std::unique_ptr<TAImage>> frames, noise;
  for (size_t i = 0; i < s.Frames.size(); ++i) {
    frames.push_back(s.Frame(i));
    noise.push_back(empty.Frame(i, false));
  }
  TSeriesAligner aligner(*frames[0]);
  double jd0 = 0;
  ASSERT_TRUE(MidExposureJD(frames[0]->Header, jd0));
  std::vector<const TAImage*> images, noiseImages;
  std::vector<TFrameWarp> warps, starWarps;
  double single = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const TFrameAlignment a = aligner.Align(*frames[i]);
    ASSERT_TRUE(a.Found);
    double jd = 0;
    ASSERT_TRUE(MidExposureJD(frames[i]->Header, jd));
    const double minutes = (jd - jd0) * 1440;
    EXPECT_NEAR(minutes, s.Frames[i].Minutes, 1e-5);
    images.push_back(frames[i].get());
    noiseImages.push_back(noise[i].get());
    starWarps.push_back(a.Warp);
    warps.push_back(a.Warp.ShiftedBy(s.VX * minutes, s.VY * minutes));
    TAImage one, oneNoise;
    WarpFrame(*frames[i], warps.back(), one);
    WarpFrame(*noise[i], warps.back(), oneNoise);
    single += PointSnr(one, oneNoise, s.MoverX, s.MoverY) / double(frames.size());
  }
  TAImage tracked, trackedNoise, still, stillNoise;
  CombineFrames(images, warps, TCombineOptions(), tracked);
  CombineFrames(noiseImages, warps, TCombineOptions(), trackedNoise);
  const double gain = PointSnr(tracked, trackedNoise, s.MoverX, s.MoverY) / single;
  EXPECT_NEAR(gain, std::sqrt(5.0), 0.35) << single;
  // Combined on the stars instead, the mover is smeared along its path and gains far less.
  CombineFrames(images, starWarps, TCombineOptions(), still);
  CombineFrames(noiseImages, starWarps, TCombineOptions(), stillNoise);
  EXPECT_LT(PointSnr(still, stillNoise, s.MoverX, s.MoverY), 0.7 * gain * single);
}

TEST(SeriesAlign, MotionInPixelsFromASolutionOrAScale) {
  double vx, vy;
  MotionPixelsFromScale(2, 10, 90, vx, vy);  // due east: left
  EXPECT_NEAR(vx, -5, 1e-12);
  EXPECT_NEAR(vy, 0, 1e-12);
  // A solution 1"/pixel, north up, east left: xi = -x, eta = y (in arcseconds, as radians).
  TAImage im;
  im.HasAstrometry = true;
  const double r = 3.14159265358979323846 / 180 / 3600;
  const double sol[8] = {1.0, 0.5, -r, 0, 0, 0, r, 0};
  std::copy(std::begin(sol), std::end(sol), im.Astrometry);
  ASSERT_TRUE(MotionPixelsFromSolution(im, 3, 0, vx, vy));
  EXPECT_NEAR(vx, 0, 1e-9);
  EXPECT_NEAR(vy, 3, 1e-9);
  ASSERT_TRUE(MotionPixelsFromSolution(im, 3, 90, vx, vy));
  EXPECT_NEAR(vx, -3, 1e-9);
  im.HasAstrometry = false;
  EXPECT_FALSE(MotionPixelsFromSolution(im, 3, 90, vx, vy));
}

TEST(MovingMeasure, PositionsTimesAndSkyPositionsOfTheMover) {
  TSeries s = seriestest::FiveFrames();
  s.MoverFlux = 40000;  // bright enough for a centroid to a few hundredths of a pixel
  for (size_t i = 0; i < s.Frames.size(); ++i) {
    SCOPED_TRACE(i);
    auto frame = s.Frame(i);
    // A known solution: 1.5"/pixel, turned 20 degrees, centred near RA 150, Dec 20.
    const double r = 1.5 / 206264.80624709636, a = 20 * 3.14159265358979323846 / 180;
    const double sol[8] = {150 * 3.14159265358979323846 / 180, 20 * 3.14159265358979323846 / 180,
                           -r * std::cos(a), r * std::sin(a), 160 * r, r * std::sin(a), r * std::cos(a), -160 * r};
    std::copy(std::begin(sol), std::end(sol), frame->Astrometry);
    frame->HasAstrometry = true;
    double tx, ty;
    s.ToFrame(i, s.MoverXAt(i), s.MoverYAt(i), tx, ty);
    const TMovingMeasurement m = MeasureMovingObject(*frame, tx + 1.2, ty - 0.8);
    ASSERT_TRUE(m.Found) << m.Note;
    EXPECT_NEAR(m.X, tx, 0.05);
    EXPECT_NEAR(m.Y, ty, 0.05);
    ASSERT_TRUE(m.HaveTime);
    EXPECT_NEAR((m.MidJD - 2460384.5) * 1440, 60 + s.Frames[i].Minutes, 1e-4);
    ASSERT_TRUE(m.SkyValid);
    double ra, dec;
    frame->PixelToSky(tx, ty, ra, dec);
    EXPECT_LT(std::hypot((m.RA - ra) * std::cos(dec * 3.14159265358979323846 / 180), m.Dec - dec) * 3600, 0.2);
    EXPECT_FALSE(m.MagnitudeValid);
  }
  // Empty sky, and a position off the image.
  auto frame = s.Frame(0, false);
  EXPECT_FALSE(MeasureMovingObject(*frame, s.MoverX, s.MoverY).Found);
  EXPECT_FALSE(MeasureMovingObject(*frame, -40, 10).Found);
}
