// One viewer per user: the first instance listens on a local socket in the user's runtime
// folder (reachable by the same user only); a second one started with files hands each file
// to it and ends, one started without files runs beside it. A message is a short header line
// and one absolute path; anything longer than a few kilobytes, without the header, or naming
// something that is not an existing file is dropped.
#pragma once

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

  static QString DefaultName();
  static constexpr int kMaxMessage = 4096 + 64;

  // True when another instance answers on the socket.
  bool OtherInstanceRunning(int timeoutMs = 300) const;
  // Hands the files to it; false when it could not take them all.
  bool HandOver(const QStringList& files, int timeoutMs = 2000) const;
  // Becomes the first instance; onFile runs (on the interface thread) for each valid path.
  bool Listen(std::function<void(const QString&)> onFile);

  // The path a message names, or empty when the message is not acceptable.
  static QString ParseMessage(const QByteArray& message);
  static QByteArray MakeMessage(const QString& path);

 private:
  QString Name;
  QLocalServer* Server = nullptr;
};
