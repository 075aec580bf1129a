// File names are bytes, Qt's strings UTF-16. A name that is valid UTF-8 becomes its text; each
// byte of one that is not becomes a lone surrogate U+DC80..U+DCFF (which no text decoded from
// UTF-8 holds), and LocalPathBytes() turns it back into that byte. So every name the file
// system accepts - a newline in it, Latin-1 from an old camera - comes back exactly, where
// QFile::encodeName would have put U+FFFD in its place.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>

QString QtPath(const QByteArray& bytes);
QByteArray LocalPathBytes(const QString& path);
inline std::string LocalPathString(const QString& path) { return LocalPathBytes(path).toStdString(); }
// Whether path names a regular file (after links).
bool IsRegularFile(const QString& path);
