// Measuring a moving object by clicks (blink window, image window), the list's edits, and the
// report files File > MPC report writes.
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "GuiFixture.h"
#include "astro/CatalogField.h"
#include "astro/SeriesFixture.h"
#include "widgets/ImaPanelWidget.h"
#include "windows/ToolWindows.h"
#include "windows/fBlink.h"
#include "windows/fMeasures.h"

using namespace guitest;

namespace {

struct TMeasureScene {
  TFrame F;
  seriestest::TSeries S = seriestest::FiveFrames();
  std::vector<TMainChild*> Children;
  TMeasureScene() {
    RegisterBlinkWindow();
    RegisterMeasurementList();
    for (size_t i = 0; i < 3; ++i) {
      std::unique_ptr<TAImage> img = S.Frame(i);
      seriestest::SolveNorthUp(*img);
      Children.push_back(F->AddImage(std::move(img), QString("m%1.fits").arg(i)));
    }
  }
  ~TMeasureScene() {
    if (TFormMeasures* m = TFormMeasures::Existing()) {
      m->SetMeasuring(false);
      delete m;
    }
    if (TFormBlink* b = OpenBlinkWindow()) delete b;
  }
  // The mover in frame i's own pixels.
  void MoverIn(size_t i, double& u, double& v) const { S.ToFrame(i, S.MoverXAt(i), S.MoverYAt(i), u, v); }
};

void Click(TImaPanel* panel, double x, double y) {
  panel->FinishRendering();
  const QPointF at = panel->ImageToWidget(int(std::lround(x)), int(std::lround(y)));
  QTest::mouseClick(panel, Qt::LeftButton, {}, at.toPoint());
}

}  // namespace

TEST(Measures, ClicksInTheBlinkAndTheImageWindowsMeasureTheMoverInItsFrame) {
  TMeasureScene sc;
  sc.F.DialogAnswer = [](QDialog& d) { return d.objectName() == "BlinkChoice"; };
  OpenToolWindow(TToolKind::Blink, sc.Children[0]->Document());
  TFormBlink* blink = OpenBlinkWindow();
  ASSERT_NE(blink, nullptr);
  blink->SetPlaying(false);
  blink->resize(600, 500);
  blink->Panel()->SetZoom(0);
  blink->SetMeasureMode(true);
  // In the blink window the frames stand on the first one: the mover of frame i is clicked
  // where it lies in the first frame's pixels; it is measured in frame i's own.
  for (int i = 0; i < 3; ++i) {
    blink->ShowFrame(i);
    Click(blink->Panel(), sc.S.MoverXAt(size_t(i)), sc.S.MoverYAt(size_t(i)));
  }
  TFormMeasures* list = TFormMeasures::Existing();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Rows().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    double u, v;
    sc.MoverIn(i, u, v);
    const TMeasureRow& r = list->Rows()[i];
    EXPECT_EQ(r.Image, std::string("m").append(std::to_string(i)).append(".fits"));
    EXPECT_NEAR(r.M.X, u, 0.3) << i;
    EXPECT_NEAR(r.M.Y, v, 0.3) << i;
    EXPECT_TRUE(r.M.HaveTime && r.M.SkyValid);
  }
  // The image window takes the click while the list measures, and not after.
  list->SetMeasuring(true);
  double u, v;
  sc.MoverIn(2, u, v);
  Click(sc.Children[2]->Panel(), u, v);
  EXPECT_EQ(list->Rows().size(), 4u);
  EXPECT_NEAR(list->Rows().back().M.X, u, 0.3);
  list->SetMeasuring(false);
  Click(sc.Children[2]->Panel(), u, v);
  EXPECT_EQ(list->Rows().size(), 4u);
  // Empty sky: nothing is added and the note says so.
  list->SetMeasuring(true);
  Click(sc.Children[1]->Panel(), 5, 5);
  EXPECT_EQ(list->Rows().size(), 4u);
  EXPECT_TRUE(list->NoteText().startsWith("Nothing measured")) << list->NoteText().toStdString();
}

TEST(Measures, EditDeleteAndTheReportFiles) {
  TMeasureScene sc;
  TFormMeasures& list = TFormMeasures::Instance();
  for (size_t i = 0; i < 3; ++i) {
    double u, v;
    sc.MoverIn(i, u, v);
    ASSERT_TRUE(list.Add(*sc.Children[i]->Document(), u, v));
  }
  // Edited in the table: the designation cell of row 1; row 2 deleted.
  list.SetDesignation(0, "2024 AB1");
  list.Table()->item(1, 0)->setText("2024 AB1");
  list.DeleteRow(2);
  ASSERT_EQ(list.Rows().size(), 2u);
  EXPECT_EQ(list.Rows()[1].Designation, "2024 AB1");

  const std::string dir = testutil::ScratchDir();
  const std::string path = dir + "/report.txt";
  const std::string header = "COD 568\nOBS A. Observer\nNET Gaia DR3";
  ASSERT_TRUE(list.SaveReport(header, path));
  const std::string mpc = testutil::ReadFile(path), ades = testutil::ReadFile(dir + "/report.psv");
  std::istringstream lines(mpc);
  std::vector<std::string> l;
  for (std::string s; std::getline(lines, s);) l.push_back(s);
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0], "COD 568");
  for (size_t i = 3; i < 5; ++i) {
    EXPECT_EQ(l[i].size(), 80u);
    EXPECT_EQ(l[i].substr(5, 7), "K24A01B");
    EXPECT_EQ(l[i].substr(15, 10), "2024 03 15");
    EXPECT_EQ(l[i].substr(77, 3), "568");
  }
  EXPECT_NE(ades.find("# version=2017"), std::string::npos);
  EXPECT_NE(ades.find("2024 AB1"), std::string::npos);

  // A row without a designation: refused by number, the files as they were.
  list.SetDesignation(1, "");
  sc.F.Notes.Shown.clear();
  EXPECT_FALSE(list.SaveReport(header, path));
  EXPECT_EQ(testutil::ReadFile(path), mpc);
  ASSERT_FALSE(sc.F.Shown().empty());
  EXPECT_NE(sc.F.Shown().back().find("2"), std::string::npos);
}

// A solved frame: the magnitude is V against the catalogue stars in it, their number is in the
// list, and the report's magnitude and band columns carry it.
TEST(Measures, TheMagnitudeComesFromTheFramesCatalogueStars) {
  catalogtest::TCatalogField field = catalogtest::MakeCatalogField();
  if (!field.Image) GTEST_SKIP() << "no index files";
  TFrame f;
  RegisterMeasurementList();
  TMainChild* child = f->AddImage(std::move(field.Image), "field.fits");
  TFormMeasures& list = TFormMeasures::Instance();
  ASSERT_TRUE(list.Add(*child->Document(), field.ObjectX, field.ObjectY)) << list.NoteText().toStdString();
  const TMovingMeasurement& m = list.Rows().at(0).M;
  EXPECT_NEAR(m.Magnitude, catalogtest::kObjectMag, 0.05);
  EXPECT_EQ(m.Band, 'V');
  EXPECT_GE(m.ComparisonStars, 10);
  EXPECT_EQ(list.Table()->item(0, 8)->text(), "V");
  EXPECT_EQ(list.Table()->item(0, 9)->text(), QString::number(m.ComparisonStars));
  EXPECT_TRUE(list.NoteText().startsWith("Magnitude V against")) << list.NoteText().toStdString();

  list.SetDesignation(0, "2024 AB1");
  const std::string path = testutil::ScratchDir() + "/report.txt";
  ASSERT_TRUE(list.SaveReport("COD 568\nNET Gaia DR3", path)) << (f.Shown().empty() ? "" : f.Shown().back());
  const std::string record = testutil::ReadFile(path).substr(21, 80);
  EXPECT_NEAR(std::stod(record.substr(65, 4)), catalogtest::kObjectMag, 0.11) << record;
  EXPECT_EQ(record[70], 'V') << record;
  delete &list;
}
