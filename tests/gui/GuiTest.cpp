// The frame window and the image child windows, offscreen.

#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <QLocale>
#include <QMdiArea>
#include <QScrollBar>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "GuiFixture.h"
#include "TestUtil.h"
#include "app/fChild.h"
#include "app/fMain.h"
#include "annot/uAnnotate.h"
#include "core/ImaColor.h"
#include "files/ImaFiles.h"
#include "visual/SampleField.h"
#include "visual/Visu.h"
#include "widgets/ImaPanelWidget.h"

namespace {

using guitest::TFrame;

using guitest::WriteRamp;

// The level the display rule gives a grey pixel with the grey palette.
int ExpectedLevel(const TAImage& img, float v) {
  // Derives the level from the image's own byte table and a scale built from its ViewLow and
  // ViewHigh, so the pixel checks follow the display rule rather than fixed numbers.
  return DisplayLevel(img.Visu.ByteTable, MakeViewScale(img.ViewLow, img.ViewHigh), v);
}

// A 23 x 11 ramp is written to the scratch folder and opened in a fresh frame; the view must be
// the automatic range, flipped upright, one picture pixel per image pixel.
TEST(GuiOpen, ShowsTheAutomaticViewFlippedAtFullSize) {
  std::string dir = testutil::ScratchDir();
  const int w = 23, h = 11;
  std::string path = WriteRamp(dir, "ramp.fits", w, h);
  TFrame f;
  EXPECT_EQ(f->windowTitle(), "Nubila 2.0");
  TMainChild* child = f->OpenFile(QString::fromStdString(path));
  ASSERT_NE(child, nullptr);
  // Nothing was sent to the notifier, so the open raised no error box.
  EXPECT_TRUE(f.Shown().empty());
  ASSERT_EQ(f->Children().size(), 1);
  // The child's caption is "#" plus the document's number, then the short file name.
  EXPECT_EQ(child->windowTitle(), QString("#%1 ramp.fits").arg(child->Document()->Number));

  const TAImage& img = child->Image();
  const QImage& view = child->ViewImage();
  // The comparisons below mask with 0xFFFFFF, so only RGB counts and the alpha byte of RGB32 is
  // ignored.
  ASSERT_EQ(view.size(), QSize(w, h));
  EXPECT_EQ(view.format(), QImage::Format_RGB32);
  // The loader chose the automatic view, not the data's min ... max.
  const TAutoView a = ComputeAutoView(img.MainPlane, nullptr, nullptr);
  // Integer data: the range is rounded.
  EXPECT_EQ(img.ViewLow, std::nearbyint(a.Low));
  // The high end is rounded like the low one.
  EXPECT_EQ(img.ViewHigh, std::nearbyint(a.High));
  EXPECT_EQ(img.TransferCode, a.Code);
  // The automatic range lies strictly inside the data's range, so both ends of the ramp clip.
  EXPECT_GT(img.ViewLow, img.DataMin);
  EXPECT_LT(img.ViewHigh, img.DataMax);
  // Row 0 of the image is the bottom of the picture.
  EXPECT_EQ(view.pixel(0, h - 1) & 0xFFFFFF, 0u) << "below the range is black, bottom left";
  // Picture row 0 is image row 10; its last pixel is 500 + 13 * 22 + 97 * 10 = 1756, the ramp's
  // maximum, which is above ViewHigh. The bottom left is image (0, 0) = 500, the minimum.
  EXPECT_EQ(view.pixel(w - 1, 0) & 0xFFFFFF, 0xFFFFFFu) << "above the range is white, top right";
  for (int row = 0; row < h; ++row) {
    const auto* line = reinterpret_cast<const uint32_t*>(view.constScanLine(row));
    for (int x = 0; x < w; ++x) {
      // Picture row `row` shows image row h - 1 - row. For example, row 0 reads image row 10.
      int g = ExpectedLevel(img, img.GetPixel(x, h - 1 - row));
      // A grey level fills R, G and B alike, so the expected colour is g packed three times.
      ASSERT_EQ(line[x] & 0xFFFFFF, uint32_t(g << 16 | g << 8 | g)) << x << "," << row;
    }
  }
  EXPECT_FALSE(child->windowIcon().isNull());
  // 100 %: the paint box has the image's size.
  EXPECT_EQ(child->Zoom(), 0);
  // At zoom 0 the panel's paint box has exactly the image's size.
  EXPECT_EQ(child->Panel()->BoxRect().size(), QSizeF(w, h));
}

// Renders the synthetic field without any window; the thresholds hold for its 512 x 384 view.
TEST(GuiOpen, SampleLooksLikeASky) {
  TAImage img;
  MakeSampleStarField(img);
  QImage view = RenderView(img);
  ASSERT_EQ(view.size(), QSize(512, 384));
  std::vector<int> levels;
  int white = 0;
  for (int y = 0; y < view.height(); ++y)
    for (int x = 0; x < view.width(); ++x) {
      // The green channel stands for the grey level.
      int g = qGreen(view.pixel(x, y));
      levels.push_back(g);
      white += g == 255;
    }
  // A partial sort is enough to put the median at the middle index, 98304 of 196608 values.
  std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
  const int median = levels[levels.size() / 2];
  EXPECT_GT(median, 3) << "the sky is not black";
  EXPECT_LT(median, 60) << "the sky is dark";
  EXPECT_GT(white, 100) << "stars show";
  // Fewer than 1 in 20 pixels may be white, that is under 9830 here.
  EXPECT_LT(white, int(levels.size() / 20)) << "not a white frame";
}

// A 300 x 200 picture fits in the 1000 x 760 frame, so it opens at 100 % without scroll bars.
TEST(GuiOpen, WindowFitsAPictureThatHasRoom) {
  std::string path = WriteRamp(testutil::ScratchDir(), "mid.fits", 300, 200);
  TFrame f;
  TMainChild* child = f->OpenFile(QString::fromStdString(path));
  ASSERT_NE(child, nullptr);
  // Lets the child lay out before the panel model is read.
  QApplication::processEvents();
  const TPanelModel& m = child->Panel()->Layout();
  EXPECT_EQ(child->Zoom(), 0);
  EXPECT_EQ(QSize(m.BoxWidth, m.BoxHeight), QSize(300, 200)) << "the whole picture at 100 %";
  EXPECT_FALSE(m.HBar.Visible);
  EXPECT_FALSE(m.VBar.Visible);
}

TEST(GuiOpen, LargeImageOpensReducedAndScrollsWhenZoomedIn) {
  std::string dir = testutil::ScratchDir();
  std::string path = WriteRamp(dir, "big.fits", 2000, 1500);
  TFrame f;
  ASSERT_NE(f->OpenFile(QString::fromStdString(WriteRamp(dir, "first.fits", 50, 40))), nullptr);
  TMainChild* child = f->OpenFile(QString::fromStdString(path));
  ASSERT_NE(child, nullptr);
  QApplication::processEvents();
  // The reduced window fits inside the window area's viewport.
  EXPECT_TRUE(f->MdiArea()->viewport()->rect().contains(child->geometry()));
  // The whole picture shows, reduced, and the caption says how much.
  EXPECT_LT(child->Zoom(), 0);
  EXPECT_FALSE(child->Panel()->HorizontalBar()->isVisible());
  EXPECT_TRUE(child->windowTitle().endsWith("%]")) << child->windowTitle().toStdString();
  // Back at 100 %, the percentage leaves the caption and both scroll bars gain a range.
  child->SetZoom(0);
  EXPECT_EQ(child->windowTitle(), QString("#%1 big.fits").arg(child->Document()->Number));
  EXPECT_GT(child->Panel()->HorizontalBar()->maximum(), 0);
  EXPECT_GT(child->Panel()->VerticalBar()->maximum(), 0);
}

// Three bad inputs: a missing path, a text file named .fits, and a folder named x.fits.
TEST(GuiOpen, BadFilesAreReportedAndTheOthersStillOpen) {
  std::string dir = testutil::ScratchDir();
  std::string good1 = WriteRamp(dir, "one.fits", 5, 4), good2 = WriteRamp(dir, "two.fit", 6, 3);
  std::string text = dir + "/words.fits", folder = dir + "/x.fits", missing = dir + "/none.fits";
  testutil::WriteFile(text, "Not a FITS file at all, just words.\n");
  std::filesystem::create_directory(folder);

  for (const std::string& bad : {missing, text, folder}) {
    SCOPED_TRACE(bad);
    // A fresh frame per case, so exactly one notice is expected each time.
    TFrame f;
    EXPECT_EQ(f->OpenFile(QString::fromStdString(bad)), nullptr);
    EXPECT_TRUE(f->Children().isEmpty());
    ASSERT_EQ(f.Shown().size(), 1u);
    // A notice is recorded as "caption|text"; the text ends with the failing path.
    EXPECT_EQ(f.Shown()[0], std::string("Open|Incompatible file format\n").append(bad));
  }

  TFrame f;
  // The missing file sits between two good ones: one notice, and both good files still open.
  f->OpenFiles({QString::fromStdString(good1), QString::fromStdString(missing),
                    QString::fromStdString(good2)});
  EXPECT_EQ(f.Shown().size(), 1u);
  QStringList names;
  for (TMainChild* c : f->Children()) names << QString::fromStdString(c->Document()->ShortName());
  // Sorted, because the order of Children() is not what is checked.
  names.sort();
  EXPECT_EQ(names, QStringList({"one.fits", "two.fit"}));
}

// The sample is written to disk once; the second path does not exist, yet OpenSample still yields
// the same picture, made in memory, with no notice.
TEST(GuiOpen, SampleFromFileOrMadeInMemory) {
  std::string dir = testutil::ScratchDir(), bundled = dir + "/sample.fits";
  {
    TAImage img;
    MakeSampleStarField(img);
    std::string message;
    ASSERT_TRUE(SaveImageFile(img, bundled, message)) << message;
  }
  TAImage mem;
  MakeSampleStarField(mem);
  EXPECT_TRUE(TMainForm::SamplePath().endsWith("/share/nubila/sample.fits"));
  for (const std::string& path : {bundled, dir + "/missing/sample.fits"}) {
    SCOPED_TRACE(path);
    TFrame f;
    f->SetSampleFile(QString::fromStdString(path));
    TMainChild* child = f->OpenSample();
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(f.Shown().empty());
    EXPECT_EQ(f->Children().size(), 1);
    EXPECT_EQ(child->Document()->ShortName(), "sample.fits");
    EXPECT_EQ(child->ViewImage().size(), QSize(512, 384));
    EXPECT_EQ(child->Image().Header.ReadString("OBJECT"), "Synthetic star field");
    // Either way it is the same picture.
    for (int y = 0; y < 384; y += 7)
      for (int x = 0; x < 512; x += 5)
        ASSERT_EQ(child->Image().GetPixel(x, y), mem.GetPixel(x, y)) << x << "," << y;
  }
}

// A flat 3 x 2 float image of 7 with one NaN; with the range degenerate, every pixel must render
// black.
TEST(GuiRender, FlatAndNonFiniteValuesStayInRange) {
  TAImage img;
  img.Allocate(3, 2, false);
  img.IsFloat = true;
  img.Fill(7.0f);
  img.MainPlane.SetPixel(1, 1, std::nanf(""));
  SetViewRange(img, 0, 7.0f, 7.0f);  // degenerate: one unit above low
  QImage flat = RenderView(img);
  ASSERT_EQ(flat.size(), QSize(3, 2));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(flat.pixel(x, y) & 0xFFFFFF, 0u);
  // The range becomes 0 ... 14, and two pixels go far past either end.
  SetViewRange(img, 0, 14.0f, 0.0f);
  img.MainPlane.SetPixel(2, 0, 1e30f);
  img.MainPlane.SetPixel(0, 0, -1e30f);
  QImage clipped = RenderView(img);
  // With two rows, picture row 1 is image row 0: (2, 1) shows 1e30, so white, and (0, 1) shows
  // -1e30, so black.
  EXPECT_EQ(clipped.pixel(2, 1) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(clipped.pixel(0, 1) & 0xFFFFFF, 0u);
  // Picture (1, 0) is image (1, 1), the NaN.
  EXPECT_EQ(clipped.pixel(1, 0) & 0xFFFFFF, 0u) << "NaN shows black";
  // 7 of 0 ... 14: index Round(7 * 4095 / 14) = 2048, level 2048 div 16.
  EXPECT_EQ(qRed(clipped.pixel(0, 0)), 128);
}

}  // namespace

namespace {

// Annotations stored in the header show in the window's view.
TEST(GuiOpen, DrawsTheAnnotationsOfTheHeader) {
  // A 100 x 80 flat image carries one green rectangle annotation in its header cards; opening it
  // must draw that rectangle.
  const std::string dir = testutil::ScratchDir(), path = dir + "/annotated.fits";
  {
    TAImage img;
    img.Allocate(100, 80, false);
    img.Fill(200.0f);
    img.Header.SetDefaultHeader(100, 80, false, 16);
    TAnnotationList list;
    auto a = std::make_unique<TAnnotation>();
    a->Kind = akRectangle;
    a->X1 = 10, a->Y1 = 10, a->X2 = 60, a->Y2 = 50;
    a->ShapeColor = 0x00FF00;
    a->TextPosition = 5;
    list.Add(std::move(a));
    WriteAnnotationCards(img.Header, list);
    std::string message;
    ASSERT_TRUE(SaveImageFile(img, path, message)) << message;
  }
  TFrame f;
  TMainChild* child = f->OpenFile(QString::fromStdString(path));
  ASSERT_NE(child, nullptr);
  // Image y = 50 (the rectangle's top edge) is picture row 80 - 1 - 50 = 29.
  const QRgb edge = child->ViewImage().pixel(35, 29);
  // On the edge, green exceeds red by more than 100.
  EXPECT_GT(qGreen(edge), qRed(edge) + 100);
  // Picture row 50 is image row 29, inside the rectangle (x 10 ... 60, y 10 ... 50), where the
  // grey stays uncoloured.
  const QRgb inside = child->ViewImage().pixel(35, 50);
  EXPECT_EQ(qGreen(inside), qRed(inside));
}

}  // namespace

namespace {

// What the window paints is the view, upright, tile by tile.
TEST(GuiOpen, PaintsTheViewUpright) {
  // The panel is grabbed over its paint box and compared with the child's view every 5th column
  // and 7th row.
  std::string path = WriteRamp(testutil::ScratchDir(), "paint.fits", 120, 90);
  TFrame f;
  TMainChild* child = f->OpenFile(QString::fromStdString(path));
  ASSERT_NE(child, nullptr);
  QApplication::processEvents();
  TImaPanel* panel = child->Panel();
  const QImage shown = panel->grab(panel->BoxRect().toRect()).toImage().convertToFormat(
      QImage::Format_RGB32);
  const QImage view = child->ViewImage();
  ASSERT_EQ(shown.size(), view.size());
  for (int r = 0; r < view.height(); r += 7)
    for (int x = 0; x < view.width(); x += 5)
      ASSERT_EQ(shown.pixel(x, r) & 0xFFFFFF, view.pixel(x, r) & 0xFFFFFF) << x << "," << r;
}

}  // namespace
