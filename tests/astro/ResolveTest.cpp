// Resolve: the order of the kinds, the six label texts, the kind text, and the plain-data
// helpers of the dialog (remembered entries, keyboard, "Get from image").
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "EphemFixtures.h"
#include "TestUtil.h"
#include "astro/BrightStars.h"
#include "astro/Calendar.h"
#include "astro/Resolve.h"
#include "astro/uMinorPn.h"
#include "core/ImaColor.h"

using namespace ephemtest;

namespace {

// Julian day of 2024-03-15 at 06:00, a day fraction of 0.25. It is the fixed time for most
// resolves; the Moon and catalogue bodies depend on it.
const double kJD = JulianDay(2024, 3, 15.25);

// Resolves each text with no catalogue and checks the expected flag, kind and kind text. A failed
// resolve reports the kind text "Coordinates", keeps RA and Dec at 0 and fills every label with
// "-".
TEST(Resolve, EdgeCasesWithoutCatalogue) {
  struct {
    const char* text;
    bool resolved;
    TFoundKind kind;
    const char* kindText;
  } cases[] = {
      {"moon", true, TFoundKind::Moon, "Luna"},
      {"  Luna ", true, TFoundKind::Moon, "Luna"},
      {"vega", true, TFoundKind::Star, "Star"},
      {"RIGEL KENT", true, TFoundKind::Star, "Star"},
      {"Vega 1", false, TFoundKind::None, "Coordinates"},      // a "1": no star lookup, one number
      {"18 53.7  +33 06", true, TFoundKind::Coordinates, "Coordinates"},
      {"M 51", false, TFoundKind::None, "Coordinates"},
      {"N 4565", false, TFoundKind::None, "Coordinates"},
      {"Vesta", false, TFoundKind::None, "Coordinates"},       // no catalogue loaded
      {"", false, TFoundKind::None, "Coordinates"},
      {"   ", false, TFoundKind::None, "Coordinates"},
      {"simmah", false, TFoundKind::None, "Coordinates"},      // a name without identification
      {"12 30 00.0 -05 30 00", true, TFoundKind::Coordinates, "Coordinates"},
  };
  for (const auto& c : cases) {
    const TResolveResult r = Resolve(c.text, kJD, nullptr, TFindOptions());
    EXPECT_EQ(r.Resolved, c.resolved) << c.text;
    EXPECT_EQ(r.Kind, c.kind) << c.text;
    EXPECT_EQ(r.KindText(), c.kindText) << c.text;
    // ExtraVisible stays false throughout, since none of these texts reaches a catalogue body.
    EXPECT_FALSE(r.ExtraVisible) << c.text;
    if (!r.Resolved) {
      EXPECT_EQ(r.RA, 0);
      EXPECT_EQ(r.Dec, 0);
      for (const std::string& l : r.Labels) EXPECT_EQ(l, "-") << c.text;
    }
  }
  // Read as hours and minutes: 18 h 53.7 min = 18.895 h, times 15 gives 283.425 degrees. +33 06
  // gives 33.1 degrees. Label 1 is the hours with five decimals.
  const TResolveResult t = Resolve("18 53.7  +33 06", kJD, nullptr, TFindOptions());
  EXPECT_NEAR(t.RA, 283.425, 1e-9);
  EXPECT_NEAR(t.Dec, 33.1, 1e-9);
  EXPECT_EQ(t.Labels[1], "18.89500");
  const TResolveResult v = Resolve("vega", kJD, nullptr, TFindOptions());
  EXPECT_NEAR(v.RA, 279.2347, 1e-3);
  EXPECT_NEAR(v.Dec, 38.7837, 1e-3);
}

// Each case lists the six texts: RA as h m s, RA in hours, RA in degrees with a suffix, Dec as d m
// s, and Dec in degrees twice. The 359.9999999 case rounds the sexagesimal RA to 00 00 00.000 but
// leaves the decimal forms at 24 and 360. The -0.000001 case keeps the minus sign in the d m s
// text while the decimal text rounds to +00.00000.
TEST(Resolve, LabelTexts) {
  struct {
    double ra, dec;
    const char* l[6];
  } cases[] = {
      {283.425, 33.1, {"18 53 42.000", "18.89500", "283.42500\xC2\xB0", "+33 06 00.00", "+33.10000", "+33.10000"}},
      {0.0, 0.0, {"00 00 00.000", "00.00000", "00.00000\xC2\xB0", "+00 00 00.00", "+00.00000", "+00.00000"}},
      {5.5, -0.5, {"00 22 00.000", "00.36667", "05.50000\xC2\xB0", "-00 30 00.00", "-00.50000", "-00.50000"}},
      {359.9999999, -89.9999999, {"00 00 00.000", "24.00000", "360.00000\xC2\xB0", "-90 00 00.00", "-90.00000", "-90.00000"}},
      {101.287155, -16.716116, {"06 45 08.917", "06.75248", "101.28716\xC2\xB0", "-16 42 58.02", "-16.71612", "-16.71612"}},
      {0.000075, 1.000005, {"00 00 00.018", "00.00001", "00.00008\xC2\xB0", "+01 00 00.02", "+01.00001", "+01.00001"}},
      {9999.999999, 0.0, {"642 40 00.000", "666.66667", "10000.00000\xC2\xB0", "+00 00 00.00", "+00.00000", "+00.00000"}},
      {10.0, -0.000001, {"00 40 00.000", "00.66667", "10.00000\xC2\xB0", "-00 00 00.00", "+00.00000", "+00.00000"}},
  };
  for (const auto& c : cases) {
    const auto l = PositionLabels(c.ra, c.dec);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(l[static_cast<size_t>(i)], c.l[i]) << c.ra << " " << c.dec << " label " << i;
  }
}

TEST(Resolve, UniversalOrLocalTimeMovesOnlyTheMoon) {
  TDateFields f;
  f.Year = 2024;
  f.Month = 3;
  f.Day = 15;
  f.Hour = 6;
  // Three hours expressed in days. With LocalTime set, the same fields are read as local time, so
  // lt comes out earlier than ut by exactly this offset.
  const double offset = 3.0 / 24.0;
  const double ut = DialogJD(f, offset);
  f.LocalTime = true;
  const double lt = DialogJD(f, offset);
  EXPECT_NEAR(ut - lt, offset, 1e-9);
  const TResolveResult m1 = Resolve("MOON", ut, nullptr, TFindOptions());
  const TResolveResult m2 = Resolve("MOON", lt, nullptr, TFindOptions());
  // The Moon moves about half a degree an hour.
  EXPECT_NEAR(std::fabs(m1.RA - m2.RA), 1.5, 0.8);
  // A star and typed coordinates give identical RA and labels at both times, so only the Moon
  // depends on the time here.
  for (const char* fixed : {"vega", "18 53.7  +33 06"}) {
    const TResolveResult a = Resolve(fixed, ut, nullptr, TFindOptions());
    const TResolveResult b = Resolve(fixed, lt, nullptr, TFindOptions());
    EXPECT_EQ(a.RA, b.RA);
    EXPECT_EQ(a.Labels, b.Labels);
  }
}

// Writes one-line asteroid and comet catalogue files into a scratch directory, then loads them.
// Both bodies carry the name Vesta, which lets the prefix rules decide between them.
TEST(Resolve, CatalogueBodiesAndCometPrefix) {
  const std::string dir = testutil::ScratchDir();
  TMpcElements vesta;
  vesta.Desig = "00004";
  vesta.Readable = "(4) Vesta";
  vesta.A = 2.36;
  vesta.E = 0.089;
  vesta.M = 20;
  vesta.Incl = 7.1;
  vesta.H = 3.2;
  testutil::WriteFile(dir + "/MPCORB.DAT", MpcorbLine(vesta) + "\n");
  TCometElements c;
  c.Prov = "K21A010";
  c.Name = "C/2021 A1 (Vesta)";
  testutil::WriteFile(dir + "/CometEls.txt", CometLine(c) + "\n");
  TMinorPlanetCatalog cat;
  ASSERT_TRUE(cat.Load(dir));

  // A bare name picks the asteroid. ExtraText shows its readable name, and KindText appends the
  // magnitude text. A translator passed to KindText changes only the kind word.
  const TResolveResult a = Resolve("vesta", kJD, &cat, TFindOptions());
  ASSERT_TRUE(a.Resolved);
  EXPECT_EQ(a.Kind, TFoundKind::Asteroid);
  EXPECT_TRUE(a.ExtraVisible);
  EXPECT_EQ(a.ExtraText, "(4) Vesta");
  EXPECT_EQ(a.MinorPlanetIndex, 0);
  EXPECT_EQ(a.KindText(), "Asteroid,  m = " + a.MagnitudeText);
  EXPECT_EQ(a.KindText([](const std::string& s) { return s == "Asteroid" ? std::string("Kleinplanet") : s; }),
            "Kleinplanet,  m = " + a.MagnitudeText);
  // The resolved RA and Dec must equal the catalogue's integer micro-units divided by 1e6 exactly.
  // Resolve therefore reports the same default-site position for the same time.
  TBodyPosition p;
  cat.PositionAt(0, kJD, TObserverSite(), p);
  EXPECT_EQ(a.RA, p.RaMicro / 1e6);
  EXPECT_EQ(a.Dec, p.DecMicro / 1e6);

  // A "C " or "COMET " prefix, or the designation itself, selects the comet. Its ExtraText drops
  // the parentheses around the name.
  for (const char* text : {"C VESTA", "COMET vesta", "c/2021 a1"}) {
    const TResolveResult r = Resolve(text, kJD, &cat, TFindOptions());
    ASSERT_TRUE(r.Resolved) << text;
    EXPECT_EQ(r.Kind, TFoundKind::Comet) << text;
    EXPECT_EQ(r.ExtraText, "C/2021 A1 Vesta") << text;
    EXPECT_EQ(r.KindText().compare(0, 11, "Comet,  m ="), 0) << r.KindText();
  }
  // Stars come before the catalogue, typed coordinates after it.
  EXPECT_EQ(Resolve("VEGA", kJD, &cat, TFindOptions()).Kind, TFoundKind::Star);
  // With a catalogue loaded, a lone number resolves as the asteroid of that number.
  EXPECT_EQ(Resolve("4", kJD, &cat, TFindOptions()).Kind, TFoundKind::Asteroid);
  EXPECT_EQ(Resolve("12 00 +10 00", kJD, &cat, TFindOptions()).Kind, TFoundKind::Coordinates);
}

// Checks every table entry: names of at most 23 characters, no capital letters, and order by the
// first three characters only. Coordinate ranges are checked only for entries marked Known, so 254
// are checked.
TEST(Resolve, BrightStarTable) {
  std::set<std::string> names;
  int known = 0;
  for (int i = 0; i < kBrightStarCount; ++i) {
    const TBrightStar& s = kBrightStars[i];
    EXPECT_LE(std::strlen(s.Name), 23u);
    for (const char* p = s.Name; *p; ++p) EXPECT_FALSE(*p >= 'A' && *p <= 'Z') << s.Name;
    if (i > 0) {
      EXPECT_LE(std::string(kBrightStars[i - 1].Name).substr(0, 3), std::string(s.Name).substr(0, 3));
    }
    names.insert(s.Name);
    if (s.Known) {
      ++known;
      EXPECT_GE(s.RaHours, 0);
      EXPECT_LT(s.RaHours, 24);
      EXPECT_LE(std::fabs(s.DecDeg), 90);
    }
  }
  EXPECT_EQ(names.size(), 255u);  // algenib, gienah and tureis twice
  EXPECT_EQ(known, 254);
  // The first of two records wins.
  EXPECT_EQ(FindBrightStar("algenib"), 25);
  // The first gienah record is the one found, identified here by its Hip number.
  EXPECT_EQ(kBrightStars[FindBrightStar("gienah")].Hip, 59803);  // gamma Crv
  EXPECT_EQ(FindBrightStar("Vega"), -1);  // exact, lower case
}

// The accepted text moves to the front and the last entry drops off. An entry equal to the new
// text is removed first, and the "VESTA" case shows the match ignores case. Accepting the current
// first entry leaves the list unchanged.
TEST(Resolve, RememberedEntries) {
  const std::array<std::string, 4> items{"18 53.7  +33 06", "M 51", "N 4565", "Vesta"};
  using A = std::array<std::string, 4>;
  EXPECT_EQ(AcceptFindEntry(items, "MOON"), (A{"MOON", "18 53.7  +33 06", "M 51", "N 4565"}));
  EXPECT_EQ(AcceptFindEntry(items, "18 53.7  +33 06"), items);
  EXPECT_EQ(AcceptFindEntry(items, "N 4565"), (A{"N 4565", "18 53.7  +33 06", "M 51", "Vesta"}));
  EXPECT_EQ(AcceptFindEntry(items, "VESTA"), (A{"VESTA", "18 53.7  +33 06", "M 51", "N 4565"}));
  EXPECT_EQ(TFindOptions().LastFind, items);
}

// Letters are upper-cased, '*' becomes a space and digits pass. A keypad digit right after a lone
// "M" or "N" gets a leading space, so "M", "5" builds "M 5". "<" yields a backspace and "_" a
// space.
TEST(Resolve, KeyboardAndTypedCharacters) {
  EXPECT_EQ(FilterTypedChar('v'), 'V');
  EXPECT_EQ(FilterTypedChar('*'), ' ');
  EXPECT_EQ(FilterTypedChar('5'), '5');
  EXPECT_EQ(KeypadInput("M", "5"), " 5");
  EXPECT_EQ(KeypadInput("N", "4"), " 4");
  EXPECT_EQ(KeypadInput("MO", "5"), "5");
  EXPECT_EQ(KeypadInput("M", "O"), "O");
  EXPECT_EQ(KeypadInput("ABC", "<"), "\b");
  EXPECT_EQ(KeypadInput("ABC", "_"), " ");
}

// Needs both RA and DEC cards, each with three numbers; the two values are joined by one space.
// The resolved RA is 15 times the hours value: 12 h 30 min 15.5 s.
TEST(Resolve, GetFromImage) {
  TAImage img;
  img.Allocate(64, 32, false);
  img.Header.SetDefaultHeader(64, 32, false, 16);
  std::string text;
  EXPECT_FALSE(ImagePositionText(img, text));
  img.Header.WriteString("RA", "12 30 15.5", true);
  img.Header.WriteString("DEC", "-05 10 20", true);
  ASSERT_TRUE(ImagePositionText(img, text));
  EXPECT_EQ(text, "12 30 15.5 -05 10 20");
  const TResolveResult r = Resolve(text, kJD, nullptr, TFindOptions());
  ASSERT_TRUE(r.Resolved);
  EXPECT_NEAR(r.RA, 15 * (12 + 30 / 60.0 + 15.5 / 3600), 1e-9);
  EXPECT_NEAR(r.Dec, -(5 + 10 / 60.0 + 20 / 3600.0), 1e-9);
  // A pointing with two numbers only does not count.
  img.Header.WriteString("DEC", "-05 10", true);
  EXPECT_FALSE(ImagePositionText(img, text));

  // Without DATE-OBS there is no date. With it, the second argument adds hours: 06:00 plus 1.5 h
  // shows as 07:30 when set back with offset 0.
  double jd;
  EXPECT_FALSE(ImageObservationJD(img.Header, 0, jd));
  img.Header.WriteString("DATE-OBS", "2024-03-15T06:00:00", true);
  ASSERT_TRUE(ImageObservationJD(img.Header, 1.5, jd));
  EXPECT_NEAR(jd, JulianDay(2024, 3, 15.25) + 1.5 / 24, 1e-9);
  TDateFields f;
  SetDialogJD(f, jd, 0);
  EXPECT_EQ(f.Hour, 7);
  EXPECT_EQ(f.Minute, 30);
}

}  // namespace

#include "astro/FindModel.h"

namespace {

// The model opens on the first remembered entry, resolves it at once and starts at the given time.
TEST(FindModel, ControlsResolveAsTheyChange) {
  TMinorPlanetCatalog cat;
  TFindOptions options;
  options.MPCOrbDir = testutil::ScratchDir();
  const double now = JulianDay(2024, 12, 31.75);
  TFindModel m(cat, options, now, 2.0 / 24);
  // Created on the most recent entry, resolved, at the current time.
  EXPECT_EQ(m.Text, "18 53.7  +33 06");
  EXPECT_TRUE(m.OkEnabled());
  EXPECT_NEAR(m.JD(), now, 1e-5);
  EXPECT_TRUE(m.CanOpenCatalog());

  m.SetText("moon");
  const double ra = m.Result.RA;
  m.SetLocalTime(true);  // same fields, two hours earlier in universal time
  EXPECT_NEAR(m.JD(), now - 2.0 / 24, 1e-5);
  EXPECT_NE(m.Result.RA, ra);
  // The time 31.75 gives 18:00 in the fields, and local mode keeps those fields, so one hour step
  // shows 19.
  m.Step(TDateField::Hour, 1);  // the fields still show 18:00
  EXPECT_EQ(m.Fields.Hour, 19);
  m.Step(TDateField::Month, 1);  // December -> January of the next year
  EXPECT_EQ(m.Fields.Month, 1);
  EXPECT_EQ(m.Fields.Year, 2025);

  // "<<" empties the four-letter text. The keys then build "M 51" through the space rule. It stays
  // unresolved without a catalogue, so OK remains disabled.
  m.Keypad("<<");
  EXPECT_EQ(m.Text, "");
  EXPECT_FALSE(m.OkEnabled());
  for (const char* key : {"M", "5", "1"}) m.Keypad(key);
  EXPECT_EQ(m.Text, "M 51");
  EXPECT_FALSE(m.OkEnabled());
  m.Keypad("<");
  EXPECT_EQ(m.Text, "M 5");

  // The scratch directory holds no MPCORB.dat, so opening fails. The message names the file and
  // the directory with a trailing slash.
  std::string error;
  EXPECT_FALSE(m.OpenCatalog(error));
  EXPECT_EQ(error, "MPCORB.dat - Not found. " + options.MPCOrbDir + "/");

  TFitsStrings header;
  header.MakeEmptyHeader();
  // The unresolved "M 5" is not accepted.
  EXPECT_FALSE(m.Accept(header));
  m.SetText("VEGA");
  // Accepting VEGA writes RA with tenths of a second and DEC in whole seconds. It also puts VEGA
  // first in the shared remembered list, which the model's Items mirror, and pushes the old first
  // entry to second place.
  ASSERT_TRUE(m.Accept(header));
  EXPECT_EQ(header.ReadString("RA"), "18 36 56.3");
  EXPECT_EQ(header.ReadString("DEC"), "+38 47 01");
  EXPECT_EQ(options.LastFind[0], "VEGA");
  EXPECT_EQ(m.Items, options.LastFind);
  EXPECT_EQ(options.LastFind[1], "18 53.7  +33 06");
}

}  // namespace
