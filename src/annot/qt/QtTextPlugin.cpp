// The plugin nubila-text.so: Qt's font engine for a program that does not link Qt's GUI library
// (nubila-cli). Opening it makes a GUI application object on the offscreen platform when the
// process has none; closing it ends that object again.
#include <QGuiApplication>

#include "core/TextRaster.h"
#include "annot/qt/QtText.h"

namespace {
QGuiApplication* gApp = nullptr;
}  // namespace

extern "C" __attribute__((visibility("default"))) TTextRasterizer* NubilaTextOpen() {
  if (!QCoreApplication::instance()) {
    // No display is involved; Qt's own warnings would clutter stderr, which scripts read.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static int argc = 1;
    static char name[] = "nubila";
    static char* argv[] = {name, nullptr};
    gApp = new QGuiApplication(argc, argv);
  }
  return QtTextRasterizer();
}

extern "C" __attribute__((visibility("default"))) void NubilaTextClose() {
  ClearQtTextFonts();
  delete gApp;
  gApp = nullptr;
}
