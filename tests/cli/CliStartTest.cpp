// nubila-cli starts with the few libraries its commands call: Qt's GUI library comes only for
// drawing labels (as the plugin nubila-text.so), and FreeImage, FFmpeg and OpenJPEG never enter
// its process (they decode in the helper nubila-decode).
#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <string>

#include "TestUtil.h"
#include "annot/uAnnotate.h"
#include "core/ImaColor.h"
#include "files/ImaFiles.h"

namespace {

const char* const kHeavy[] = {"libQt6", "libicu", "libav", "libswscale", "libfreeimage",
                              "libopenjp2", "libseccomp", "libdbus", "libglib"};

// The libraries the dynamic loader opened while the command ran (its own report on stderr).
std::string LoadedBy(const std::string& args, int* status = nullptr) {
  std::string out;
  const int rc = testutil::Run("LD_DEBUG=files " + std::string(NUBILA_CLI_PATH) + " " + args +
                                   " 2>&1 >/dev/null | grep -o 'file=[^ ]*'",
                               &out);
  if (status) *status = rc;
  return out;
}

TEST(CliStart, LinksNoGuiOrDecoderLibrary) {
  std::string linked;
  ASSERT_EQ(testutil::Run("LD_TRACE_LOADED_OBJECTS=1 " + std::string(NUBILA_CLI_PATH), &linked), 0);
  ASSERT_NE(linked.find("libc.so"), std::string::npos) << linked;
  for (const char* lib : kHeavy) EXPECT_EQ(linked.find(lib), std::string::npos) << lib << "\n" << linked;
}

TEST(CliStart, PicturesDecodeOutsideTheProcess) {
  const std::string dir = testutil::ScratchDir();
  const std::string fits = dir + "/s.fits", gif = dir + "/s.gif";
  ASSERT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " sample " + fits), 0);
  ASSERT_EQ(testutil::Run("/usr/bin/convert -size 20x10 gradient: " + gif), 0);
  for (const std::string& file : {fits, gif}) {
    SCOPED_TRACE(file);
    const std::string loaded = LoadedBy("info " + file);
    for (const char* lib : kHeavy) EXPECT_EQ(loaded.find(lib), std::string::npos) << lib;
  }
  std::string json;
  ASSERT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " info " + gif, &json), 0);
  EXPECT_EQ(json.rfind("{\"width\":20,\"height\":10,", 0), 0u) << json;
}

// Labels come out of the plugin, which the command loads for them alone.
TEST(CliStart, LabelsAreDrawnThroughThePlugin) {
  const std::string dir = testutil::ScratchDir();
  const std::string fits = dir + "/label.fits", png = dir + "/label.png";
  {
    TAImage img;
    img.Allocate(160, 60, false);
    img.Fill(0.0f);
    img.Header.SetDefaultHeader(160, 60, false, 16);
    TAnnotationList list;
    auto a = std::make_unique<TAnnotation>();
    a->Kind = akNone;
    a->X1 = 20, a->Y1 = 15, a->X2 = 140, a->Y2 = 45;
    a->Text = "Nubila";
    a->FontSize = 20;
    a->TextColor = 0xFFFF00;
    a->TextPosition = 4;  // centred
    list.Add(std::move(a));
    WriteAnnotationCards(img.Header, list);
    std::string message;
    ASSERT_TRUE(SaveImageFile(img, fits, message)) << message;
  }
  std::string said;
  ASSERT_EQ(testutil::Run(std::string(NUBILA_CLI_PATH) + " render " + fits + " " + png, &said, true), 0);
  EXPECT_EQ(said, "");  // no "labels left out", no Qt chatter
  QImage q(QString::fromStdString(png));
  ASSERT_FALSE(q.isNull());
  int yellow = 0;
  for (int r = 0; r < q.height(); ++r)
    for (int x = 0; x < q.width(); ++x) {
      const QRgb p = q.pixel(x, r);
      if (qRed(p) > 150 && qGreen(p) > 150 && qBlue(p) < 60) ++yellow;
    }
  EXPECT_GT(yellow, 40) << "the label is drawn";
  const std::string loaded = LoadedBy("render " + fits + " " + png);
  EXPECT_NE(loaded.find("nubila-text.so"), std::string::npos) << loaded;
  EXPECT_NE(loaded.find("libQt6Gui"), std::string::npos);
}

}  // namespace
