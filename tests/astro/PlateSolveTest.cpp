// Plate solving on synthetic fields drawn from the index's own stars (read through the
// library, which query-starkd of the astrometry.net package prints only to six digits) through
// a known solution: several scales, turns, both
// parities, a distortion, noise. The solution written into the header must put every pixel of
// the frame within 0.1 pixel of where the known solution puts its sky position. Failures leave
// the header alone and say why.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SkyField.h"
#include "TestUtil.h"
#include "astro/PlateSolve.h"
#include "core/ImaColor.h"
#include "files/ImaFiles.h"

namespace {

using namespace skyfield;

TSolveHints ScaleHint(const TTruth& t) {
  TSolveHints h;
  h.ScaleLow = t.Scale * 0.95;
  h.ScaleHigh = t.Scale * 1.05;
  return h;
}

// A frame of Gaussian noise about 1000 counts: no stars to solve on.
void RenderNoise(TAImage& noise, int width, int height, unsigned seed) {
  noise.Allocate(width, height, false);
  noise.SetDefaultHeader(-32);
  std::mt19937 rng(seed);
  std::normal_distribution<float> n(1000, 12);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) noise.MainPlane.Row(y)[x] = n(rng);
  noise.IsFloat = true;
  noise.RecomputeMinMax();
  noise.RecomputeBackground();
}

}  // namespace

TEST(PlateSolve, FindsKnownSolutionsToATenthOfAPixel) {
  if (!std::filesystem::exists(kStarIndex)) GTEST_SKIP() << kStarIndex << " not installed";
  struct TCase {
    TTruth Truth;
    enum { Blind, Scale, ScaleAndPosition } Hints;
  };
  // The blind case searches every index file on every core: the lane that solves first must
  // stop the others, and its answer is refined like any other.
  const TCase cases[] = {
      {{83.8, -5.4, 12, 30, false, 1000, 750, 0}, TCase::Scale},
      {{250.4, 36.5, 30, -120, true, 800, 600, 0}, TCase::ScaleAndPosition},
      {{10.7, 41.3, 6, 200, false, 1400, 1000, 3}, TCase::Scale},
      {{305.0, 40.0, 2.5, 5, true, 2000, 1500, 0}, TCase::ScaleAndPosition},
      {{279.2, 38.8, 8, 140, true, 1500, 1100, 0}, TCase::Blind},
  };
  for (const TCase& c : cases) {
    const TTruth& t = c.Truth;
    SCOPED_TRACE(testing::Message() << t.Ra << " " << t.Dec << " " << t.Scale << "\"/px");
    TAImage im;
    Render(t, im, 11);
    TSolveHints hints = c.Hints == TCase::Blind ? TSolveHints() : ScaleHint(t);
    if (c.Hints == TCase::ScaleAndPosition) {
      hints.HavePosition = true;
      hints.Ra = t.Ra + 0.3;
      hints.Dec = t.Dec - 0.2;
      hints.Radius = 2;
    }
    const TSolveResult r = PlateSolve(im, hints, kIndexDir);
    ASSERT_TRUE(r.Solved) << r.Message;
    EXPECT_EQ(r.Parity, t.Flipped ? -1 : 1);
    EXPECT_NEAR(r.Scale, t.Scale, t.Scale * 0.01);
    WriteSolutionCards(im.Header, r);
    im.ReadSolution();
    ASSERT_TRUE(im.HasAstrometry);
    double worst = 0;
    for (int j = 0; j <= 10; ++j)
      for (int i = 0; i <= 10; ++i) {
        const double x = (t.W - 1) * i / 10.0, y = (t.H - 1) * j / 10.0;
        double ra, dec, tx, ty;
        im.PixelToSky(x, y, ra, dec);
        ASSERT_TRUE(t.Pixel(ra, dec, tx, ty));
        worst = std::max(worst, std::hypot(tx - x, ty - y));
      }
    EXPECT_LT(worst, 0.1) << "rms " << r.RmsPixels << " px, " << r.Matched << " matched, SIP order " << r.SipOrder;
  }
}

TEST(PlateSolve, FailuresSayWhyAndChangeNothing) {
  if (!std::filesystem::exists(kStarIndex)) GTEST_SKIP() << kStarIndex << " not installed";
  const TTruth t{83.8, -5.4, 12, 30, false, 1000, 750, 0};
  TAImage field;
  Render(t, field, 5);
  const std::vector<std::string> before = field.Header.Lines;

  TAImage noise;
  RenderNoise(noise, 600, 400, 3);

  TAImage three;
  three.Allocate(600, 400, false);
  three.SetDefaultHeader(-32);
  three.Fill(1000);
  for (int i = 0; i < 3; ++i) AddStar(three, 100 + 150 * i, 120 + 60 * i, 20000);
  three.RecomputeMinMax();

  EXPECT_FALSE(PlateSolve(noise, ScaleHint(t), kIndexDir).Solved);
  const TSolveResult few = PlateSolve(three, ScaleHint(t), kIndexDir);
  EXPECT_FALSE(few.Solved);
  EXPECT_NE(few.Message.find("Too few stars"), std::string::npos) << few.Message;

  const TSolveResult missing = PlateSolve(field, ScaleHint(t), testutil::ScratchDir() + "/none");
  EXPECT_FALSE(missing.Solved);
  EXPECT_NE(missing.Message.find(kIndexPackage), std::string::npos) << missing.Message;

  // Cancel during a blind search that cannot succeed (the parity is the wrong one).
  std::atomic<bool> cancel{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  TSolveHints blind;
  blind.Parity = 2;
  const TSolveResult stopped = PlateSolve(field, blind, kIndexDir, &cancel);
  stopper.join();
  EXPECT_FALSE(stopped.Solved);
  EXPECT_EQ(stopped.Message, "Cancelled");
  EXPECT_EQ(field.Header.Lines, before);
}

TEST(PlateSolve, CommandLineSolvesFromHeaderHintsAndReadsTheSkyBack) {
  if (!std::filesystem::exists(kStarIndex)) GTEST_SKIP() << kStarIndex << " not installed";
  const std::string dir = testutil::ScratchDir();
  const TTruth t{83.8, -5.4, 12, 30, false, 1000, 750, 0};
  TAImage im;
  Render(t, im, 21);
  // A camera's header: the mount's pointing and the optics, no solution.
  im.Header.WriteString("OBJCTRA", "05 36 00", true);
  im.Header.WriteString("OBJCTDEC", "-05 00 00", true);
  im.Header.WriteNumber("FOCALLEN", true, 206.264806 * 9.0 / 12.0);
  im.Header.WriteNumber("XPIXSZ", true, 9.0);
  std::string message;
  ASSERT_TRUE(SaveImageFile(im, dir + "/in.fits", message)) << message;

  std::string out;
  ASSERT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " solve " + dir + "/in.fits " + dir + "/out.fits", &out), 0);
  const QJsonObject j = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
  EXPECT_TRUE(j["solved"].toBool());
  EXPECT_EQ(j["position_hint"].toString(), "header");
  EXPECT_EQ(j["scale_hint"].toString(), "header");
  EXPECT_NEAR(j["scale"].toDouble(), 12, 0.05);
  EXPECT_EQ(j["parity"].toString(), "normal");
  EXPECT_GT(j["matched"].toInt(), 20);
  double cx, cy;
  ASSERT_TRUE(t.Pixel(j["ra"].toDouble(), j["dec"].toDouble(), cx, cy));
  EXPECT_NEAR(cx, (t.W - 1) / 2.0, 0.1);
  EXPECT_NEAR(cy, (t.H - 1) / 2.0, 0.1);

  // The written file's solution, read back through sky both ways.
  ASSERT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " sky " + dir + "/out.fits 0 0 999 749 600.5 10.25", &out), 0);
  const QJsonArray points = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object()["points"].toArray();
  ASSERT_EQ(points.size(), 3);
  std::string inverse;
  for (const QJsonValue& v : points) {
    const QJsonObject p = v.toObject();
    double x, y;
    ASSERT_TRUE(t.Pixel(p["ra"].toDouble(), p["dec"].toDouble(), x, y));
    EXPECT_NEAR(x, p["x"].toDouble(), 0.1);
    EXPECT_NEAR(y, p["y"].toDouble(), 0.1);
    inverse += ' ';
    inverse += QString::number(p["ra"].toDouble(), 'g', 17).toStdString();
    inverse += ' ';
    inverse += QString::number(p["dec"].toDouble(), 'g', 17).toStdString();
  }
  ASSERT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " sky " + dir + "/out.fits --inverse" + inverse, &out), 0);
  const QJsonArray back = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object()["points"].toArray();
  ASSERT_EQ(back.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(back[i].toObject()["x"].toDouble(), points[i].toObject()["x"].toDouble(), 1e-6);
    EXPECT_NEAR(back[i].toObject()["y"].toDouble(), points[i].toObject()["y"].toDouble(), 1e-6);
  }

  // A file without a solution has no sky; a frame of noise does not solve and writes nothing.
  EXPECT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " sky " + dir + "/in.fits 1 1 2>/dev/null"), 1);
  TAImage noise;
  RenderNoise(noise, 400, 300, 2);
  ASSERT_TRUE(SaveImageFile(noise, dir + "/noise.fits", message)) << message;
  ASSERT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " solve " + dir + "/noise.fits " + dir + "/no.fits 2>/dev/null", &out), 1);
  EXPECT_FALSE(QJsonDocument::fromJson(QByteArray::fromStdString(out)).object()["solved"].toBool(true));
  EXPECT_FALSE(std::filesystem::exists(dir + "/no.fits"));
}
