// One viewer per user: a second "nubila FILE" hands the file over and ends; malformed messages
// are dropped. Two real viewer processes.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <zlib.h>
#include <filesystem>
#include <functional>
#include <string>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "GuiFixture.h"
#include "TestUtil.h"
#include "app/SingleInstance.h"

namespace {

// A socket path must fit in 108 bytes, which a clone's scratch folder may not leave room for:
// sockets go into a short private folder under /tmp, removed with this object.
struct TShortFolder {
  std::string Path;
  TShortFolder() {
    char pattern[] = "/tmp/nubila-rt-XXXXXX";
    if (const char* made = mkdtemp(pattern)) Path = made;
  }
  ~TShortFolder() {
    std::error_code ec;
    if (!Path.empty()) std::filesystem::remove_all(Path, ec);
  }
};

struct TViewers {
  std::string Dir = testutil::ScratchDir();
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  QString Socket;
  TShortFolder Runtime;
  TViewers() {
    const std::string rt = Runtime.Path.empty() ? Dir + "/runtime" : Runtime.Path;
    std::filesystem::create_directories(rt);
    std::filesystem::permissions(rt, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    std::filesystem::create_directories(Dir + "/config");
    Env.insert("XDG_RUNTIME_DIR", QString::fromStdString(rt));
    Env.insert("XDG_CONFIG_HOME", QString::fromStdString(Dir + "/config"));
    Env.insert("QT_QPA_PLATFORM", "offscreen");
    Env.insert("NUBILA_REPORT_OPENED", "1");
    Socket = QString::fromStdString(rt) + QString("/nubila-%1.socket").arg(getuid());
  }
  void Start(QProcess& p, const QStringList& args) {
    p.setProcessEnvironment(Env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(NUBILA_VIEWER_PATH, args);
    ASSERT_TRUE(p.waitForStarted(5000));
  }
  // Reads the viewer's output until it holds text (or the time runs out).
  static bool WaitFor(QProcess& p, QString& seen, const QString& text, int ms = 8000) {
    QElapsedTimer t;
    t.start();
    while (!seen.contains(text) && t.elapsed() < ms) {
      p.waitForReadyRead(100);
      seen += QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    return seen.contains(text);
  }
  static bool WaitOpened(QProcess& p, QString& seen, const QString& path) {
    return WaitFor(p, seen, "opened " + path + "\n");
  }
};

void Send(const QString& socketName, const QByteArray& bytes) {
  QLocalSocket s;
  s.connectToServer(socketName);
  ASSERT_TRUE(s.waitForConnected(2000));
  s.write(bytes);
  s.waitForBytesWritten(2000);
  s.disconnectFromServer();
  if (s.state() != QLocalSocket::UnconnectedState) s.waitForDisconnected(2000);
}

TEST(GuiInstance, SecondViewerHandsItsFileOverAndEnds) {
  TViewers v;
  const QString file = guitest::Q(guitest::WriteRamp(v.Dir, "handed.fits", 30, 20));
  QProcess first;
  v.Start(first, {});
  QString out;
  ASSERT_TRUE(TViewers::WaitFor(first, out, "opened ", 10000)) << out.toStdString();
  // The first one listens once its window is up (it opened the sample by then).
  ASSERT_TRUE(QFileInfo::exists(v.Socket));

  QProcess second;
  v.Start(second, {file});
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(TViewers::WaitOpened(first, out, file)) << out.toStdString();

  // Malformed messages are dropped: no header, a relative or missing path, a folder, too long.
  const QString missing = QString::fromStdString(v.Dir + "/missing.fits");
  for (const QByteArray& bad : {QByteArray("hello"), TSingleInstance::MakeMessageBytes("handed.fits"),
                                TSingleInstance::MakeMessage(missing),
                                TSingleInstance::MakeMessage(QString::fromStdString(v.Dir)),
                                TSingleInstance::MakeMessage(file) + QByteArray(5000, 'x'),
                                TSingleInstance::MakeMessage(file) + "\n" + file.toUtf8()})
    Send(v.Socket, bad);
  // ... while a good one still goes through, so the first viewer kept listening.
  Send(v.Socket, TSingleInstance::MakeMessage(file));
  out.clear();
  EXPECT_TRUE(TViewers::WaitOpened(first, out, file)) << out.toStdString();
  EXPECT_EQ(out.count("opened "), 1) << out.toStdString();

  // A file that is not there is reported by the second viewer itself.
  QProcess missingOne;
  v.Start(missingOne, {missing});
  ASSERT_TRUE(missingOne.waitForFinished(10000));
  EXPECT_EQ(missingOne.exitCode(), 1);
  EXPECT_TRUE(QString::fromLocal8Bit(missingOne.readAllStandardError()).contains("cannot find file: " + missing));

  // Without files a second viewer starts beside the first.
  QProcess third;
  v.Env.insert("NUBILA_QUIT_AFTER_PAINT", "window");
  v.Start(third, {});
  ASSERT_TRUE(third.waitForFinished(15000));
  EXPECT_EQ(third.exitCode(), 0);
  EXPECT_TRUE(QString::fromLocal8Bit(third.readAllStandardOutput()).contains("first_paint_ms"));

  first.terminate();
  if (!first.waitForFinished(5000)) first.kill();
}

TEST(GuiInstance, MessagesAreCheckedBeforeAnythingOpens) {
  const std::string dir = testutil::ScratchDir();
  const QString file = guitest::Q(guitest::WriteRamp(dir, "a.fits", 4, 4));
  EXPECT_EQ(TSingleInstance::ParseMessage(TSingleInstance::MakeMessage(file)), file);
  EXPECT_TRUE(TSingleInstance::ParseMessage(TSingleInstance::MakeMessageBytes("a.fits")).isEmpty());
  EXPECT_TRUE(TSingleInstance::ParseMessage(TSingleInstance::MakeMessage(file) + QByteArray(1, '\0')).isEmpty());
  EXPECT_TRUE(TSingleInstance::ParseMessage(TSingleInstance::MakeMessage(file).chopped(1)).isEmpty());
  EXPECT_TRUE(TSingleInstance::ParseMessage(QByteArray("NUBILA-OPEN 1\n") + file.toUtf8()).isEmpty());
  EXPECT_TRUE(TSingleInstance::ParseMessage(TSingleInstance::MakeMessage(file) + QByteArray(5000, 'x')).isEmpty());
  EXPECT_TRUE(TSingleInstance::DefaultName().endsWith(QString("/nubila-%1.socket").arg(getuid())));

  // In process: a listener takes what a hand-over sends.
  const TShortFolder sockets;
  ASSERT_FALSE(sockets.Path.empty());
  const QString name = QString::fromStdString(sockets.Path + "/test.socket");
  TSingleInstance server(name);
  QStringList got;
  ASSERT_TRUE(server.Listen([&got](const QString& p) { got << p; }));
  TSingleInstance client(name);
  EXPECT_TRUE(client.OtherInstanceRunning());
  EXPECT_TRUE(client.HandOver({file}));
  QElapsedTimer t;
  t.start();
  while (got.isEmpty() && t.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(got, QStringList({file}));
}

// A file whose name holds a newline and bytes that are not UTF-8, as any file system allows.
QByteArray OddName(const std::string& dir) {
  const QByteArray path = QByteArray::fromStdString(dir) + "/odd\nname \xff\xfe.fits";
  const std::string plain = guitest::WriteRamp(dir, "plain.fits", 6, 5);
  EXPECT_EQ(rename(plain.c_str(), path.constData()), 0);
  return path;
}

// Reads the viewer's output until it holds bytes (or the time runs out).
bool WaitForBytes(QProcess& p, QByteArray& seen, const QByteArray& bytes, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!seen.contains(bytes) && t.elapsed() < ms) {
    p.waitForReadyRead(100);
    seen += p.readAllStandardOutput();
  }
  return seen.contains(bytes);
}

// The viewer started through the shell, so that an argument can be any bytes: printf's %b
// writes them from octal escapes.
void StartWithRawName(TViewers& v, QProcess& p, const QByteArray& path) {
  QByteArray escaped;
  for (char c : path) escaped += "\\0" + QByteArray::number(static_cast<unsigned char>(c), 8);
  p.setProcessEnvironment(v.Env);
  p.setProcessChannelMode(QProcess::SeparateChannels);
  p.start("/bin/sh", {"-c", "exec \"$0\" \"$(printf '%b' \"$1\")\"", NUBILA_VIEWER_PATH, QString::fromLatin1(escaped)});
  ASSERT_TRUE(p.waitForStarted(5000));
}

}  // namespace

TEST(GuiInstance, AnyNameTheFileSystemAcceptsIsOpenedAndHandedOver) {
  TViewers v;
  const QByteArray odd = OddName(v.Dir);
  // Named on the command line of the first viewer...
  QProcess first;
  StartWithRawName(v, first, odd);
  QByteArray out;
  EXPECT_TRUE(WaitForBytes(first, out, "opened " + odd + "\n")) << out.toStdString();
  // ... and handed over by a second one.
  const QByteArray other = QByteArray::fromStdString(v.Dir) + "/other\n\xfe.fits";
  ASSERT_EQ(rename(odd.constData(), other.constData()), 0);
  QProcess second;
  StartWithRawName(v, second, other);
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  out.clear();
  EXPECT_TRUE(WaitForBytes(first, out, "opened " + other + "\n")) << out.toStdString();
  first.terminate();
  if (!first.waitForFinished(5000)) first.kill();
}

TEST(GuiInstance, TheSocketLivesOnlyInAFolderOfTheUsersOwn) {
  const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR"), savedTmp = qgetenv("TMPDIR");
  const TShortFolder base;
  ASSERT_FALSE(base.Path.empty());
  qputenv("TMPDIR", QByteArray::fromStdString(base.Path));
  const std::string own = base.Path + "/nubila-" + std::to_string(getuid());
  const std::string shared = base.Path + "/shared";
  std::filesystem::create_directories(shared);
  chmod(shared.c_str(), 0777);
  // No runtime folder, or one that others may enter: Nubila's own folder, made 0700.
  for (const char* runtime : {"", "relative/path", "shared"}) {
    SCOPED_TRACE(runtime);
    std::filesystem::remove_all(own);
    const std::string value = std::string(runtime) == "shared" ? shared : runtime;
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(value));
    EXPECT_EQ(TSingleInstance::DefaultName().toStdString(), own + "/nubila-" + std::to_string(getuid()) + ".socket");
    struct stat st;
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
  }
  // That folder made first by someone else - open to all, a link elsewhere, or (as root can
  // show) owned by another user: no socket at all, rather than one others can reach.
  qputenv("XDG_RUNTIME_DIR", "");
  struct TTaken {
    const char* What;
    std::function<void()> Make;
  } taken[] = {
      {"open to all", [&] { std::filesystem::create_directory(own); chmod(own.c_str(), 0777); }},
      {"a link", [&] { std::filesystem::create_directory_symlink(shared, own); }},
      {"another user's", [&] {
         std::filesystem::create_directory(own);
         chmod(own.c_str(), 0700);
         if (geteuid() == 0) { EXPECT_EQ(chown(own.c_str(), 65534, 65534), 0); }
       }},
  };
  for (const TTaken& t : taken) {
    SCOPED_TRACE(t.What);
    if (std::string(t.What) == "another user's" && geteuid() != 0) continue;
    std::filesystem::remove_all(own);
    t.Make();
    EXPECT_TRUE(TSingleInstance::DefaultName().isEmpty());
    TSingleInstance instance;
    EXPECT_FALSE(instance.Listen([](const QString&) {}));
    EXPECT_FALSE(instance.HandOver({QString::fromStdString(shared)}));
  }
  qputenv("XDG_RUNTIME_DIR", savedRuntime);
  if (savedTmp.isEmpty()) qunsetenv("TMPDIR"); else qputenv("TMPDIR", savedTmp);
}

TEST(GuiInstance, TheListenerTakesNothingFromAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's process needs root to start";
  const std::string dir = testutil::ScratchDir();
  const QString file = guitest::Q(guitest::WriteRamp(dir, "a.fits", 4, 4));
  chmod(dir.c_str(), 0755);
  chmod(file.toLocal8Bit().constData(), 0644);
  const TShortFolder sockets;
  const std::string name = sockets.Path + "/test.socket";
  TSingleInstance server(QString::fromStdString(name));
  QStringList got;
  ASSERT_TRUE(server.Listen([&got](const QString& p) { got << p; }));
  // Everything but the peer check opened up: folder and socket reachable by anyone.
  chmod(sockets.Path.c_str(), 0777);
  chmod(name.c_str(), 0777);
  const QByteArray message = TSingleInstance::MakeMessage(file);
  auto sendAs = [&](uid_t uid) {
    const pid_t child = fork();
    if (child == 0) {
      if (uid != getuid() && setuid(uid) != 0) _exit(3);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, name.c_str(), sizeof addr.sun_path - 1);
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(4);
      if (write(fd, message.constData(), size_t(message.size())) != message.size()) _exit(5);
      close(fd);
      _exit(0);
    }
    int status = -1;
    while (waitpid(child, &status, WNOHANG) == 0) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  };
  sendAs(65534);
  EXPECT_TRUE(got.isEmpty());
  sendAs(getuid());
  EXPECT_EQ(got, QStringList({file}));
}

TEST(GuiInstance, ABombLoadedOnAWorkerThreadFailsAloneUnderAMemoryLimit) {
  NUBILA_SKIP_UNDER_ASAN();
  // The start-up loader lists and reads the files on its worker thread: a gzip bomb among them
  // (a small image, then 6 GiB of zeros in 16 MiB members) fails with its message, the next
  // file opens, and the viewer lives on - all within a 4 GB address space.
  TViewers v;
  const std::string small = guitest::WriteRamp(v.Dir, "small.fits", 8, 6);
  z_stream z{};
  auto gzip = [&z](const std::string& data) {
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  };
  std::string bomb = gzip(testutil::ReadFile(small));
  const std::string zeros = gzip(std::string(size_t(16) << 20, '\0'));
  for (int i = 0; i < 6 * 64; ++i) bomb += zeros;
  const std::string bombPath = v.Dir + "/bomb.fits.gz";
  testutil::WriteFile(bombPath, bomb);
  const std::string other = guitest::WriteRamp(v.Dir, "other.fits", 9, 7);
  QProcess viewer;
  viewer.setProcessEnvironment(v.Env);
  viewer.start("/bin/sh", {"-c", "ulimit -s 1024; ulimit -v 4000000; exec \"$0\" \"$1\" \"$2\"", NUBILA_VIEWER_PATH,
                           QString::fromStdString(bombPath), QString::fromStdString(other)});
  ASSERT_TRUE(viewer.waitForStarted(5000));
  QString out;
  EXPECT_TRUE(TViewers::WaitOpened(viewer, out, QString::fromStdString(other))) << out.toStdString();
  EXPECT_EQ(viewer.state(), QProcess::Running);
  viewer.terminate();
  if (!viewer.waitForFinished(5000)) viewer.kill();
}
