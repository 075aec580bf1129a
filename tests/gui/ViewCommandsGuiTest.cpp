// The View menu and nubila-cli render run the same view commands: the picture the image window
// shows after the menu items is the one render writes for the same options.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <string>
#include <vector>

#include "GuiFixture.h"
#include "TestUtil.h"

using namespace guitest;

namespace {

// Each case renders the sample with the CLI options, opens the same file in a new frame, triggers
// the matching menu items and counts pixels whose colour differs.
TEST(GuiViewCommands, MenuAndRenderGiveTheSamePixels) {
  const std::string dir = testutil::ScratchDir();
  const std::string fits = dir + "/field.fits", png = dir + "/field.png";
  // The sample subcommand writes the field both paths read; a nonzero exit stops the test.
  ASSERT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " sample " + fits), 0);
  struct {
    const char* Options;
    std::vector<const char*> Items;
    // Queued in order for the numeric prompts the items raise, e.g. {900, 4000} for the user
    // range, then {5} for the sawtooth; empty when no item prompts.
    std::deque<std::vector<double>> Answers;  // the menu's prompts
  } cases[] = {
      {"--view minmax --transfer log --palette flame", {"range-minmax", "tf-log", "pal-flame"}, {}},
      {"--view 900,4000 --transfer equ --palette sawtooth:5",
       {"range-user", "tf-equalized", "pal-sawtooth"},
       {{900, 4000}, {5}}},
      {"--view ccd --transfer auto --palette negative", {"range-ccd", "tf-auto", "pal-negative"}, {}},
      {"--view auto --transfer exp --palette rainbow", {"range-auto", "tf-exp", "pal-rainbow"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    ASSERT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " render " + fits + " " + png + " " + c.Options), 0);
    const QImage rendered = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(rendered.isNull());

    TFrame f;
    TMainChild* child = f->OpenFile(QString::fromStdString(fits));
    ASSERT_NE(child, nullptr);
    // Set before triggering, since the items take the answers as they run.
    f.Prompts.Numbers = c.Answers;
    for (const char* item : c.Items) f->Action(item)->trigger();
    QApplication::processEvents();
    // An empty queue shows each queued answer was asked for.
    EXPECT_TRUE(f.Prompts.Numbers.empty()) << "every prompt was asked";
    const QImage shown = child->ViewImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), rendered.size());
    int differ = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) differ += (shown.pixel(x, y) & 0xFFFFFF) != (rendered.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differ, 0);
  }
}

}  // namespace
