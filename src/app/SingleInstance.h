// One viewer per user: the first instance listens on a local socket in a folder that only the
// user can enter (the runtime folder when it is the user's own with mode 0700, else a folder of
// Nubila's own made and checked the same way; without either there is no socket and every
// viewer runs alone). A second one started with files hands each file to it and ends, one
// started without files runs beside it. Both ends check that the other runs as the same user
// (SO_PEERCRED). A message is a header line, the length of the path (4 bytes, big-endian) and
// the path's bytes: any absolute name the file system accepts, newlines and bytes that are not
// UTF-8 included. A message longer than a path can be, of another form, or naming something
// that is not an existing regular file is dropped.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  // name: the socket's name (tests give their own); empty: the per-user default.
  explicit TSingleInstance(QString name = QString());
  ~TSingleInstance() override;

  // The socket in the user's private folder; empty when no safe folder can be had.
  static QString DefaultName();
  // The private folder itself: XDG_RUNTIME_DIR when it passes the checks, else
  // "nubila-UID" in the temporary folder (made when missing); empty when neither passes.
  static QString PrivateFolder();
  static constexpr int kMaxPath = 4096;
  static constexpr int kMaxMessage = kMaxPath + 64;

  // True when another instance of the same user answers on the socket.
  bool OtherInstanceRunning(int timeoutMs = 300) const;
  // Hands the files to it; false when it could not take them all.
  bool HandOver(const QStringList& files, int timeoutMs = 2000) const;
  // Becomes the first instance; onFile runs (on the interface thread) for each valid path.
  bool Listen(std::function<void(const QString&)> onFile);

  // The path a message names (see PathBytes.h for names that are not UTF-8), or empty when the
  // message is not acceptable.
  static QString ParseMessage(const QByteArray& message);
  static QByteArray MakeMessage(const QString& path);
  static QByteArray MakeMessageBytes(const QByteArray& path);

 private:
  QString Name;
  QLocalServer* Server = nullptr;
};
