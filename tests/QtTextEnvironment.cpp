// The suites that draw labels need Qt's font engine and GUI application object; one offscreen
// instance serves every test of the executable.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "annot/qt/QtText.h"

namespace {
class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "nubila_tests";
    static char* argv[] = {name, nullptr};
    App = new QGuiApplication(argc, argv);
    InstallQtText();
  }
  void TearDown() override {
    ClearQtTextFonts();
    delete App;
    App = nullptr;
  }
  QGuiApplication* App = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);
}  // namespace
