// Helpers shared by the frame's source files.
#pragma once

#include <QFile>
#include <QString>
#include <string>

#include "widgets/BusyCursor.h"

namespace mainform {

inline std::string Utf8(const QString& s) { return s.toStdString(); }
inline std::string LocalPath(const QString& s) { return QFile::encodeName(s).toStdString(); }

}  // namespace mainform
