// The sky overlay of a solved frame: named bright stars with their index magnitudes, the index
// stars, and a minor planet of a small element file where PyEphem puts it at mid-exposure; the
// command line's JSON of the same; a frame without a solution refused with a clear message.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <filesystem>
#include <string>

#include "EphemFixtures.h"
#include "SkyFrame.h"
#include "TestUtil.h"
#include "astro/Calendar.h"
#include "astro/SkyOverlay.h"
#include "core/ImaColor.h"
#include "files/ImaFiles.h"

using namespace ephemtest;

namespace {

constexpr const char* kIndex = "/usr/share/astrometry/index-tycho2-10.littleendian.fits";

const TSkyMark* Named(const TSkyOverlay& o, const std::string& name) {
  for (const TSkyMark& m : o.Marks)
    if (m.Name.find(name) != std::string::npos) return &m;
  return nullptr;
}

// An Eros-like near-Earth orbit (fast on the sky in May 2024) and a main-belt one far from it.
TMpcElements Eros() {
  TMpcElements e;
  e.Desig = "00433";
  e.Readable = "(433) Eros";
  e.Epoch = "K2455";  // 2024 May 5.0 TT
  e.A = 1.4581;
  e.E = 0.2228;
  e.Incl = 10.83;
  e.Node = 304.28;
  e.Peri = 178.93;
  e.M = 310.55;
  e.H = 10.4;
  e.G = 0.46;
  return e;
}

}  // namespace

TEST(SkyOverlay, NamedStarsTakeTheIndexMagnitudesAndIndexStarsSitAtTheirPixels) {
  if (!std::filesystem::exists(kIndex)) GTEST_SKIP() << "no Tycho-2 index";
  // Orion's belt, 10 x 6.7 degrees, turned.
  const skyframe::TFrame f{1200, 800, 84.0, -1.0, 30, 15, false};
  TAImage im;
  f.Make(im);
  const TSkyOverlay o = BuildSkyOverlay(im, nullptr);
  ASSERT_TRUE(o.Ok) << o.Message;
  EXPECT_FALSE(o.HasTime);
  EXPECT_TRUE(o.StarsMessage.empty()) << o.StarsMessage;
  for (const char* name : {"Alnilam", "Alnitak", "Mintaka"}) {
    const TSkyMark* m = Named(o, name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(m->Kind, TSkyMarkKind::BrightStar);
    EXPECT_LT(m->Mag, 2.6) << name;
    double x, y;
    ASSERT_TRUE(f.Pixel(m->Ra, m->Dec, x, y));
    EXPECT_NEAR(m->X, x, 0.01);
    EXPECT_NEAR(m->Y, y, 0.01);
  }
  EXPECT_NEAR(Named(o, "Alnilam")->Mag, 1.692, 0.001);  // Tycho-2 V
  EXPECT_EQ(Named(o, "Betelgeuse"), nullptr);           // 8 degrees north, outside

  const TCatalogStars index = IndexStarsInFrame(im);
  size_t stars = 0;
  for (const TSkyMark& s : o.Marks) {
    if (s.Kind != TSkyMarkKind::Star) continue;
    ++stars;
    double x, y;
    ASSERT_TRUE(f.Pixel(s.Ra, s.Dec, x, y));
    EXPECT_NEAR(s.X, x, 0.01);
    EXPECT_NEAR(s.Y, y, 0.01);
    EXPECT_FALSE(std::isnan(s.Mag));
  }
  // Every index star is marked once: as itself or as the named star it is (not twice).
  size_t named = 0;
  for (const TSkyMark& m : o.Marks) named += m.Kind == TSkyMarkKind::BrightStar && !std::isnan(m.Mag);
  EXPECT_EQ(stars + named, index.Stars.size());

  // The pointer finds the nearest mark; its text names it.
  const TSkyMark* alnilam = Named(o, "Alnilam");
  const int at = SkyMarkAt(o, alnilam->X + 3, alnilam->Y - 2, 8);
  ASSERT_GE(at, 0);
  EXPECT_EQ(SkyMarkText(o.Marks[static_cast<size_t>(at)]), "Alnilam, V = 1.69, RA 05 36 12.814, Dec -01 12 06.91");
  EXPECT_EQ(SkyMarkAt(o, -50, -50, 8), -1);
}

TEST(SkyOverlay, MinorPlanetAtMidExposureWhereTheElementsPutIt) {
  const bool ephem = testutil::HavePeer(testutil::kPython) &&
                     testutil::Run(std::string(testutil::kPython) + " -c 'import ephem' 2>/dev/null") == 0;
  if (!ephem) GTEST_SKIP() << "python3-ephem missing";
  const std::string dir = testutil::ScratchDir();
  TMpcElements belt = Eros();
  belt.Desig = "K24X01A";
  belt.Readable = "2024 XA1";
  belt.A = 2.7;
  belt.E = 0.1;
  belt.M = 130;
  belt.Node = 20;
  testutil::WriteFile(dir + "/MPCORB.DAT", MpcorbLine(Eros()) + "\n" + MpcorbLine(belt) + "\n");
  testutil::WriteFile(dir + "/CometEls.txt", CometLine(TCometElements()) + "\n");
  TMinorPlanetCatalog cat;
  ASSERT_TRUE(cat.Load(dir));
  ASSERT_EQ(cat.Count(), 3);

  // An hour's exposure from 2024 May 10 02:00 UT: the frame is solved about where the orbit
  // puts Eros at mid-exposure, 150 pixels off the centre.
  const double start = JulianDay(2024, 5, 10 + 2 / 24.0), mid = start + 0.5 / 24;
  TBodyPosition p;
  ASSERT_TRUE(cat.PositionAt(0, mid, TObserverSite(), p));
  const skyframe::TFrame f{800, 600, p.RaMicro / 1e6 + 0.1, p.DecMicro / 1e6 - 0.05, 3, 40, false};
  TAImage im;
  f.Make(im);
  im.Header.WriteString("DATE-OBS", "2024-05-10T02:00:00", true);
  im.Header.WriteNumber("EXPTIME", true, 3600);

  const TSkyOverlay o = BuildSkyOverlay(im, &cat);
  ASSERT_TRUE(o.Ok) << o.Message;
  ASSERT_TRUE(o.HasTime);
  EXPECT_NEAR(o.MidJD, mid, 1e-8);
  std::vector<const TSkyMark*> moving;
  for (const TSkyMark& m : o.Marks)
    if (m.Kind == TSkyMarkKind::MinorPlanet || m.Kind == TSkyMarkKind::Comet) moving.push_back(&m);
  ASSERT_EQ(moving.size(), 1u);  // the others are far off
  const TSkyMark& eros = *moving[0];
  EXPECT_EQ(eros.Kind, TSkyMarkKind::MinorPlanet);
  EXPECT_NE(eros.Name.find("433"), std::string::npos) << eros.Name;
  EXPECT_FALSE(std::isnan(eros.Mag));

  // PyEphem from the same elements, at the same instant in terrestrial time.
  QJsonObject body{{"kind", "e"}, {"a", 1.4581}, {"e", 0.2228}, {"i", 10.83}, {"Om", 304.28}, {"om", 178.93},
                   {"M", 310.55}, {"epoch_M", JulianDay(2024, 5, 5.0)}};
  QJsonObject req{{"bodies", QJsonArray{body}},
                  {"dates", QJsonArray{mid + DeltaTOrbitSeconds(mid) / 86400, start + DeltaTOrbitSeconds(start) / 86400}}};
  testutil::WriteFile(dir + "/request.json", QJsonDocument(req).toJson().toStdString());
  std::string out;
  ASSERT_EQ(testutil::Run(std::string(testutil::kPython) + " " NUBILA_TEST_SOURCE_DIR "/astro/ephem_peer.py " + dir +
                              "/request.json",
                          &out),
            0)
      << out;
  const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object()["bodies"].toArray()[0].toArray();
  double x, y, x0, y0;
  ASSERT_TRUE(f.Pixel(rows[0].toArray()[0].toDouble(), rows[0].toArray()[1].toDouble(), x, y));
  ASSERT_TRUE(f.Pixel(rows[1].toArray()[0].toDouble(), rows[1].toArray()[1].toDouble(), x0, y0));
  EXPECT_LT(std::hypot(eros.X - x, eros.Y - y), 1.0) << eros.X << " " << eros.Y << " vs " << x << " " << y;
  // The exposure's start would put it well away: the middle matters.
  EXPECT_GT(std::hypot(x0 - x, y0 - y), 5.0);

  // The command line prints the same list.
  const std::string path = dir + "/frame.fits";
  std::string message;
  ASSERT_TRUE(SaveImageFile(im, path, message)) << message;
  ASSERT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " overlay " + path + " --mpc " + dir, &out), 0) << out;
  const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
  EXPECT_NEAR(json["mid_jd"].toDouble(), mid, 1e-8);
  EXPECT_EQ(json["catalog"].toInt(), 3);
  const QJsonArray marks = json["marks"].toArray();
  ASSERT_EQ(marks.size(), static_cast<int>(o.Marks.size()));
  const QJsonObject last = marks.last().toObject();
  EXPECT_EQ(last["kind"].toString(), "minor planet");
  EXPECT_EQ(last["name"].toString().toStdString(), eros.Name);
  EXPECT_NEAR(last["x"].toDouble(), eros.X, 1e-9);
  EXPECT_NEAR(last["y"].toDouble(), eros.Y, 1e-9);
  for (const QJsonValue& v : marks)
    for (const char* key : {"kind", "name", "mag", "ra", "dec", "x", "y"}) EXPECT_TRUE(v.toObject().contains(key)) << key;
}

TEST(SkyOverlay, AFrameWithoutSolutionIsRefused) {
  TAImage plain;
  plain.Allocate(120, 90, false);
  plain.SetDefaultHeader(-32);
  plain.Fill(10);
  const TSkyOverlay o = BuildSkyOverlay(plain, nullptr);
  EXPECT_FALSE(o.Ok);
  EXPECT_TRUE(o.Marks.empty());
  EXPECT_NE(o.Message.find("no astrometric solution"), std::string::npos);

  const std::string path = testutil::ScratchDir() + "/plain.fits";
  std::string message;
  ASSERT_TRUE(SaveImageFile(plain, path, message)) << message;
  std::string out;
  EXPECT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " overlay " + path, &out, true), 1);
  EXPECT_NE(out.find("no astrometric solution"), std::string::npos) << out;
  EXPECT_NE(out.find(path), std::string::npos) << out;
}
