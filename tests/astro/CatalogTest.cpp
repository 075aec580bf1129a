// The minor-planet catalogue: reading the element files (good, malformed and truncated lines),
// the search by designation and name with its first-match rule, long names and positions.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "EphemFixtures.h"
#include "TestUtil.h"
#include "astro/Calendar.h"
#include "astro/MpcDesignation.h"
#include "astro/uMinorPn.h"

using namespace ephemtest;

namespace {

// Puts eol after every line, including the last, so a written file ends with a line break unless a
// test appends a cut-off line after the join.
std::string Join(const std::vector<std::string>& lines, const char* eol = "\n") {
  std::string s;
  for (const std::string& l : lines) s += l + eol;
  return s;
}

// Fixed angles (M 100, Peri 73, Node 80, Incl 10.6) with a and e defaulting to 2.77 and 0.08;
// tests override only the elements they check.
TMpcElements Body(const std::string& desig, const std::string& readable, double a = 2.77, double e = 0.08) {
  TMpcElements b;
  b.Desig = desig;
  b.Readable = readable;
  b.A = a;
  b.E = e;
  b.M = 100;
  b.Peri = 73;
  b.Node = 80;
  b.Incl = 10.6;
  return b;
}

// The catalogue of the tests: minor planets, a header, and comets.
struct TFixture {
  std::string Dir;
  TMinorPlanetCatalog Cat;
  // Writes MPCORB.DAT into a fresh scratch directory: three header lines, then seven bodies with
  // one empty line among them. Two bodies are named Vesta to test the first-match rule. eol lets
  // the same content be written with CRLF endings.
  explicit TFixture(bool withComets = true, const char* eol = "\n") {
    Dir = testutil::ScratchDir();
    std::vector<std::string> mpc = {
        "MINOR PLANET CENTER ORBIT DATABASE (MPCORB)",
        "Des'n     H     G   Epoch     M        Peri.      Node       Incl.       e            n           a",
        "-----------------------------------------------------------------------------------------------------",
        MpcorbLine(Body("00001", "(1) Ceres")),
        MpcorbLine(Body("00004", "(4) Vesta", 2.36, 0.09)),
        MpcorbLine(Body("A0345", "(100345) 2000 AB12")),
        MpcorbLine(Body("~AZaz", "(3140113) Nonsuch")),
        MpcorbLine(Body("K07Tf8A", "2007 TA418")),
        "",
        MpcorbLine(Body("00433", "(433) Eros", 1.46, 0.22)),
        MpcorbLine(Body("12345", "(12345) Vesta")),  // a second body of the same name
    };
    testutil::WriteFile(Dir + "/MPCORB.DAT", Join(mpc, eol));
    // Five comets: a default-constructed one (found below as C/2020 F3 NEOWISE), 1P/Halley, the
    // numbered fragment 73P-B, a provisional fragment, and a comet named Vesta that collides with
    // the two minor planets of that name.
    if (withComets) {
      TCometElements neowise;
      TCometElements halley;
      halley.Number = 1;
      halley.Type = 'P';
      halley.Prov = "";
      halley.Name = "1P/Halley";
      halley.Q = 0.586;
      halley.E = 0.967;
      TCometElements frag;
      frag.Number = 73;
      frag.Type = 'P';
      // Six spaces and then the fragment letter b.
      frag.Prov = "      b";
      frag.Name = "73P-B/Schwassmann-Wachmann";
      TCometElements provFrag;
      provFrag.Prov = "K19Y04b";
      provFrag.Name = "C/2019 Y4-B (ATLAS)";
      TCometElements vestaComet;  // a comet named like a minor planet
      vestaComet.Prov = "K21A010";
      vestaComet.Name = "C/2021 A1 (Vesta)";
      testutil::WriteFile(Dir + "/CometEls.txt", Join({CometLine(neowise), CometLine(halley), CometLine(frag),
                                                       CometLine(provFrag), CometLine(vestaComet)},
                                                      eol));
    }
  }
  // Loads from the fixture's own directory.
  bool Load() { return Cat.Load(Dir); }
};

// The search the index must agree with: the first entry in file order whose key or name matches.
int LinearFind(const TMinorPlanetCatalog& cat, const std::string& textIn, bool cometsOnly) {
  // Trims spaces at both ends before any check.
  std::string text = textIn;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  if (text.empty()) return -1;
  // A space at index 1, 2 or 3 rejects the query, so "M 51" and "N 4565" find nothing, while "2000
  // AB12" passes with its space at index 4.
  for (size_t p = 1; p <= 3 && p < text.size(); ++p)
    if (text[p] == ' ') return -1;
  bool prov;
  const std::string key = QueryKey(text, prov);
  std::string upper = text;
  // Names are compared case-insensitively by ASCII toupper; the unsigned char cast keeps bytes
  // above 127 defined for toupper.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Entries are scanned in file order and the first hit wins. With cometsOnly, non-comets are
  // skipped. An empty name never matches by name, only by key.
  for (int i = 0; i < cat.Count(); ++i) {
    if (cometsOnly && !cat.IsComet(i)) continue;
    std::string name = cat.Name(i);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (cat.KeyText(i) == key || (!name.empty() && name == upper)) return i;
  }
  return -1;
}

TEST(Catalog, LoadsBothFilesAndSkipsTheHeader) {
  TFixture f;
  ASSERT_TRUE(f.Load());
  // 12 = 7 minor planets + 5 comets; the header lines and the empty line count neither as entries
  // nor as skipped. The size check fixes the layout of TMinorEntry at 64 bytes.
  EXPECT_EQ(f.Cat.Count(), 12);
  EXPECT_EQ(f.Cat.MpcorbStats().Entries, 7);
  EXPECT_EQ(f.Cat.MpcorbStats().Skipped, 0);
  EXPECT_EQ(f.Cat.CometStats().Entries, 5);
  EXPECT_EQ(sizeof(TMinorEntry), 64u);
}

TEST(Catalog, FindEntryByNumberDesignationAndName) {
  TFixture f;
  ASSERT_TRUE(f.Load());
  const TMinorPlanetCatalog& c = f.Cat;
  struct {
    const char* text;
    bool cometsOnly;
    const char* longName;  // "" when nothing is found
  } cases[] = {
      {"1", false, "(1) Ceres"},
      {"CERES", false, "(1) Ceres"},
      {"vesta", false, "(4) Vesta"},            // the first of three Vestas
      {"VESTA", true, "C/2021 A1 Vesta"},       // comets only
      {"100345", false, "(100345) 2000 AB12"},
      {"2000 AB12", false, "(100345) 2000 AB12"},  // a numbered body by its provisional name
      {"3140113", false, "(3140113) Nonsuch"},
      {"2007 TA418", false, "2007 TA418"},
      {"433", false, "(433) Eros"},
      {"C/2020 F3", false, "C/2020 F3 NEOWISE"},
      {"NEOWISE", false, "C/2020 F3 NEOWISE"},
      {"HALLEY", false, "1P Halley"},
      {"1P", false, "1P Halley"},
      {"73P-B", false, "73P-B Schwassmann-Wachmann"},
      {"C/2019 Y4-B", false, "C/2019 Y4-B ATLAS"},
      {"2020 F3", true, "C/2020 F3 NEOWISE"},
      {"M 51", false, ""},
      {"N 4565", false, ""},
      {"1P", true, "1P Halley"},
      {"4", true, ""},
      {"", false, ""},
      {"99", false, ""},
  };
  // "vesta" returns (4) Vesta, the first of the same-named minor planets in file order, and with
  // cometsOnly it returns the comet. "4" with cometsOnly finds nothing because (4) Vesta is no
  // comet. Long names in the short form drop the slash or parentheses of a comet name: "1P/Halley"
  // becomes "1P Halley".
  for (const auto& k : cases) {
    const int i = c.FindEntry(k.text, k.cometsOnly);
    // "2020 F3" among comets only (type letter left out) is this program's addition.
    if (std::string(k.text) != "2020 F3") {
      EXPECT_EQ(i, LinearFind(c, k.text, k.cometsOnly)) << k.text;
    }
    EXPECT_EQ(i >= 0 ? c.LongName(i, false) : std::string(), k.longName) << k.text;
  }
  // With true, LongName leads with the packed designation (CK20F030) instead of the readable one.
  EXPECT_EQ(c.LongName(c.FindEntry("NEOWISE", false), true), "CK20F030 NEOWISE");
}

TEST(Catalog, IndexMatchesTheLinearSearch) {
  // Many bodies with colliding names and keys: the index must return the same first match.
  const std::string dir = testutil::ScratchDir();
  // A fixed seed keeps the run reproducible. 400 draws from 150 numbers must repeat some, and the
  // names collide by case ("Alpha" and "alpha"), so many entries share keys or names.
  std::mt19937 rng(7);
  std::vector<std::string> lines, queries;
  const char* names[] = {"Alpha", "beta", "BETA", "Gamma", "alpha", "Delta"};
  for (int i = 0; i < 400; ++i) {
    const int n = 1 + static_cast<int>(rng() % 150);
    const std::string nm = names[rng() % 6];
    std::string readable = "(";
    readable += std::to_string(n);
    readable += ") ";
    readable += nm;
    lines.push_back(MpcorbLine(Body(PackNumber(n), readable)));
    queries.push_back(std::to_string(n));
  }
  testutil::WriteFile(dir + "/MPCORB.DAT", Join(lines));
  TMinorPlanetCatalog cat;
  ASSERT_TRUE(cat.Load(dir));
  for (const char* nm : names) queries.push_back(nm);
  queries.push_back("gamma");
  // 151 is above every drawn number, so both searches must agree on not-found.
  queries.push_back("151");
  for (const std::string& q : queries) EXPECT_EQ(cat.FindEntry(q, false), LinearFind(cat, q, false)) << q;
}

TEST(Catalog, MalformedAndTruncatedLinesAreSkippedAndCounted) {
  const std::string dir = testutil::ScratchDir();
  std::string good = MpcorbLine(Body("00001", "(1) Ceres"));
  std::string badNumber = good;
  badNumber[31] = 'x';  // inside M
  std::string badEpoch = MpcorbLine(Body("00002", "(2) Pallas"));
  badEpoch[20] = 'Q';
  std::string hyperbolic = MpcorbLine(Body("00003", "(3) Juno", 2.6, 1.2));
  std::string truncated = MpcorbLine(Body("00005", "(5) Astraea")).substr(0, 60);
  std::string longLine(10000, 'x');
  // Eight lines: Ceres, three entries with bad fields, a garbage line, a 10000-character line,
  // Hebe, and a 60-character line that ends the file with no break.
  const std::string text = Join({good, badNumber, badEpoch, hyperbolic, "garbage line", longLine,
                                 MpcorbLine(Body("00006", "(6) Hebe"))}) +
                           truncated;  // the file ends inside a line
  testutil::WriteFile(dir + "/MPCORB.DAT", text);
  TMinorPlanetCatalog cat;
  ASSERT_TRUE(cat.Load(dir));
  // Only Ceres and Hebe survive.
  EXPECT_EQ(cat.Count(), 2);
  EXPECT_EQ(cat.MpcorbStats().Skipped, 4);  // bad number, bad epoch, hyperbolic, truncated
  // Lines counts all eight; the garbage and over-long lines are counted as lines but not as
  // skipped.
  EXPECT_EQ(cat.MpcorbStats().Lines, 8);
  EXPECT_GE(cat.FindEntry("HEBE", false), 0);

  // Comets: broken numbers, a line cut short.
  TCometElements good1;
  std::string badQ = CometLine(good1);
  badQ[34] = '?';
  // One good comet, one with a '?' inside a number, and a line cut at 70 characters with no break
  // after it.
  const std::string cometText = Join({CometLine(good1), badQ}) + CometLine(good1).substr(0, 70);
  testutil::WriteFile(dir + "/CometEls.txt", cometText);
  ASSERT_TRUE(cat.Load(dir));
  EXPECT_EQ(cat.CometStats().Entries, 1);
  EXPECT_EQ(cat.CometStats().Skipped, 2);
}

TEST(Catalog, CrLfLinesAndCometDatFallback) {
  // No comets in the fixture, so no CometEls.txt is written; the comet is read from COMET.DAT
  // instead, and CRLF endings must parse like LF.
  TFixture f(false, "\r\n");
  TCometElements c;
  testutil::WriteFile(f.Dir + "/COMET.DAT", CometLine(c) + "\r\n");
  ASSERT_TRUE(f.Load());
  EXPECT_EQ(f.Cat.MpcorbStats().Entries, 7);
  EXPECT_EQ(f.Cat.CometStats().Entries, 1);
  EXPECT_EQ(f.Cat.LongName(f.Cat.FindEntry("NEOWISE", false), false), "C/2020 F3 NEOWISE");
}

TEST(Catalog, MissingFilesFailWithTheMessage) {
  const std::string dir = testutil::ScratchDir();
  TMinorPlanetCatalog cat;
  EXPECT_FALSE(cat.Load(dir));
  EXPECT_EQ(cat.Count(), 0);
  // The message names the upper-case file and the folder with a trailing slash.
  EXPECT_EQ(CatalogNotFoundText(MinorPlanetFolder(dir)), "MPCORB.dat - Not found. " + dir + "/");
  EXPECT_FALSE(cat.Load(dir + "/nonexistent"));
  // An empty file: nothing read.
  testutil::WriteFile(dir + "/MPCORB.DAT", "");
  EXPECT_FALSE(cat.Load(dir));
  // Lower-case file names from another system are found.
  testutil::WriteFile(dir + "/mpcorb.dat", MpcorbLine(Body("00001", "(1) Ceres")) + "\n");
  // Only the lower-case name is left, and Load still finds it.
  std::remove((dir + "/MPCORB.DAT").c_str());
  EXPECT_TRUE(cat.Load(dir));
  TBodyPosition p;
  // Only index 0 exists, so index 5 and index -1 both fail.
  EXPECT_FALSE(cat.PositionAt(5, 2451545.0, TObserverSite(), p));
  EXPECT_FALSE(cat.PositionAt(-1, 2451545.0, TObserverSite(), p));
}

TEST(Catalog, ParallaxMovesABodyByTheEarthsRadiusOverItsDistance) {
  const std::string dir = testutil::ScratchDir();
  TMpcElements b = Body("K24A00A", "2024 AA", 1.3, 0.1);
  testutil::WriteFile(dir + "/MPCORB.DAT", MpcorbLine(b) + "\n");
  TMinorPlanetCatalog cat;
  ASSERT_TRUE(cat.Load(dir));
  // Off by default; on, the largest shift over a day (the observer on the equator turning
  // with the Earth) is the Earth's radius seen from the body: 0.24 degree at 0.01 au, that is
  // 0.00244 degree au, less the projection by the declination.
  TObserverSite on;
  // The observer is on the equator, where the Earth's turning gives the largest parallax swing
  // over the day.
  on.Parallax = true;
  on.Lat = 0;
  on.Lon = 10;
  double worst = 0, dec = 0;
  // Samples every 15 minutes (1/96 day). Each sample compares the default, parallax-off position
  // with the parallax-on one. The RA difference is scaled by cos(dec) to make it an angle on the
  // sky, and multiplying by the distance Delta in au removes the dependence on distance. The lower
  // bound uses the declination from the last sample, with a 0.0001 margin.
  for (double h = 0; h < 1; h += 1.0 / 96) {
    TBodyPosition g, t;
    cat.PositionAt(0, 2460310.5 + h, TObserverSite(), g);
    cat.PositionAt(0, 2460310.5 + h, on, t);
    dec = g.DecMicro * 1e-6 * M_PI / 180;
    const double d = std::hypot((t.RaMicro - g.RaMicro) * 1e-6 * std::cos(dec), (t.DecMicro - g.DecMicro) * 1e-6);
    worst = std::max(worst, d * g.Delta);
  }
  EXPECT_LE(worst, 0.00245);
  EXPECT_GE(worst, 0.00244 * std::cos(dec) - 0.0001);
}

TEST(Catalog, OppositionMagnitude) {
  const std::string dir = testutil::ScratchDir();
  // A circular orbit (e 0) in the ecliptic (Incl 0) at 2.4 au keeps r near 2.4, so at opposition r
  // - Delta is about 1 au.
  TMpcElements b = Body("00007", "(7) Iris", 2.4, 0.0);
  b.Incl = 0;
  b.H = 5.5;
  b.G = 0.15;
  testutil::WriteFile(dir + "/MPCORB.DAT", MpcorbLine(b) + "\n");
  TMinorPlanetCatalog cat;
  ASSERT_TRUE(cat.Load(dir));
  // Search the year for the smallest distance: opposition, where m = H + 5 log10(r delta).
  double bestDelta = 1e9;
  TBodyPosition best;
  // Half-day steps over 800 days, longer than the body's synodic period of about 500 days, so at
  // least one opposition falls inside the span.
  for (double jd = 2460400.5; jd < 2460400.5 + 800; jd += 0.5) {
    TBodyPosition p;
    cat.PositionAt(0, jd, TObserverSite(), p);
    if (p.Delta < bestDelta) bestDelta = p.Delta, best = p;
  }
  ASSERT_TRUE(best.HasMagnitude);
  EXPECT_NEAR(best.R - best.Delta, 1.0, 0.02);
  // At opposition the phase angle is near zero, so G barely counts; MagTenths holds tenths of a
  // magnitude.
  EXPECT_NEAR(best.MagTenths / 10.0, 5.5 + 5 * std::log10(best.R * best.Delta), 0.15);
}

}  // namespace
