// The text editor and the photometry plot on real widgets: files (a failed save keeps the old
// file), the question before changes are lost, find, printing into a PDF file read back by
// pdftotext, and the light curve of a table with comparison stars.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QScatterSeries>
#include <QStandardPaths>
#include <QTest>
#include <QValueAxis>
#include <cmath>
#include <string>
#include <vector>

#include "GuiFixture.h"
#include "TestUtil.h"
#include "files/SafeFile.h"
#include "widgets/NumEdit.h"
#include "windows/OutputWindows.h"
#include "windows/fAskPhotGraph.h"
#include "windows/fGraph.h"
#include "windows/fTexEdit.h"

namespace {

using guitest::Q;
using guitest::TFrame;

QList<TFormText*> Editors(TFrame& f) { return f->findChildren<TFormText*>(); }

TEST(GuiTextEditor, OpensEditsAndSavesAndAFailedSaveKeepsTheOldFile) {
  const std::string dir = testutil::ScratchDir();
  TFrame f;
  RegisterOutputWindows(*f);
  // Each use of the menu item opens another window (the Edit menu works while an image is open).
  f->AddImage(std::make_unique<TAImage>(), "blank.fits");
  f->UpdateAnyimageMenus();
  f->Action("text-editor")->trigger();
  f->Action("text-editor")->trigger();
  ASSERT_EQ(Editors(f).size(), 2);
  TFormText* e = Editors(f)[0];
  EXPECT_EQ(e->windowTitle(), "Text Editor");

  testutil::WriteFile(dir + "/in.txt", "alpha\r\nbeta\ngamma");
  ASSERT_TRUE(e->LoadFile(Q(dir + "/in.txt")));
  EXPECT_EQ(e->Lines(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_FALSE(e->Modified());
  EXPECT_TRUE(Editors(f)[1]->Lines().empty()) << "the windows are independent";

  // The caret readout counts from 1.
  QTextCursor c = e->Editor()->textCursor();
  c.movePosition(QTextCursor::Down);
  c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
  e->Editor()->setTextCursor(c);
  EXPECT_EQ(e->StatusLine()->text(), "Line:  2   Column:  3");
  QTest::keyClicks(e->Editor(), "!");
  EXPECT_TRUE(e->Modified());

  // "notes" gets ".txt"; "list.sta" keeps its name.
  ASSERT_TRUE(e->SaveFile(Q(dir + "/notes")));
  EXPECT_EQ(testutil::ReadFile(dir + "/notes.txt"), "alpha\nbe!ta\ngamma\n");
  EXPECT_FALSE(e->Modified());
  f.DialogAnswer = [&](QDialog& d) {
    dynamic_cast<QFileDialog&>(d).selectFile(Q(dir + "/list.sta"));
    return true;
  };
  ASSERT_TRUE(e->SaveWithDialog());
  EXPECT_EQ(testutil::ReadFile(dir + "/list.sta"), "alpha\nbe!ta\ngamma\n");

  // A disk that fails half way: the old file stays whole, the text stays unsaved.
  QTest::keyClicks(e->Editor(), "?");
  TSafeFileFaults faults;
  faults.FailWriteCall = 1;
  faults.Error = ENOSPC;
  SetSafeFileFaults(faults);
  EXPECT_FALSE(e->SaveFile(Q(dir + "/notes.txt")));
  ClearSafeFileFaults();
  EXPECT_EQ(testutil::ReadFile(dir + "/notes.txt"), "alpha\nbe!ta\ngamma\n");
  EXPECT_TRUE(e->Modified());
  ASSERT_FALSE(f.Shown().empty());
  EXPECT_EQ(f.Shown().back().rfind("ERROR|Cannot write file to disk", 0), 0u);

  // A file that is not UTF-8 is written back byte for byte.
  testutil::WriteFile(dir + "/latin.txt", "caf\xe9 \xb0" "C\n");
  ASSERT_TRUE(e->LoadFile(Q(dir + "/latin.txt")));
  EXPECT_EQ(e->Editor()->toPlainText(), QString::fromUtf8("caf\u00e9 \u00b0C"));
  ASSERT_TRUE(e->SaveFile(Q(dir + "/latin-back.txt")));
  EXPECT_EQ(testutil::ReadFile(dir + "/latin-back.txt"), "caf\xe9 \xb0" "C\n");

  // Opening another file over a changed text asks first.
  QTest::keyClicks(e->Editor(), "*");
  int asked = 0;
  e->CloseQuestion = [&] { return ++asked, TSaveAnswer::Cancel; };
  f.DialogAnswer = nullptr;
  EXPECT_FALSE(e->OpenWithDialog());
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(e->Modified());

  // A file that cannot be read changes nothing.
  EXPECT_FALSE(e->LoadFile(Q(dir + "/missing.txt")));
  EXPECT_EQ(e->Lines().size(), 1u);
  for (TFormText* w : Editors(f)) w->CloseQuestion = [] { return TSaveAnswer::DontSave; };
}

TEST(GuiTextEditor, AsksBeforeChangesAreLost) {
  TFrame f;
  RegisterOutputWindows(*f);
  int asked = 0;
  TSaveAnswer answer = TSaveAnswer::Cancel;
  auto open = [&] {
    TFormText* e = OpenTextEditor(*f);
    e->CloseQuestion = [&] { return ++asked, answer; };
    return e;
  };
  // Opened and closed at once: no question.
  open()->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(Editors(f).isEmpty());

  TFormText* e = open();
  QTest::keyClicks(e->Editor(), "x");
  EXPECT_FALSE(e->close()) << "Cancel keeps the window";
  EXPECT_EQ(asked, 1);
  // "Save as" whose dialog is cancelled keeps the window: the text is not safe yet.
  answer = TSaveAnswer::SaveAs;
  f.DialogAnswer = nullptr;
  EXPECT_FALSE(e->close());
  answer = TSaveAnswer::DontSave;
  EXPECT_TRUE(e->close());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Editors(f).isEmpty());

  // Text handed over by another window counts as unsaved.
  TFormText* given = TFormText::Open(*f, {"12 13"});
  given->CloseQuestion = [&] { return ++asked, TSaveAnswer::DontSave; };
  EXPECT_TRUE(given->Modified());
  given->close();
  EXPECT_EQ(asked, 4);
}

TEST(GuiTextEditor, FindsAndShowsThePlotItemForTables) {
  TFrame f;
  RegisterOutputWindows(*f);
  TFormText* e = TFormText::Open(*f, {"M 31 field", "star 12", "star 7 bright", "end"});
  e->CloseQuestion = [] { return TSaveAnswer::DontSave; };
  e->FindField()->setText("star");
  ASSERT_TRUE(e->FindNext());
  EXPECT_EQ(e->Editor()->textCursor().blockNumber(), 1);
  ASSERT_TRUE(e->FindNext());
  EXPECT_EQ(e->Editor()->textCursor().blockNumber(), 2);
  ASSERT_TRUE(e->FindNext()) << "round the end to the first again";
  EXPECT_EQ(e->Editor()->textCursor().blockNumber(), 1);
  ASSERT_TRUE(e->FindNext(true));
  EXPECT_EQ(e->Editor()->textCursor().blockNumber(), 2);
  e->FindField()->setText("galaxy");
  EXPECT_FALSE(e->FindNext());
  EXPECT_TRUE(e->StatusLine()->text().startsWith("Not found"));
  // The window's keys win over the main window's (F3 there is View range > Min -> Max).
  TAstroDocument* d = f->AddImage(std::make_unique<TAImage>(), "blank.fits")->Document();
  d->SetVisualization(0, 30, 20);
  e->FindField()->setText("star");
  QTest::keyClick(e->Editor(), Qt::Key_F3);
  QTest::keyClick(e->Editor(), Qt::Key_F3);
  EXPECT_EQ(e->Editor()->textCursor().blockNumber(), 2) << "F3 found the next one";
  EXPECT_EQ(d->Image->ViewHigh, 30.0f) << "and did not reach the image";
  int dialogs = 0;
  f.DialogAnswer = [&](QDialog&) { return ++dialogs, false; };
  QTest::keyClick(e->Editor(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(f.DialogTypes.back(), "QFileDialog") << "the editor's Open, not the main window's";

  struct TCase {
    QStringList Text;
    bool Plot;
  };
  const TCase cases[] = {{{"M 31 field", "star 12", "end"}, false},
                         {{"# JD flux", "x", "y"}, true},
                         {{"title", "", "   2459000.5 100"}, true},
                         {{"1 2", "3 4"}, false}};
  for (const TCase& c : cases) {
    e->Editor()->setPlainText(c.Text.join('\n'));
    EXPECT_EQ(e->Popup()->actions().first()->isVisible(), c.Plot) << c.Text.join('|').toStdString();
  }
}

TEST(GuiTextEditor, PrintsIntoAPdfFile) {
  if (QStandardPaths::findExecutable("pdftotext").isEmpty()) GTEST_SKIP() << "pdftotext is not installed";
  const std::string dir = testutil::ScratchDir(), pdf = dir + "/printed.pdf";
  TFrame f;
  RegisterOutputWindows(*f);
  QStringList lines;
  for (int i = 1; i <= 100; ++i) lines << QString("line %1 of the table\tend").arg(i, 3, 10, QChar('0'));
  TFormText* e = TFormText::Open(*f, lines);
  e->CloseQuestion = [] { return TSaveAnswer::DontSave; };
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(Q(pdf));
  ASSERT_TRUE(e->PrintTo(printer));
  std::string text;
  ASSERT_EQ(testutil::Run("pdftotext -layout '" + pdf + "' -", &text), 0);
  EXPECT_NE(text.find("line 001 of the table"), std::string::npos) << text.substr(0, 300);
  EXPECT_NE(text.find("line 100 of the table"), std::string::npos);
  // A hundred lines of 80-column type do not fit one page: a form feed separates the pages.
  EXPECT_NE(text.find('\f'), std::string::npos);
  EXPECT_LT(text.find("line 001"), text.find('\f'));
}

// Points are one per line of numbers; with comparison stars the ratio is to their mean.
TEST(GuiPhotometry, PlotsTheMagnitudesOfATableWithComparisonStars) {
  const std::string dir = testutil::ScratchDir();
  TFrame f;
  RegisterOutputWindows(*f);
  const QStringList table = {"# JD  target  comp1  comp2", "2459000.5 1000 500 1500", "2459000.6 2000 1000 1000",
                             "2459000.7 500 400 600", "Thursday: clouds", "2459000.8 640 800 800"};
  TFormText* e = TFormText::Open(*f, table);
  e->CloseQuestion = [] { return TSaveAnswer::DontSave; };
  QAction* plot = e->Popup()->actions().first();
  ASSERT_TRUE(plot->isVisible());
  f.DialogAnswer = [](QDialog& d) {
    auto& ask = dynamic_cast<TAskPhotGraph&>(d);
    ask.EdMagOff->setText("12.5");
    ask.CBDate->setCurrentIndex(0);
    return true;
  };
  plot->trigger();
  const QList<TFormProfile*> graphs = f->findChildren<TFormProfile*>();
  ASSERT_EQ(graphs.size(), 1);
  TFormProfile* g = graphs[0];
  EXPECT_EQ(g->windowTitle(), "Photometry plot");

  struct TRow {
    double Jd, Target, Comparison;
  };
  const TRow rows[] = {{2459000.5, 1000, 1000}, {2459000.6, 2000, 1000}, {2459000.7, 500, 500}, {2459000.8, 640, 800}};
  const QList<QPointF> drawn = g->Markers()->points();
  ASSERT_EQ(drawn.size(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(drawn[i].x(), rows[i].Jd - 2400000.5, 1e-9);
    EXPECT_NEAR(drawn[i].y(), 12.5 - 2.5 * std::log10(rows[i].Target / rows[i].Comparison), 1e-9);
  }
  EXPECT_TRUE(g->MagnitudeAxis()->isReverse()) << "brighter is higher";
  EXPECT_EQ(g->Chart()->title(), "Differential ensemble magnitude + 12.500");
  EXPECT_TRUE(g->Message()->isVisibleTo(g));
  EXPECT_EQ(g->Message()->text(), "1 line was skipped: not a time followed by at least one flux");
  // The values are a snapshot: editing the text afterwards changes nothing.
  e->Editor()->setPlainText("2459001.5 1 1");
  EXPECT_EQ(g->Markers()->points().size(), 4);

  // The window's own commands.
  ASSERT_TRUE(g->SaveTo(Q(dir + "/curve"), 0));
  EXPECT_EQ(testutil::ReadFile(dir + "/curve.txt").rfind("; Celestor graph file\n12.5\n", 0), 0u);
  ASSERT_TRUE(g->SaveTo(Q(dir + "/curve.png"), 0)) << "the extension decides";
  const QImage png(Q(dir + "/curve.png"));
  EXPECT_EQ(png.size(), g->View()->size());
  ASSERT_TRUE(g->SaveTo(Q(dir + "/curve"), 2));
  EXPECT_FALSE(QImage(Q(dir + "/curve.bmp")).isNull());
  g->ShowPoint(1);
  ASSERT_FALSE(f.Shown().empty());
  EXPECT_EQ(f.Shown().back().rfind("Point|Magnitude = 11.7474", 0), 0u) << f.Shown().back();
  const int before = g->width();
  f.Prompts.Numbers = {{4}};
  g->DefaultSize();
  EXPECT_EQ(f.Prompts.Asked.back(), "Zoom ?");
  EXPECT_NE(g->width(), before);
}

TEST(GuiPhotometry, EmptyRaggedAndDatedTables) {
  TFrame f;
  const std::vector<std::vector<std::string>> tables = {
      {}, {"", "   ", "x y z"}, {"1", "2,5", "3 4 5 6 7 8 9 10", "0 0", "7 -1"}, {"0 100 100", "0 100 100", "0 100 100"}};
  for (const auto& t : tables) {
    TFormProfile g(*f);
    g.Plot(PlotPhotometry(t, TDateMode::MJD, "yy/mm/dd hh:nn:ss", 15));
    EXPECT_EQ(size_t(g.Markers()->points().size()), PlotPhotometry(t, TDateMode::MJD, "", 15).Points.size());
    EXPECT_FALSE(g.Picture().isNull());
  }
  // A flat curve spans two magnitudes.
  TFormProfile flat(*f);
  flat.Plot(PlotPhotometry(tables[3], TDateMode::MJD, "", 15));
  EXPECT_LE(flat.MagnitudeAxis()->min(), 14.0);
  EXPECT_GE(flat.MagnitudeAxis()->max(), 16.0);
  EXPECT_EQ(flat.Chart()->title(), "Differential magnitude + 15.000");
  // UT: a date axis in the options' format.
  TFormProfile dated(*f);
  dated.Plot(PlotPhotometry({"2459000.5 1000", "2459001.25 900"}, TDateMode::UT, "yy/mm/dd hh:nn", 0), "yy/mm/dd hh:nn");
  auto* axis = qobject_cast<QDateTimeAxis*>(dated.TimeAxis());
  ASSERT_NE(axis, nullptr);
  EXPECT_EQ(axis->format(), "yy/MM/dd HH:mm");
  // The axis shows UT whatever the zone: the first date less the margin of 0.03 days.
  EXPECT_EQ(axis->min().toString("yyyy-MM-dd HH:mm"), "2020-05-30 23:16");
  EXPECT_EQ(QtDateFormat("yyyy-mm-dd\"T\"hh:nn:ss.zzz"), "yyyy-MM-dd'T'HH:mm:ss.zzz");
  EXPECT_EQ(QtDateFormat("d/m/yy h:mm"), "d/M/yy H:mm");
}

}  // namespace
