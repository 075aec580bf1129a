#include "app/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "app/PathBytes.h"

namespace {

const QByteArray kHeader = "NUBILA-OPEN 2\n";
constexpr int kLengthBytes = 4;

// A folder (not a link to one) that belongs to this user and that nobody else may enter.
bool IsPrivateFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && path[0] == '/' && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// Whether the process at the other end of a connected local socket runs as this user.
bool PeerIsThisUser(qintptr descriptor) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return descriptor >= 0 &&
         getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         peer.uid == getuid();
}

}  // namespace

TSingleInstance::TSingleInstance(QString name) : Name(name.isEmpty() ? DefaultName() : std::move(name)) {}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::PrivateFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && IsPrivateFolder(runtime))
    return QtPath(runtime);
  // No usable runtime folder: one of our own in the temporary folder. Someone else may have
  // made it first (the shared /tmp lets them): then it is not ours, and there is no socket.
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && tmp[0] == '/' && std::string(tmp).size() < 60 ? tmp : "/tmp";
  const std::string own = base + "/nubila-" + std::to_string(getuid());
  if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return QString();
  return IsPrivateFolder(own) ? QtPath(QByteArray::fromStdString(own)) : QString();
}

QString TSingleInstance::DefaultName() {
  const QString folder = PrivateFolder();
  if (folder.isEmpty()) return QString();
  return folder + QString("/nubila-%1.socket").arg(getuid());
}

bool TSingleInstance::OtherInstanceRunning(int timeoutMs) const {
  if (Name.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(Name);
  const bool up = socket.waitForConnected(timeoutMs) && PeerIsThisUser(socket.socketDescriptor());
  socket.abort();
  return up;
}

QByteArray TSingleInstance::MakeMessageBytes(const QByteArray& path) {
  QByteArray m = kHeader;
  const quint32 n = quint32(path.size());
  for (int shift = 24; shift >= 0; shift -= 8) m += char((n >> shift) & 0xFF);
  return m + path;
}

QByteArray TSingleInstance::MakeMessage(const QString& path) { return MakeMessageBytes(LocalPathBytes(path)); }

QString TSingleInstance::ParseMessage(const QByteArray& message) {
  if (message.size() > kMaxMessage || !message.startsWith(kHeader) ||
      message.size() < kHeader.size() + kLengthBytes)
    return QString();
  quint32 n = 0;
  for (int i = 0; i < kLengthBytes; ++i) n = (n << 8) | quint8(message[kHeader.size() + i]);
  const QByteArray path = message.mid(kHeader.size() + kLengthBytes);
  if (n == 0 || n > quint32(kMaxPath) || path.size() != qsizetype(n)) return QString();
  if (path[0] != '/' || path.contains('\0')) return QString();
  struct stat st;
  if (stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return QString();
  return QtPath(path);
}

bool TSingleInstance::HandOver(const QStringList& files, int timeoutMs) const {
  if (Name.isEmpty()) return false;
  for (const QString& f : files) {
    QByteArray path = LocalPathBytes(f);
    if (!path.startsWith('/')) {
      char cwd[4096];
      if (!getcwd(cwd, sizeof cwd)) return false;
      path = QByteArray(cwd) + "/" + path;
    }
    if (path.size() > kMaxPath) return false;
    QLocalSocket socket;
    socket.connectToServer(Name);
    if (!socket.waitForConnected(timeoutMs)) return false;
    // Names of the user's files go to no one but the user's own viewer.
    if (!PeerIsThisUser(socket.socketDescriptor())) {
      socket.abort();
      return false;
    }
    socket.write(MakeMessageBytes(path));
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
  }
  return true;
}

bool TSingleInstance::Listen(std::function<void(const QString&)> onFile) {
  if (Name.isEmpty()) return false;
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
      if (!PeerIsThisUser(s->socketDescriptor())) {
        s->abort();
        s->deleteLater();
        continue;
      }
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
