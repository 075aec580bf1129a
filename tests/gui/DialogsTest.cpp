// The dialogs as a user works them, with synthetic keys and clicks: the number prompts and
// their "Incorrect value", the Resize window, the image list, the save question, the Open
// dialog's preview, the Preferences window, the tone bar, and the translation hook.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <cmath>
#include <functional>

#include "GuiFixture.h"
#include "TestUtil.h"
#include "app/ToneBar.h"
#include "widgets/UXLang.h"
#include "app/fOpenDlg.h"
#include "app/fPref.h"
#include "app/fPrompts.h"
#include "windows/fSave.h"
#include "widgets/NumEdit.h"
#include "widgets/Theme.h"

namespace {

using guitest::Q;
using guitest::TFrame;

// Runs steps one after the other on whatever modal dialog is up, from the event loop the
// dialog runs.
void OnDialog(std::vector<std::function<void(QWidget*)>> steps) {
  if (steps.empty()) return;
  QTimer::singleShot(0, [steps]() mutable {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr) << "no dialog is open";
    auto step = steps.front();
    steps.erase(steps.begin());
    step(w);
    OnDialog(steps);
  });
}

void Type(QWidget* dialog, const char* name, const QString& text) {
  auto* e = dialog->findChild<QLineEdit*>(name);
  ASSERT_NE(e, nullptr) << name;
  e->setFocus();
  e->selectAll();
  QTest::keyClicks(e, text);
}

TEST(GuiDialogs, NumberPromptRefusesOutOfRangeAndKeepsTheValue) {
  TFrame f;
  TQtPromptHost host(f.Form.get());
  TPromptSetup s;
  s.Kind = TPromptKind::Ask1f;
  s.Caption = "Row ? ";
  s.FieldCount = 1;
  s.Fields[0].Min = 100, s.Fields[0].Max = 479, s.Fields[0].Default = 100;
  double values[3] = {100, 0, 0};
  OnDialog({[](QWidget* d) {
              EXPECT_EQ(d->windowTitle(), "Row ?");
              Type(d, "Ed1", "99");
              QTest::keyClick(d->findChild<QLineEdit*>("Ed1"), Qt::Key_Return);
            },
            [&f](QWidget* d) {
              // Still open after "Incorrect value"; Up steps the value.
              ASSERT_FALSE(f.Shown().empty());
              EXPECT_EQ(f.Shown().back(), "Row ?|\rIncorrect value (100..479)");
              Type(d, "Ed1", "200");
              QTest::keyClick(d->findChild<QLineEdit*>("Ed1"), Qt::Key_Up);
              QTest::keyClick(d->findChild<QLineEdit*>("Ed1"), Qt::Key_Return);
            }});
  ASSERT_TRUE(host.AskNumbers(s, values));
  EXPECT_EQ(values[0], 201);
  // Escape cancels.
  OnDialog({[](QWidget* d) { QTest::keyClick(d, Qt::Key_Escape); }});
  EXPECT_FALSE(host.AskNumbers(s, values));

  // Through the command: the repair prompt starts at the marked point's row and remembers.
  TPromptSetup two;
  two.Kind = TPromptKind::Ask2f;
  two.Caption = " Delta X , Delta Y ? ";
  two.FieldCount = 2;
  two.Fields[0].Min = -10, two.Fields[0].Max = 10, two.Fields[0].Decimals = true;
  two.Fields[1] = two.Fields[0];
  double v2[3] = {0, 0, 0};
  OnDialog({[](QWidget* d) {
    Type(d, "Ed1", "2.5");
    Type(d, "Ed2", "-3");
    QTest::mouseClick(d->findChildren<QPushButton*>().front(), Qt::LeftButton);
  }});
  ASSERT_TRUE(host.AskNumbers(two, v2));
  EXPECT_EQ(v2[0], 2.5);
  EXPECT_EQ(v2[1], -3);
}

TEST(GuiDialogs, ResizeWindowKeepsPixelsAndPercentInStep) {
  TFrame f;
  TQtPromptHost host(f.Form.get());
  TResizeAnswer a;
  OnDialog({[](QWidget* d) {
    auto* r = qobject_cast<TFormResample*>(d);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->PixelX()->Value(), 200);
    // Half size, the aspect ratio kept.
    r->PercentX()->setFocus();
    r->PercentX()->selectAll();
    QTest::keyClicks(r->PercentX(), "50");
    EXPECT_EQ(r->PercentY()->Value(), 50);
    EXPECT_EQ(r->PixelX()->Value(), 100);
    EXPECT_EQ(r->PixelY()->Value(), 50);
    // A camera preset: X 100 %, Y from the table, aspect no longer kept.
    r->Scaling()->setCurrentIndex(2);
    emit r->Scaling()->activated(2);
    EXPECT_FALSE(r->KeepAspect()->isChecked());
    EXPECT_EQ(r->PixelY()->Value(), 200);
    // Pixels typed: the percentage follows.
    r->PixelX()->setFocus();
    r->PixelX()->selectAll();
    QTest::keyClicks(r->PixelX(), "300");
    EXPECT_EQ(r->PercentX()->Value(), 150);
    QTest::keyClick(r->PixelX(), Qt::Key_Return);
  }});
  ASSERT_TRUE(host.AskResize(200, 100, a));
  EXPECT_EQ(a.Width, 300);
  EXPECT_EQ(a.Height, 200);
  EXPECT_EQ(a.Method, TResizeMethod::Bilinear);
  // A size beyond the limit is refused with the size box and the window stays.
  OnDialog({[](QWidget* d) {
              auto* r = qobject_cast<TFormResample*>(d);
              r->PixelX()->setFocus();
              r->PixelX()->selectAll();
              QTest::keyClicks(r->PixelX(), "20001");
              QTest::keyClick(r->PixelX(), Qt::Key_Return);
            },
            [&f](QWidget* d) {
              EXPECT_EQ(f.Shown().back(), "Resize|Min size is: 1 x 1\rMax size is: 20000 x 20000");
              QTest::keyClick(d, Qt::Key_Escape);
            }});
  EXPECT_FALSE(host.AskResize(200, 100, a));
}

TEST(GuiDialogs, ImageListBringsEachImageToTheFront) {
  TFrame f;
  const std::string dir = testutil::ScratchDir();
  std::vector<TAstroDocument*> docs;
  for (const char* n : {"a.fits", "b.fits", "c.fits"})
    docs.push_back(f->OpenFile(Q(guitest::WriteRamp(dir, n, n[0] == 'b' ? 30 : 20, 10)))->Document());
  TQtPromptHost host(f.Form.get());
  TAstroDocument* chosen = nullptr;
  OnDialog({[&](QWidget* d) {
    auto* s = qobject_cast<TFormSelect*>(d);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(d->windowTitle(), "Add image:");
    // The others, the most recent first, then the given one marked.
    ASSERT_EQ(s->RowDocuments().size(), 3u);
    EXPECT_EQ(s->RowDocuments()[0], docs[1]);
    EXPECT_EQ(s->RowDocuments()[1], docs[0]);
    EXPECT_TRUE(s->Table()->item(2, 1)->text().endsWith("[Self]"));
    EXPECT_EQ(s->Table()->item(0, 2)->foreground().color(), WarningTextColour(s->Table()->palette()))
        << "another size";
    EXPECT_EQ(f->Active(), docs[1]);
    QTest::keyClick(s->Table(), Qt::Key_Down);
    EXPECT_EQ(f->Active(), docs[0]) << "the highlighted image comes to the front";
    EXPECT_EQ(f->ActiveChild()->windowTitle().left(14), "<< Selected >>");
    QTest::keyClick(s->Table(), Qt::Key_Return);
  }});
  chosen = host.ChooseDocument(docs[2], "Add image:");
  EXPECT_EQ(chosen, docs[0]);
  EXPECT_FALSE(f->ActiveChild()->windowTitle().startsWith("<<")) << "captions return to normal";
}

TEST(GuiDialogs, SaveQuestionKeys) {
  TFrame f;
  TFormSave form(f.Form.get());
  const std::pair<Qt::Key, TSaveAnswer> keys[] = {
      {Qt::Key_N, TSaveAnswer::DontSave}, {Qt::Key_Escape, TSaveAnswer::Cancel}, {Qt::Key_S, TSaveAnswer::SaveAs}};
  for (auto [key, answer] : keys) {
    OnDialog({[key = key](QWidget* d) { QTest::keyClick(d, key); }});
    EXPECT_EQ(form.Ask("#1 x.fits", false), answer);
  }
  OnDialog({[](QWidget* d) { QTest::keyClick(d, Qt::Key_S); }});
  EXPECT_EQ(form.Ask("#1 x.fits", true), TSaveAnswer::Save);
}

TEST(GuiDialogs, OpenDialogPreview) {
  TFrame f;
  const std::string dir = testutil::ScratchDir();
  const std::string fits = guitest::WriteRamp(dir, "ramp.fits", 23, 11);
  testutil::WriteFile(dir + "/words.fits", "not an image");
  TOpenDialog d(f.Form.get());
  EXPECT_TRUE(d.testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFiles);
  EXPECT_TRUE(d.nameFilters().front().contains("*.FIT")) << "both letter cases";
  ASSERT_TRUE(d.ShowPreview(Q(fits)));
  EXPECT_TRUE(d.InfoLine().startsWith("23 x 11 x 16     20")) << d.InfoLine().toStdString();
  EXPECT_TRUE(d.HeaderText().startsWith("SIMPLE"));
  EXPECT_EQ(d.PreviewBox()->text(), "ramp.fits");
  // The thumbnail is centred in the box: 200 x 96, the rows above and below it empty.
  const QImage p = d.PreviewImage();
  const QRgb face = d.palette().color(QPalette::Window).rgb();
  EXPECT_EQ(p.pixel(100, 5), face);
  EXPECT_EQ(p.pixel(100, 195), face);
  EXPECT_NE(p.pixel(190, 60), face) << "the bright corner of the ramp";
  EXPECT_FALSE(d.ShowPreview(Q(dir + "/words.fits")));
  EXPECT_TRUE(d.InfoLine().isEmpty());
  EXPECT_EQ(d.PreviewBox()->text(), "Preview");
  EXPECT_EQ(d.PreviewImage().pixel(100, 100), qRgb(236, 184, 184)) << "the empty box's diagonal";
}

TEST(GuiDialogs, PreferencesTakeEffectAtOnce) {
  TFrame f;
  f.DialogAnswer = [&](QDialog& d) {
    auto* p = qobject_cast<TFormOptions*>(&d);
    EXPECT_NE(p, nullptr);
    if (!p) return false;
    // Big icons shows on the toolbar while the window is open.
    p->BigIcons->setChecked(true);
    EXPECT_EQ(f->CommandBar()->iconSize(), QSize(20, 20));
    p->GridX->setText("5");
    p->GridColor->setText("#FFFFFF");
    p->OutBackground->setChecked(true);
    EXPECT_FALSE(p->OutValue->isEnabled());
    p->DupOne->setChecked(true);
    EXPECT_EQ(p->IndexFolder->text(), "/usr/share/astrometry");
    p->SolveFieldX->setText("41.5");
    p->SolveError->setText("3");
    p->SolveFlipped->setChecked(true);
    p->IndexFolder->setText(" /data/index ");
    p->accept();
    return p->result() == QDialog::Accepted;
  };
  f->RunRow(*FindMenuRow("preferences"));
  const TKOOptions& o = KOOptions();
  // The plate solver reads them at once.
  EXPECT_EQ(PlateSolveOptions().FieldX, 41.5);
  EXPECT_EQ(PlateSolveOptions().ErrorPercX, 3);
  EXPECT_TRUE(PlateSolveOptions().Flipped);
  EXPECT_EQ(PlateSolveOptions().IndexFolder, "/data/index");
  EXPECT_TRUE(o.Misc.BigIcons);
  EXPECT_EQ(o.Image.GridX, 5);
  EXPECT_EQ(o.Image.GridColor, 16777215);
  EXPECT_EQ(o.Image.OutSideMode, omBackground);
  EXPECT_TRUE(DocOptions().DuplicateOneOps) << "in the engine at once";

  // An invalid number keeps the window open; Cancel puts everything back.
  f.DialogAnswer = [&](QDialog& d) {
    auto* p = qobject_cast<TFormOptions*>(&d);
    p->Jpeg->setText("500");
    p->accept();
    EXPECT_NE(p->result(), QDialog::Accepted);
    EXPECT_EQ(f.Shown().back(), "Preferences|\rIncorrect value (1..100)");
    p->BigIcons->setChecked(false);
    p->reject();
    return false;
  };
  f->RunRow(*FindMenuRow("preferences"));
  EXPECT_EQ(o.File.JpegCompress, 10);
  EXPECT_TRUE(o.Misc.BigIcons);
  EXPECT_EQ(f->CommandBar()->iconSize(), QSize(20, 20));
}

TEST(GuiDialogs, ToneBarArrowsSetTheViewRange) {
  TFrame f;
  const std::string dir = testutil::ScratchDir();
  TAstroDocument* d = f->OpenFile(Q(guitest::WriteRamp(dir, "tone.fits", 200, 100)))->Document();
  TToneBar* bar = f->ToneBar();
  ASSERT_EQ(bar->Document(), d);
  bar->resize(28, 300);
  bar->Refresh();
  // The place of a value: (H - h) ln(1 + t (e^2 - 1)) / 2 from the bottom.
  const TAImage& im = *d->Image;
  const int H = bar->BarHeight(), h = TToneBar::kArrowHeight - 2;
  auto expected = [&](double v) {
    const double t = (v - im.DataMin) / (im.DataMax - im.DataMin);
    return H - static_cast<int>(std::nearbyint((H - h) * std::log(1 + t * (std::exp(2.0) - 1)) / 2)) - h;
  };
  EXPECT_EQ(bar->MaxTop(), expected(im.ViewHigh));
  EXPECT_EQ(bar->MinTop(), expected(im.ViewLow));
  // Dragging the high arrow below the low one moves both; the range never inverts.
  const QPoint grab(4, bar->MaxTop() + TToneBar::kArrowHeight / 2);
  QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, grab);
  QMouseEvent move(QEvent::MouseMove, QPointF(4, H - 2), bar->mapToGlobal(QPointF(4, H - 2)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &move);
  QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(4, H - 2));
  EXPECT_GE(bar->MinTop(), bar->MaxTop());
  EXPECT_LE(im.ViewLow, im.ViewHigh);
  // A click in the left half above the high arrow raises the high end by a fiftieth.
  d->SetVisualization(0, 2000, 1000);
  d->UpdateViews();
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(3, std::max(0, bar->MaxTop() - 5)));
  EXPECT_EQ(im.ViewHigh, 2020.0f);
  EXPECT_EQ(im.ViewLow, 1000.0f);
  // Without an image: the grey ramp, arrows at the ends.
  f->ActiveChild()->CloseDiscarding();
  QApplication::processEvents();
  EXPECT_EQ(bar->Document(), nullptr);
  EXPECT_EQ(bar->MaxTop(), 0);
}

TEST(GuiDialogs, TranslationHookReturnsTheTexts) {
  EXPECT_EQ(Tr("Out of memory"), "Out of memory");
  EXPECT_EQ(TrStd("Incorrect value"), "Incorrect value");
  EXPECT_TRUE(Dictionary().isEmpty());
  TFrame f;
  const QString before = f->Action("open")->text();
  TUXLang::Translate(f.Form.get());
  EXPECT_EQ(f->Action("open")->text(), before);
  EXPECT_EQ(f->windowTitle(), "Nubila 2.0");
}

}  // namespace
