#include "app/WorkerGuard.h"

#include <QCoreApplication>
#include <exception>
#include <new>
#include <string>

#include "core/Errors.h"
#include "core/LibOS.h"
#include "core/Notify.h"

void RunGuarded(const std::function<void()>& work) {
  std::string message;
  try {
    work();
    return;
  } catch (const std::bad_alloc&) {
    message = OutOfMemoryText();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unexpected error";
  }
  // Out of memory here may fail again: the message is then lost, never the program.
  try {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [message] { ShowError("Error", message); }, Qt::QueuedConnection);
  } catch (...) {
  }
}
