// nubila-cli render: the view as the window shows it, written as an upright PNG.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "annot/qt/QtText.h"
#include "annot/uAnnotate.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "doc/DocOpen.h"
#include "doc/DocSaveView.h"
#include "doc/uAstroDoc.h"
#include "files/ImaFiles.h"
#include "visual/ImaRender.h"
#include "visual/Visu.h"
#include <memory>

namespace {

int Cli(const std::string& args) {
  return testutil::Run(std::string(NUBILA_CLI_PATH) + " " + args + " 2>/dev/null");
}

// The PNG against the in-process render of the same file (rows flipped: PNG is top-down).
void ExpectSameAsRender(const std::string& png, const TAImage& img) {
  QImage q(QString::fromStdString(png));
  ASSERT_FALSE(q.isNull()) << png;
  ASSERT_EQ(q.width(), img.Width());
  ASSERT_EQ(q.height(), img.Height());
  TBitmap32 b(img.Width(), img.Height());
  RenderTo(img, b);
  for (int r = 0; r < q.height(); ++r)
    for (int x = 0; x < q.width(); ++x)
      ASSERT_EQ(q.pixel(x, r) & 0xFFFFFF, b.ScanLine(r)[x]) << x << "," << r;
}

TEST(CliRender, SampleLooksLikeASky) {
  const std::string dir = testutil::ScratchDir();
  const std::string fits = dir + "/sample.fits", png = dir + "/sample.png";
  ASSERT_EQ(Cli("sample " + fits), 0);
  ASSERT_EQ(Cli("render " + fits + " " + png), 0) << "needs the PNG writer";
  TLoadResult loaded = LoadImage(fits);
  ASSERT_TRUE(loaded.Image);
  const TAImage& img = *loaded.Image;
  EXPECT_EQ(img.ViewLow, 977.0f);
  EXPECT_EQ(img.ViewHigh, 3149.0f);
  EXPECT_EQ(img.TransferCode, -3);
  ExpectSameAsRender(png, img);

  QImage q(QString::fromStdString(png));
  ASSERT_FALSE(q.isNull());
  EXPECT_TRUE(q.isGrayscale());
  std::vector<int> levels;
  for (int r = 0; r < q.height(); ++r)
    for (int x = 0; x < q.width(); ++x) levels.push_back(qGray(q.pixel(x, r)));
  std::sort(levels.begin(), levels.end());
  const size_t n = levels.size();
  EXPECT_GT(levels[n / 2], 3) << "a dark grey sky, not black";
  EXPECT_LT(levels[n / 2], 40);
  EXPECT_EQ(levels[n - 1], 255) << "stars show";
  EXPECT_LT(levels[n * 9 / 10], 128) << "most of the frame is sky";
  // Chosen pixels: the brightest pixel of the field, and a sky pixel, at their levels.
  const int y = img.Height() - 1 - 10;  // PNG row 10
  const float sky = img.GetPixel(7, y);
  const int want = DisplayLevel(img.Visu.ByteTable, MakeViewScale(img.ViewLow, img.ViewHigh), sky);
  EXPECT_EQ(qGray(q.pixel(7, 10)), want);
}

TEST(CliRender, OptionsAndErrors) {
  const std::string dir = testutil::ScratchDir();
  const std::string fits = dir + "/s.fits", png = dir + "/s.png";
  ASSERT_EQ(Cli("sample " + fits), 0);
  struct Case {
    const char* Options;
    int32_t Code;
    float Low, High;
    int Palette;
  } cases[] = {
      {"--view 1000,2000 --transfer lin --palette negative", 0, 1000, 2000, PaletteKind::Negative},
      {"--view minmax --transfer exp --palette flame", 15, -1, -1, PaletteKind::Flame},
      {"--view ccd --palette sawtooth:5", 0, 0, 65535, PaletteKind::SawTooth},
      {"--transfer equ", 1000, 977, 3149, PaletteKind::Gray},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Options);
    ASSERT_EQ(Cli("render " + fits + " " + png + " " + c.Options), 0);
    TLoadResult loaded = LoadImage(fits);
    TAImage& img = *loaded.Image;
    const float low = c.Low >= 0 ? c.Low : img.DataMin, high = c.High >= 0 ? c.High : img.DataMax;
    SetViewRange(img, c.Code, high, low);
    img.Visu.Palette.SetKind(c.Palette, 5);
    ExpectSameAsRender(png, img);
  }
  for (const char* bad : {"--view 5,5", "--view low", "--transfer warm", "--palette", "--zoom 2"})
    EXPECT_EQ(Cli("render " + fits + " " + png + " " + bad), 2) << bad;
  EXPECT_EQ(Cli("render " + fits + " " + png + " --palette " + dir + "/none.pal"), 1);
  EXPECT_EQ(Cli("render " + dir + "/none.fits " + png), 1);
}

}  // namespace

namespace {

// Annotations stored in the header are drawn into the rendered view unless asked not to.
TEST(CliRender, DrawsStoredAnnotationsUnlessTurnedOff) {
  const std::string dir = testutil::ScratchDir();
  const std::string fits = dir + "/annotated.fits";
  {
    TAImage img;
    img.Allocate(120, 80, false);
    img.Fill(100.0f);
    img.Header.SetDefaultHeader(120, 80, false, 16);
    TAnnotationList list;
    auto a = std::make_unique<TAnnotation>();
    a->Kind = akRectangle;
    a->X1 = 20, a->Y1 = 20, a->X2 = 90, a->Y2 = 60;
    a->ShapeColor = 0xFF0000;
    a->TextPosition = 5;
    list.Add(std::move(a));
    WriteAnnotationCards(img.Header, list);
    std::string message;
    ASSERT_TRUE(SaveImageFile(img, fits, message)) << message;
  }
  const std::string with = dir + "/with.png", without = dir + "/without.png";
  ASSERT_EQ(Cli("render " + fits + " " + with), 0);
  ASSERT_EQ(Cli("render " + fits + " " + without + " --no-annotations"), 0);
  QImage qa(QString::fromStdString(with)), qb(QString::fromStdString(without));
  ASSERT_FALSE(qa.isNull());
  ASSERT_FALSE(qb.isNull());
  int reddish = 0;
  for (int r = 0; r < qa.height(); ++r)
    for (int x = 0; x < qa.width(); ++x) {
      const QRgb p = qa.pixel(x, r);
      if (qRed(p) > qGreen(p) + 100) ++reddish;
      EXPECT_EQ(qRed(qb.pixel(x, r)), qGreen(qb.pixel(x, r)));
    }
  EXPECT_GT(reddish, 100) << "the red rectangle is drawn";
  // Picture row 0 is the top: image y = 60 (the top edge) is picture row 80 - 1 - 60 = 19.
  EXPECT_GT(qRed(qa.pixel(55, 19)), qGreen(qa.pixel(55, 19)) + 100);
}

}  // namespace

namespace {

// Every save-view output by the extension, 8 and 16 bits: the same bytes as the engine's save
// view of the same file.
TEST(CliRender, EveryOutputIsTheEnginesSaveView) {
  // The labels of the in-process save view need Qt's GUI application object.
  std::unique_ptr<QGuiApplication> app;
  if (!QCoreApplication::instance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "nubila_cli_tests";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QGuiApplication>(argc, argv);
  }
  InstallQtText();  // the font engine nubila-cli loads as its plugin
  const std::string dir = testutil::ScratchDir();
  const std::string fits = dir + "/annotated.fits";
  {
    TAImage img;
    img.Allocate(150, 90, false);
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 150; ++x) img.MainPlane.Row(y)[x] = float(100 + x * 3 + y * 5 + (x * y) % 17);
    img.Header.SetDefaultHeader(150, 90, false, 16);
    TAnnotationList list;
    auto a = std::make_unique<TAnnotation>();
    a->Kind = akCircle;
    a->X1 = 20, a->Y1 = 10, a->X2 = 100, a->Y2 = 80;
    a->ShapeColor = 0x20FF20;
    a->Text = "ring";
    list.Add(std::move(a));
    WriteAnnotationCards(img.Header, list);
    std::string message;
    ASSERT_TRUE(SaveImageFile(img, fits, message)) << message;
  }
  struct Case {
    const char* Name;
    const char* Options;
    bool Sixteen;
    int Compress;
  } cases[] = {{"v.png", "", false, 10},        {"v.tif", "", false, 10},
               {"v.TIFF", "--depth 8", false, 10}, {"v.bmp", "", false, 10},
               {"v.jpg", "", false, 10},        {"v.jpeg", "--quality 75", false, 26},
               {"v16.png", "--depth 16", true, 10}, {"v16.tif", "--depth 16", true, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string out = dir + "/cli_" + c.Name, mine = dir + "/own_" + c.Name;
    ASSERT_EQ(Cli("render " + fits + " " + out + " " + c.Options), 0);
    TOpenResult opened = OpenDocumentFile(fits);
    ASSERT_TRUE(opened.Document);
    ASSERT_EQ(opened.Document->Annotations.Count(), 1);
    TViewSaveOptions o;
    o.JpegCompress = c.Compress;
    ASSERT_TRUE(WriteViewFile(*opened.Document, mine, c.Sixteen, o));
    EXPECT_EQ(testutil::ReadFile(out), testutil::ReadFile(mine));
  }
  for (const char* bad : {" x.jpg --depth 16", " x.bmp --depth 16", " x.xyz", " x.png --depth 12",
                          " x.jpg --quality 0", " x.jpg --quality 101", " x.jpg --quality 7.5"})
    EXPECT_EQ(Cli("render " + fits + " " + dir + "/" + (bad + 1)), 2) << bad;
}

}  // namespace
