// The progress window of long work: bound to the process-wide progress callback, it appears
// only when the work has run for about half a second and still has a while to go, shows how
// far it is, and its Cancel (or Esc) makes the callback answer "stop", after which the
// operation leaves the image as it was. Loads, which report no rows, run on a worker thread
// while the window waits for them (RunBusy).
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <memory>

#include "widgets/InterfaceRunner.h"

class QLabel;
class QProgressBar;

class TFormWait : public QDialog {
  Q_OBJECT
 public:
  explicit TFormWait(QWidget* parent);
  ~TFormWait() override;

  // Installs the progress callback (and removes it on destruction).
  void Bind();
  // Before every command: no cancel request, the clock starts.
  void BeginWork();
  // After it: the window goes.
  void EndWork();
  bool CancelRequested() const { return Cancel.load(); }
  // The callback's body (any thread; only the interface thread touches the window).
  bool Report(int rows, int row, int planeCount, int planeIndex);

  // Runs work on a worker thread while the interface waits (repaints go on, input waits); the
  // window appears after the delay with a busy bar. False when the user cancelled: work then
  // finishes in the background (its stop flag set), so it must keep what it makes in state it
  // shares (never in the caller's locals), and the caller drops it.
  bool RunBusy(const QString& what, std::function<void()> work);
  // The same for work that reports what it is doing: a line given to SetBusyText (delivered
  // on the interface thread through the run's context) replaces what, and the seconds so far
  // follow it.
  bool RunBusy(const QString& what, std::function<void(TRunContext&)> work);
  void SetBusyText(const QString& text);
  QString BusyText() const;

  // Milliseconds before the window may appear, and the least remaining time it appears for
  // (tests make both 0).
  int ShowDelay = 500;
  int MinRemaining = 70;
  // The caption while it waits.
  QString Caption() const;

 protected:
  void reject() override;

 private:
  void ShowProgress(double fraction);
  std::atomic<bool> Cancel{false};
  QElapsedTimer Started, LastUpdate, LastCaption;
  double Remaining = -1;
  QProgressBar* Gauge;
  QLabel* Percent;
  QString Busy;  // the line of a busy wait, without its seconds
  QElapsedTimer BusyClock;
  TInterfaceRunner Runner;  // cancelled loads still running are joined when the window goes
};
