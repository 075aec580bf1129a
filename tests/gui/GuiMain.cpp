// The window tests run offscreen with a QApplication; configuration and runtime folders point
// into the build's scratch folder so no test touches the user's own files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <clocale>
#include <filesystem>
#include <string>

#include "annot/qt/QtText.h"
#include "core/LibThreads.h"

int main(int argc, char** argv) {
  // Also when run without the test environment (the build lists the tests this way).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::string root = std::string(NUBILA_SCRATCH_DIR) + "/gui-home";
  std::filesystem::create_directories(root + "/config");
  std::filesystem::create_directories(root + "/runtime");
  std::filesystem::create_directories(root + "/data");
  std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root + "/config"));
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(root + "/runtime"));
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(root + "/data"));
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
  MarkMainThread();
  InstallQtText();  // labels drawn as the viewer draws them
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
