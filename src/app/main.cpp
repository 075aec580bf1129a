// The viewer: preferences, one instance per user, the frame window, then the files named on
// the command line (or the sample); they start loading at once, while the frame is built.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "annot/qt/QtText.h"
#include "app/FileLoader.h"
#include "widgets/Icons.h"
#include "app/Notifier.h"
#include "app/PathBytes.h"
#include "app/SingleInstance.h"
#include "widgets/UXLang.h"
#include "app/ViewerDocs.h"
#include "app/fMain.h"
#include "app/fPrompts.h"
#include "app/fWait.h"
#include "app/uCelestor.h"
#include "core/LibOS.h"
#include "core/LibThreads.h"
#include "doc/uFilMan.h"
#include "widgets/ImaPanelWidget.h"
#include "widgets/Theme.h"
#include "windows/AstroWindows.h"
#include "windows/InspectWindows.h"
#include "windows/OutputWindows.h"
#include "windows/ToolWindows.h"
#include "windows/fBlink.h"
#include "windows/fFullScr.h"
#include "windows/fMeasures.h"
#include "windows/fSeries.h"

namespace {

// Calls done once, after the first paint of the object it filters (or, with panels, of the
// first image panel anywhere).
class TFirstPaint : public QObject {
 public:
  TFirstPaint(QObject* parent, std::function<void()> done, bool panels)
      : QObject(parent), Done(std::move(done)), Panels(panels) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && Done && (!Panels || qobject_cast<TImaPanel*>(o)))
      QTimer::singleShot(0, this, std::exchange(Done, nullptr));
    return false;
  }

 private:
  std::function<void()> Done;
  bool Panels;
};

// For start-up measurements: NUBILA_QUIT_AFTER_PAINT quits once the first picture has been
// painted (or, with the value "window", once the frame has been painted), printing the time
// since the process started; NUBILA_QUIT_AFTER_LOAD=MS quits that many milliseconds after the
// files are open.
void InstallMeasurementHooks(TMainForm& form, const QElapsedTimer& clock) {
  const QByteArray paint = qgetenv("NUBILA_QUIT_AFTER_PAINT");
  if (!paint.isEmpty()) {
    // The time is taken once the paint has been handled, from the event after it.
    auto quit = [&clock, what = paint] {
      std::printf("first_paint_ms %.1f (%s)\n", clock.nsecsElapsed() / 1e6, what.constData());
      std::fflush(stdout);
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    };
    if (paint == "window")
      form.installEventFilter(new TFirstPaint(&form, quit, false));
    else
      qApp->installEventFilter(new TFirstPaint(&form, quit, true));
  }
  bool quitSet = false;
  const int quitAfter = qEnvironmentVariableIntValue("NUBILA_QUIT_AFTER_LOAD", &quitSet);
  if (quitSet) {
    auto arm = [quitAfter] { QTimer::singleShot(quitAfter < 0 ? 0 : quitAfter, qApp, &QCoreApplication::quit); };
    if (!form.Opening()) return arm();
    auto* poll = new QTimer(&form);
    QObject::connect(poll, &QTimer::timeout, &form, [&form, poll, arm] {
      if (form.Opening()) return;
      poll->stop();
      arm();
    });
    poll->start(5);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QElapsedTimer clock;
  clock.start();
  // --help, --version and --man answer without a display.
  std::string answer;
  int status = 0;
  if (ViewerCommandLineAnswer(argc, argv, answer, status)) {
    std::fputs(answer.c_str(), stdout);
    return std::fflush(stdout) == 0 ? status : 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Nubila");
  QApplication::setApplicationVersion(NUBILA_VERSION);
  QApplication::setWindowIcon(ApplicationIcon());
  // Numbers in headers and files use "." whatever the user's locale; Qt has just set the
  // C library's locale from the environment, so put the numeric part back.
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
  MarkMainThread();
  SetupFloatingPoint();
  InstallQtText();  // labels and annotation pictures drawn with Qt

  // Every argument is one file name (the shell has split and unquoted them), taken as the
  // bytes it is (QApplication has removed its own options from argv).
  QStringList files;
  for (int i = 1; i < argc; ++i) files << QtPath(QByteArray(argv[i]));

  TSingleInstance instance;
  bool second = false;
  if (instance.OtherInstanceRunning()) {
    // The running viewer opens only files that exist; the others are reported here.
    QStringList existing;
    for (const QString& f : files) {
      if (IsRegularFile(f))
        existing << f;
      else
        std::fprintf(stderr, "Nubila: cannot find file: %s\n", LocalPathBytes(f).constData());
    }
    if (!files.isEmpty() && existing.isEmpty()) return 1;
    if (!existing.isEmpty() && instance.HandOver(existing)) return 0;
    second = true;  // without files (or when the first one did not take them) a second window
  }

  TKOOptions& options = KOOptions();
  options.LoadFormState();
  options.LoadFromFile();
  // The look before the first window: the desktop's palette unless a preference forces one.
  ApplyTheme(static_cast<TTheme>(options.Misc.Theme));
  const std::string config = options.ConfigFolder();

  // The files start loading now, while the frame is built; each window appears when its file
  // has been read.
  std::unique_ptr<TFileLoader> loader;
  if (!files.isEmpty()) loader = std::make_unique<TFileLoader>(files, options.LoadOptions());

  RegisterInspectionWindows();
  TMessageBoxNotifier notifier;
  SetUserNotifier(&notifier);
  TMainForm form;
  form.SecondInstance = second;
  SetDocumentSet(&form);
  SetDocViewFactory(&form);
  SetPromptHost(&form.Prompts());
  RegisterFullScreenWindow();
  RegisterBlinkWindow();
  RegisterSeriesDialog();
  RegisterMeasurementList();
  form.Wait().Bind();
  RegisterAstroWindows();
  RegisterOutputWindows(form);
  if (loader) form.TakeLoader(std::move(loader));

  form.Recent().LoadFromFolder(config);
  TOperationLists lists;
  const bool listsExisted = QFileInfo::exists(QString::fromStdString(config + "KOMacroU.ini"));
  lists.Load(config + "KOMacroU.ini");
  form.RestorePlacement();
  form.show();
  if (!second && !instance.Listen([&form](const QString& path) { form.OpenFromOtherInstance(path); }))
    std::fprintf(stderr, "Nubila: another viewer owns the instance socket; files will not be handed over\n");
  if (files.isEmpty()) form.OpenSample();
  options.StartupComplete = true;
  if (HasVectorFeatures() && !options.Misc.PermitSSE)
    form.ShowStatus(2, Tr("Warning: MMX/SSE/SSE2 are disabled in Preferences"));
  else if (!options.Misc.PermitMT)
    form.ShowStatus(2, Tr("Hint: Multithreading is disabled in Preferences"));
  InstallMeasurementHooks(form, clock);

  const int code = app.exec();
  // The stored operation lists are written once when the file did not exist yet.
  if (!listsExisted) lists.Save(config + "KOMacroU.ini");
  SetPromptHost(nullptr);
  SetDocViewFactory(nullptr);
  SetDocumentSet(nullptr);
  SetUserNotifier(nullptr);
  return code;
}
