// One viewer per user: a second "nubila FILE" hands the file over and ends; malformed messages
// are dropped. Two real viewer processes.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <string>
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
  for (const QByteArray& bad : {QByteArray("hello"), QByteArray("NUBILA-OPEN 1\nhanded.fits"),
                                TSingleInstance::MakeMessage(missing),
                                TSingleInstance::MakeMessage(QString::fromStdString(v.Dir)),
                                TSingleInstance::MakeMessage(file) + QByteArray(5000, 'x'),
                                TSingleInstance::MakeMessage(file + "\n" + file)})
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
  EXPECT_TRUE(TSingleInstance::ParseMessage(QByteArray("NUBILA-OPEN 1\n") + "a.fits").isEmpty());
  EXPECT_TRUE(TSingleInstance::ParseMessage(TSingleInstance::MakeMessage(file) + QByteArray(1, '\0')).isEmpty());
  EXPECT_TRUE(TSingleInstance::ParseMessage(QByteArray("NUBILA-OPEN 1\n\xff\xfe")).isEmpty());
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

}  // namespace
