/*
 * Shows long work's progress in a modal, top-most dialog fed by the progress callback that Bind
 * installs and the destructor removes. Report turns rows and planes into a fraction, decides
 * whether to appear or refresh, and answers whether work may go on. Cancel only sets an atomic
 * flag. RunBusy hands work to RunAndWait with a busy window whose Show and Hide switch the bar
 * between busy and determinate modes.
 */
#include "app/fWait.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "widgets/UXLang.h"
#include "ops/Progress.h"

namespace {
// False when no application exists yet, so Report then never touches widgets.
bool OnInterfaceThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}
constexpr auto kLoopFlags = QEventLoop::ExcludeSocketNotifiers;
}  // namespace

TFormWait::TFormWait(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setWindowTitle(Tr("Press ESC to cancel"));
  setWindowModality(Qt::ApplicationModal);
  Gauge = new QProgressBar;
  // 0..1000 gives tenths of a percent.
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
  // Clears the callback so no report reaches a destroyed dialog.
  SetProgressCallback(nullptr);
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

// Does not close the dialog; the work sees the flag at its next Report and stops itself.
void TFormWait::reject() { Cancel = true; }

QString TFormWait::Caption() const { return windowTitle(); }

void TFormWait::ShowProgress(double fraction) {
  // Example: 0.4567 gives 456, shown as "45 %".
  const int tenths = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000);
  // A busy run leaves the range at 0..0; restore it.
  if (Gauge->maximum() == 0) Gauge->setRange(0, 1000);
  Gauge->setValue(tenths);
  Percent->setText(QString("%1 %").arg(tenths / 10));
  const qint64 elapsed = Started.elapsed();
  // The remaining time, once the work has shown itself to be long.
  if (elapsed > 2000 && LastCaption.elapsed() > 500) {
    LastCaption.restart();
    // Projects total time from progress, minus elapsed, in seconds: 3000 ms at 250 tenths gives
    // 3000*1000/250.1 - 3000 ≈ 8995 ms, about 9 s; the +0.1 avoids dividing by zero.
    double r = (elapsed * 1000.0 / (tenths + 0.1) - elapsed) / 1000.0;
    // Weights the previous estimate 3:1 so the caption does not jump; -1 means none yet.
    if (Remaining >= 0) r = (r + 3 * Remaining) / 4;
    Remaining = r;
    QString caption = Tr("Press ESC to cancel");
    if (r <= 60) {
      caption += QString("   [ %1 %2 ]").arg(static_cast<int>(r)).arg(Tr("seconds"));
    } else {
      int s = static_cast<int>(r);
      // Beyond ten minutes, seconds round down to tens: 725 becomes 720, shown as 12 minutes, 0".
      if (s > 600) s = s / 10 * 10;
      caption += QString("   [ %1 %2, %3\" ]").arg(s / 60).arg(Tr("minutes")).arg(s % 60);
    }
    setWindowTitle(caption);
  }
  if (!isVisible()) show();
  QCoreApplication::processEvents(kLoopFlags);
}

bool TFormWait::Report(int rows, int row, int planeCount, int planeIndex) {
  // Other threads only get the answer.
  if (!OnInterfaceThread()) return !Cancel.load();
  if (row == 0 && planeIndex == 0) {
    // A new operation (or its first plane) starts here.
    if (!isVisible()) Started.restart();
  }
  if (rows <= 0 || planeCount <= 0) return !Cancel.load();
  const double total = static_cast<double>(rows) * planeCount;
  // Rows count across planes: 100 rows, plane 1, row 49 gives 150 of 300.
  const double done = row + 1 + static_cast<double>(planeIndex) * rows;
  if (done >= total) {
    EndWork();
    return !Cancel.load();
  }
  const qint64 elapsed = Started.elapsed();
  const double projected = elapsed * total / (done + 1) - elapsed;
  // Visible: refreshes at most every 40 ms. Hidden: appears only after ShowDelay if the projected
  // rest is at least MinRemaining ms; 600 ms for 10 of 100 projects about 4854 ms, so it shows.
  if (isVisible() ? LastUpdate.elapsed() > 40 : (elapsed >= ShowDelay && projected >= MinRemaining)) {
    LastUpdate.restart();
    ShowProgress(done / total);
  }
  return !Cancel.load();
}

bool TFormWait::RunBusy(const QString& what, std::function<void()> work) {
  return RunBusy(what, [work = std::move(work)](TRunContext&) { work(); });
}

void TFormWait::SetBusyText(const QString& text) {
  Busy = text;
  // The seconds suffix appears only after a full second; outside RunBusy the clock is invalid and
  // the text stands alone.
  const qint64 seconds = BusyClock.isValid() ? BusyClock.elapsed() / 1000 : 0;
  Percent->setText(seconds > 0 ? QString("%1  (%2 s)").arg(text).arg(seconds) : text);
}

QString TFormWait::BusyText() const { return Percent->text(); }

bool TFormWait::RunBusy(const QString& what, std::function<void(TRunContext&)> work) {
  BeginWork();
  BusyClock.start();
  Busy = what;
  TBusyWindow window;
  window.ShowDelay = ShowDelay;
  // The seconds tick on while the window shows, so that a long search is seen to go on.
  QTimer tick;
  tick.setInterval(1000);
  connect(&tick, &QTimer::timeout, this, [this] { SetBusyText(Busy); });
  window.Show = [&] {
    Gauge->setRange(0, 0);  // busy: no rows are told
    SetBusyText(Busy);
    tick.start();
    show();
  };
  window.Hide = [&] {
    tick.stop();
    hide();
    // Restores what Report and ShowProgress expect.
    Gauge->setRange(0, 1000);
    Percent->setText("0 %");
  };
  window.Cancelled = [this] { return Cancel.load(); };
  // Cancel stops what can be stopped (an outside decoder's helper); the rest finishes unseen.
  const bool done = RunAndWait(Runner, std::move(work), &window);
  BusyClock.invalidate();
  return done;
}
