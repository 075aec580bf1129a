// The viewer's manual page is made from the menu table: every menu item is in it, with its
// shortcut, and --help answers without a display.

#include <gtest/gtest.h>

#include <string>

#include "TestUtil.h"
#include "app/MenuTable.h"
#include "app/ViewerDocs.h"
#include "core/ManPage.h"

TEST(ViewerDocs, ManPageListsEveryMenuItem) {
  const std::string page = ViewerManPage();
  int items = 0;
  for (const TMenuRow& row : MenuTable()) {
    if (row.Kind != TRowKind::Item) continue;
    std::string caption;
    for (const char* p = RowCaption(row); *p; ++p)
      if (*p != '&') caption += *p == '-' ? std::string("\\-") : std::string(1, *p);
    // The page joins runs of blanks ("Zoom +     [ + ]") as the paragraph text does.
    std::string entry = "> " + JoinLines(caption);
    if (*row.Shortcut) {
      entry += " (";
      for (const char* p = row.Shortcut; *p; ++p) entry += *p == '-' ? std::string("\\-") : std::string(1, *p);
      entry += ")";
    }
    EXPECT_NE(page.find(entry), std::string::npos) << row.Id << ": " << entry;
    ++items;
  }
  EXPECT_GT(items, 50);
  for (const char* section : {".SH OPTIONS", ".SH MENU COMMANDS", ".SH EXIT STATUS", ".SH EXAMPLES", ".SH FILES"})
    EXPECT_NE(page.find(section), std::string::npos) << section;
}

TEST(ViewerDocs, HelpAndVersionAnswerWithoutADisplay) {
  std::string out;
  // No platform at all: the answer comes before Qt is asked for one.
  ASSERT_EQ(testutil::Run("env -u DISPLAY QT_QPA_PLATFORM=none " + std::string(NUBILA_VIEWER_PATH) + " --version", &out), 0);
  EXPECT_EQ(out.rfind("nubila ", 0), 0u) << out;
  ASSERT_EQ(testutil::Run("env -u DISPLAY QT_QPA_PLATFORM=none " + std::string(NUBILA_VIEWER_PATH) + " --help", &out), 0);
  EXPECT_NE(out.find("Usage: nubila [FILE...]"), std::string::npos) << out;
  EXPECT_NE(out.find("Help page: "), std::string::npos) << out;
}
