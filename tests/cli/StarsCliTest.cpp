// nubila-cli stars and shift, run as scripts run them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <filesystem>
#include <string>

#include "TestUtil.h"
#include "astro/StarField.h"
#include "files/ImaFiles.h"
#include "visual/SampleField.h"

using namespace startest;

namespace {

struct TRun {
  int Code = -1;
  std::string Out, Err;
};

TRun Cli(const std::string& args) {
  TRun r;
  const std::string err = std::string(NUBILA_SCRATCH_DIR) + "/stars-cli-" + std::to_string(::getpid()) + ".txt";
  r.Code = testutil::Run(std::string(NUBILA_CLI_PATH) + " " + args + " 2>" + err, &r.Out);
  r.Err = testutil::ReadFile(err);
  std::filesystem::remove(err);
  return r;
}

void Save(TAImage& im, const std::string& path) {
  im.Header.SetDefaultHeader(im.Width(), im.Height(), false, 16);
  std::string message;
  ASSERT_TRUE(SaveImageFile(im, path, message)) << message;
}

QJsonObject Parse(const std::string& text) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

}  // namespace

TEST(StarsCli, PrintsTheMeasuredStars) {
  const std::string dir = testutil::ScratchDir();
  TFieldSpec f;
  f.Width = 600, f.Height = 400;
  const auto stars = GridStars(600, 400, 100, 3.6, false, 3);
  auto im = MakeField(f, stars);
  Save(*im, dir + "/field.fits");
  TRun r = Cli("stars " + dir + "/field.fits --max 10");
  ASSERT_EQ(r.Code, 0) << r.Err;
  // One line, keys in a fixed order.
  EXPECT_EQ(r.Out.rfind("{\"width\":600,\"height\":400,\"count\":10,\"stars\":[{\"x\":", 0), 0u) << r.Out.substr(0, 80);
  const size_t k = r.Out.find("\"x\":");
  const std::string keys[] = {"\"x\":", "\"y\":", "\"flux\":", "\"background\":", "\"noise\":", "\"snr\":",
                              "\"fwhm_x\":", "\"fwhm_y\":", "\"peak\":", "\"peak_x\":", "\"peak_y\":",
                              "\"ra\":null", "\"dec\":null", "\"magnitude\":null}"};
  size_t at = k;
  for (const auto& key : keys) {
    const size_t p = r.Out.find(key, at);
    ASSERT_NE(p, std::string::npos) << key;
    at = p;
  }
  const QJsonObject o = Parse(r.Out);
  const QJsonArray list = o["stars"].toArray();
  ASSERT_EQ(list.size(), 10);
  double lastPeak = 1e30;
  for (const auto& v : list) {
    const QJsonObject s = v.toObject();
    double d;
    const TTrueStar* t = Nearest(stars, s["x"].toDouble(), s["y"].toDouble(), d);
    EXPECT_LT(d, 0.1);
    EXPECT_NEAR(s["fwhm_x"].toDouble(), 3.6, 0.36);
    // The automatic aperture of a 600-pixel frame (radius 2.75 around the brightest pixel)
    // holds about three quarters of such a star.
    EXPECT_NEAR(s["flux"].toDouble() / t->Flux, 0.75, 0.07);
    EXPECT_LE(s["peak"].toDouble(), lastPeak);
    lastPeak = s["peak"].toDouble();
  }
  // A peak limit no star reaches: an empty list.
  r = Cli("stars " + dir + "/field.fits --min-peak 1e9");
  ASSERT_EQ(r.Code, 0);
  EXPECT_EQ(r.Out, "{\"width\":600,\"height\":400,\"count\":0,\"stars\":[]}\n");
}

TEST(StarsCli, SkyPositionsWithAnAstrometricSolution) {
  const std::string dir = testutil::ScratchDir();
  TAImage im;
  MakeSampleStarField(im);
  std::string message;
  ASSERT_TRUE(SaveImageFile(im, dir + "/sample.fits", message));
  const TRun r = Cli("stars " + dir + "/sample.fits --max 3");
  ASSERT_EQ(r.Code, 0) << r.Err;
  const QJsonArray list = Parse(r.Out)["stars"].toArray();
  ASSERT_EQ(list.size(), 3);
  for (const auto& v : list) {
    EXPECT_TRUE(v.toObject()["ra"].isDouble());
    EXPECT_TRUE(v.toObject()["dec"].isDouble());
  }
}

TEST(StarsCli, ShiftOfTwoFrames) {
  const std::string dir = testutil::ScratchDir();
  TFieldSpec f;
  f.Width = f.Height = 800;
  auto stars = GridStars(800, 800, 110, 3.4, false, 8);
  auto a = MakeField(f, stars);
  for (auto& t : stars) t.X += 4.25, t.Y -= 10.5;
  f.Seed = 2;
  auto b = MakeField(f, stars);
  Save(*a, dir + "/a.fits");
  Save(*b, dir + "/b.fits");
  TRun r = Cli("shift " + dir + "/a.fits " + dir + "/b.fits");
  ASSERT_EQ(r.Code, 0) << r.Err;
  QJsonObject o = Parse(r.Out);
  EXPECT_TRUE(o["found"].toBool());
  EXPECT_NEAR(o["dx"].toDouble(), 4.25, 0.1);
  EXPECT_NEAR(o["dy"].toDouble(), -10.5, 0.1);
  EXPECT_EQ(o["method"].toString(), "pattern");
  EXPECT_EQ(r.Out.rfind("{\"found\":true,\"dx\":", 0), 0u);
  // A blank frame: nothing found, nulls.
  TAImage blank;
  blank.Allocate(800, 800, false);
  blank.MainPlane.Fill(500);
  Save(blank, dir + "/blank.fits");
  r = Cli("shift " + dir + "/blank.fits " + dir + "/b.fits");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out.rfind("{\"found\":false,\"dx\":null,\"dy\":null,\"method\":null,\"stars_a\":0,", 0), 0u) << r.Out;
}

TEST(StarsCli, UsageAndFileErrors) {
  const std::string dir = testutil::ScratchDir();
  struct {
    std::string Args;
    int Code;
  } cases[] = {{"stars", 2},
               {"stars " + dir + "/x.fits --max", 2},
               {"stars " + dir + "/x.fits --max 0", 2},
               {"stars " + dir + "/x.fits --max 2.5", 2},
               {"stars " + dir + "/x.fits --bright", 2},
               {"stars " + dir + "/missing.fits", 1},
               {"shift " + dir + "/missing.fits", 2},
               {"shift " + dir + "/missing.fits " + dir + "/missing.fits", 1}};
  for (const auto& c : cases) {
    const TRun r = Cli(c.Args);
    EXPECT_EQ(r.Code, c.Code) << c.Args;
    EXPECT_TRUE(r.Out.empty()) << c.Args;
    EXPECT_FALSE(r.Err.empty()) << c.Args;
  }
}
