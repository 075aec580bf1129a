#include "windows/ClipboardCopy.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "core/Errors.h"
#include "core/LibOS.h"
#include "core/Notify.h"
#include "doc/DocClipboard.h"
#include "doc/KOMaster.h"
#include "doc/uAstroDoc.h"

bool CopyWithoutFreezing(TAstroDocument* doc) {
  doc = ResolveDocument(doc);
  if (!doc) return false;
  struct TJob {
    TClipPicture Picture;
    TCopyOptions Options;
    std::string Error;
    std::atomic<bool> Done{false};
  };
  auto job = std::make_shared<TJob>();
  job->Options = CopyOptionsFromPreferences();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  {
    // While ClipImage is being written nothing may ask about it: the paste items are
    // refreshed once the copy is complete.
    const QSignalBlocker quiet(QGuiApplication::clipboard());
    if (SystemClipboard()) SystemClipboard()->Clear();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    const TAstroDocument* source = doc;
    std::thread worker([job, source, waiting] {
      try {
        CopyWorkArea(*source, job->Picture, job->Options);
      } catch (const EImageError& e) {
        job->Error = e.what();
      } catch (const std::bad_alloc&) {
        job->Error = OutOfMemoryText();
      } catch (const std::exception& e) {
        job->Error = e.what();  // nothing may leave a worker thread
      }
      job->Done = true;
      QMetaObject::invokeMethod(qApp, [waiting] { if (waiting) waiting->quit(); }, Qt::QueuedConnection);
    });
    // Painting and timers go on; clicks and keys wait for the copy.
    while (!job->Done) loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    worker.join();
  }
  QApplication::restoreOverrideCursor();
  if (!job->Error.empty()) {
    ShowError("Error", job->Error);
    return false;
  }
  if (SystemClipboard()) SystemClipboard()->PutPicture(std::move(job->Picture));
  return true;
}
