// Program start: the frame window, then the files named on the command line, or the sample.
#include <QApplication>
#include <QLocale>
#include <QTimer>
#include <clocale>

#include "annot/qt/QtText.h"
#include "app/fMain.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Nubila");
  QApplication::setApplicationVersion("2.0");
  // Numbers in headers and files use "." whatever the user's locale; Qt has just set the
  // C library's locale from the environment, so put the numeric part back.
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
  InstallQtText();  // labels and annotation pictures drawn with Qt

  TMainForm form;
  form.show();
  QStringList files = QApplication::arguments().mid(1);
  if (files.isEmpty())
    form.OpenSample();
  else
    form.OpenFiles(files);
  // For memory and start-up measurements: NUBILA_QUIT_AFTER_LOAD=MS quits that many
  // milliseconds after the files are open and the first paint has had its turn.
  bool quitSet = false;
  const int quitAfter = qEnvironmentVariableIntValue("NUBILA_QUIT_AFTER_LOAD", &quitSet);
  if (quitSet) QTimer::singleShot(quitAfter < 0 ? 0 : quitAfter, &app, &QCoreApplication::quit);
  return app.exec();
}
