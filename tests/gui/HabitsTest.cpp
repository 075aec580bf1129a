// What a new user trips over on the desktop: windows made while the active one is maximized,
// status lines that never cut a number, settings that reach the disk at once, the annotation
// editor's hint and placement.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QMenu>
#include <QFontMetrics>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <string>

#include "GuiFixture.h"
#include "TestUtil.h"
#include "app/fOpenDlg.h"
#include "app/fPref.h"
#include "app/uCelestor.h"
#include "widgets/FieldLabel.h"
#include "widgets/NumEdit.h"
#include "windows/AstroWindows.h"
#include "windows/OutputWindows.h"
#include "windows/fStars.h"
#include "windows/fStats.h"
#include "windows/fAnnotate.h"

namespace {

using guitest::Q;
using guitest::TFrame;
using guitest::WriteRamp;

TEST(GuiHabits, NewWindowsFollowTheMaximizedStateOfTheActiveOne) {
  const std::string dir = testutil::ScratchDir();
  const std::string path = WriteRamp(dir, "m.fits", 300, 200);
  TFrame f;
  TMainChild* source = f->OpenFile(Q(path));
  ASSERT_NE(source, nullptr);
  // Made from a normal window, a window is normal.
  f->Action("duplicate")->trigger();
  QApplication::processEvents();
  ASSERT_NE(f->ActiveChild(), source);
  EXPECT_FALSE(f->ActiveChild()->isMaximized());
  f->ActiveChild()->CloseDiscarding();
  QApplication::processEvents();
  f->MdiArea()->setActiveSubWindow(source);
  source->showMaximized();
  QApplication::processEvents();
  const QSize area = f->MdiArea()->viewport()->size();
  for (const char* id : {"duplicate", "bin-2"}) {
    f->Action(id)->trigger();
    QApplication::processEvents();
    TMainChild* made = f->ActiveChild();
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made, source) << id;
    EXPECT_TRUE(made->isMaximized()) << id;
    EXPECT_EQ(made->geometry(), QRect(QPoint(0, 0), area)) << id << ": maximized in shape, too";
    EXPECT_TRUE(source->isMaximized()) << id << ": the source keeps its state";
    // Restored, it has the size of its picture, as a window made in normal state gets.
    made->showNormal();
    QApplication::processEvents();
    EXPECT_GE(made->Panel()->width(), id == std::string("bin-2") ? 150 : 300) << id;
    made->showMaximized();
    QApplication::processEvents();
  }
}

TEST(GuiHabits, StatusLinesDropWholeFieldsAndTellTheRestInATooltip) {
  QFont font;
  const QFontMetrics fm(font);
  const QString text = "R = 948 : 29936    B = 1000    V = 1202 : 1373 Lin    plane 1 of 'cube.fits'";
  EXPECT_EQ(TFieldLabel::Fitted(text, fm, fm.horizontalAdvance(text)), text);
  for (int w = 0; w < fm.horizontalAdvance(text); w += 7) {
    const QString shown = TFieldLabel::Fitted(text, fm, w);
    EXPECT_LE(fm.horizontalAdvance(shown), std::max(w, fm.horizontalAdvance(QStringLiteral("\u2026")))) << w;
    ASSERT_TRUE(shown.endsWith(QStringLiteral("\u2026"))) << w;
    // What is left of the ellipsis is a run of whole fields: the text up to a field gap.
    const QString head = shown.chopped(1).trimmed();
    EXPECT_TRUE(head.isEmpty() || text.startsWith(head + "  ")) << w << ": " << shown.toStdString();
  }
  // On a window: the whole text stays the label's, and is its tooltip while cut.
  TFieldLabel label;
  label.show();
  label.resize(fm.horizontalAdvance("R = 948 : 29936    B = 1000") + 30, 20);
  label.setText(text);
  EXPECT_EQ(label.text(), text);
  EXPECT_EQ(label.toolTip(), text);
  EXPECT_TRUE(label.Shown().startsWith("R = 948 : 29936    B = 1000"));
  EXPECT_FALSE(label.Shown().contains("V = 1"));
  label.resize(fm.horizontalAdvance(text) + 40, 20);
  EXPECT_EQ(label.Shown(), text);
  EXPECT_TRUE(label.toolTip().isEmpty());
  // A long text never widens the window that holds it.
  EXPECT_LT(label.minimumSizeHint().width(), 100);
}

struct TConfigScope {
  std::string Dir = testutil::ScratchDir();
  TConfigScope() { KOOptions().SetConfigFolder(Dir); }
  ~TConfigScope() {
    KOOptions().SetConfigFolder("");
    KOOptions().ResetToDefaults();
    KOOptions().ApplyToEngine();
  }
};

TEST(GuiHabits, PreferencesAndRecentFilesReachTheDiskAtOnce) {
  TConfigScope scope;
  TFrame f;
  // Preferences: written when OK is pressed, not only at exit.
  f.DialogAnswer = [](QDialog& d) {
    auto& form = dynamic_cast<TFormOptions&>(d);
    form.GridX->SetValue(7.5);
    form.accept();
    return true;
  };
  f->Action("preferences")->trigger();
  EXPECT_NE(testutil::ReadFile(scope.Dir + "/NubiCfgU.ini").find("GridX=7.5\n"), std::string::npos);
  // The colour-camera controls: each reaches its key, and the open path sees it at once.
  f.DialogAnswer = [](QDialog& d) {
    auto& form = dynamic_cast<TFormOptions&>(d);
    EXPECT_TRUE(form.RawHQ->isEnabled());
    form.DebayerOnOpen->setChecked(false);
    form.RawBinning->setChecked(true);
    form.RawCameraWB->setChecked(false);
    form.RawSoftwareWB->setChecked(true);
    form.RawColour->setChecked(false);
    EXPECT_FALSE(form.RawHQ->isEnabled()) << "interpolation belongs to the colour image";
    form.accept();
    return true;
  };
  f->Action("preferences")->trigger();
  const std::string ini = testutil::ReadFile(scope.Dir + "/NubiCfgU.ini");
  for (const char* line : {"DebayerOnOpen=False\n", "DCColorSynthesis=False\n", "Binning2x2=True\n", "HQInterpolation=True\n",
                           "CameraWB=False\n", "SoftwareWB=True\n"})
    EXPECT_NE(ini.find(line), std::string::npos) << line;
  EXPECT_FALSE(KOOptions().LoadOptions().DebayerOnOpen);
  EXPECT_FALSE(KOOptions().LoadOptions().Dslr.DCColorSynthesis);
  // Cancel writes nothing.
  std::filesystem::remove(scope.Dir + "/NubiCfgU.ini");
  f.DialogAnswer = [](QDialog& d) {
    d.reject();
    return false;
  };
  f->Action("preferences")->trigger();
  EXPECT_FALSE(std::filesystem::exists(scope.Dir + "/NubiCfgU.ini"));
  // Recent files: every change of the list is on disk.
  const std::string path = WriteRamp(scope.Dir, "recent.fits", 20, 10);
  ASSERT_NE(f->OpenFile(Q(path)), nullptr);
  f->Recent().Add(std::filesystem::absolute(path).string(), "", nullptr);
  EXPECT_NE(testutil::ReadFile(scope.Dir + "/KORecentU.ini").find("recent.fits"), std::string::npos);
}

TEST(GuiHabits, AnnotationEditorHintAndPlacement) {
  TFrame f;
  RegisterOutputWindows(*f);
  f->move(0, 0);
  auto doc = TAstroDocument::NewBlank(400, 300, false, true);
  doc->Image->SetDefaultHeader(16);
  TAstroDocument* d = doc.get();
  f->ShowDocument(std::move(doc));
  QApplication::processEvents();
  f->Action("annot-create")->trigger();
  TFormAnnotate* e = TFormAnnotate::Existing();
  ASSERT_NE(e, nullptr);
  // "Text here" is a hint: "New" makes an annotation without text, and typing is all of it.
  EXPECT_TRUE(e->MeText->toPlainText().isEmpty());
  EXPECT_EQ(e->MeText->placeholderText(), "Text here");
  for (QPushButton* b : e->findChildren<QPushButton*>())
    if (b->text() == "New") b->click();
  ASSERT_EQ(d->Annotations.Count(), 1);
  EXPECT_EQ(d->Annotations[0]->Text, "");
  QApplication::setActiveWindow(e);
  e->MeText->setFocus();
  QTest::keyClicks(e->MeText, "M42");
  EXPECT_EQ(d->Annotations[0]->Text, "M42");
  // The editor does not cover the middle of the view, where "New" puts the annotation.
  auto* child = dynamic_cast<QWidget*>(d->View);
  const QPoint middle = child->mapToGlobal(child->rect().center());
  EXPECT_FALSE(e->frameGeometry().contains(middle)) << "editor at " << e->x() << "," << e->y();
  f->Action("annot-create")->trigger();
}

TEST(GuiHabits, DialogsStartWhereTheUserIs) {
  const std::string dir = testutil::ScratchDir();
  TFrame f;
  // Save proposes the document's own type and extension.
  struct TCase {
    const char* Name;
    const char* Filter;
  } cases[] = {{"a.fits", "FITS"}, {"b.fts", "FITS"}, {"c.fit", "FITS"}, {"d.png", "PNG"}, {"e.tif", "TIFF"}};
  for (const TCase& c : cases) {
    TAstroDocument* d = f->ShowDocument(TAstroDocument::NewBlank(8, 6, false, true))->Document();
    d->FileName = dir + "/" + c.Name;
    QString proposed, filter;
    f.DialogAnswer = [&](QDialog& dlg) {
      auto* fd = qobject_cast<QFileDialog*>(&dlg);
      if (!fd) return false;
      proposed = QFileInfo(fd->selectedFiles().value(0)).fileName();
      filter = fd->selectedNameFilter();
      return false;
    };
    f->SaveWithDialog(d);
    EXPECT_EQ(proposed, c.Name);
    EXPECT_TRUE(filter.startsWith(c.Filter)) << c.Name << ": " << filter.toStdString();
  }
  // Open starts on every readable type.
  TOpenDialog open(f.Form.get());
  const QString first = open.nameFilters().front();
  EXPECT_TRUE(open.selectedNameFilter() == first);
  for (const char* p : {"*.fits", "*.png", "*.tif", "*.jpg", "*.FIT"}) EXPECT_TRUE(first.contains(p)) << p;
  EXPECT_FALSE(first.contains(" * ")) << "not every file";
}

TEST(GuiHabits, KeysMenusAndThePopup) {
  TFrame f;
  EXPECT_EQ(f->Action("copy")->shortcut(), QKeySequence("Ctrl+C"));
  EXPECT_EQ(f->Action("paste-new")->shortcut(), QKeySequence("Ctrl+V"));
  EXPECT_EQ(f->Action("mark-stars")->shortcut(), QKeySequence("Ctrl+Shift+S"));
  EXPECT_EQ(f->Action("find")->shortcut(), QKeySequence("Ctrl+Shift+O"));
  EXPECT_EQ(f->Action("web-site")->text().remove('&'), "Web site");
  // The image window's popup shows no access keys, also on the main menu's actions it offers.
  auto doc = TAstroDocument::NewBlank(40, 30, false, true);
  doc->Image->SetDefaultHeader(16);
  TAstroDocument* d = doc.get();
  TMainChild* child = f->ShowDocument(std::move(doc));
  QStringList captions;
  child->RunPopup = [&](QMenu& m, QPoint) {
    for (QAction* a : m.actions())
      if (!a->isSeparator() && !a->menu()) captions << a->text();
  };
  child->OpenPopup(QPoint(10, 10));
  EXPECT_TRUE(captions.contains("Copy\tCtrl+C")) << captions.join('|').toStdString();
  EXPECT_TRUE(captions.contains("Full screen\tCtrl+F12")) << captions.join('|').toStdString();
  EXPECT_TRUE(captions.contains("Star marking\tCtrl+Shift+S")) << captions.join('|').toStdString();
  for (const QString& c : captions) EXPECT_FALSE(c.contains('&')) << c.toStdString();
  // The status lines go with the last image.
  f->ShowStatus(2, "X = 1   Y = 2");
  child->CloseDiscarding();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_TRUE(f->StatusText(1).isEmpty());
  EXPECT_TRUE(f->StatusText(2).isEmpty()) << f->StatusText(2).toStdString();
  (void)d;
}

TEST(GuiHabits, AnEmptyStarsWindowHighlightsNothing) {
  TFrame f;
  RegisterAstroWindows();
  auto doc = TAstroDocument::NewBlank(40, 30, false, true);
  TAstroDocument* d = doc.get();
  f->ShowDocument(std::move(doc));
  TFormStars* w = TFormStars::ShowStarsWindow(d);
  ASSERT_NE(w, nullptr);
  QTableView* t = w->Grid();
  ASSERT_EQ(t->model()->rowCount(), 1);
  EXPECT_FALSE(t->model()->flags(t->model()->index(0, 0)) & Qt::ItemIsSelectable);
  t->selectRow(0);
  EXPECT_FALSE(t->selectionModel()->hasSelection());
}

}  // namespace

namespace guitest {
namespace {

// Rectangles of the shown image windows, in the window area's coordinates.
QList<QRect> ImageRects(TFrame& f) {
  QList<QRect> r;
  for (TMainChild* c : f->Children()) r << c->geometry();
  return r;
}

}  // namespace

TEST(GuiHabits, WindowsOpenAndArrangeAtUsableSizes) {
  TFrame f;
  RegisterAstroWindows();
  const std::string dir = testutil::ScratchDir();
  // A tiny picture still gets a window that shows its whole status line.
  f->OpenFile(Q(WriteRamp(dir, "tiny.fits", 8, 6)));
  QApplication::processEvents();
  ASSERT_EQ(f->Children().size(), 1);
  TMainChild* tiny = f->Children()[0];
  EXPECT_EQ(tiny->StatusLine()->Shown(), tiny->StatusLine()->text()) << tiny->StatusLine()->text().toStdString();

  // The stars and statistics windows open beside the image, not over it.
  TAstroDocument* d = tiny->Document();
  TFormStars* stars = TFormStars::ShowStarsWindow(d);
  ASSERT_NE(stars, nullptr);
  QApplication::processEvents();
  ASSERT_NE(stars->parentWidget(), nullptr);
  EXPECT_FALSE(stars->parentWidget()->geometry().intersects(tiny->geometry()));
  TFormStats* stats = TFormStats::ShowStatistics(d);
  ASSERT_NE(stats, nullptr);
  QApplication::processEvents();
  EXPECT_FALSE(stats->geometry().intersects(QRect(tiny->mapToGlobal(QPoint(0, 0)), tiny->size())));
  f->Action("close-all")->trigger();
  QApplication::processEvents();

  // Ten windows of a picture larger than the area: tiles and cascade stay inside the area at
  // sizes that show a picture, tiles without overlap.
  const std::string big = WriteRamp(dir, "big.fits", 1400, 1100);
  for (int i = 0; i < 10; ++i) f->OpenFile(Q(big));
  QApplication::processEvents();
  ASSERT_EQ(f->Children().size(), 10);
  const QRect area(QPoint(0, 0), f->MdiArea()->viewport()->size());
  for (const char* id : {"tile-h", "tile-v"}) {
    f->Action(id)->trigger();
    QApplication::processEvents();
    const QList<QRect> r = ImageRects(f);
    for (int i = 0; i < r.size(); ++i) {
      EXPECT_TRUE(area.contains(r[i])) << id << " " << i;
      EXPECT_GE(r[i].width(), 200) << id;
      EXPECT_GE(r[i].height(), 150) << id;
      for (int j = 0; j < i; ++j) EXPECT_FALSE(r[i].intersects(r[j])) << id << " " << i << " " << j;
    }
  }
  f->Action("cascade")->trigger();
  QApplication::processEvents();
  const QList<QRect> r = ImageRects(f);
  for (int i = 0; i < r.size(); ++i) {
    EXPECT_TRUE(area.contains(r[i])) << i;
    EXPECT_GE(r[i].width(), area.width() / 2) << i;
    EXPECT_GE(r[i].height(), area.height() / 2) << i;
  }
  EXPECT_NE(r[0].topLeft(), r[1].topLeft());
}

}  // namespace guitest
