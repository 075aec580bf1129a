// Header cards: lookup, value reading and writing, the END invariant, structural cards,
// merging, keyword expansion, summary and the embedded-text form.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "core/ImaHeader.h"

namespace {

std::string Blanks(size_t n) { return std::string(n, ' '); }

// Wraps raw lines into a header exactly as given, with no END or structural cards added, so each
// test controls every card, malformed ones included.
TFitsStrings Header(std::vector<std::string> lines) {
  TFitsStrings h;
  h.Lines = std::move(lines);
  return h;
}

// ---- lookup and reading ----

struct NumberCase {
  const char* card;
  const char* key;
  bool found;
  double value;
};

TEST(HeaderRead, NumberCardsFollowTheLookupAndParseRules) {
  // The table pins the rules: the key is matched case-insensitively on its first 8 characters and
  // must be followed by "=" after padding, as in "BITPIX  ="; parsing stops at the first character
  // that cannot continue a number, so a D exponent reads 1.5; logical, string, empty and
  // out-of-range values are found but read 0.
  const NumberCase cases[] = {
      {"BITPIX  =                   16 / bits per pixel", "BITPIX", true, 16},
      {"bitpix  =                   16", "BITPIX", true, 16},         // key case ignored
      {"BITPIX  =                   16", "bitpix", true, 16},
      {"BITPIX=                     16", "BITPIX", false, 0},         // "=" in column 7
      {"BITPIX  16 = 3", "BITPIX", false, 0},                         // text before "=" differs
      {"EXPOSURE=              1.5D+03", "EXPOSURE", true, 1.5},      // no D exponents
      {"EXPOSURE=              1.5E+03", "EXPOSURE", true, 1500},
      {"EXPOSURE=            -2.5e-3/c", "EXPOSURE", true, -0.0025},
      {"EXPOSURE=                  1.5E", "EXPOSURE", true, 1.5},     // dangling exponent
      {"EXPOSURE=                    +.5", "EXPOSURE", true, 0.5},
      {"EXPOSURE=                 12.5.3", "EXPOSURE", true, 12.5},
      {"SIMPLE  =                    T", "SIMPLE", true, 0},           // logical reads 0
      {"OBJECT  = 'M31'", "OBJECT", true, 0},                          // string reads 0
      {"NAXIS1  =", "NAXIS1", true, 0},                                // nothing after "="
      {"NAXIS1  =                 1e999", "NAXIS1", true, 0},          // does not convert
      {"NAXIS1  =                1e-999", "NAXIS1", true, 0},
      {"NAXIS1  = 7", "NAXIS1  extra", true, 7},                           // the key is cut to 8
  };
  for (const NumberCase& c : cases) {
    TFitsStrings h = Header({c.card, "END"});
    // The flag starts opposite to the expected result, so each case proves that ReadNumber writes
    // it rather than leaving it alone.
    bool found = !c.found;
    double v = h.ReadNumber(c.key, found);
    EXPECT_EQ(found, c.found) << c.card;
    EXPECT_DOUBLE_EQ(v, c.value) << c.card;
  }
}

TEST(HeaderRead, FirstCardOfAKeywordCounts) {
  // Both cards match NAXIS1 once case is ignored; the first one wins, and DeleteKey removes only
  // that one, which exposes the second card's 200.
  TFitsStrings h = Header({"NAXIS1  = 100", "naxis1  = 200", "END"});
  EXPECT_EQ(h.FindKey("NAXIS1"), 0);
  EXPECT_EQ(h.ReadNumber("NAXIS1"), 100);
  h.DeleteKey("NAXIS1");
  EXPECT_EQ(h.ReadNumber("NAXIS1"), 200);
  EXPECT_FALSE(h.HasKey("END"));  // no "=": belongs to no keyword
}

// The reader starts one column past an assumed opening quote in column 11, stops at the next quote
// and trims trailing blanks only: "xab'" yields "ab" because column 11 is skipped whatever it
// holds.
TEST(HeaderRead, StringValues) {
  struct Case {
    const char* card;
    const char* value;
  } const cases[] = {
      {"OBJECT  = 'M31     '           / target", "M31"},
      {"OBJECT  = '  lead  '", "  lead"},  // leading blanks kept
      {"OBJECT  = 'O''Brien'", "O"},       // a doubled quote ends the value
      {"OBJECT  = 'no end quote   ", "no end quote"},
      {"OBJECT  = '", ""},
      {"OBJECT  =", ""},
      {"OBJECT  = xab'", "ab"},  // the opening quote is assumed in column 11
  };
  for (const Case& c : cases) {
    TFitsStrings h = Header({c.card, "END"});
    bool found = false;
    EXPECT_EQ(h.ReadString("OBJECT", found), c.value) << c.card;
    EXPECT_TRUE(found);
  }
  // A 90-character value comes back cut to 68 characters, the most the reader takes from one card.
  TFitsStrings h = Header({"LONG    = '" + std::string(90, 'x') + "'", "END"});
  EXPECT_EQ(h.ReadString("LONG"), std::string(68, 'x'));
  // Starts true so the absent case proves the flag is cleared.
  bool found = true;
  EXPECT_EQ(h.ReadString("ABSENT", found), "");
  EXPECT_FALSE(found);
}

TEST(HeaderRead, ValueText) {
  // ReadValueText unquotes and trims strings, rewrites numbers in short form (120.0 becomes "120",
  // 1.0E-005 becomes "1e-05"), drops the "/" comment and gives "?" for a missing key.
  TFitsStrings h = Header({"OBJECT  = ' M31 '", "EXPOSURE=                120.0",
                           "GAIN    =  0.5 / e-/ADU", "TINY    = 1.0000000000000E-005",
                           "ODD     ='M31'", "END"});
  EXPECT_EQ(h.ReadValueText("OBJECT"), "M31");
  EXPECT_EQ(h.ReadValueText("EXPOSURE"), "120");
  EXPECT_EQ(h.ReadValueText("GAIN"), "0.5");
  EXPECT_EQ(h.ReadValueText("TINY"), "1e-05");
  EXPECT_EQ(h.ReadValueText("ODD"), "31");  // quote in column 10: read from column 12
  EXPECT_EQ(h.ReadValueText("ABSENT"), "?");
}

// ---- formatting ----

TEST(HeaderFormat, CardNumbers) {
  // Every text is at least 20 characters, the width of the value field: moderate magnitudes use
  // fixed notation padded to 20, such as 0.5 becoming " 0.5" plus 16 zeros; very small or very
  // large ones switch to a 13-digit mantissa with a three-digit exponent.
  struct Case {
    double x;
    std::string text;
  } const cases[] = {
      {120, Blanks(15) + "120.0"},
      {0.5, " 0.5" + std::string(16, '0')},
      {0, Blanks(17) + "0.0"},
      {1e-5, "1.0000000000000E-005"},
      {1.5e-5, "1.5000000000000E-005"},
      {-3.25, "-3.25" + std::string(15, '0')},
      {1e9, "1.0000000000000E+009"},
      {-1e-4, "-1.0000000000000E-004"},
      {123456789.123, " 123456789.123000000"},
      {1e100, "1.0000000000000E+100"},
      {-2.5e-300, "-2.5000000000000E-300"},
      {1.0 / 3.0, " 0.3333333333333" + std::string(4, '0')},
      {0.001, " 0.001" + std::string(14, '0')},
      {-7, Blanks(16) + "-7.0"},
      {999999999.9999999, Blanks(8) + "1000000000.0"},  // rounds to an integer text
  };
  for (const Case& c : cases) {
    const std::string s = FormatCardNumber(c.x);
    EXPECT_EQ(s, c.text) << c.x;
    EXPECT_GE(s.size(), 20u) << c.x;
  }
  // Integers are right-justified in the same 20-character field: 16 gets 18 leading blanks.
  EXPECT_EQ(FormatCardInt(16), Blanks(18) + "16");
  EXPECT_EQ(FormatCardInt(-32), Blanks(17) + "-32");
  EXPECT_EQ(FormatCardInt(0).size(), 20u);
}

TEST(HeaderFormat, NonFiniteNumbersWriteAsZero) {
  // NaN and infinity produce the same text as zero, so a non-finite value never reaches a card.
  EXPECT_EQ(FormatCardNumber(std::numeric_limits<double>::quiet_NaN()), Blanks(17) + "0.0");
  EXPECT_EQ(FormatCardNumber(std::numeric_limits<double>::infinity()), Blanks(17) + "0.0");
}

TEST(HeaderFormat, DecimalPointWhateverTheLocale) {
  const char* found = nullptr;
  // setlocale returns null for a locale that is not installed, so the names are tried in turn
  // until one with a decimal comma loads.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
    if (std::setlocale(LC_NUMERIC, name)) {
      found = name;
      break;
    }
  }
  // No such locale installed: compile one into the scratch folder when the tool is there.
  if (!found && testutil::HavePeer("/usr/bin/localedef")) {
    // localedef builds the locale into the scratch folder, and LOCPATH is set only around the
    // setlocale call that loads it.
    const std::string dir = testutil::ScratchDir();
    if (testutil::Run("localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1") == 0) {
      setenv("LOCPATH", dir.c_str(), 1);
      if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) found = "de_DE.UTF-8";
      unsetenv("LOCPATH");
    }
  }
  if (!found) GTEST_SKIP() << "no locale with a decimal comma available";
  // This proves the C library now prints a comma, so the checks that follow show that formatting
  // and reading keep the point under that locale.
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  EXPECT_STREQ(probe, "0,5");  // the locale really is in effect
  EXPECT_EQ(FormatCardNumber(0.5), " 0.5" + std::string(16, '0'));
  EXPECT_EQ(FormatCardNumber(1.5e-5), "1.5000000000000E-005");
  TFitsStrings h = Header({"GAIN    =                  2.5", "END"});
  EXPECT_EQ(h.ReadNumber("GAIN"), 2.5);
  EXPECT_EQ(h.ReadValueText("GAIN"), "2.5");
  // Restores the default numeric locale so later tests in the same process are unaffected.
  std::setlocale(LC_NUMERIC, "C");
}

// ---- writing and the END invariant ----

TEST(HeaderWrite, CardsAndEnd) {
  TFitsStrings h;
  // The empty header has five structural cards plus END; the two writes go in before END, so
  // EXPOSURE lands at index 5, OBJECT at 6 and END at 7.
  h.MakeEmptyHeader();
  h.WriteNumber("EXPOSURE", true, 120);
  h.WriteString("OBJECT", "M31", true);
  ASSERT_EQ(h.Count(), 8);
  EXPECT_EQ(h[5], "EXPOSURE= " + Blanks(15) + "120.0");
  EXPECT_EQ(h[5].substr(10, 20), Blanks(15) + "120.0");  // columns 11-30
  // A string card is the key padded to 8, "= ", the quoted value and one trailing blank: 16
  // characters for "M31".
  EXPECT_EQ(h[6], "OBJECT  = 'M31' ");
  EXPECT_EQ(h[6].size(), 16u);
  EXPECT_EQ(h[7], "END");

  // With false an existing card is left untouched; the key match ignores case, so "object" finds
  // OBJECT. With true the card is replaced where it stands and the count stays at 8.
  h.WriteNumber("EXPOSURE", false, 30);  // kept
  h.WriteString("object", "M33", false);
  EXPECT_EQ(h[5], "EXPOSURE= " + Blanks(15) + "120.0");
  EXPECT_EQ(h[6], "OBJECT  = 'M31' ");
  h.WriteNumber("EXPOSURE", true, 1e-5);  // replaced in place
  EXPECT_EQ(h[5], "EXPOSURE= 1.0000000000000E-005");
  EXPECT_EQ(h.Count(), 8);

  // WriteCard replaces the card of the same keyword in place; AddComment cuts the text to 72
  // characters, so the COMMENT card is 80 wide and END stays last.
  h.WriteCard("OBJECT  = 'NGC 7000'");
  EXPECT_EQ(h[6], "OBJECT  = 'NGC 7000'");
  h.AddComment(std::string(100, 'c'));
  EXPECT_EQ(h[7], "COMMENT " + std::string(72, 'c'));
  EXPECT_EQ(h.Lines.back(), "END");
}

TEST(HeaderWrite, AppendKeepsAStrayLastLineAndSkipsEmptyLists) {
  // On a list with no lines, appending and writing add nothing, not even END.
  TFitsStrings empty;
  empty.AppendCard("A");
  empty.WriteNumber("X", true, 1);
  EXPECT_EQ(empty.Count(), 0);

  // When the last line is not END it is kept, and the new card goes after it with END added; an
  // "END" padded with blanks is recognised and comes back as plain "END".
  TFitsStrings h = Header({"SIMPLE  =                    T", "HISTORY last"});
  h.AppendCard("COMMENT x");
  EXPECT_EQ(h.Lines, (std::vector<std::string>{"SIMPLE  =                    T", "HISTORY last",
                                               "COMMENT x", "END"}));
  TFitsStrings e = Header({"SIMPLE  =                    T", "END   "});
  e.AppendCard("COMMENT y");
  EXPECT_EQ(e.Lines, (std::vector<std::string>{"SIMPLE  =                    T", "COMMENT y", "END"}));
}

TEST(HeaderWrite, NormalizeEnd) {
  // NormalizeEnd drops END cards wherever they are, including "END extra", and blank or empty
  // lines, keeps "ENDING  = 1" because that is a different keyword, then appends "END " with its
  // trailing blank, even to an empty list.
  TFitsStrings h = Header({"SIMPLE  = T", "END", "HISTORY x", "END extra", "ENDING  = 1", "   ", ""});
  h.NormalizeEnd();
  EXPECT_EQ(h.Lines, (std::vector<std::string>{"SIMPLE  = T", "HISTORY x", "ENDING  = 1", "END "}));
  TFitsStrings e;
  e.NormalizeEnd();
  EXPECT_EQ(e.Lines, (std::vector<std::string>{"END "}));
}

// ---- structural cards ----

TEST(HeaderStructure, EmptyAndDefaultHeaders) {
  TFitsStrings h;
  h.MakeEmptyHeader();
  const std::vector<std::string> empty = {
      "SIMPLE  =                    T", "BITPIX  =                   32",
      "NAXIS   =                    2", "NAXIS1  =                    0",
      "NAXIS2  =                    0", "END"};
  EXPECT_EQ(h.Lines, empty);

  // The rebuilt list holds only the five structural cards and END; the two unrelated lines do not
  // survive.
  TFitsStrings shortHeader = Header({"A", "B", "END"});
  shortHeader.SetDefaultHeader(100, 50, false, 16);
  EXPECT_EQ(shortHeader.Lines,
            (std::vector<std::string>{"SIMPLE  =                    T", "BITPIX  =                   16",
                                      "NAXIS   =                    2", "NAXIS1  =                  100",
                                      "NAXIS2  =                   50", "END"}));

  // On a grey header BZERO goes right after NAXIS2, with BSCALE 1.0 following it.
  h.SetBZero(32768);  // grey: position 5
  EXPECT_EQ(h[5], "BZERO   = " + Blanks(13) + "32768.0");
  EXPECT_EQ(h[6], "BSCALE  = " + Blanks(17) + "1.0");

  // Switching to colour sets NAXIS to 3, adds NAXIS3 at index 5 and removes BZERO and BSCALE; a
  // later SetBZero places them after NAXIS3, at 6 and 7, and a BZERO of 0 removes both cards.
  h.SetDefaultHeader(640, 480, true, 16);  // drops BZERO/BSCALE, NAXIS3 at 5
  ASSERT_EQ(h.Count(), 7);
  EXPECT_EQ(h[2], "NAXIS   =                    3");
  EXPECT_EQ(h[5], "NAXIS3  =                    3");
  EXPECT_FALSE(h.HasKey("BZERO"));
  h.SetBZero(-32768);
  EXPECT_EQ(h.FindKey("BZERO"), 6);
  EXPECT_EQ(h.FindKey("BSCALE"), 7);
  EXPECT_EQ(h.Lines.back(), "END");
  h.SetBZero(0);
  EXPECT_FALSE(h.HasKey("BZERO"));
  EXPECT_FALSE(h.HasKey("BSCALE"));

  // Back to grey removes NAXIS3 and leaves six lines.
  h.SetDefaultHeader(10, 20, false, -32);  // back to grey
  EXPECT_FALSE(h.HasKey("NAXIS3"));
  EXPECT_EQ(h[1], "BITPIX  =                  -32");
  EXPECT_EQ(h.Count(), 6);
}

TEST(HeaderStructure, BZeroOnShortListsStaysBeforeEnd) {
  // With no NAXIS cards to follow, BZERO and BSCALE still go in just before END; an empty list
  // gains exactly these two lines.
  TFitsStrings h = Header({"SIMPLE  = T", "END"});
  h.SetBZero(100);
  EXPECT_EQ(h.Lines, (std::vector<std::string>{"SIMPLE  = T", "BZERO   = " + Blanks(15) + "100.0",
                                               "BSCALE  = " + Blanks(17) + "1.0", "END"}));
  TFitsStrings e;
  e.SetBZero(1);
  EXPECT_EQ(e.Count(), 2);
}

TEST(HeaderStructure, ReadDimensions) {
  struct Case {
    std::vector<std::string> cards;
    int bitpix, axis, width, height;
    double bzero, bscale;
  } const cases[] = {
      {{"BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 150000", "NAXIS2  = 20"}, 16, 2, 99999, 20, 0, 1},
      {{"BITPIX  = -32", "NAXIS   = 3", "NAXIS1  = 12.9", "NAXIS2  = -3", "NAXIS3  = 1"}, 33, 2, 12, 0, 0, 1},
      {{"BITPIX  = -64", "NAXIS   = 3", "NAXIS3  = 3"}, 65, 3, 0, 0, 0, 1},
      {{"BITPIX  = -16", "NAXIS   = 3"}, 99, 2, 0, 0, 0, 1},  // NAXIS3 absent reads 1
      {{"NAXIS   = 1", "BZERO   = 32768", "BSCALE  = 2"}, 0, 1, 0, 0, 32768, 2},
      {{"BITPIX  = 1e12", "NAXIS   = -4"}, 99999, 0, 0, 0, 0, 1},
      {{"BITPIX  = 8", "BSCALE  = 0"}, 8, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TFitsStrings h = Header(c.cards);
    TDimensions d = h.ReadDimensions();
    EXPECT_EQ(d.BitpixCode, c.bitpix) << c.cards[0];
    EXPECT_EQ(d.AxisCode, c.axis) << c.cards[0];
    EXPECT_EQ(d.Width, c.width) << c.cards[0];
    EXPECT_EQ(d.Height, c.height) << c.cards[0];
    EXPECT_EQ(d.BZero, c.bzero) << c.cards[0];
    EXPECT_EQ(d.BScale, c.bscale) << c.cards[0];
  }
}

// ---- text forms ----

TEST(HeaderText, MergeText) {
  TFitsStrings h;
  h.MakeEmptyHeader();
  h.WriteString("OBJECT", "old", true);
  // The text is split at CR, LF, tab and other control bytes; pieces are trimmed, blank ones and
  // END are dropped, and lines are cut to 80. OBJECT replaces the existing card at index 5, and
  // the new cards go before END in text order.
  h.MergeText("  OBJECT  = 'M31' \r\nCOMMENT hello\n \n\nEXPOSURE=                 30.0\tEND\n" +
              std::string(100, 'Z') + "\x01HISTORY a=b");
  const std::vector<std::string> expected = {
      "SIMPLE  =                    T", "BITPIX  =                   32",
      "NAXIS   =                    2", "NAXIS1  =                    0",
      "NAXIS2  =                    0", "OBJECT  = 'M31'",
      "COMMENT hello",                  "EXPOSURE=                 30.0",
      std::string(80, 'Z'),             "HISTORY a=b",
      "END"};
  EXPECT_EQ(h.Lines, expected);
}

TEST(HeaderText, ExpandKeywords) {
  TFitsStrings h = Header({"OBJECT  = 'M31'", "EXPOSURE=                120.0",
                           "DATE-OBS= '2021-03-04'", "END"});
  struct Case {
    const char* in;
    const char* out;
  } const cases[] = {
      {"%OBJECT, %EXPOSURE s", "M31, 120 s"},
      {"%MISSING!", "?!"},
      {"50%", "50%"},
      {"x%", "x%"},
      {"%a %", "%a %"},
      {"%O", "%O"},  // shorter than 3: unchanged
      {"at %OBJECT", "at M31"},
      {"%DATE-OBS.", "2021-03-04."},
      {"100%%OBJECT", "100%M31"},
      {"no marks", "no marks"},
  };
  for (const Case& c : cases) EXPECT_EQ(h.ExpandKeywords(c.in), c.out) << c.in;
}

TEST(HeaderText, Summary) {
  TFitsStrings h = Header({
      "SIMPLE  =                    T",
      "BITPIX  =                   16",
      "NAXIS   =                    2",
      "OBJECT  = 'M31     '           / target",
      "FILTER  = 'R/G'",
      "COMMENT Width = 100",
      "COMMENT Original file: a.cr2",
      "COMMENT C:\\data\\x.fit",
      "HISTORY processed",
      "COMMENT ''",
      "",
      "ZIDERAZA=                 10.0",
      "EXPOSURE=                 30.0",
      "DATE-OBS= '2021-03-04T05:06:07'",
      "TIME-OBS= '05:06:07'",
      "COMMENT = hello",
      "END",
  });
  // The list is cleared first, so "stale" disappears.
  std::vector<std::string> list = {"stale"};
  h.HeaderSummary(list);
  // The summary keeps only known keywords in a fixed order: dates first, with the T in DATE-OBS
  // replaced by a blank, then EXPOSURE, FILTER and OBJECT without its "/" comment, then HISTORY
  // text and comment text; it skips file names, paths, sizes, empty quotes and unknown keys.
  const std::vector<std::string> expected = {
      "DATE-OBS= '2021-03-04 05:06:07'", "TIME-OBS= '05:06:07'",
      "EXPOSURE=                 30.0",  "FILTER  = 'R/G'",
      "OBJECT  = 'M31     '",            "processed",
      "hello"};
  EXPECT_EQ(list, expected);
}

TEST(HeaderText, EmbeddedRoundTrip) {
  TFitsStrings h;
  h.MakeEmptyHeader();
  h.SetDefaultHeader(4, 3, true, 16);
  h.SetBZero(32768);
  h.WriteString("OBJECT", "M31", true);
  // The blank line inserted before END must not appear in the embedded text.
  h.Lines.insert(h.Lines.end() - 1, "   ");
  h.AddComment("hi");
  const std::string text = h.ToEmbeddedText();
  // Only non-structural cards are kept, after the "FITS_HEADER" marker and a NUL byte, joined by
  // newlines and ending in END: 11 + 1 + 15 + 1 + 10 + 1 + 3 = 42 bytes. The length is given
  // explicitly because the literal holds a NUL.
  EXPECT_EQ(text, std::string("FITS_HEADER\0OBJECT  = 'M31'\nCOMMENT hi\nEND", 42));

  TFitsStrings back;
  // The structural cards are rebuilt from the arguments, not from the text, so BZERO and BSCALE do
  // not come back, and END ends up as "END ".
  back.FromEmbeddedText(text, 4, 3, true, 16);
  const std::vector<std::string> expected = {
      "SIMPLE  =                    T", "BITPIX  =                   16",
      "NAXIS   =                    3", "NAXIS1  =                    4",
      "NAXIS2  =                    3", "NAXIS3  =                    3",
      "OBJECT  = 'M31'",                "COMMENT hi",
      "END "};
  EXPECT_EQ(back.Lines, expected);

  // A header holding only structural cards embeds as an empty string.
  TFitsStrings bare = Header({"SIMPLE  =                    T", "NAXIS1  = 4"});
  EXPECT_EQ(bare.ToEmbeddedText(), "");
}

TEST(HeaderText, EmbeddedWithoutMarker) {
  TFitsStrings h;
  // Without the marker the text is still read: its NAXIS1 of 5 gives way to the width 7 passed in,
  // blank lines drop out and everything after END is ignored.
  h.FromEmbeddedText("OBJECT  = 'M31'\nNAXIS1  = 5\nCOMMENT x\r\n\nEND\nignored", 7, 8, false, 8);
  const std::vector<std::string> expected = {
      "SIMPLE  =                    T", "BITPIX  =                    8",
      "NAXIS   =                    2", "NAXIS1  =                    7",
      "NAXIS2  =                    8", "OBJECT  = 'M31'",
      "COMMENT x",                      "END "};
  EXPECT_EQ(h.Lines, expected);
}

TEST(HeaderText, AnnotationCards) {
  const std::string a1 = "COMMENT {ANNOTATE 06 1 2 3 4 5 6 7 8 9" + Blanks(40) + "}";
  const std::string a2 = "COMMENT {ANNOTATE 01 1 2 3 4 5 6 7 8 9" + Blanks(40) + "}";
  // Only COMMENT cards that begin "{ANNOTATE" followed by a blank count, kept in card order;
  // "{ANNOTATEX" is an ordinary comment and survives the deletion.
  TFitsStrings h = Header({"SIMPLE  = T", a1, "COMMENT {ANNOTATEX", "OBJECT  = 'x'", a2, "END"});
  EXPECT_EQ(h.AnnotationCards(), (std::vector<std::string>{a1, a2}));
  h.DeleteAnnotationCards();
  EXPECT_EQ(h.Lines, (std::vector<std::string>{"SIMPLE  = T", "COMMENT {ANNOTATEX",
                                               "OBJECT  = 'x'", "END"}));
}

// Any card text at all must read without faults.
TEST(HeaderRobust, OddCardsNeverBreakReaders) {
  // The cards include an empty line, a bare "=", an unterminated quote, an embedded NUL and a
  // 300-character line, so every reader below must cope with short, overlong and malformed input.
  TFitsStrings h = Header({"", "=", "A", "        =", "NAXIS1  =", "OBJECT  = '", "DATE-OBS=",
                           std::string("RA      = '\0x'", 14), std::string(300, '='),
                           "SCOPEPOS= '12'", "COMMENT", "HISTORY", "END"});
  std::vector<std::string> list;
  h.HeaderSummary(list);
  (void)h.ReadDimensions();
  (void)h.ReadDisplayKeys();
  (void)h.ToEmbeddedText();
  (void)h.ExpandKeywords("%NAXIS1%OBJECT%DATE-OBS%");
  std::string ra, dec;
  h.ReadPointing(ra, dec);
  double jd, astro[8], photo[2];
  (void)h.JulianDate(jd);
  EXPECT_FALSE(h.ReadAstrometry(astro));
  EXPECT_FALSE(h.ReadPhotometry(photo));
  // The merged text holds NUL bytes, so its length is given explicitly; after the merge
  // SetDefaultHeader must still leave END as the last line.
  h.MergeText(std::string("\0\0=\n", 4));
  h.SetDefaultHeader(1, 1, true, 8);
  EXPECT_EQ(h.Lines.back(), "END");
}

}  // namespace
