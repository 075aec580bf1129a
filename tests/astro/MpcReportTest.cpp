// Minor Planet Center reports: the 80-column records column by column on fixed cases, the
// roundings at the day, minute and circle boundaries, the sign of declinations near zero, the
// header lines and the ADES PSV form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "astro/MpcReport.h"

namespace {

// Columns first..last (1-based, inclusive) of a record.
std::string Cols(const std::string& r, int first, int last) {
  // substr takes a zero-based start and a length, so Cols(r, 13, 13) is the single character r[12]
  // and Cols(r, 33, 44) is twelve characters.
  return r.substr(size_t(first - 1), size_t(last - first + 1));
}

// JD 2460384.5 is 0h UT on the date named in the comment, and the extra 0.25 day gives 06:00,
// printed as day 15.25000; RA 150 degrees is 10 h, which the whole-report test expects as 10 00
// 00.000.
TMpcMeasurement Basic(const std::string& designation) {
  TMpcMeasurement m;
  m.Designation = designation;
  m.JD = 2460384.5 + 0.25;  // 2024-03-15 06:00 UT
  m.RA = 150.0;
  m.Dec = 20.0;
  m.Observatory = "J95";
  return m;
}

}  // namespace

// Each designation must give the same twelve columns twice: from PackedDesignationColumns directly
// and as columns 1-12 of a full 80-character record.
TEST(MpcReport, DesignationColumns) {
  const struct {
    const char* Text;
    const char* Columns;  // 1..12
  } cases[] = {
      {"4", "00004       "},
      {"(4)", "00004       "},
      {"100345", "A0345       "},
      {"620000", "~0000       "},
      {"2007 TA418", "     K07Tf8A"},
      {"1995 XA", "     J95X00A"},
      {"2040 P-L", "     PLS2040"},
      {"C/2020 F3", "    CK20F030"},
      {"P/1993 F2-B", "    PJ93F02b"},
      {"73P", "0073P       "},
      {"ABC12", "     ABC12  "},
  };
  // The table shows where each kind of designation lands. Numbers, with or without parentheses,
  // fill columns 1-5 and leave 6-12 blank. Asteroid provisional designations fill 6-12. Comet
  // designations start at column 5. Text matching no form, such as ABC12, is kept as it is from
  // column 6.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string why;
    EXPECT_EQ(PackedDesignationColumns(c.Text, why), c.Columns) << why;
    const std::string r = MpcRecord(Basic(c.Text), TMpcReportOptions(), why);
    ASSERT_EQ(r.size(), 80u) << why;
    EXPECT_EQ(Cols(r, 1, 12), c.Columns);
  }
  // Every rejected text gives an empty result and a non-empty reason: empty input, a designation
  // cut short, an inner space, too long, zero, a two-digit comet year and an eight-digit number.
  for (const char* bad : {"", "2007 T", "has space", "TOOLONG12", "0", "C/20 F3", "99999999"}) {
    SCOPED_TRACE(bad);
    std::string why;
    EXPECT_EQ(PackedDesignationColumns(bad, why), "");
    EXPECT_FALSE(why.empty());
  }
}

TEST(MpcReport, RecordColumnsOneByOne) {
  TMpcMeasurement m = Basic("2007 TA418");
  m.Discovery = true;
  m.Note1 = 'K';
  m.Note2 = 'B';
  m.HasMagnitude = true;
  m.Magnitude = 17.46;
  m.Band = 'R';
  // RA 12h34m56.789s and Dec -5°06'07.89" are built from their sexagesimal parts, so the expected
  // column strings below follow from them exactly.
  m.RA = 15 * (12 + 34 / 60.0 + 56.789 / 3600);
  m.Dec = -(5 + 6 / 60.0 + 7.89 / 3600);
  std::string why;
  const std::string r = MpcRecord(m, TMpcReportOptions(), why);
  ASSERT_EQ(r.size(), 80u) << why;
  // Discovery puts the asterisk in column 13, and Note1 and Note2 follow in columns 14 and 15.
  EXPECT_EQ(Cols(r, 13, 13), "*");
  EXPECT_EQ(Cols(r, 14, 14), "K");
  EXPECT_EQ(Cols(r, 15, 15), "B");
  // Basic's JD plus 0.25 day prints as 15.25000, followed by a blank column 32.
  EXPECT_EQ(Cols(r, 16, 32), "2024 03 15.25000 ");
  EXPECT_EQ(Cols(r, 33, 44), "12 34 56.789");
  EXPECT_EQ(Cols(r, 45, 56), "-05 06 07.89");
  EXPECT_EQ(Cols(r, 57, 65), std::string(9, ' '));
  // 17.46 is printed with one decimal as 17.5 in columns 66-69, leaving column 70 blank.
  EXPECT_EQ(Cols(r, 66, 70), "17.5 ");
  EXPECT_EQ(Cols(r, 71, 71), "R");
  EXPECT_EQ(Cols(r, 72, 77), std::string(6, ' '));
  EXPECT_EQ(Cols(r, 78, 80), "J95");
  // Coarse: 0.01 s and 0.1", the field's last column blank.
  TMpcReportOptions coarse;
  coarse.Coarse = true;
  const std::string c = MpcRecord(m, coarse, why);
  // 56.789 s rounds to 56.79 and 07.89" to 07.9 in coarse mode.
  EXPECT_EQ(Cols(c, 33, 44), "12 34 56.79 ");
  EXPECT_EQ(Cols(c, 45, 56), "-05 06 07.9 ");
  // Without a magnitude its columns and the band stay blank; a comet gets no asterisk.
  m.HasMagnitude = false;
  EXPECT_EQ(Cols(MpcRecord(m, TMpcReportOptions(), why), 66, 71), std::string(6, ' '));
  TMpcMeasurement comet = Basic("C/2020 F3");
  comet.Discovery = true;
  // A comet flagged as a discovery is refused outright: the record is empty and the reason
  // mentions the asterisk.
  EXPECT_EQ(MpcRecord(comet, TMpcReportOptions(), why), "");
  EXPECT_NE(why.find("asterisk"), std::string::npos);
}

TEST(MpcReport, RoundingAtTheBoundaries) {
  const double jd2024 = 2460310.5;  // 2024-01-01 0h UT
  const struct {
    double JD;
    const char* Date;
  } dates[] = {
      {jd2024 - 0.4 / 86400, "2024 01 01.00000"},           // 23:59:59.6 on Dec 31 rounds up a year
      {jd2024 - 0.00001, "2023 12 31.99999"},
      {jd2024 + 60 - 0.3 / 86400, "2024 03 01.00000"},       // the leap day's end
      {jd2024 + 59 + 0.123456, "2024 02 29.12346"},
      {jd2024 + 0.000004999, "2024 01 01.00000"},
      {jd2024 + 0.000005001, "2024 01 01.00001"},
  };
  // Dates round to 1e-5 day. Just 0.4 s before midnight on Dec 31 rounds up into the new year, 0.3
  // s before Mar 1 rounds past the leap day, and 0.000004999 rounds down while 0.000005001 rounds
  // up.
  for (const auto& d : dates) EXPECT_EQ(MpcDate(d.JD), d.Date) << d.Date;

  const struct {
    double Hours;
    bool Coarse;
    const char* Text;
  } ras[] = {
      {23 + 59 / 60.0 + 59.9996 / 3600, false, "00 00 00.000"},  // a full turn
      {23 + 59 / 60.0 + 59.9994 / 3600, false, "23 59 59.999"},
      {12 + 59 / 60.0 + 59.9996 / 3600, false, "13 00 00.000"},  // carries into the hour
      {12 + 59 / 60.0 + 59.996 / 3600, true, "13 00 00.00 "},
      {-1 / 3600.0, false, "23 59 59.000"},                       // negative wraps
  };
  // Hours are turned into degrees (x15) at the call. Seconds round to 0.001, or to 0.01 when
  // coarse, and 59.9996 becomes 60, which carries into the minute and the hour. At 23h59m the
  // carry wraps to 00, and a negative RA wraps round by 24 h.
  for (const auto& r : ras) EXPECT_EQ(MpcRA(r.Hours * 15, r.Coarse), r.Text) << r.Text;

  const struct {
    double Degrees;
    bool Coarse;
    const char* Text;
  } decs[] = {
      {-0.001 / 3600, false, "+00 00 00.00"},  // rounds to zero: no minus sign
      {-0.006 / 3600, false, "-00 00 00.01"},
      {-0.04 / 3600, true, "+00 00 00.0 "},
      {-0.06 / 3600, true, "-00 00 00.1 "},
      {-0.5, false, "-00 30 00.00"},
      {-(59 / 60.0 + 59.996 / 3600), false, "-01 00 00.00"},  // carries into the degree
      {89 + 59 / 60.0 + 59.999 / 3600, false, "+90 00 00.00"},
      {0, false, "+00 00 00.00"},
  };
  // The sign is chosen after rounding to 0.01", or 0.1" when coarse. So -0.001" prints as +00 00
  // 00.00 while -0.006" prints as -00 00 00.01, and 89°59'59.999" carries up to +90 00 00.00.
  for (const auto& d : decs) EXPECT_EQ(MpcDec(d.Degrees, d.Coarse), d.Text) << d.Text;
}

TEST(MpcReport, HeaderLinesAndWholeReports) {
  const std::string header = "COD J95\r\nOBS J. Doe, R. Roe\n\nMEA J. Doe\nTEL 0.30-m f/6 reflector + CCD\nNET UCAC-4\n";
  std::vector<TMpcMeasurement> list = {Basic("2007 TA418"), Basic("(4)")};
  list[0].Observatory.clear();  // from the COD line
  list[1].Observatory = "568";
  std::string text, why;
  // The header is rewritten as the expected text shows: the CRLF becomes LF and the blank line is
  // dropped. Measurement 1 takes J95 from the COD line because its own Observatory is empty, while
  // measurement 2 keeps 568.
  ASSERT_TRUE(MpcReportText(header, list, TMpcReportOptions(), text, why)) << why;
  const std::string expected =
      "COD J95\nOBS J. Doe, R. Roe\nMEA J. Doe\nTEL 0.30-m f/6 reflector + CCD\nNET UCAC-4\n"
      "     K07Tf8A  C2024 03 15.25000 10 00 00.000+20 00 00.00                     J95\n"
      "00004         C2024 03 15.25000 10 00 00.000+20 00 00.00                     568\n";
  EXPECT_EQ(text, expected);

  // In the PSV output, OBS is split at the comma into one name line per observer, and NET UCAC-4
  // becomes astCat UCAC4. Coordinates are written as degrees with six decimals, and the JD as an
  // ISO UTC time.
  ASSERT_TRUE(AdesPsvText(header, list, TMpcReportOptions(), text, why)) << why;
  EXPECT_EQ(text,
            "# version=2017\n# observatory\n! mpcCode J95\n# observers\n! name J. Doe\n! name R. Roe\n"
            "# measurers\n! name J. Doe\n# telescope\n! name 0.30-m f/6 reflector + CCD\n"
            "permID|provID|trkSub|mode|stn|obsTime|ra|dec|astCat|mag|band|notes|disc\n"
            "|2007 TA418||CCD|J95|2024-03-15T06:00:00.00Z|150.000000|+20.000000|UCAC4||||\n"
            "4|||CCD|568|2024-03-15T06:00:00.00Z|150.000000|+20.000000|UCAC4||||\n");

  // Without a COD line a record has no observatory; a bad header line or measurement is named.
  EXPECT_FALSE(MpcReportText("OBS J. Doe", {list[0]}, TMpcReportOptions(), text, why));
  // Measurements are counted from 1 in the message.
  EXPECT_NE(why.find("measurement 1"), std::string::npos);
  // The header keyword is case-sensitive, so cod is rejected, and a COD value of 80 characters is
  // rejected too.
  EXPECT_FALSE(MpcReportText("cod J95", list, TMpcReportOptions(), text, why));
  EXPECT_FALSE(MpcReportText("COD " + std::string(80, 'x'), list, TMpcReportOptions(), text, why));
  TMpcMeasurement noTime = list[1];
  // A JD of zero counts as a missing time; the error names the second measurement.
  noTime.JD = 0;
  EXPECT_FALSE(MpcReportText(header, {list[0], noTime}, TMpcReportOptions(), text, why));
  EXPECT_NE(why.find("measurement 2"), std::string::npos);
  // ADES needs the catalogue.
  EXPECT_FALSE(AdesPsvText("COD J95", list, TMpcReportOptions(), text, why));
  // Without a NET line there is no catalogue, so AdesPsvText fails until Catalog is set in the
  // options.
  TMpcReportOptions gaia;
  gaia.Catalog = "Gaia3";
  EXPECT_TRUE(AdesPsvText("COD J95", list, gaia, text, why)) << why;
}
