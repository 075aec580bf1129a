// The comment-card form in the header: byte-exact cards, tolerant reading, and round trips
// through a FITS file on disk and through astropy.
#include <gtest/gtest.h>

#include <fstream>

#include "TestUtil.h"
#include "annot/uAnnotate.h"
#include "core/ImaColor.h"
#include "core/ImaHeader.h"
#include "files/ImaFits.h"

namespace {

// Each annotation card starts with this 18-character prefix. The 61 characters after it hold the
// annotation's text form, and column 80 holds '}' or '_', so a card is 18 + 61 + 1 = 80
// characters.
const std::string kPrefix = "COMMENT {ANNOTATE ";

// Builds one card: the body is padded with spaces to column 79 and the given character is put in
// column 80. The resize also cuts any body longer than 61 characters, so callers pass bodies that
// fit.
std::string Card(const std::string& body, char end) {
  std::string c = kPrefix + body;
  c.resize(79, ' ');
  return c + end;
}

// A default header for an 8 by 6 image with one ordinary OBJECT keyword, so the tests can check
// that writing or removing annotation cards leaves other keywords alone.
TFitsStrings SmallHeader() {
  TFitsStrings h;
  h.SetDefaultHeader(8, 6, false, 16);
  h.WriteString("OBJECT", "M 42", true);
  return h;
}

std::vector<std::string> CardsOf(const TFitsStrings& h) { return h.AnnotationCards(); }

// A new annotation formats to 42 characters. "Hell" brings that to exactly 61, which still fits
// one card. "Hello" reaches 62 and must split over two cards.
TEST(AnnotationCards, OneCardAndTwoCardLines) {
  TAnnotationList list;
  list.Add(std::make_unique<TAnnotation>());                    // 42 characters
  list.Add(std::make_unique<TAnnotation>())->Text = "Hell";     // exactly 61
  list.Add(std::make_unique<TAnnotation>())->Text = "Hello";    // 62: two cards
  TFitsStrings h = SmallHeader();
  WriteAnnotationCards(h, list);
  const std::vector<std::string> cards = CardsOf(h);
  // The third annotation's text form. Its first 61 characters fill a card ending in '_', and the
  // 62nd character alone goes into a closing card.
  const std::string long1 = "06>Hello[Arial#10 0 0] 100 100 200 150 14211256 14211256 2 1 0";
  ASSERT_EQ(long1.size(), 62u);
  const std::vector<std::string> expected = {
      Card("06 100 100 200 150 14211256 14211256 2 1 0", '}'),
      Card("06>Hell[Arial#10 0 0] 100 100 200 150 14211256 14211256 2 1 0", '}'),
      kPrefix + long1.substr(0, 61) + "_",
      Card(long1.substr(61), '}'),
  };
  // Three annotations give four cards, in list order.
  EXPECT_EQ(cards, expected);
  for (const std::string& c : cards) EXPECT_EQ(c.size(), 80u);
  // Written in front of END, after the other cards.
  EXPECT_EQ(h.Lines.back(), "END");
  // The last annotation card sits directly in front of END.
  EXPECT_EQ(h.Lines[h.Lines.size() - 2], expected.back());

  TAnnotationList back;
  // Reading joins the continued pair back into one line. The list read from the header counts as
  // unmodified.
  ReadAnnotationCards(h, back);
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back[2]->Text, "Hello");
  EXPECT_FALSE(back.Modified);
  std::vector<std::string> a, b;
  // Comparing the text forms checks every field, not only the labels.
  list.SaveToStrings(a);
  back.SaveToStrings(b);
  EXPECT_EQ(a, b);

  // Writing again replaces the cards; an empty list removes them.
  WriteAnnotationCards(h, list);
  EXPECT_EQ(CardsOf(h), expected);
  // Writing an empty list removes all annotation cards, while the OBJECT keyword survives.
  WriteAnnotationCards(h, TAnnotationList());
  EXPECT_TRUE(CardsOf(h).empty());
  EXPECT_EQ(h.ReadString("OBJECT"), "M 42");
}

// Each case holds one damaged sequence next to intact cards. Exactly one line must still be
// collected, and at least one annotation must parse from it.
TEST(AnnotationCards, BrokenSequencesLoseOnlyTheirLine) {
  const std::string good = Card("01 1 2 3 4 5 6 7 8 9", '}');
  // A continuation card whose 61-character body is padded with spaces and ends in '_'. In each
  // case it is followed by something that does not finish its line properly.
  std::string body = "06>abcdefghij[Arial#10 0 0] 1 2 3 4 5 6 7 8 9";
  body.resize(61, ' ');
  const std::string piece = kPrefix + body + "_";
  ASSERT_EQ(piece.size(), 80u);
  struct Case {
    const char* name;
    std::vector<std::string> cards;
    size_t lines;
  } cases[] = {
      {"interrupted by another card", {piece, "HISTORY x", good}, 1},
      {"column 80 neither _ nor }", {Card("02 1 2 3 4 5 6 7 8 9", 'x'), good}, 1},
      {"short card ends the collection", {piece, kPrefix + "1 2 3", good}, 1},
      {"continued card never closed", {good, piece, piece}, 1},
      {"continued piece then closing card", {piece, Card("", '}')}, 1},
      {"only the prefix", {kPrefix, good}, 1},
  };
  // A fresh header per case, so cards from one case cannot leak into the next.
  for (const Case& c : cases) {
    TFitsStrings h = SmallHeader();
    for (const std::string& card : c.cards) h.AppendCard(card);
    EXPECT_EQ(ReadAnnotationLines(h).size(), c.lines) << c.name;
    TAnnotationList list;
    ReadAnnotationCards(h, list);
    EXPECT_GE(list.Count(), 1) << c.name;
  }
}

// 5000 continued cards with no closing card yield no line at all. Adding the closing card makes
// one line of about 5000 × 61 = 305000 digits, which is at most one annotation.
TEST(AnnotationCards, HugeContinuedLineIsBounded) {
  // A header made of nothing but continued cards: reading stays linear and stores nothing.
  TFitsStrings h = SmallHeader();
  for (int i = 0; i < 5000; ++i) h.AppendCard(kPrefix + std::string(61, '9') + "_");
  EXPECT_TRUE(ReadAnnotationLines(h).empty());
  h.AppendCard(Card("", '}'));
  TAnnotationList list;
  ReadAnnotationCards(h, list);  // one absurd line: parses or not, but returns
  EXPECT_LE(list.Count(), 1);
}

// 18 annotations of kinds 0 to 17. Their texts hold a percent sign, a UTF-8 Omega, brackets, CR/LF
// and a keyword reference, and their coordinates include negatives. The logo kind gets an empty
// text.
TAnnotationList SampleList() {
  TAnnotationList list;
  const char* texts[] = {"", "50% of \xce\xa9 [x] y]", "two\r\nlines", "%OBJECT"};
  for (int i = 0; i < 18; ++i) {
    auto a = std::make_unique<TAnnotation>();
    a->Kind = i;
    a->Text = i == akLogo ? "" : texts[i % 4];
    a->X1 = i * 3 - 10;
    a->Y1 = i;
    a->X2 = 2 * i + 40;
    a->Y2 = -i;
    // Line widths run from 1 to 18, transparency from 0 to 85, and label positions cycle through 0
    // to 5.
    a->LineWidth = 1 + i % 20;
    a->Transparency = i * 5;
    a->TextPosition = static_cast<uint8_t>(i % 6);
    list.Add(std::move(a));
  }
  return list;
}

// Lists are compared through their text form, since that covers every stored field.
std::vector<std::string> LinesOf(const TAnnotationList& list) {
  std::vector<std::string> l;
  list.SaveToStrings(l);
  return l;
}

// The cards must come back from a FITS file written and read by this program, both as parsed
// annotations and byte for byte as cards.
TEST(AnnotationCards, SurviveFitsFileOnDisk) {
  const std::string dir = testutil::ScratchDir();
  const std::string path = dir + "/annotated.fits";
  TAImage image;
  image.Allocate(12, 9, false);
  image.MainPlane.Fill(7.0f);
  const TAnnotationList list = SampleList();
  WriteAnnotationCards(image.Header, list);
  ASSERT_TRUE(WriteFits(image, path));

  TAImage back;
  ReadFits(back, path, false);
  ASSERT_EQ(back.Width(), 12);
  TAnnotationList read;
  ReadAnnotationCards(back.Header, read);
  EXPECT_EQ(LinesOf(read), LinesOf(list));
  EXPECT_EQ(back.Header.AnnotationCards(), image.Header.AnnotationCards());
}

// An outside writer rewrites the file after adding a keyword. The annotation cards must still read
// back to the same list.
TEST(AnnotationCards, SurviveAstropy) {
  // The test is skipped when the interpreter is absent.
  if (!testutil::HavePeer(testutil::kPython)) GTEST_SKIP() << "no Debian python";
  const std::string dir = testutil::ScratchDir();
  const std::string in = dir + "/ours.fits", out = dir + "/theirs.fits";
  TAImage image;
  image.Allocate(10, 8, false);
  image.MainPlane.Fill(3.0f);
  const TAnnotationList list = SampleList();
  WriteAnnotationCards(image.Header, list);
  ASSERT_TRUE(WriteFits(image, in));
  const std::string script = dir + "/touch.py";
  testutil::WriteFile(script,
                      "import sys\n"
                      "from astropy.io import fits\n"
                      "with fits.open(sys.argv[1]) as f:\n"
                      "    f[0].header['OBSERVER'] = 'Somebody'\n"
                      "    f.writeto(sys.argv[2], overwrite=True)\n");
  std::string output;
  // Stderr is merged into the output so that a failing script's traceback shows in the assertion
  // message.
  ASSERT_EQ(testutil::Run(std::string(testutil::kPython) + " " + script + " " + in + " " + out,
                          &output, true),
            0)
      << output;
  TAImage back;
  ReadFits(back, out, false);
  ASSERT_EQ(back.Width(), 10);
  // The new keyword proves the file really went through astropy.
  EXPECT_EQ(back.Header.ReadString("OBSERVER"), "Somebody");
  TAnnotationList read;
  ReadAnnotationCards(back.Header, read);
  EXPECT_EQ(LinesOf(read), LinesOf(list));
}

}  // namespace
