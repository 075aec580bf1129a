// Helpers shared by the frame's source files.
#pragma once

#include <QApplication>
#include <QFile>
#include <QString>
#include <string>

namespace mainform {

// The override cursor while a command works; dialogs it opens put the arrow back themselves.
class TBusyCursor {
 public:
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

inline std::string Utf8(const QString& s) { return s.toStdString(); }
inline std::string LocalPath(const QString& s) { return QFile::encodeName(s).toStdString(); }

}  // namespace mainform
