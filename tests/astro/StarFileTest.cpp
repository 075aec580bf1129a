// Star list files and the clipboard text: the exact format, the round trip, malformed files
// refused with their line, the dropped-file test and a failed save that keeps the old file.
#include <gtest/gtest.h>

#include <string>

#include "TestUtil.h"
#include "astro/StarListFile.h"
#include "files/SafeFile.h"

namespace {

TStarList TwoStars() {
  TStarList list;
  TStarItem a;
  a.CentroidX = 101.25f, a.CentroidY = 55.5f, a.Flux = 12345.6, a.FwhmX = 3.21f, a.FwhmY = 3.4f;
  a.SNR = 87.5f, a.X = 101, a.Y = 56, a.R1 = 7, a.R2 = 1, a.R3 = 10;
  list.Add(a);
  TStarItem b = a;
  b.CentroidX = 12.5f, b.CentroidY = 1999.75f, b.Flux = 500;
  b.SkyValid = true, b.RA = 83.633, b.Dec = -5.391111, b.AstroReference = true;
  b.MagnitudeValid = true, b.Magnitude = 12.345, b.PhotoReference = true;
  b.X = 12, b.Y = 2000, b.R1 = 11, b.R2 = 2, b.R3 = 13;
  list.Add(b);
  return list;
}

}  // namespace

TEST(StarFile, ExactText) {
  const std::string text = StarFileText(TwoStars());
  const std::string want =
      "Celestor4 star file\r\n"
      "Xc      Yc      ADU      Ra \xB0       Dec \xB0      Mag    E_pos   E_mag FwhmX FwhmY S/N     "
      "A P   X     Y     R1 R2 R3   Ra            Dec\r\n"
      "101.25  55.50   00012345 999.000000 99.000000  99.000 -1.00   -1.00 3.21  3.40  87.50   0 0   "
      "00101 00056 07 01 10   \r\n"
      "12.50   1999.75 00000500 83.633000  -5.391111  12.345 -1.00   -1.00 3.21  3.40  87.50   1 1   "
      "00012 02000 11 02 13   05 34 31.920  -05 23 28.00\r\n";
  EXPECT_EQ(text, want);
}

TEST(StarFile, FluxIsTruncatedIntoEightDigits) {
  struct {
    double Flux;
    const char* Text;
  } cases[] = {{123456789.4, "99999999"}, {1234.9, "00001234"}, {-5, "00000000"}, {0, "00000000"}};
  for (auto c : cases) {
    TStarList list;
    TStarItem s;
    s.Flux = c.Flux;
    list.Add(s);
    const std::string t = StarFileText(list);
    EXPECT_NE(t.find(std::string(" ") + c.Text + " "), std::string::npos) << c.Flux;
  }
}

TEST(StarFile, RoundTripReadsBackExactly) {
  const std::string dir = testutil::ScratchDir();
  const std::string path = dir + "/stars.sta";
  const TStarList list = TwoStars();
  ASSERT_TRUE(SaveStarFile(list, path));
  EXPECT_TRUE(IsStarListFile(path));
  TStarList back;
  back.AddAt(1, 1, 0, 0, 0, 1);  // replaced, not appended to
  const TStarFileResult r = LoadStarFile(path, back);
  ASSERT_TRUE(r.Ok) << r.Message;
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back[0].Id, 1);
  const TStarItem& b = back[1];
  EXPECT_FLOAT_EQ(b.CentroidX, 12.5f);
  EXPECT_FLOAT_EQ(b.CentroidY, 1999.75f);
  EXPECT_EQ(b.Flux, 500);
  EXPECT_TRUE(b.SkyValid && b.AstroReference && b.MagnitudeValid && b.PhotoReference);
  EXPECT_DOUBLE_EQ(b.RA, 83.633);
  EXPECT_DOUBLE_EQ(b.Dec, -5.391111);
  EXPECT_DOUBLE_EQ(b.Magnitude, 12.345);
  EXPECT_EQ(b.X, 12);
  EXPECT_EQ(b.Y, 2000);
  EXPECT_EQ(b.R3, 13);
  EXPECT_FLOAT_EQ(back[0].ResidualPos, -1);
  EXPECT_FALSE(back[0].SkyValid || back[0].MagnitudeValid);
  // What was read writes the same file again.
  EXPECT_EQ(StarFileText(back), testutil::ReadFile(path));
  // An empty list is a valid file too.
  ASSERT_TRUE(SaveStarFile(TStarList(), path));
  ASSERT_TRUE(LoadStarFile(path, back).Ok);
  EXPECT_TRUE(back.IsEmpty());
  // Lines ended by LF alone and blank lines read the same.
  TStarList lf;
  std::string text = StarFileText(list);
  std::string unix;
  for (char ch : text)
    if (ch != '\r') unix += ch;
  ASSERT_TRUE(ParseStarFile(unix + "\n\n", lf).Ok);
  EXPECT_EQ(lf.Count(), 2);
}

// Positions with more decimals than the file keeps, some on a half in the seventh place: the
// sexagesimal columns come from the degrees as written, so the text read back writes again
// unchanged.
TEST(StarFile, PositionsBeyondSixDecimalsWriteTheSameTextAgain) {
  const double positions[][2] = {{83.6330005, -5.3911155}, {359.9999995, 89.9999995},
                                 {0.0000005, -0.0000005}, {0.0078125, -0.0078125},
                                 {123.4567895, 45.6789015}, {299.99999949999, -30.00000050001}};
  for (const auto& p : positions) {
    TStarList list;
    TStarItem s;
    s.SkyValid = true, s.RA = p[0], s.Dec = p[1];
    list.Add(s);
    const std::string text = StarFileText(list);
    TStarList back;
    ASSERT_TRUE(ParseStarFile(text, back).Ok) << text;
    EXPECT_EQ(StarFileText(back), text) << p[0] << " " << p[1];
  }
}

TEST(StarFile, MalformedFilesAreRefusedWithTheirLine) {
  const std::string head = "Celestor4 star file\r\nXc  Yc\r\n";
  const std::string good = StarFileText(TwoStars()).substr(StarFileText(TStarList()).size());
  const std::string line3 = good.substr(0, good.find("\r\n") + 2);
  struct {
    const char* Name;
    std::string Text;
    int Line;
  } cases[] = {
      {"no mark", "Some other file\r\n", 1},
      {"empty", "", 1},
      {"mark too early", "star file\r\nXc\r\n", 1},
      {"no column header", "Celestor4 star file\r\n", 2},
      {"field missing", head + line3 + "1.0 2.0 00000010 999 99 99 -1 -1 3 3 5 0 0 00001 00002 07 01\r\n", 4},
      {"not a number", head + "1.0 2.x 00000010 999 99 99 -1 -1 3 3 5 0 0 00001 00002 07 01 10\r\n", 3},
      {"flag not 0 or 1", head + "1.0 2.0 00000010 999 99 99 -1 -1 3 3 5 2 0 00001 00002 07 01 10\r\n", 3},
      {"R1 out of range", head + "1.0 2.0 00000010 999 99 99 -1 -1 3 3 5 0 0 00001 00002 300 01 10\r\n", 3},
      {"infinite", head + "inf 2.0 00000010 999 99 99 -1 -1 3 3 5 0 0 00001 00002 07 01 10\r\n", 3},
      {"beyond single precision", head + "1 2e50 00000010 999 99 99 -1 -1 3 3 5 0 0 00001 00002 07 01 10\r\n", 3},
      {"magnitude out of range", head + "1 2 00000010 999 99 1e300 -1 -1 3 3 5 0 0 00001 00002 07 01 10\r\n", 3},
      {"RA out of range", head + "1 2 00000010 400 10 99 -1 -1 3 3 5 0 0 00001 00002 07 01 10   "
                                 "01 00 00.000  +10 00 00.00\r\n", 3},
  };
  for (const auto& c : cases) {
    TStarList list;
    list.AddAt(7, 7, 0, 0, 0, 1);
    const TStarFileResult r = ParseStarFile(c.Text, list);
    EXPECT_FALSE(r.Ok) << c.Name;
    EXPECT_EQ(r.Line, c.Line) << c.Name << ": " << r.Message;
    EXPECT_EQ(r.Message.rfind("line " + std::to_string(c.Line) + ": ", 0), 0u) << r.Message;
    // The list is left as it was.
    ASSERT_EQ(list.Count(), 1) << c.Name;
    EXPECT_EQ(list[0].X, 7);
  }
  TStarList list;
  EXPECT_FALSE(LoadStarFile(testutil::ScratchDir() + "/missing.sta", list).Ok);
}

TEST(StarFile, DroppedFileTest) {
  const std::string dir = testutil::ScratchDir();
  struct {
    const char* Name;
    const char* Text;
    bool Is;
  } cases[] = {{"a.sta", "Celestor4 star file\r\n", true},
               {"b.TXT", "Nubila04 star file", true},
               {"c.fits", "Celestor4 star file\r\n", false},
               {"d.sta", "star file at the start", false},
               {"e.sta", "0123456789012345678901234star file", false}};  // beyond 30 bytes
  for (auto c : cases) {
    testutil::WriteFile(dir + "/" + c.Name, c.Text);
    EXPECT_EQ(IsStarListFile(dir + "/" + c.Name), c.Is) << c.Name;
  }
  EXPECT_FALSE(IsStarListFile(dir + "/none.sta"));
}

TEST(StarFile, FailedSaveKeepsTheOldFile) {
  const std::string path = testutil::ScratchDir() + "/keep.sta";
  ASSERT_TRUE(SaveStarFile(TwoStars(), path));
  const std::string before = testutil::ReadFile(path);
  TSafeFileFaults faults;
  faults.ByteBudget = 40;
  faults.Error = ENOSPC;
  SetSafeFileFaults(faults);
  TStarList big = TwoStars();
  for (int i = 0; i < 50; ++i) big.Add(big[0]);
  EXPECT_FALSE(SaveStarFile(big, path));
  ClearSafeFileFaults();
  EXPECT_EQ(testutil::ReadFile(path), before);
  EXPECT_FALSE(SaveStarFile(TwoStars(), testutil::ScratchDir() + "/no/such/folder/x.sta"));
}

TEST(StarClipboard, TabSeparatedLines) {
  const std::string t = StarClipboardText(TwoStars());
  const std::string want =
      "101.25 \t55.50  \t    12345\t999.000000\t999.000000\t99.000\t87.50  \t3.21 \t3.40 \t-1.00  \t-1.00\r\n"
      "12.50  \t1999.75\t      500\t83.633000 \t-5.391111 \t12.345\t87.50  \t3.21 \t3.40 \t-1.00  \t-1.00";
  EXPECT_EQ(t, want);
  // The user's decimal separator.
  const std::string comma = StarClipboardText(TwoStars(), ',');
  EXPECT_EQ(comma.substr(0, 16), "101,25 \t55,50  \t");
  EXPECT_EQ(StarClipboardText(TStarList()), "");
}
