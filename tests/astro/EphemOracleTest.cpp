// PyEphem as the independent oracle: the Moon, minor planets and comets from the same
// elements written into catalogue files, and the bright stars where the names overlap.
// Skipped when Debian's python3-ephem is not installed.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "EphemFixtures.h"
#include "TestUtil.h"
#include "astro/BrightStars.h"
#include "astro/Calendar.h"
#include "astro/Moon.h"
#include "astro/uMinorPn.h"

using namespace ephemtest;

namespace {

// The Python peer script, found under the test source directory given by NUBILA_TEST_SOURCE_DIR.
const std::string kPeer = std::string(NUBILA_TEST_SOURCE_DIR) + "/astro/ephem_peer.py";
constexpr double kDeg = M_PI / 180.0;

// Needs the interpreter and a successful "import ephem"; the import's error output is discarded.
bool HaveEphem() {
  return testutil::HavePeer(testutil::kPython) &&
         testutil::Run(std::string(testutil::kPython) + " -c 'import ephem' 2>/dev/null") == 0;
}

// The request goes through a scratch file whose path is the script's only argument; stdout is
// parsed as JSON. A nonzero exit fails the test but still parses. Unparseable output gives an
// empty object, which the callers' size asserts then catch.
QJsonObject AskPeer(const QJsonObject& request) {
  const std::string path = testutil::ScratchDir() + "/request.json";
  testutil::WriteFile(path, QJsonDocument(request).toJson().toStdString());
  std::string out;
  const int code = testutil::Run(std::string(testutil::kPython) + " " + kPeer + " " + path, &out);
  EXPECT_EQ(code, 0) << out;
  return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

// Angular separation in arc seconds.
double Separation(double ra1, double dec1, double ra2, double dec2) {
  const double a1 = ra1 * kDeg, d1 = dec1 * kDeg, a2 = ra2 * kDeg, d2 = dec2 * kDeg;
  const double s = std::sin((d2 - d1) / 2), t = std::sin((a2 - a1) / 2);
  return 2 * std::asin(std::sqrt(s * s + std::cos(d1) * std::cos(d2) * t * t)) / kDeg * 3600;
}

QJsonArray Numbers(const std::vector<double>& v) {
  QJsonArray a;
  for (double x : v) a.append(x);
  return a;
}

TEST(EphemOracle, MoonWithinTenArcSeconds) {
  if (!HaveEphem()) GTEST_SKIP() << "python3-ephem missing";
  std::vector<double> ut, tt;
  // 24 dates spread over 2000 to 2023 with varied months and fractional days. For k = 3: 2003,
  // month (15 % 12) + 1 = 4, day 1 + 21 + 1.11 = 23.11.
  for (int k = 0; k < 24; ++k) {
    const double jd = JulianDay(2000 + k, 1 + (k * 5) % 12, 1 + (k * 7) % 28 + 0.37 * k);
    ut.push_back(jd);
    // The peer takes TT and MoonPosition takes UT. Adding Delta T in days (seconds / 86400) makes
    // both name the same instant.
    tt.push_back(jd + DeltaTMoonSeconds(jd) / 86400.0);
  }
  QJsonObject req;
  req["moon"] = Numbers(tt);
  // One [ra, dec] pair in degrees per date, in the order sent.
  const QJsonArray peer = AskPeer(req)["moon"].toArray();
  ASSERT_EQ(peer.size(), static_cast<int>(ut.size()));
  double worst = 0;
  for (size_t i = 0; i < ut.size(); ++i) {
    double ra, dec;
    MoonPosition(ut[i], ra, dec);
    const QJsonArray p = peer[static_cast<int>(i)].toArray();
    const double sep = Separation(ra, dec, p[0].toDouble(), p[1].toDouble());
    worst = std::max(worst, sep);
    EXPECT_LT(sep, 10.0) << "JD " << ut[i];
  }
  RecordProperty("worst_arcsec", std::to_string(worst));
}

// One body for the peer. Tolerance is in arc seconds and also picks the worst-case bucket below;
// What labels failures.
struct TPeerBody {
  QJsonObject Elements;
  double Tolerance;
  std::string What;
};

// The same elements go to both sides: lines in MPCORB.DAT and CometEls.txt for the catalogue, JSON
// element sets for the peer. Positions are compared at five dates around the epoch.
TEST(EphemOracle, MinorPlanetsAndCometsFromTheSameElements) {
  if (!HaveEphem()) GTEST_SKIP() << "python3-ephem missing";
  const std::string dir = testutil::ScratchDir();
  const std::string epoch = "K2455";  // 2024 May 5.0 TT
  // Must be the date the packed epoch stands for, since the peer takes M at epoch_M.
  const double epochJD = JulianDay(2024, 5, 5.0);
  struct {
    const char* desig;
    double a, e, i, node, peri, M;
  } planets[] = {
      {"00001", 2.7675, 0.0785, 10.59, 80.25, 73.29, 60.08},    // Ceres-like
      {"00004", 2.3615, 0.0894, 7.14, 103.71, 151.66, 169.35},  // Vesta-like
      {"00433", 1.4581, 0.2228, 10.83, 304.28, 178.93, 310.55}, // Eros-like
      {"K24X01A", 2.6, 0.65, 24.0, 33.0, 250.0, 10.0},          // the general Kepler solver
      {"K24X02B", 3.1, 0.35, 150.0, 200.0, 20.0, 300.0},        // retrograde
  };
  std::vector<std::string> mpc;
  std::vector<TPeerBody> bodies;
  for (const auto& p : planets) {
    TMpcElements e;
    e.Desig = p.desig;
    e.Readable = p.desig;
    e.Epoch = epoch;
    e.A = p.a;
    e.E = p.e;
    e.Incl = p.i;
    e.Node = p.node;
    e.Peri = p.peri;
    e.M = p.M;
    mpc.push_back(MpcorbLine(e));
    // Kind "e" is an ellipse, with Om the node, om the argument of perihelion and M the mean
    // anomaly at epoch_M.
    QJsonObject o{{"kind", "e"}, {"a", p.a}, {"e", p.e}, {"i", p.i}, {"Om", p.node}, {"om", p.peri},
                  {"M", p.M}, {"epoch_M", epochJD}};
    bodies.push_back({o, 2.0, std::string("minor planet ") + p.desig});
  }
  // Comets with perihelion near the dates: an ellipse, a parabola and a hyperbola.
  struct {
    const char* prov;
    double q, e, i, node, peri;
  } comets[] = {
      {"K24A010", 0.75, 0.967, 40.0, 60.0, 110.0},
      {"K24A020", 1.2, 1.0, 100.0, 250.0, 30.0},
      {"K24A030", 2.1, 1.05, 70.0, 10.0, 300.0},
  };
  std::string cometText;
  // Shared by every comet line (Year, Month and Day below) and by the peer's perihelion time.
  const double perihelion = JulianDay(2024, 5, 20.25);
  for (const auto& c : comets) {
    TCometElements e;
    e.Prov = c.prov;
    e.Year = 2024;
    e.Month = 5;
    e.Day = 20.25;
    e.Q = c.q;
    e.E = c.e;
    e.Incl = c.i;
    e.Node = c.node;
    e.Peri = c.peri;
    e.Name = std::string("C/") + c.prov;
    cometText += CometLine(e) + "\n";
    QJsonObject o;
    // An ellipse from q: a = q / (1 - e), with mean anomaly 0 at perihelion. For q 0.75 and e
    // 0.967, a = 0.75 / 0.033, about 22.7 au.
    if (c.e < 1)
      o = {{"kind", "e"}, {"a", c.q / (1 - c.e)}, {"e", c.e}, {"M", 0.0}, {"epoch_M", perihelion}};
    else if (c.e == 1)
      // PyEphem's own parabola routine disagrees with its ellipse and hyperbola of
      // e = 1 -+ 1e-7 by up to 20" (which agree with each other to 0.01"): the near-parabolic
      // hyperbola is the reference.
      o = {{"kind", "h"}, {"q", c.q}, {"e", 1.0000001}, {"T", perihelion}};
    else
      o = {{"kind", "h"}, {"q", c.q}, {"e", c.e}, {"T", perihelion}};
    // The orientation angles are common to all three kinds, so they are added after the
    // kind-specific fields.
    o["i"] = c.i;
    o["Om"] = c.node;
    o["om"] = c.peri;
    bodies.push_back({o, 5.0, std::string("comet ") + c.prov});
  }
  std::string mpcText;
  for (const std::string& l : mpc) mpcText += l + "\n";
  testutil::WriteFile(dir + "/MPCORB.DAT", mpcText);
  testutil::WriteFile(dir + "/CometEls.txt", cometText);
  TMinorPlanetCatalog cat;
  // The index b serves both the catalogue and the peer's rows. The count check confirms the size,
  // but correct pairing also needs the loaded order to match bodies: minor planets first, then
  // comets.
  ASSERT_TRUE(cat.Load(dir));
  ASSERT_EQ(cat.Count(), static_cast<int>(bodies.size()));

  std::vector<double> ut, tt;
  // From 20 days before to 25 days after the epoch, sent to the peer in TT.
  for (double d : {-20.0, -3.5, 0.0, 6.25, 25.0}) {
    const double jd = epochJD + d;
    ut.push_back(jd);
    tt.push_back(jd + DeltaTOrbitSeconds(jd) / 86400.0);
  }
  QJsonArray list;
  for (const TPeerBody& b : bodies) list.append(b.Elements);
  QJsonObject req;
  req["bodies"] = list;
  req["dates"] = Numbers(tt);
  const QJsonArray peer = AskPeer(req)["bodies"].toArray();
  ASSERT_EQ(peer.size(), static_cast<int>(bodies.size()));
  double worstEllipse = 0, worstComet = 0;
  for (size_t b = 0; b < bodies.size(); ++b) {
    const QJsonArray rows = peer[static_cast<int>(b)].toArray();
    for (size_t k = 0; k < ut.size(); ++k) {
      TBodyPosition p;
      // The catalogue works in UT from the default site. RaMicro and DecMicro times 1e-6 give
      // degrees.
      ASSERT_TRUE(cat.PositionAt(static_cast<int>(b), ut[k], TObserverSite(), p));
      const QJsonArray q = rows[static_cast<int>(k)].toArray();
      const double sep = Separation(p.RaMicro * 1e-6, p.DecMicro * 1e-6, q[0].toDouble(), q[1].toDouble());
      EXPECT_LT(sep, bodies[b].Tolerance) << bodies[b].What << " at JD " << ut[k];
      // Tolerance 2 (minor planets) falls below 3 and tolerance 5 (comets) does not.
      double& worst = bodies[b].Tolerance < 3 ? worstEllipse : worstComet;
      worst = std::max(worst, sep);
    }
  }
  RecordProperty("worst_minor_planet_arcsec", std::to_string(worstEllipse));
  RecordProperty("worst_comet_arcsec", std::to_string(worstComet));
}

// The peer answers with an object keyed by star name. Only names that FindBrightStar knows are
// compared, and at least 85 must match.
TEST(EphemOracle, BrightStarsWithinOneArcSecond) {
  if (!HaveEphem()) GTEST_SKIP() << "python3-ephem missing";
  QJsonObject req;
  req["stars"] = true;
  const QJsonObject peer = AskPeer(req)["stars"].toObject();
  ASSERT_GT(peer.size(), 100);
  int compared = 0;
  double worst = 0;
  for (auto it = peer.begin(); it != peer.end(); ++it) {
    std::string name = it.key().toStdString();
    // Lower-cased through unsigned char, since std::tolower on a negative char is undefined.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int i = FindBrightStar(name);
    if (i < 0) continue;
    const QJsonArray p = it.value().toArray();
    // The table holds RA in hours; times 15 gives degrees.
    const double sep =
        Separation(15.0 * kBrightStars[i].RaHours, kBrightStars[i].DecDeg, p[0].toDouble(), p[1].toDouble());
    EXPECT_LT(sep, 1.0) << name;
    worst = std::max(worst, sep);
    ++compared;
  }
  EXPECT_GE(compared, 85);
  RecordProperty("worst_arcsec", std::to_string(worst));
  RecordProperty("compared", compared);
}

}  // namespace
