// The index catalogue stars in a solved frame, against astrometry.net's query-starkd (the stars)
// and astropy (their pixels through the same header).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <filesystem>
#include <string>

#include "SkyFrame.h"
#include "TestUtil.h"
#include "astro/IndexStars.h"
#include "core/ImaColor.h"
#include "files/ImaFiles.h"

namespace {

// Index files are searched for here, and the first test is skipped when the densest file is
// absent.
constexpr const char* kIndexDir = "/usr/share/astrometry";
// The peer script is given this file, and IndexStarsInFrame must report this same name in Index.
constexpr const char* kDensest = "index-tycho2-10.littleendian.fits";

// Both peers must run: the query-starkd binary must exist, and Python must import astropy with
// exit code 0, its error output discarded.
bool HavePeers() {
  return testutil::HavePeer("/usr/bin/query-starkd") &&
         testutil::Run(std::string(testutil::kPython) + " -c 'import astropy' 2>/dev/null") == 0;
}

}  // namespace

// For each synthetic solved frame, IndexStarsInFrame must return the peer's stars one for one,
// with equal magnitudes and pixel positions.
TEST(IndexStars, SameStarsAndPixelsAsThePeers) {
  if (!std::filesystem::exists(std::string(kIndexDir) + "/" + kDensest)) GTEST_SKIP() << "no Tycho-2 index";
  if (!HavePeers()) GTEST_SKIP() << "query-starkd or astropy missing";
  // The second field lies by the pole and spans RA 0, which is why the match below compares RA
  // modulo 360.
  const skyframe::TFrame cases[] = {
      {900, 600, 83.8, -5.4, 10, 30, false},    // Orion, turned
      {1200, 800, 40.0, 86.5, 36, -100, true},  // a wide mirrored field by the pole, across RA 0
  };
  for (const skyframe::TFrame& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Ra << " " << c.Dec);
    TAImage im;
    c.Make(im);
    ASSERT_TRUE(im.HasAstrometry);
    // The frame goes to disk as FITS so that the peer script reads the very header
    // IndexStarsInFrame uses.
    const std::string path = testutil::ScratchDir() + "/field.fits";
    std::string message;
    ASSERT_TRUE(SaveImageFile(im, path, message)) << message;
    std::string out;
    ASSERT_EQ(testutil::Run(std::string(testutil::kPython) + " " NUBILA_TEST_SOURCE_DIR "/astro/index_stars_peer.py " +
                                path + " " + kIndexDir + "/" + kDensest,
                            &out),
              0)
        << out;
    // The script prints a JSON array with one [ra, dec, mag, x, y] row per star.
    const QJsonArray peer = QJsonDocument::fromJson(QByteArray::fromStdString(out)).array();
    // At least five stars are needed so that the five-star cut below has a full list to compare
    // against.
    ASSERT_GE(peer.size(), 5);

    const TCatalogStars got = IndexStarsInFrame(im);
    ASSERT_TRUE(got.Ok) << got.Message;
    EXPECT_EQ(got.Index, kDensest);
    EXPECT_EQ(got.Stars.size(), static_cast<size_t>(peer.size()));
    for (const QJsonValue& v : peer) {
      const QJsonArray p = v.toArray();
      const double ra = p[0].toDouble(), dec = p[1].toDouble();
      // Peer stars are matched by position: Dec within 1e-7 degrees, and RA within 1e-6 after
      // std::remainder folds the difference into [-180, 180], so 359.9999998 against 0.0000001
      // still matches.
      const TCatalogStar* match = nullptr;
      for (const TCatalogStar& s : got.Stars)
        if (std::fabs(s.Dec - dec) < 1e-7 && std::fabs(std::remainder(s.Ra - ra, 360.0)) < 1e-6) match = &s;
      ASSERT_NE(match, nullptr) << ra << " " << dec;
      EXPECT_NEAR(match->Mag, p[2].toDouble(), 1e-4);
      EXPECT_NEAR(match->X, p[3].toDouble(), 1e-3);
      EXPECT_NEAR(match->Y, p[4].toDouble(), 1e-3);
    }
    // The result must be ordered by magnitude, brightest first; equal magnitudes are allowed.
    for (size_t i = 1; i < got.Stars.size(); ++i) EXPECT_LE(got.Stars[i - 1].Mag, got.Stars[i].Mag);

    // A magnitude limit and a count cut the same list.
    const TCatalogStars bright = IndexStarsInFrame(im, 8.0);
    size_t brighter = 0;
    while (brighter < got.Stars.size() && got.Stars[brighter].Mag <= 8.0) ++brighter;
    ASSERT_EQ(bright.Stars.size(), brighter);
    // INFINITY lifts the magnitude limit so only the count of 5 cuts, and the result must be the
    // first five of the full list.
    const TCatalogStars five = IndexStarsInFrame(im, INFINITY, 5);
    ASSERT_EQ(five.Stars.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(five.Stars[i].Ra, got.Stars[i].Ra);
  }
}

TEST(IndexStars, FailuresSayWhy) {
  TAImage plain;
  plain.Allocate(100, 80, false);
  // The image gets a default header and no astrometric solution, so the call must fail for that
  // reason.
  plain.SetDefaultHeader(-32);
  const TCatalogStars none = IndexStarsInFrame(plain);
  EXPECT_FALSE(none.Ok);
  EXPECT_NE(none.Message.find("no astrometric solution"), std::string::npos) << none.Message;

  TAImage solved;
  skyframe::TFrame{300, 200, 83.8, -5.4, 10, 0, false}.Make(solved);
  // A fresh scratch directory holds no index files. Passed as the index directory, it must give a
  // failure whose message contains kIndexPackage and no stars.
  const std::string empty = testutil::ScratchDir();
  const TCatalogStars missing = IndexStarsInFrame(solved, INFINITY, 0, empty);
  EXPECT_FALSE(missing.Ok);
  EXPECT_NE(missing.Message.find(kIndexPackage), std::string::npos) << missing.Message;
  EXPECT_TRUE(missing.Stars.empty());
}
