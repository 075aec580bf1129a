// Helpers shared by the frame's source files.
#pragma once

#include <QApplication>
#include <QFile>
#include <QString>
#include <string>

#include "app/PathBytes.h"

namespace mainform {

// The override cursor while a command works; dialogs it opens put the arrow back themselves.
class TBusyCursor {
 public:
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

inline std::string Utf8(const QString& s) { return s.toStdString(); }
// The bytes of a file name (any name the file system accepts; see PathBytes.h).
inline std::string LocalPath(const QString& s) { return LocalPathString(s); }

}  // namespace mainform
