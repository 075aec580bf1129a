// The header editor's engine: edited text checked line by line before it replaces the header,
// nothing changed when it is refused or says what the header already says, and an applied edit
// kept through a save and a reload.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DocTestUtil.h"
#include "TestUtil.h"
#include "annot/uAnnotate.h"
#include "core/HeaderCheck.h"
#include "core/ImaColor.h"
#include "doc/DocHeaderEdit.h"
#include "doc/DocOpen.h"
#include "doc/KOMaster.h"
#include "doc/uAstroDoc.h"
#include "files/ImaFiles.h"
#include "visual/SampleField.h"

namespace {

// A grey 20 x 10 document with a few ordinary cards.
std::unique_ptr<TAstroDocument> HeaderDoc(bool color = false) {
  // Modified is cleared after the cards are written, so each test can see whether an apply sets
  // it.
  auto doc = doctest::MakeDoc(20, 10, color);
  TFitsStrings& h = doc->Image->Header;
  h.WriteString("OBJECT", "M 42", true);
  h.WriteNumber("EXPTIME", true, 120);
  h.AddComment("taken at home");
  doc->Image->Modified = false;
  return doc;
}

// Returns a copy of the header lines, so that lines taken before an apply can be compared with
// those after it.
std::vector<std::string> Lines(const TAstroDocument& doc) { return doc.Image->Header.Lines; }

// Every line gets a trailing "\n", so the joined text ends with a newline.
std::string Joined(const std::vector<std::string>& lines) {
  std::string t;
  for (const std::string& l : lines) t += l + "\n";
  return t;
}

// rfind(prefix, 0) == 0 tests whether the line starts with prefix. The function returns the first
// such index, or -1 when no line matches.
int LineOf(const std::vector<std::string>& lines, const std::string& prefix) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return int(i);
  return -1;
}

TEST(HeaderEdit, MalformedLinesAreRefusedWithTheirLineNumbers) {
  struct Case {
    const char* What;
    void (*Edit)(std::vector<std::string>&);
    int Line;
    const char* Message;
  };
  static const Case cases[] = {
      {"long card",
       [](auto& l) { l.insert(l.end() - 1, "HISTORY " + std::string(80, 'x')); }, 9,
       "88 characters long"},
      {"accented letter",
       [](auto& l) { l[5] = "OBJECT  = 'Orion n\xC3\xA9" "buleuse'"; }, 6, "not plain ASCII"},
      {"tab", [](auto& l) { l.insert(l.end() - 1, "HISTORY\tdone"); }, 9, "tab character"},
      {"no END", [](auto& l) { l.pop_back(); }, 9, "END card is missing"},
      {"card after END", [](auto& l) { l.push_back("HISTORY late"); }, 10, "after the END"},
      {"END with text", [](auto& l) { l.back() = "END     stop"; }, 9, "nothing after END"},
      {"SIMPLE gone", [](auto& l) { l.erase(l.begin()); }, 1, "must hold the SIMPLE card"},
      {"SIMPLE false", [](auto& l) { l[0] = "SIMPLE  =                    F"; }, 1,
       "SIMPLE must be T"},
      {"card before BITPIX", [](auto& l) { l.insert(l.begin() + 1, "OBSERVER= 'me'"); }, 2,
       "must hold the BITPIX card (it stands in line 3)"},
      {"odd BITPIX", [](auto& l) { l[1] = "BITPIX  =                   12"; }, 2,
       "BITPIX must be 8, 16, 32, 64, -32 or -64"},
      {"NAXIS of a colour image", [](auto& l) { l[2] = "NAXIS   =                    3"; }, 3,
       "NAXIS must be 2 for this grey image"},
      {"zero width", [](auto& l) { l[3] = "NAXIS1  =                    0"; }, 4,
       "NAXIS1 must be a whole number"},
      {"another width", [](auto& l) { l[3] = "NAXIS1  =                  999"; }, 4,
       "NAXIS1 must be 20, the width"},
      {"second NAXIS2", [](auto& l) { l.insert(l.end() - 1, "NAXIS2  =                    5"); },
       9, "a second NAXIS2 card"},
      {"small letters", [](auto& l) { l[5] = "object  = 'M 42'"; }, 6, "capital letters"},
      {"= in column 8", [](auto& l) { l[5] = "OBJECT = 'M 42'"; }, 6, "belongs in column 9"},
      {"no closing quote", [](auto& l) { l[5] = "OBJECT  = 'M 42"; }, 6, "no closing quote"},
      {"no value", [](auto& l) { l[6] = "EXPTIME =  two minutes"; }, 7, "is not a number"},
      {"text after a number", [](auto& l) { l[6] = "EXPTIME =  120 s"; }, 7,
       "a comment starts with '/'"},
      {"blank after =", [](auto& l) { l[6] = "EXPTIME =120"; }, 7, "a blank must follow"},
  };
  // Each case starts from a fresh document, so an earlier refusal cannot leak into the next one.
  for (const Case& c : cases) {
    auto doc = HeaderDoc();
    const std::vector<std::string> before = Lines(*doc);
    ASSERT_EQ(before.size(), 9u);  // 5 mandatory, OBJECT, EXPTIME, COMMENT, END
    std::vector<std::string> edited = before;
    c.Edit(edited);
    const THeaderApplyResult r = ApplyHeaderText(*doc, Joined(edited));
    ASSERT_FALSE(r.Problems.empty()) << c.What;
    // Only the first problem is compared; r.Message() appears in the failure output to show every
    // problem found.
    EXPECT_EQ(r.Problems[0].Line, c.Line) << c.What << ": " << r.Message();
    EXPECT_NE(r.Problems[0].Message.find(c.Message), std::string::npos)
        << c.What << ": " << r.Message();
    // A refused edit leaves everything as it was: not applied, the lines the same, and Modified
    // still false.
    EXPECT_FALSE(r.Applied);
    EXPECT_EQ(Lines(*doc), before) << c.What;
    EXPECT_FALSE(doc->Image->Modified) << c.What;
  }
}

TEST(HeaderEdit, SoundEditsAreAccepted) {
  auto doc = HeaderDoc();
  std::vector<std::string> l = Lines(*doc);
  // A doubled quote stands for an apostrophe inside a string, and the text after '/' is a comment.
  l[5] = "OBJECT  = 'Orion''s nebula'     / the target";
  l.insert(l.end() - 1, "HISTORY edited by hand");
  l.insert(l.end() - 1, "");  // a blank card
  // Besides the exponent number, the following cards use a complex pair, a logical T, a keyword
  // with no value and a HIERARCH keyword longer than eight characters; all must pass.
  l.insert(l.end() - 1, "GAIN    =               1.5E-1 / e-/ADU");
  l.insert(l.end() - 1, "CPLX    = (1.0, -2)");
  l.insert(l.end() - 1, "FLAG    =                    T");
  l.insert(l.end() - 1, "UNSET   =");
  l.insert(l.end() - 1, "HIERARCH ESO DET DIT = 2.5");
  const THeaderApplyResult r = ApplyHeaderText(*doc, Joined(l) + "\n\n");  // editor's blank tail
  EXPECT_TRUE(r.Problems.empty()) << r.Message();
  EXPECT_TRUE(r.Applied);
  EXPECT_TRUE(doc->Image->Modified);
  // The stored lines equal l exactly. The blank card inside is kept, and the two trailing empty
  // lines do not become cards.
  EXPECT_EQ(Lines(*doc), l);
}

TEST(HeaderEdit, UnchangedHeaderIsNotRewritten) {
  auto doc = HeaderDoc();
  doc->Image->Header.Lines.back() = "END ";  // as NormalizeEnd leaves it
  const std::vector<std::string> before = Lines(*doc);
  // The four texts differ only in trailing newline, CR LF line ends or blank padding, so the
  // comparison with the stored header must ignore all three.
  for (const std::string& text :
       {HeaderEditorText(doc->Image->Header), HeaderEditorText(doc->Image->Header) + "\n",
        Joined(before) + "\r\n", [&] {
          std::string t;  // CR LF line ends and blank padding, as pasted from elsewhere
          for (const std::string& line : before) t += line + "    \r\n";
          return t;
        }()}) {
    const THeaderApplyResult r = ApplyHeaderText(*doc, text);
    // Unchanged is reported, and neither the lines nor Modified change, so a text saying what the
    // header already says is not an edit.
    EXPECT_TRUE(r.Unchanged);
    EXPECT_FALSE(r.Applied);
    EXPECT_EQ(Lines(*doc), before);
    EXPECT_FALSE(doc->Image->Modified);
  }
}

TEST(HeaderEdit, CardsReadFromAFileAreKeptAsTheyAre) {
  // Another program's card that breaks the rules was read with the file: an edit elsewhere is
  // not refused because of it.
  auto doc = HeaderDoc();
  std::vector<std::string> l = Lines(*doc);
  l.insert(l.end() - 1, "DATE-OBS= 2023-01-01T22:10:00");
  // Setting Lines directly stands for cards read from a file, so the unquoted date is never
  // checked on the way in.
  doc->Image->Header.Lines = l;
  l[5] = "OBJECT  = 'M 43'";
  // The apply succeeds because the unquoted DATE-OBS card matches a stored card and so is not
  // checked.
  const THeaderApplyResult r = ApplyHeaderText(*doc, Joined(l));
  EXPECT_TRUE(r.Applied) << r.Message();
  // The same card typed anew is checked.
  l[9] = "DATE-OBS= 2023-01-02T22:10:00";
  EXPECT_EQ(ApplyHeaderText(*doc, Joined(l)).Problems.at(0).Line, 10);
}

TEST(HeaderEdit, ColourImagesKeepNaxis3InLineSix) {
  auto doc = HeaderDoc(true);
  std::vector<std::string> l = Lines(*doc);
  ASSERT_EQ(l[5], "NAXIS3  =                    3");
  std::vector<std::string> moved = l;
  std::swap(moved[5], moved[6]);
  THeaderApplyResult r = ApplyHeaderText(*doc, Joined(moved));
  ASSERT_FALSE(r.Problems.empty());
  EXPECT_EQ(r.Problems[0].Line, 6);
  // NAXIS3 is kept in place but given a value other than 3, which is also refused.
  l[5] = "NAXIS3  =                    2";
  r = ApplyHeaderText(*doc, Joined(l));
  ASSERT_FALSE(r.Problems.empty());
  EXPECT_EQ(r.Problems[0].Line, 6);
  EXPECT_NE(r.Message().find("NAXIS3 must be 3"), std::string::npos);
}

TEST(HeaderEdit, AnEditSurvivesSaveAndReload) {
  const std::string dir = testutil::ScratchDir();
  const std::string path = dir + "/field.fits";
  {
    TAImage img;
    // A saved and reopened 64 x 48 star field comes back with a solution, so CRVAL1 is a real
    // calibration card to edit.
    MakeSampleStarField(img, 64, 48, 3);
    std::string message;
    ASSERT_TRUE(SaveImageFile(img, path, message)) << message;
  }
  TOpenResult opened = OpenDocumentFile(path);
  ASSERT_TRUE(opened.Document) << opened.Message;
  TAstroDocument& doc = *opened.Document;
  ASSERT_TRUE(doc.Image->HasAstrometry);
  std::vector<std::string> l = Lines(doc);
  const int object = LineOf(l, "OBJECT  =");
  const int crval = LineOf(l, "CRVAL1  =");
  ASSERT_GE(object, 0);
  ASSERT_GE(crval, 0);
  l[size_t(object)] = "OBJECT  = 'NGC 2244'           / edited";
  l[size_t(crval)] = "CRVAL1  =                 98.0";
  l.insert(l.end() - 1, "OBSERVER= 'A. Newuser'");
  const THeaderApplyResult r = ApplyHeaderText(doc, Joined(l));
  ASSERT_TRUE(r.Applied) << r.Message();
  // CRVAL1 belongs to the solution, so the result flags CalibrationChanged, and the document then
  // needs saving.
  EXPECT_TRUE(r.CalibrationChanged);
  EXPECT_TRUE(doc.NeedsSave());
  double ra, dec;
  // The sky position of pixel (0, 0) under the edited solution is the reference for the reloaded
  // file.
  doc.Image->PixelToSky(0, 0, ra, dec);

  // As the save command does: complete the header, write by extension.
  doc.PrepareHeaderForSave(DocOptions());
  std::string message;
  ASSERT_TRUE(SaveImageFile(*doc.Image, path, message)) << message;
  TOpenResult again = OpenDocumentFile(path);
  ASSERT_TRUE(again.Document) << again.Message;
  const TFitsStrings& h = again.Document->Image->Header;
  EXPECT_EQ(h.ReadString("OBJECT"), "NGC 2244");
  EXPECT_EQ(h.ReadString("OBSERVER"), "A. Newuser");
  EXPECT_NEAR(h.ReadNumber("CRVAL1"), 98.0, 1e-9);
  double ra2, dec2;
  again.Document->Image->PixelToSky(0, 0, ra2, dec2);
  // An equal position after reload shows that the edited solution, not the old one, was written
  // and read back.
  EXPECT_NEAR(ra2, ra, 1e-9);
  EXPECT_NEAR(dec2, dec, 1e-9);
}

TEST(HeaderEdit, EditedDisplayKeywordsAndAnnotationCardsTakeEffect) {
  auto doc = HeaderDoc();
  // Writes the display keyword cards, which include NUBIUMAX, so the edit below has a card to
  // change.
  doc->Image->Header.WriteDisplayKeys(0, 500, 10, nullptr);
  const std::vector<std::string> start = Lines(*doc);
  std::vector<std::string> l = start;
  const int high = LineOf(l, "NUBIUMAX=");
  ASSERT_GE(high, 0);
  l[size_t(high)] = "NUBIUMAX=                  900";
  THeaderApplyResult r = ApplyHeaderText(*doc, Joined(l));
  ASSERT_TRUE(r.Applied) << r.Message();
  // Only the high display value was edited, so ViewHigh becomes 900, ViewLow stays 10 and the
  // annotations are untouched.
  EXPECT_TRUE(r.ViewChanged);
  EXPECT_EQ(doc->Image->ViewHigh, 900);
  EXPECT_EQ(doc->Image->ViewLow, 10);
  EXPECT_FALSE(r.AnnotationsChanged);

  TAnnotation a;
  a.Kind = akCircle;
  a.Text = "star";
  // The annotation is formatted into a COMMENT card. The probe parse confirms ReadAnnotationCards
  // accepts that card, so a later failure points at ApplyHeaderText rather than at the card.
  const std::string card = "COMMENT {ANNOTATE " + a.FormatAnnotation() + "}";
  TAnnotationList probe;
  TFitsStrings h;
  h.Lines = {card};
  ReadAnnotationCards(h, probe);
  ASSERT_EQ(probe.Count(), 1) << card;
  l.insert(l.end() - 1, card);
  // This time only an annotation card differs from the stored header, so ViewChanged stays false
  // while AnnotationsChanged is set.
  r = ApplyHeaderText(*doc, Joined(l));
  ASSERT_TRUE(r.Applied) << r.Message();
  EXPECT_TRUE(r.AnnotationsChanged);
  EXPECT_FALSE(r.ViewChanged);
  EXPECT_EQ(doc->Annotations.Count(), 1);
}

TEST(HeaderEdit, LineColours) {
  // OBJECT with "=" in column 9, a five-character string in 11 ... 15 and "/" in column 17:
  // keyword and string coloured, no comment (it is looked for in column 32).
  auto spans = HeaderLineSpans("OBJECT  = 'M42' / comment");
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].Kind, THeaderSpan::Keyword);
  EXPECT_EQ(spans[0].End, 8);
  EXPECT_EQ(spans[1].Kind, THeaderSpan::String);
  EXPECT_EQ(spans[1].Start, 10);
  EXPECT_EQ(spans[1].End, 15);
  // A number right-aligned to column 30 with "/" in column 32: grey from there to the end.
  const std::string card = "EXPTIME =                  120 / seconds";
  // The number gets no span of its own. The two spans are the keyword and the comment, which runs
  // from the '/' at index 31 to the end of the card.
  spans = HeaderLineSpans(card);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[1].Kind, THeaderSpan::Comment);
  EXPECT_EQ(spans[1].Start, 31);
  EXPECT_EQ(spans[1].End, int(card.size()));
  EXPECT_TRUE(HeaderLineSpans("END").empty());
  // Which rows may not be edited depends on the row index and the flag: row 4 is protected with
  // the flag set, while row 5 is not, and row 0 is not with the flag cleared.
  EXPECT_TRUE(HeaderRowProtected(4, true));
  EXPECT_FALSE(HeaderRowProtected(5, true));
  EXPECT_FALSE(HeaderRowProtected(0, false));
}

}  // namespace

namespace {

TEST(HeaderEdit, RefusedPendingEditsStopTheSave) {
  const std::string dir = testutil::ScratchDir();
  const std::string path = dir + "/keep.fits";
  auto doc = HeaderDoc();
  doctest::TFakeView view;
  doc->View = &view;
  view.PendingHeaderEdits = true;
  view.RefuseHeaderEdits = true;
  // Pending edits the view refuses stop the save before anything is written, so no file appears.
  EXPECT_FALSE(MasterImage().SaveDataInPlace(path, doc.get()));
  EXPECT_FALSE(std::filesystem::exists(path));
  view.RefuseHeaderEdits = false;
  // Once the view accepts, the save goes through and the pending flag is cleared, so pending edits
  // are resolved before the file is written.
  EXPECT_TRUE(MasterImage().SaveDataInPlace(path, doc.get()));
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(view.PendingHeaderEdits);
  doc->View = nullptr;
}

}  // namespace

namespace {

TEST(HeaderEdit, ExportAndInsertFiles) {
  const std::string dir = testutil::ScratchDir();
  auto doc = HeaderDoc();
  const std::string text = HeaderEditorText(doc->Image->Header);
  // The exported editor text reads back as exactly the header's lines.
  ASSERT_TRUE(ExportHeaderText(dir + "/h.txt", text));
  std::vector<std::string> lines;
  std::string message;
  ASSERT_TRUE(ReadHeaderTextFile(dir + "/h.txt", lines, message));
  EXPECT_EQ(lines, doc->Image->Header.Lines);
  // CR LF endings are split without leaving a CR behind, and a last line with no line end is still
  // read.
  testutil::WriteFile(dir + "/crlf.txt", "HISTORY one\r\nHISTORY two");
  ASSERT_TRUE(ReadHeaderTextFile(dir + "/crlf.txt", lines, message));
  EXPECT_EQ(lines, (std::vector<std::string>{"HISTORY one", "HISTORY two"}));
  // A missing file fails with its name in the message; exporting into a folder that does not exist
  // also fails.
  EXPECT_FALSE(ReadHeaderTextFile(dir + "/none.txt", lines, message));
  EXPECT_NE(message.find("none.txt"), std::string::npos);
  EXPECT_FALSE(ExportHeaderText(dir + "/no/folder/h.txt", text));
}

}  // namespace
