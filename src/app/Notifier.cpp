/*
 * Shows notices and OK/Cancel questions as modal message boxes over the active window. Caption and
 * text both pass through Tr, and the text's "\r" breaks are turned into newlines.
 */
#include "app/Notifier.h"

#include <QApplication>
#include <QMessageBox>

#include "widgets/UXLang.h"

namespace {
// The engine's texts break lines with "\r".
QString Shown(const std::string& text) { return Tr(QString::fromStdString(text)).replace('\r', '\n').trimmed(); }
}  // namespace

void TMessageBoxNotifier::Notify(TNoticeKind kind, const std::string& caption, const std::string& text) {
  QMessageBox box(kind == TNoticeKind::Error         ? QMessageBox::Critical
                  : kind == TNoticeKind::Warning     ? QMessageBox::Warning
                                                     : QMessageBox::Information,
                  Tr(QString::fromStdString(caption)), Shown(text), QMessageBox::Ok,
                  QApplication::activeWindow());
  // An arrow cursor is forced while the box is open, so a busy cursor set elsewhere does not hide
  // that an answer is awaited. It is restored once the box closes.
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  box.exec();
  QApplication::restoreOverrideCursor();
}

bool TMessageBoxNotifier::Confirm(const std::string& caption, const std::string& text) {
  QMessageBox box(QMessageBox::Question, Tr(QString::fromStdString(caption)), Shown(text),
                  QMessageBox::Ok | QMessageBox::Cancel, QApplication::activeWindow());
  box.setDefaultButton(QMessageBox::Ok);
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  // Only the Ok button gives true; Cancel or any other way of closing the box gives false.
  const bool ok = box.exec() == QMessageBox::Ok;
  QApplication::restoreOverrideCursor();
  return ok;
}
