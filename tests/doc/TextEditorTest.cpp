// The text editor's files, names, caret readout, popup rule and printed page layout.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestUtil.h"
#include "doc/TextEditor.h"
#include "files/SafeFile.h"

namespace {

// Saving ends every line with "\n", the last one too, and keeps empty lines; loading splits on
// "\r\n", "\r" and "\n" alike, and a last line without an ending still counts.
TEST(TextEditor, SaveAndLoadThroughTheSafePath) {
  const std::string dir = testutil::ScratchDir();
  const std::string path = dir + "/notes.txt";
  std::string error;
  ASSERT_TRUE(SaveTextLines(path, {"first", "", "2459000.5 1000"}, error)) << error;
  EXPECT_EQ(testutil::ReadFile(path), "first\n\n2459000.5 1000\n");
  std::vector<std::string> lines;
  ASSERT_TRUE(LoadTextLines(path, lines, error));
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "", "2459000.5 1000"}));
  // Windows and old Mac line ends, and no end at the end.
  testutil::WriteFile(path, "a\r\nb\rc");
  ASSERT_TRUE(LoadTextLines(path, lines, error));
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"}));
  // A failed save keeps the old file and says why; the lines given are untouched.
  testutil::WriteFile(path, "old text\n");
  // A byte budget of 0 makes the first write fail with ENOSPC, and a budget of 3 lets 3 bytes
  // through before failing; in both cases the file must still read "old text\n" and the error text
  // must be set.
  for (int budget : {0, 3}) {
    TSafeFileFaults f;
    f.ByteBudget = budget;
    f.Error = ENOSPC;
    SetSafeFileFaults(f);
    EXPECT_FALSE(SaveTextLines(path, {"new text that is longer"}, error));
    ClearSafeFileFaults();
    EXPECT_EQ(testutil::ReadFile(path), "old text\n");
    EXPECT_FALSE(error.empty());
  }
  // A save into a directory that does not exist fails.
  EXPECT_FALSE(SaveTextLines(dir + "/missing/x.txt", {"x"}, error));
  lines = {"kept"};
  // A failed load leaves the vector the caller passed exactly as it was.
  EXPECT_FALSE(LoadTextLines(dir + "/none.txt", lines, error));
  EXPECT_EQ(lines, std::vector<std::string>{"kept"});
  // The scratch directory's first listed entry must be notes.txt, so a failed save that left
  // another file listed first would fail here.
  EXPECT_EQ(std::filesystem::directory_iterator(dir)->path().filename(), "notes.txt");
}

TEST(TextEditor, NamesCaretPopupAndClosing) {
  // ".txt" is added only when the file name has no extension; the dot in the directory "x.d" does
  // not count.
  EXPECT_EQ(TextSavePath("/home/x/notes"), "/home/x/notes.txt");
  EXPECT_EQ(TextSavePath("/home/x/list.sta"), "/home/x/list.sta");
  EXPECT_EQ(TextSavePath("/home/x.d/notes"), "/home/x.d/notes.txt");
  // Row and column are zero-based in and one-based out, each number right-aligned in two places,
  // with the two parts three spaces apart.
  EXPECT_EQ(CaretText(0, 4, "Line", "Column"), "Line:  1   Column:  5");
  EXPECT_EQ(CaretText(119, 0, "Ligne", "Colonne"), "Ligne: 120   Colonne:  1");
  // A "#" header on the first line, or numbers on the third line, turns the plot on; two lines of
  // numbers, or numbers only on the fourth line, do not.
  EXPECT_TRUE(ShowsPhotometryPlot({"# jd flux", "x", "y"}));
  EXPECT_TRUE(ShowsPhotometryPlot({"a", "b", "   7 1"}));
  EXPECT_FALSE(ShowsPhotometryPlot({"1 2", "3 4"}));
  EXPECT_FALSE(ShowsPhotometryPlot({"a", "b", "c", "1 2"}));
  // The editor asks only when there is text and it has been changed.
  EXPECT_FALSE(AsksBeforeClosing({}, true));
  EXPECT_FALSE(AsksBeforeClosing({"x"}, false));
  EXPECT_TRUE(AsksBeforeClosing({"x"}, true));
  int left, top;
  // With a third argument of 3, the window lands 130 + 18 to the right of and 90 + 18 below the
  // given corner.
  TextEditorPlacement(10, 20, 3, left, top);
  EXPECT_EQ(left, 10 + 130 + 18);
  EXPECT_EQ(top, 20 + 90 + 18);
}

TEST(TextEditor, PrintedPageLayout) {
  // A monospaced font whose 80 characters take 0.6 x |height| x 80 pixels.
  auto width = [](int h) { return int(0.6 * std::abs(h) * 80); };
  const TPrintLayout l = LayoutPrintPage(4800, 6600, width, -10);
  // The margins are a fifteenth of the page: 4800 / 15 = 320 and 6600 / 15 = 440, which leaves
  // 4800 - 2 x 320 = 4160 of usable width.
  EXPECT_EQ(l.MarginX, 320);
  EXPECT_EQ(l.MarginY, 440);
  EXPECT_EQ(l.UsableWidth, 4160);
  EXPECT_LT(l.FontHeight, 0);
  // Here the width is 48 x |h|, so the largest height that fits is -86 (4128 pixels), while -87
  // gives 4176, which is above 4160 - 60.
  EXPECT_LE(width(l.FontHeight), l.UsableWidth);
  EXPECT_GT(width(l.FontHeight - 1), l.UsableWidth - 60);
  // The line step is 8/7 of the height in integer arithmetic, for example -8 x -86 / 7 = 98.
  EXPECT_EQ(l.LineStep, (-8 * l.FontHeight) / 7);
  // Pages are numbered from 0; each starts at the top margin and breaks once the running position
  // reaches the bottom margin, so 100 lines end on the second page.
  const auto lines = PaginateLines(100, 6600, l);
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines[0].Y, 440);
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].Page == lines[i - 1].Page) {
      EXPECT_EQ(lines[i].Y, lines[i - 1].Y + l.LineStep);
    } else {
      EXPECT_EQ(lines[i].Y, 440);
      EXPECT_GE(lines[i - 1].Y + l.LineStep, 6160);  // the running position reached 6600 - 440
    }
  }
  EXPECT_EQ(lines.back().Page, 1);
  EXPECT_EQ(PrintReferenceText().size(), 80u);
}

}  // namespace
