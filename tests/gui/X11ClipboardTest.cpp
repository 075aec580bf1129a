// The system clipboard against a real X11 peer: a picture that xclip puts on the clipboard is
// pasted as a new image, and xclip reads Nubila's copy back as PNG. The window tests run
// offscreen, so the first test starts its own Xvfb and runs the second one (the peer half)
// under it in a child process; it skips when Xvfb or xclip is missing.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <string>

#include "GuiFixture.h"
#include "TestUtil.h"
#include "app/fChild.h"
#include "core/ImaColor.h"
#include "doc/DocClipboard.h"
#include "visual/Visu.h"
#include "windows/OutputWindows.h"

namespace {

using guitest::Q;
using guitest::TFrame;

constexpr const char* kPeerVariable = "NUBILA_X11_PEER";

// Runs the event loop until done() or the time is up (the clipboard answers other programs
// from the event loop).
bool SpinUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

TEST(GuiX11Clipboard, XclipUnderXvfb) {
  const QString xvfb = QStandardPaths::findExecutable("Xvfb"), xclip = QStandardPaths::findExecutable("xclip");
  if (xvfb.isEmpty() || xclip.isEmpty()) GTEST_SKIP() << "Xvfb or xclip is not installed";
  QProcess server;
  server.start(xvfb, {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
  ASSERT_TRUE(server.waitForStarted(5000));
  QByteArray number;
  ASSERT_TRUE(SpinUntil([&] {
    number += server.readAllStandardOutput();
    return number.contains('\n') || server.state() == QProcess::NotRunning;
  }, 10000)) << "Xvfb did not tell its display";
  number = number.trimmed();
  if (number.isEmpty()) GTEST_SKIP() << "Xvfb could not start: " << server.readAllStandardError().toStdString();

  QProcess peer;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", ":" + QString::fromLatin1(number));
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert(kPeerVariable, "1");
  peer.setProcessEnvironment(env);
  peer.setProcessChannelMode(QProcess::MergedChannels);
  peer.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=GuiX11ClipboardPeer.*"});
  const bool finished = peer.waitForFinished(60000);
  const std::string output = peer.readAll().toStdString();
  server.terminate();
  server.waitForFinished(5000);
  ASSERT_TRUE(finished) << output;
  EXPECT_EQ(peer.exitCode(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(GuiX11ClipboardPeer, XclipPicturePastesAndNubilaCopyReadsBack) {
  if (qgetenv(kPeerVariable) != "1") GTEST_SKIP() << "runs under the Xvfb of GuiX11Clipboard.XclipUnderXvfb";
  const std::string dir = testutil::ScratchDir();
  TFrame f;
  RegisterOutputWindows(*f);

  // Another program copies a picture: it is what "As new image" pastes.
  QImage picture(5, 4, QImage::Format_RGB32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) picture.setPixel(x, y, qRgb(40 * x, 50 * y, 200 - 30 * x));
  const QString png = Q(dir + "/other.png");
  ASSERT_TRUE(picture.save(png));
  QProcess xclip;
  xclip.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-i", png});
  ASSERT_TRUE(xclip.waitForFinished(10000));
  ASSERT_TRUE(SpinUntil([] { return ForeignClipboard(); }, 10000)) << "the picture of xclip is not seen";
  f->UpdateAnyimageMenus();
  ASSERT_TRUE(f->Action("paste-new")->isEnabled());
  f->Action("paste-new")->trigger();
  TAstroDocument* pasted = f->Active();
  ASSERT_NE(pasted, nullptr);
  ASSERT_EQ(pasted->Image->Width(), 5);
  ASSERT_EQ(pasted->Image->Height(), 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      const TRGB c = pasted->Image->GetRGB(x, 3 - y);  // row 0 is the bottom of the picture
      EXPECT_EQ(c.R, 40.0f * x);
      EXPECT_EQ(c.G, 50.0f * y);
      EXPECT_EQ(c.B, 200.0f - 30 * x);
    }

  // Nubila copies: xclip reads the picture back as PNG, as the window shows it.
  auto doc = TAstroDocument::NewBlank(12, 8, false, true);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) doc->Image->MainPlane.Row(y)[x] = float(7 * x + 11 * y);
  doc->RecomputeStatistics();
  AutoViewRange(*doc->Image);
  TAstroDocument* d = doc.get();
  f->ShowDocument(std::move(doc));
  QApplication::processEvents();
  f->Action("copy")->trigger();
  EXPECT_FALSE(ForeignClipboard());
  QProcess reader;
  reader.start("xclip", {"-selection", "clipboard", "-o", "-t", "image/png"});
  ASSERT_TRUE(SpinUntil([&] { return reader.state() == QProcess::NotRunning; }, 15000)) << "xclip -o waits";
  const QImage back = QImage::fromData(reader.readAllStandardOutput(), "PNG");
  ASSERT_FALSE(back.isNull()) << reader.readAllStandardError().toStdString();
  const QImage shown = dynamic_cast<TMainChild*>(d->View)->ViewImage();
  ASSERT_EQ(back.size(), shown.size());
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(back.pixel(x, y) & 0xFFFFFF, shown.pixel(x, y) & 0xFFFFFF) << x << "," << y;
  // Reading it did not make it someone else's: the paste is still the copy.
  EXPECT_FALSE(ForeignClipboard());
  EXPECT_EQ(ClipImage().Serial, 1);
}

}  // namespace
