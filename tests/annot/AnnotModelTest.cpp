// The annotation record, its text form and the list operations.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "TestUtil.h"
#include "annot/uAnnotate.h"

namespace {

// A frame of the given kind with all other fields at their defaults.
std::unique_ptr<TAnnotation> Frame(int x1, int y1, int x2, int y2, int kind = akRectangle) {
  auto a = std::make_unique<TAnnotation>();
  a->Kind = kind;
  a->X1 = x1;
  a->Y1 = y1;
  a->X2 = x2;
  a->Y2 = y2;
  return a;
}

// Compares every stored field. The font fields are compared only where the text form carries them.
void ExpectSameValues(const TAnnotation& a, const TAnnotation& b) {
  EXPECT_EQ(a.Kind, b.Kind);
  EXPECT_EQ(a.X1, b.X1);
  EXPECT_EQ(a.Y1, b.Y1);
  EXPECT_EQ(a.X2, b.X2);
  EXPECT_EQ(a.Y2, b.Y2);
  EXPECT_EQ(a.Text, b.Text);
  EXPECT_EQ(a.TextColor, b.TextColor);
  EXPECT_EQ(a.ShapeColor, b.ShapeColor);
  EXPECT_EQ(a.LineWidth, b.LineWidth);
  EXPECT_EQ(a.Sections, b.Sections);
  EXPECT_EQ(a.Transparency, b.Transparency);
  // The font fields travel with a label only.
  if (a.Text.empty() && a.Kind != akLogo) return;
  EXPECT_EQ(a.FontName, b.FontName);
  EXPECT_EQ(a.FontSize, b.FontSize);
  EXPECT_EQ(a.FontStyle, b.FontStyle);
  EXPECT_EQ(a.TextPosition, b.TextPosition);
}

// A default annotation formats as kind, four frame numbers, two colours, line width, sections and
// transparency. A label inserts ">text[font#size style position]" after the kind.
TEST(AnnotationText, NewAnnotationFormatsToFortyTwoCharacters) {
  TAnnotation a;
  EXPECT_EQ(a.FormatAnnotation(), "06 100 100 200 150 14211256 14211256 2 1 0");
  EXPECT_EQ(a.FormatAnnotation().size(), 42u);
  a.Text = "M31";
  EXPECT_EQ(a.FormatAnnotation(), "06>M31[Arial#10 0 0] 100 100 200 150 14211256 14211256 2 1 0");
}

// Each case must escape to its right column and unescape back. Bytes below 32 and from 127 up use
// %XX, characters up to U+FFFF use %uXXXX, and higher ones use a surrogate pair.
TEST(AnnotationText, EscapeTable) {
  struct Case {
    const char* plain;
    const char* escaped;
  } cases[] = {
      {"50%", "50%25"},
      {"a\r\nb", "a%0D%0Ab"},
      {"[x]#>~ ", "[x]#>~ "},         // delimiters are not escaped
      {"\x7f", "%7F"},
      {"\xc3\xa9", "%E9"},            // U+00E9, below 256: two digits
      {"\xce\xa9", "%u03A9"},         // U+03A9: four digits
      {"\xf0\x9f\x98\x80", "%uD83D%uDE00"},  // above U+FFFF: a surrogate pair
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeText(c.plain), c.escaped) << c.plain;
    EXPECT_EQ(UnescapeText(c.escaped), c.plain) << c.escaped;
  }
  // Malformed codes give "?" and never read past the end.
  const char* bad[][2] = {{"%zz", "?"}, {"a%4", "a?"}, {"%", "?"}, {"%u12", "?"},
                          {"%uD83D", "?"}, {"%uDE00x", "?x"}, {"%e9", "\xc3\xa9"}};
  for (const auto& b : bad) EXPECT_EQ(UnescapeText(b[0]), b[1]) << b[0];
}

// Every field is set away from its default, including a frame coordinate over a million. The line
// must be printable ASCII, must parse back to equal values and must format to the same line.
TEST(AnnotationText, RoundTripKeepsEveryField) {
  struct Case {
    int kind;
    const char* text;
    const char* font;
  } cases[] = {
      {akEllipse, "", "Arial"},
      {akArrow, "100% [sic] a]b[c", "Times New Roman"},
      {akTextBox, "line one\r\nline two \xce\xa9 \xf0\x9f\x98\x80", "Arial"},
      {akNone, "%DATE-OBS", "Odd#Font[1]"},  // delimiters in a font name are escaped
      {akPoint, ">", "Arial"},
  };
  for (const Case& c : cases) {
    TAnnotation a;
    a.Kind = c.kind;
    a.Text = c.text;
    a.FontName = c.font;
    a.X1 = -50;
    a.Y1 = 7;
    a.X2 = 1234567;
    a.Y2 = -3;
    a.TextColor = 0xFF00FF;
    a.ShapeColor = 0x00FF00;
    a.LineWidth = 20;
    a.Sections = 50;
    a.Transparency = 37;
    a.FontSize = 96;
    a.FontStyle = 3;
    a.TextPosition = 4;
    const std::string line = a.FormatAnnotation();
    for (char ch : line) EXPECT_TRUE(ch >= 32 && ch <= 126) << line;
    TAnnotation b;
    ASSERT_TRUE(b.ParseAnnotation(line)) << line;
    ExpectSameValues(a, b);
    // Without a label the font is not written, so the parsed size is the default 10 rather than
    // 96.
    if (a.Text.empty()) { EXPECT_EQ(b.FontSize, 10); }
    EXPECT_EQ(b.FormatAnnotation(), line);
  }
}

TEST(AnnotationText, MalformedLinesAreRefused) {
  const char* lines[] = {
      "06",                                         // too short
      "abc def",                                    // no number at all
      "06>abc 1 2 3 4 5 6 7 8 9",                   // label without "]"
      "06>abc] 1 2 3 4 5 6 7 8 9",                  // label without "["
      "06>abc[Arial 10 0 0] 1 2 3 4 5 6 7 8 9",     // font part without "#"
      "06>abc[Arial#10 0] 1 2 3 4 5 6 7 8 9",       // two font numbers
      "06 1 2 3 4 5 6 7 8",                         // eight numbers
  };
  for (const char* line : lines) {
    TAnnotation a;
    EXPECT_FALSE(a.ParseAnnotation(line)) << line;
  }
  // What was read before the failure stays, the rest keeps its default.
  TAnnotation a;
  // Parsing stops after two frame numbers. Kind, text and font size are already set, while X1
  // keeps its default 100.
  EXPECT_FALSE(a.ParseAnnotation("03>Sirius[Arial#12 1 2] 5 6"));
  EXPECT_EQ(a.Kind, 3);
  EXPECT_EQ(a.Text, "Sirius");
  EXPECT_EQ(a.FontSize, 12);
  EXPECT_EQ(a.X1, 100);
}

// Loading replaces the earlier frame. Only the two full lines load, and loading does not mark the
// list modified.
TEST(AnnotationList, UnparsableLinesAreSkipped) {
  TAnnotationList list;
  list.Add(Frame(0, 0, 5, 5));
  list.LoadFromStrings({"01 1 2 3 4 5 6 7 8 9", "garbage line", "06>x 1 2", "02 9 8 7 6 5 4 3 2 1"});
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0]->Kind, 1);
  EXPECT_EQ(list[1]->Kind, 2);
  EXPECT_EQ(list[1]->X1, 9);
  EXPECT_FALSE(list.Modified);
}

// With a 100 by 100 image, a frame survives only if it overlaps pixels 1 to 98 on both axes, with
// its corners in either order. Modified is set only when the frame is deleted.
TEST(AnnotationList, DeleteOutsideBounds) {
  struct Case {
    int x1, y1, x2, y2;
    bool kept;
  } cases[] = {
      {-50, -50, 1, 1, true},   {-50, -50, 0, 0, false}, {1, 1, -50, -50, true},
      {98, 98, 200, 200, true}, {99, 10, 200, 20, false}, {10, 99, 20, 300, false},
      {-10, 50, 0, 60, false},  {50, -10, 60, 0, false},
  };
  for (const Case& c : cases) {
    TAnnotationList list;
    list.Add(Frame(c.x1, c.y1, c.x2, c.y2));
    list.Modified = false;
    list.DeleteOutside(100, 100);
    EXPECT_EQ(list.Count() == 1, c.kept) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    EXPECT_EQ(list.Modified, !c.kept);
  }
}

// MirrorX(100) maps x to 99 − x (10 → 89, 30 → 69). MirrorY(50) maps y to 49 − y (20 → 29, 41 →
// 8).
TEST(AnnotationList, GeometryOperations) {
  TAnnotationList list;
  list.Add(Frame(10, 20, 30, 41));
  list.MirrorX(100);
  EXPECT_EQ(list[0]->X1, 89);
  EXPECT_EQ(list[0]->X2, 69);
  list.MirrorY(50);
  EXPECT_EQ(list[0]->Y1, 29);
  EXPECT_EQ(list[0]->Y2, 8);

  // Rounding is to even: 2.5 -> 2, 3.5 -> 4; the font follows the mean scale.
  TAnnotationList s;
  // At a scale of 0.5: X1 5 → 2.5 → 2, X2 7 → 3.5 → 4, Y1 7 → 4. At a scale of 1.25 a font of 10
  // becomes 12.5 → 12.
  s.Add(Frame(5, 7, 7, 5));
  s[0]->FontSize = 10;
  s.ScaleAll(0.5, 0.5);
  EXPECT_EQ(s[0]->X1, 2);
  EXPECT_EQ(s[0]->X2, 4);
  EXPECT_EQ(s[0]->Y1, 4);
  EXPECT_EQ(s[0]->FontSize, 5);
  s[0]->FontSize = 10;
  s.ScaleAll(1.25, 1.25);
  EXPECT_EQ(s[0]->FontSize, 12);

  // Moving far out of range saturates instead of overflowing, and the clip removes it.
  TAnnotationList m;
  m.Add(Frame(10, 10, 20, 20));
  m.Add(Frame(1000000000, 0, 1000000000, 5));
  // 1000000000 + 2000000000 exceeds the int range. The coordinates saturate, so both frames fall
  // outside and are removed.
  m.MoveAndClip(50, 50, 2000000000, 0);
  EXPECT_EQ(m.Count(), 0);
  m.Add(Frame(10, 10, 20, 20));
  // X1 ends at 10 − 15 = −5 and X2 at 5, so the frame still overlaps the image and is kept.
  m.MoveAndClip(50, 50, -15, 0);
  ASSERT_EQ(m.Count(), 1);
  EXPECT_EQ(m[0]->X1, -5);
}

// Selection steps wrap at both ends of the list. Current and SelectedItem follow the selected
// index.
TEST(AnnotationList, SelectionWrapsAround) {
  TAnnotationList list;
  for (int i = 0; i < 3; ++i) list.Add(Frame(i * 10, 0, i * 10 + 5, 5));
  list.SelectNext();  // nothing selected: the last one
  EXPECT_EQ(list.SelectedIndex(), 2);
  list.SelectNext();
  EXPECT_EQ(list.SelectedIndex(), 0);
  list.SelectPrevious();
  EXPECT_EQ(list.SelectedIndex(), 2);
  list.SelectPrevious();
  EXPECT_EQ(list.SelectedIndex(), 1);
  EXPECT_EQ(list.Current, list[1]);
  EXPECT_EQ(list.SelectedItem(), list[1]);
  // Current gone: Reselect falls back to the last item.
  list.DeleteSelected();
  EXPECT_EQ(list.Current, nullptr);
  list.Reselect();
  EXPECT_EQ(list.SelectedIndex(), 1);
  EXPECT_EQ(list.Count(), 2);
}

// With nothing selected, the frame whose centre is nearest wins. A selected frame's corner within
// 8 pixels takes priority, and a hit selects only the returned frame.
TEST(AnnotationList, HitTestKeepsGrabbedCorner) {
  TAnnotationList list;
  TAnnotation* big = list.Add(Frame(0, 0, 100, 100));
  TAnnotation* small = list.Add(Frame(90, 90, 110, 110));
  // The small one's centre (100, 100) is nearest to (98, 97).
  EXPECT_EQ(list.HitTest(98, 97), small);
  // With the big one selected, its corner (100, 100) within 8 pixels wins.
  list.Select(big);
  EXPECT_EQ(list.HitTest(98, 97), big);
  EXPECT_TRUE(big->Selected);
  EXPECT_FALSE(small->Selected);
  // Outside every frame: all deselected, nothing returned.
  EXPECT_EQ(list.HitTest(500, 500), nullptr);
  EXPECT_EQ(list.SelectedItem(), nullptr);
  // The frame counts 4 pixels wider on every side.
  EXPECT_EQ(list.HitTest(-4, 50), big);
  EXPECT_EQ(list.HitTest(-5, 50), nullptr);
}

// A source annotation matching an existing frame updates that object in place, even with a
// different text, instead of adding a copy. The second merge therefore still leaves two items, and
// the updated one is deselected.
TEST(AnnotationList, MergeTwiceAddsNoDuplicates) {
  TAnnotationList src, dst;
  src.Add(Frame(1, 2, 3, 4))->Text = "first";
  src.Add(Frame(5, 6, 7, 8))->Text = "second";
  TAnnotation* existing = dst.Add(Frame(1, 2, 3, 4));
  existing->Selected = true;
  dst.Modified = false;
  src.MergeInto(dst);
  src[0]->Text = "changed";
  src.MergeInto(dst);
  ASSERT_EQ(dst.Count(), 2);
  EXPECT_EQ(dst[0], existing);
  EXPECT_EQ(existing->Text, "changed");
  EXPECT_FALSE(existing->Selected);
  EXPECT_EQ(dst[1]->Text, "second");
  EXPECT_TRUE(dst.Modified);
  src.MergeInto(src);  // into itself: nothing changes
  EXPECT_EQ(src.Count(), 2);
}

TEST(AnnotationList, EditingOperations) {
  TAnnotationList list;
  EXPECT_FALSE(list.Modified);
  list.Clear();
  // Modified is set only by real changes.
  EXPECT_FALSE(list.Modified);  // clearing an empty list changes nothing
  TAnnotation* a = list.Add(Frame(0, 0, 10, 10));
  TAnnotation* b = list.Add(Frame(2, 1, 10, 10));
  // b's corner differs by 2 + 1 = 3 from a's, and the nudge moves it to (8, −5).
  list.NudgeDuplicate(b);  // differs by 3 from a
  EXPECT_EQ(b->X1, 8);
  EXPECT_EQ(b->Y1, -5);
  list.SendToBack(b);
  EXPECT_EQ(list.IndexOf(b), 0);
  list.BringToFront(b);
  EXPECT_EQ(list.Last(), b);
  list.Add(Frame(0, 0, 1, 1, akPoint));
  list.DeleteKind(akPoint);
  EXPECT_EQ(list.Count(), 2);
  // For (50, 60) with size 3, the expected frame is x 44 to 56 and y 57 to 63. The marker takes
  // the given colour and width, and position 5, so it has no label.
  TAnnotation* star = list.AddStarMarker(50, 60, 3, 0x123456, 2);
  EXPECT_EQ(star->Kind, akCircle);
  EXPECT_EQ(star->TextPosition, 5);
  EXPECT_EQ(star->X1, 44);
  EXPECT_EQ(star->X2, 56);
  EXPECT_EQ(star->Y1, 57);
  EXPECT_EQ(star->Y2, 63);
  EXPECT_EQ(star->ShapeColor, 0x123456);
  EXPECT_EQ(star->LineWidth, 2);

  TAnnotationList copy;
  // The copies are separate objects with equal values.
  list.CopyTo(copy);
  ASSERT_EQ(copy.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(copy[i], list[i]);
    ExpectSameValues(*copy[i], *list[i]);
  }
  int visited = 0;
  // First and Next walk every item once.
  for (TAnnotation* p = copy.First(); p; p = copy.Next()) ++visited;
  EXPECT_EQ(visited, 3);
  copy.DeleteLast();
  EXPECT_EQ(copy.Count(), 2);
  (void)a;
}

TEST(AnnotationFrame, CentreAndSize) {
  TAnnotation a;
  a.X1 = -5;
  a.X2 = 2;
  a.Y1 = 9;
  a.Y2 = 0;
  // FrameWidth and FrameHeight count pixels inclusively whatever the corner order: |2 − (−5)| + 1
  // = 8 and |0 − 9| + 1 = 10.
  EXPECT_EQ(a.CentreX(), -1);  // -3 / 2 truncates toward zero
  EXPECT_EQ(a.CentreY(), 4);
  EXPECT_EQ(a.FrameWidth(), 8);
  EXPECT_EQ(a.FrameHeight(), 10);
  // SetCentreSize(10, 20, 5, 8) must give x 6 to 14 and y 18 to 22.
  a.SetCentreSize(10, 20, 5, 8);
  EXPECT_EQ(a.X1, 6);
  EXPECT_EQ(a.X2, 14);
  EXPECT_EQ(a.Y1, 18);
  EXPECT_EQ(a.Y2, 22);
}

// Logo names come from file headers: only bare names inside the logo folder are read.
class LogoFolderTest : public ::testing::Test {
 protected:
  // The same picture is saved in the logo folder, in the data folder and in the scratch folder. A
  // name that escaped the logo folder would then find a readable file, which makes a refusal
  // observable.
  void SetUp() override {
    Dir = testutil::ScratchDir();
    SetUserDataFolder(Dir + "/data");
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(QColor(200, 100, 50));
    ASSERT_TRUE(picture.save(QString::fromStdString(LogoFolder() + "logo.png")));
    ASSERT_TRUE(picture.save(QString::fromStdString(Dir + "/data/secret.png")));
    ASSERT_TRUE(picture.save(QString::fromStdString(Dir + "/secret.png")));
  }
  void TearDown() override { SetUserDataFolder(""); }
  std::string Dir;
};

TEST_F(LogoFolderTest, BareNameLoadsAndRoundTrips) {
  TAnnotation a;
  // In a logo label, text before the second '>' is the caption and text after it is the picture
  // name. The 40 by 20 picture also gets half (20) and quarter (10 by 5) copies.
  ASSERT_TRUE(a.ParseAnnotation("05>Caption>logo.png[Arial#10 0 0] 1 2 3 4 5 6 7 8 9"));
  EXPECT_TRUE(a.Logo.LogoLoaded);
  EXPECT_EQ(a.Text, "Caption");
  EXPECT_EQ(a.Logo.LogoFull.Width, 40);
  EXPECT_EQ(a.Logo.LogoHalf.Width, 20);
  EXPECT_EQ(a.Logo.LogoQuarter.Width, 10);
  EXPECT_EQ(a.Logo.LogoQuarter.Height, 5);
  EXPECT_EQ(a.FormatAnnotation(), "05>Caption>logo.png[Arial#10 0 0] 1 2 3 4 5 6 7 8 9");
  // A clone carries the loaded pictures as well.
  auto b = a.Clone();
  EXPECT_TRUE(b->Logo.LogoLoaded);
  EXPECT_EQ(b->Logo.LogoHalf.GetPixel(3, 3), a.Logo.LogoHalf.GetPixel(3, 3));
}

TEST_F(LogoFolderTest, PathsInNamesAreRefused) {
  // Names with parent references, subfolders, backslashes or an absolute path are all refused and
  // load nothing.
  const char* names[] = {"../secret.png", "../../secret.png", "sub/logo.png", "..\\secret.png",
                         "..", "/etc/passwd"};
  for (const char* name : names) {
    EXPECT_FALSE(IsSafeLogoName(name)) << name;
    TAnnotation a;
    a.Kind = akLogo;
    a.LoadLogo(name);
    EXPECT_FALSE(a.Logo.LogoLoaded) << name;
    // The reference is kept verbatim so that saving the file again changes nothing.
    a.Text = std::string(1, 'x');
    const std::string line = a.FormatAnnotation();
    TAnnotation b;
    ASSERT_TRUE(b.ParseAnnotation(line));
    EXPECT_FALSE(b.Logo.LogoLoaded);
    EXPECT_EQ(b.FormatAnnotation(), line);
  }
}

TEST_F(LogoFolderTest, MissingPictureKeepsItsName) {
  // The picture name is kept even though the file is absent, and the caption is empty.
  const std::string line = "05>>missing.png[Arial#10 0 0] 1 2 3 4 5 6 7 8 9";
  TAnnotation a;
  ASSERT_TRUE(a.ParseAnnotation(line));
  EXPECT_FALSE(a.Logo.LogoLoaded);
  EXPECT_TRUE(a.Text.empty());
  EXPECT_EQ(a.FormatAnnotation(), line);
  // Without ">" inside the label there is no picture and no caption.
  TAnnotation b;
  ASSERT_TRUE(b.ParseAnnotation("05>no picture[Arial#10 0 0] 1 2 3 4 5 6 7 8 9"));
  EXPECT_TRUE(b.Text.empty());
  EXPECT_FALSE(b.Logo.LogoLoaded);
}

}  // namespace
