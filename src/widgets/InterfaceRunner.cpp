#include "widgets/InterfaceRunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

namespace {
constexpr auto kLoopFlags = QEventLoop::ExcludeSocketNotifiers;
}

TDeliveryPost InterfacePost() {
  return [](std::function<void()> fn) {
    // Runs on the application object's thread; with no application there is no one to tell.
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
  };
}

bool RunAndWait(TBackgroundRunner& runner, std::function<void(TRunContext&)> work,
                const TBusyWindow* window) {
  QEventLoop loop;
  bool done = false;
  // Delivered only while this call waits: a cancelled run never delivers it.
  const auto id = runner.Start(std::move(work), [&done, &loop] {
    done = true;
    loop.quit();
  });
  // First the quiet wait: nothing the user does is taken until the work ends or the window
  // shows (clicks and keys wait their turn).
  QTimer showTimer;
  if (window) {
    showTimer.setSingleShot(true);
    QObject::connect(&showTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    showTimer.start(std::max(0, window->ShowDelay));
    if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents | kLoopFlags);
  } else {
    while (!done) loop.exec(QEventLoop::ExcludeUserInputEvents | kLoopFlags);
  }
  if (!done) {
    window->Show();
    QTimer poll;  // the cancel button quits the wait too
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (window->Cancelled()) loop.quit();
    });
    poll.start(50);
    while (!done && !window->Cancelled()) loop.exec(kLoopFlags);
    window->Hide();
  }
  if (!done) {
    runner.Cancel(id);
    return false;
  }
  return true;
}
