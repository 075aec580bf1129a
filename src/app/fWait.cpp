#include "app/fWait.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/WorkerGuard.h"
#include "core/StopRequest.h"
#include "widgets/UXLang.h"
#include "ops/Progress.h"

namespace {
bool OnInterfaceThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}
constexpr auto kLoopFlags = QEventLoop::ExcludeSocketNotifiers;
}  // namespace

TFormWait::TFormWait(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setWindowTitle(Tr("Press ESC to cancel"));
  setWindowModality(Qt::ApplicationModal);
  Gauge = new QProgressBar;
  Gauge->setRange(0, 1000);
  Gauge->setTextVisible(false);
  Percent = new QLabel("0 %");
  Percent->setAlignment(Qt::AlignCenter);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Cancel)->setText(Tr("Cancel"));
  connect(buttons, &QDialogButtonBox::rejected, this, &TFormWait::reject);
  auto* v = new QVBoxLayout(this);
  v->addWidget(Gauge);
  v->addWidget(Percent);
  v->addWidget(buttons);
  setMinimumWidth(360);
  Started.start();
  LastUpdate.start();
  LastCaption.start();
}

TFormWait::~TFormWait() {
  SetProgressCallback(nullptr);
  for (std::thread& t : Abandoned)
    if (t.joinable()) t.join();
}

void TFormWait::Bind() {
  SetProgressCallback([this](int rows, int row, int planeCount, int planeIndex) {
    return Report(rows, row, planeCount, planeIndex);
  });
}

void TFormWait::BeginWork() {
  Cancel = false;
  Started.restart();
  LastUpdate.restart();
  Remaining = -1;
  setWindowTitle(Tr("Press ESC to cancel"));
}

void TFormWait::EndWork() {
  if (isVisible()) hide();
}

void TFormWait::reject() { Cancel = true; }

QString TFormWait::Caption() const { return windowTitle(); }

void TFormWait::ShowProgress(double fraction) {
  const int tenths = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000);
  if (Gauge->maximum() == 0) Gauge->setRange(0, 1000);
  Gauge->setValue(tenths);
  Percent->setText(QString("%1 %").arg(tenths / 10));
  const qint64 elapsed = Started.elapsed();
  // The remaining time, once the work has shown itself to be long.
  if (elapsed > 2000 && LastCaption.elapsed() > 500) {
    LastCaption.restart();
    double r = (elapsed * 1000.0 / (tenths + 0.1) - elapsed) / 1000.0;
    if (Remaining >= 0) r = (r + 3 * Remaining) / 4;
    Remaining = r;
    QString caption = Tr("Press ESC to cancel");
    if (r <= 60) {
      caption += QString("   [ %1 %2 ]").arg(static_cast<int>(r)).arg(Tr("seconds"));
    } else {
      int s = static_cast<int>(r);
      if (s > 600) s = s / 10 * 10;
      caption += QString("   [ %1 %2, %3\" ]").arg(s / 60).arg(Tr("minutes")).arg(s % 60);
    }
    setWindowTitle(caption);
  }
  if (!isVisible()) show();
  QCoreApplication::processEvents(kLoopFlags);
}

bool TFormWait::Report(int rows, int row, int planeCount, int planeIndex) {
  if (!OnInterfaceThread()) return !Cancel.load();
  if (row == 0 && planeIndex == 0) {
    // A new operation (or its first plane) starts here.
    if (!isVisible()) Started.restart();
  }
  if (rows <= 0 || planeCount <= 0) return !Cancel.load();
  const double total = static_cast<double>(rows) * planeCount;
  const double done = row + 1 + static_cast<double>(planeIndex) * rows;
  if (done >= total) {
    EndWork();
    return !Cancel.load();
  }
  const qint64 elapsed = Started.elapsed();
  const double projected = elapsed * total / (done + 1) - elapsed;
  if (isVisible() ? LastUpdate.elapsed() > 40 : (elapsed >= ShowDelay && projected >= MinRemaining)) {
    LastUpdate.restart();
    ShowProgress(done / total);
  }
  return !Cancel.load();
}

bool TFormWait::RunBusy(const QString& what, std::function<void()> work) {
  BeginWork();
  struct TState {
    std::atomic<bool> Done{false};
    TStopFlag Stop = std::make_shared<std::atomic<bool>>(false);
  };
  auto state = std::make_shared<TState>();
  QEventLoop loop;
  QPointer<QEventLoop> loopPtr(&loop);
  std::thread worker([state, work = std::move(work), loopPtr]() mutable {
    // Cancel stops what can be stopped (an outside decoder's helper); the rest finishes
    // unseen.
    SetThreadStopFlag(state->Stop);
    RunGuarded(work);
    state->Done = true;
    // Wake the waiting loop (on the interface thread) if it still waits.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [loopPtr] { if (loopPtr) loopPtr->quit(); },
        Qt::QueuedConnection);
  });
  // First the quiet wait: nothing the user does is taken until the work ends or the window
  // shows (clicks and keys wait their turn).
  QTimer showTimer;
  showTimer.setSingleShot(true);
  connect(&showTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
  showTimer.start(std::max(0, ShowDelay));
  if (!state->Done) loop.exec(QEventLoop::ExcludeUserInputEvents | kLoopFlags);
  if (!state->Done) {
    Gauge->setRange(0, 0);  // busy: a load tells no rows
    Percent->setText(what);
    show();
    QTimer poll;  // the cancel button quits the wait too
    connect(&poll, &QTimer::timeout, &loop, [&] {
      if (Cancel.load()) loop.quit();
    });
    poll.start(50);
    while (!state->Done && !Cancel.load()) loop.exec(kLoopFlags);
    hide();
    Gauge->setRange(0, 1000);
    Percent->setText("0 %");
  }
  if (!state->Done) {
    *state->Stop = true;
    Abandoned.push_back(std::move(worker));
    return false;
  }
  worker.join();
  return true;
}
