// Helpers shared by the frame's source files.
#pragma once

#include <QFile>
#include <QString>
#include <string>

#include "app/PathBytes.h"
#include "widgets/BusyCursor.h"

namespace mainform {

inline std::string Utf8(const QString& s) { return s.toStdString(); }
// The bytes of a file name (any name the file system accepts; see PathBytes.h).
inline std::string LocalPath(const QString& s) { return LocalPathString(s); }

}  // namespace mainform
