#include "app/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <unistd.h>

namespace {
const QByteArray kHeader = "NUBILA-OPEN 1\n";
}

TSingleInstance::TSingleInstance(QString name) : Name(name.isEmpty() ? DefaultName() : std::move(name)) {}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::DefaultName() {
  // The runtime folder is the user's own (mode 0700), and the name carries the user id too.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  return folder + QString("/nubila-%1.socket").arg(getuid());
}

bool TSingleInstance::OtherInstanceRunning(int timeoutMs) const {
  QLocalSocket socket;
  socket.connectToServer(Name);
  const bool up = socket.waitForConnected(timeoutMs);
  socket.abort();
  return up;
}

QByteArray TSingleInstance::MakeMessage(const QString& path) { return kHeader + path.toUtf8(); }

QString TSingleInstance::ParseMessage(const QByteArray& message) {
  if (message.size() > kMaxMessage || !message.startsWith(kHeader)) return QString();
  const QByteArray body = message.mid(kHeader.size());
  if (body.isEmpty() || body.contains('\0') || body.contains('\n')) return QString();
  const QString path = QString::fromUtf8(body);
  if (path.toUtf8() != body) return QString();  // not UTF-8
  const QFileInfo info(path);
  if (!info.isAbsolute() || !info.isFile()) return QString();
  return info.absoluteFilePath();
}

bool TSingleInstance::HandOver(const QStringList& files, int timeoutMs) const {
  for (const QString& f : files) {
    const QByteArray message = MakeMessage(QFileInfo(f).absoluteFilePath());
    if (message.size() > kMaxMessage) return false;
    QLocalSocket socket;
    socket.connectToServer(Name);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
  }
  return true;
}

bool TSingleInstance::Listen(std::function<void(const QString&)> onFile) {
  Server = new QLocalServer(this);
  Server->setSocketOptions(QLocalServer::UserAccessOption);
  Server->setMaxPendingConnections(8);
  if (!Server->listen(Name)) {
    // A socket left by a viewer that did not end cleanly: nobody answers on it.
    if (OtherInstanceRunning(200)) return false;
    QLocalServer::removeServer(Name);
    if (!Server->listen(Name)) return false;
  }
  connect(Server, &QLocalServer::newConnection, this, [this, onFile] {
    while (QLocalSocket* s = Server->nextPendingConnection()) {
      auto* buffer = new QByteArray;
      connect(s, &QLocalSocket::readyRead, s, [s, buffer] {
        *buffer += s->read(kMaxMessage + 1 - buffer->size());
        if (buffer->size() > kMaxMessage) s->abort();  // too long: dropped
      });
      connect(s, &QLocalSocket::disconnected, s, [s, buffer, onFile] {
        *buffer += s->read(kMaxMessage + 1 - buffer->size());
        const QString path = TSingleInstance::ParseMessage(*buffer);
        delete buffer;
        s->deleteLater();
        if (!path.isEmpty()) onFile(path);
      });
      // A peer that never finishes is cut off.
      QTimer::singleShot(3000, s, [s] { s->abort(); });
    }
  });
  return true;
}
