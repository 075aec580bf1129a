// The stars window and the coordinates dialog "Find" as a user works them: the table after stars
// are measured, sorting by a column, the reference flags, "Edit star", deleting, star list files
// through the window (and a malformed one refused with its line), the clipboard, following the
// pointer; typing into "Find", the date arrows, "Get from image", the catalogue's error box, and
// OK writing the header and the history.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cmath>

#include "GuiFixture.h"
#include "TestUtil.h"
#include "astro/FindOptions.h"
#include "astro/StarField.h"
#include "astro/StarListFile.h"
#include "astro/StarTable.h"
#include "core/ImaBW.h"
#include "core/ImaHeader.h"
#include "visual/SampleField.h"
#include "widgets/NumEdit.h"
#include "windows/AstroWindows.h"
#include "windows/DocHub.h"
#include "windows/ToolWindows.h"
#include "windows/fEditSta.h"
#include "windows/fGoto.h"
#include "windows/fStars.h"

namespace {

using guitest::Q;
using guitest::TFrame;
using startest::TTrueStar;

// A frame with the astronomy windows registered (and unregistered after, so that other tests
// see the frame as it is without them).
struct TAstroFrame : TFrame {
  TAstroFrame() { RegisterAstroWindows(); }
  ~TAstroFrame() {
    // The image windows go now (processEvents alone leaves a closed window's deletion pending
    // outside an event loop), and with them their stars windows.
    for (TMainChild* c : Form->Children()) c->CloseDiscarding();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    RegisterToolWindow(TToolKind::Stars, nullptr);
    RegisterToolWindow(TToolKind::Coordinates, nullptr);
  }
};

const std::vector<TTrueStar> kStars = {{60.3, 70.6, 200000, 3.2}, {150.8, 40.2, 120000, 3.2},
                                       {200.1, 170.4, 300000, 3.2}, {90.5, 180.7, 90000, 3.2}};

TAstroDocument* FieldImage(TFrame& f, const char* title = "field.fits") {
  startest::TFieldSpec spec;
  spec.Width = 280, spec.Height = 220;
  TMainChild* c = f->AddImage(startest::MakeField(spec, kStars), title);
  EXPECT_NE(c, nullptr);
  QApplication::processEvents();
  return c ? c->Document() : nullptr;
}

// Measures the stars of kStars (in that order) into the document's list.
void MeasureAll(TAstroDocument* d) {
  for (const TTrueStar& t : kStars) {
    int fx, fy;
    ASSERT_TRUE(d->FindStarNear(int(std::lround(t.X)), int(std::lround(t.Y)), false, fx, fy));
    d->AddMeasuredStar(fx, fy);
  }
}

TFormStars* OpenStars(TAstroDocument* d) {
  OpenToolWindow(TToolKind::Stars, d);
  QApplication::processEvents();
  TFormStars* w = TFormStars::Of(d);
  EXPECT_NE(w, nullptr);
  return w;
}

QString Cell(TFormStars* w, int row, int col) {
  return w->Grid()->model()->index(row, col).data().toString();
}

void ClickCell(TFormStars* w, int row, int col) {
  QTableView* t = w->Grid();
  const QRect r = t->visualRect(t->model()->index(row, col));
  QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
}

void ClickHeader(TFormStars* w, int col) {
  QHeaderView* h = w->Grid()->horizontalHeader();
  h->setSectionResizeMode(QHeaderView::Fixed);  // a click near a section edge must not resize
  const int x = h->sectionViewportPosition(col) + h->sectionSize(col) / 2;
  QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, h->height() / 2));
}

void Key(TFormStars* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QTest::keyClick(w->Grid(), key, mods);
}

std::vector<int> Ids(const TAstroDocument* d) {
  std::vector<int> out;
  for (const TStarItem& s : d->Stars.Items) out.push_back(s.Id);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The stars window

TEST(GuiStars, TableFollowsTheListSortsAndShowsTheCurrentStar) {
  TAstroFrame f;
  TAstroDocument* d = FieldImage(f);
  ASSERT_NE(d, nullptr);
  TFormStars* w = OpenStars(d);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(d->StarsWindow, w);
  EXPECT_FALSE(w->Floating());
  EXPECT_EQ(w->Frame()->windowTitle().toStdString(), "Stars " + d->Title()) << "an empty list";
  EXPECT_EQ(w->Grid()->model()->rowCount(), 1) << "only the blank row";
  EXPECT_EQ(f->Active(), d) << "commands chosen in the stars window work on its image";
  // The same window comes back.
  EXPECT_EQ(TFormStars::ShowStarsWindow(d), w);

  MeasureAll(d);
  QAbstractItemModel* m = w->Grid()->model();
  ASSERT_EQ(m->rowCount(), 5);
  EXPECT_EQ(m->headerData(6, Qt::Horizontal).toString(), QString::fromUtf8("R.A.\u00B0"));
  for (int r = 0; r < 4; ++r)
    for (int c : {0, 1, 2, 3, 13, 15, 16})
      EXPECT_EQ(Cell(w, r, c).toStdString(), StarCellText(d->Stars[r], c, r + 1)) << r << "," << c;
  EXPECT_EQ(Cell(w, 4, 1), "") << "the blank last row";

  ClickCell(w, 1, 1);
  EXPECT_EQ(w->CurrentStar(), 1);
  EXPECT_EQ(w->Frame()->windowTitle().toStdString(), "Stars " + d->Title() + "  [2/4]");

  // ADU: brightest first, then the reverse, then brightest first again; N# gives back the order
  // in which they were measured.
  const std::vector<int> added = Ids(d);
  auto fluxes = [&] {
    std::vector<double> v;
    for (const TStarItem& s : d->Stars.Items) v.push_back(s.Flux);
    return v;
  };
  ClickHeader(w, 3);
  auto v = fluxes();
  EXPECT_TRUE(std::is_sorted(v.rbegin(), v.rend())) << "greatest first";
  EXPECT_EQ(Cell(w, 0, 3).toStdString(), StarCellText(d->Stars[0], 3, 1)) << "the grid shows the new order";
  EXPECT_EQ(Cell(w, 0, 0), "1") << "N# is the row number";
  ClickHeader(w, 3);
  v = fluxes();
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
  ClickHeader(w, 3);
  v = fluxes();
  EXPECT_TRUE(std::is_sorted(v.rbegin(), v.rend()));
  ClickHeader(w, 0);
  EXPECT_EQ(Ids(d), added);

  // The pointer over the image selects the row of the star under it.
  w->SetCurrentRow(1);
  DocHub().Pointer(d, kStars[2].X + 1, kStars[2].Y - 1);
  EXPECT_EQ(w->CurrentStar(), 2);
  DocHub().Pointer(d, 5, 5);  // the sky: the row stays
  EXPECT_EQ(w->CurrentStar(), 2);
}

TEST(GuiStars, ReferenceFlagsEditAndDelete) {
  TAstroFrame f;
  TAstroDocument* d = FieldImage(f);
  MeasureAll(d);
  TFormStars* w = OpenStars(d);
  ASSERT_NE(w, nullptr);

  // A star without a sky position cannot be an astrometric reference.
  ClickCell(w, 0, 4);
  EXPECT_FALSE(d->Stars[0].AstroReference);
  d->Stars[0].SkyValid = true;
  d->Stars[0].RA = 120.5, d->Stars[0].Dec = -10.25;
  ClickCell(w, 0, 4);
  EXPECT_TRUE(d->Stars[0].AstroReference);
  EXPECT_EQ(Cell(w, 0, 4), QString(QChar(0x2713)));
  EXPECT_EQ(Cell(w, 0, 6), "120.500000");
  Key(w, Qt::Key_A);
  EXPECT_FALSE(d->Stars[0].AstroReference);
  d->Stars[1].MagnitudeValid = true;
  w->SetCurrentRow(2);
  Key(w, Qt::Key_P);
  EXPECT_TRUE(d->Stars[1].PhotoReference);
  ClickCell(w, 1, 5);
  EXPECT_FALSE(d->Stars[1].PhotoReference);

  // Edit star (Space): a position typed in the sexagesimal field, a magnitude; flux and centroid
  // go back as they were shown.
  const TStarItem before = d->Stars[2];
  f.DialogAnswer = [&](QDialog& dlg) {
    auto* e = qobject_cast<TFormEditStar*>(&dlg);
    EXPECT_NE(e, nullptr);
    if (!e) return false;
    EXPECT_EQ(e->windowTitle(), "Edit star");
    e->show();
    QApplication::setActiveWindow(e);
    e->RaSexField()->setFocus();
    e->RaSexField()->selectAll();
    QTest::keyClicks(e->RaSexField(), "183656336");
    EXPECT_DOUBLE_EQ(e->RaField()->Value(), 279.234733);
    e->DecSexField()->setFocus();
    e->DecSexField()->selectAll();
    QTest::keyClicks(e->DecSexField(), "-384701.3");
    EXPECT_DOUBLE_EQ(e->DecField()->Value(), -38.783694);
    auto* mag = e->findChild<TNumEdit*>("EdMag");
    mag->setFocus();
    mag->selectAll();
    QTest::keyClicks(mag, "5.5");
    EXPECT_TRUE(e->SkyChanged());
    EXPECT_TRUE(e->MagnitudeChanged());
    QTest::mouseClick(e->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    return e->result() == QDialog::Accepted;
  };
  w->SetCurrentRow(3);
  Key(w, Qt::Key_Space);
  const TStarItem& s = d->Stars[2];
  EXPECT_TRUE(s.SkyValid);
  EXPECT_DOUBLE_EQ(s.RA, 279.234733);
  EXPECT_DOUBLE_EQ(s.Dec, -38.783694);
  EXPECT_TRUE(s.MagnitudeValid);
  EXPECT_DOUBLE_EQ(s.Magnitude, 5.5);
  EXPECT_FALSE(s.AstroReference);
  EXPECT_DOUBLE_EQ(s.Flux, RoundTo(before.Flux, -3));
  EXPECT_FLOAT_EQ(s.CentroidX, float(RoundTo(before.CentroidX, -2)));
  EXPECT_EQ(Cell(w, 2, 10), "5.500");
  EXPECT_EQ(Cell(w, 2, 8), "18 36 56.336");

  // Cancel leaves the star; a value out of range is refused and the dialog stays.
  f.DialogAnswer = [&](QDialog& dlg) {
    auto* e = qobject_cast<TFormEditStar*>(&dlg);
    e->show();
    auto* x = e->findChild<TNumEdit*>("EdX");
    x->setText("25000");
    QTest::mouseClick(e->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(f.Shown().back(), "Edit star|\rIncorrect value (0..20000)");
    e->reject();
    return false;
  };
  const float cx = d->Stars[2].CentroidX;
  w->Item("EditStar1")->trigger();
  EXPECT_EQ(d->Stars[2].CentroidX, cx);

  // Delete: the current star, then everything from the current one on, then all.
  const std::vector<int> ids = Ids(d);
  w->SetCurrentRow(2);
  Key(w, Qt::Key_Delete);
  EXPECT_EQ(Ids(d), (std::vector<int>{ids[0], ids[2], ids[3]}));
  EXPECT_EQ(w->Grid()->model()->rowCount(), 4);
  EXPECT_EQ(w->CurrentStar(), 1) << "the row stays where it was";
  w->Item("DeleteToLast1")->trigger();
  EXPECT_EQ(Ids(d), (std::vector<int>{ids[0]}));
  d->Stars[0].SkyValid = d->Stars[0].AstroReference = true;
  w->SetCurrentRow(1);
  w->Item("ResetCurrent1")->trigger();
  EXPECT_FALSE(d->Stars[0].SkyValid || d->Stars[0].AstroReference);
  w->Item("DeleteAll1")->trigger();
  EXPECT_TRUE(d->Stars.IsEmpty());
  EXPECT_EQ(w->Grid()->model()->rowCount(), 1);
}

TEST(GuiStars, PopupSeparationMarkingAndClipboard) {
  TAstroFrame f;
  TAstroDocument* d = FieldImage(f);
  TFormStars* w = OpenStars(d);
  ASSERT_NE(w, nullptr);
  w->UpdatePopup();
  for (const char* name : {"EditStar1", "Delete1", "Reset1", "Save1", "CopyToClipboard1", "MarkStars1", "Separation1", "CopyAllTo1"})
    EXPECT_FALSE(w->Item(name)->isEnabled()) << name << " with no stars and one image";
  EXPECT_TRUE(w->Item("Open1")->isEnabled());

  int fx, fy;
  ASSERT_TRUE(d->FindStarNear(60, 71, false, fx, fy));
  d->AddMeasuredStar(fx, fy);
  ASSERT_TRUE(d->FindStarNear(150, 40, false, fx, fy));
  d->AddMeasuredStar(fx, fy);
  TAstroDocument* second = FieldImage(f, "second.fits");
  w->UpdatePopup();
  for (const char* name : {"EditStar1", "Delete1", "Save1", "Separation1", "CopyAllTo1"})
    EXPECT_TRUE(w->Item(name)->isEnabled()) << name;

  // Two stars without sky positions: pixels and the angle from the x axis.
  d->Stars[0].CentroidX = 10, d->Stars[0].CentroidY = 10;
  d->Stars[1].CentroidX = 13, d->Stars[1].CentroidY = 14;
  w->Item("Separation1")->trigger();
  EXPECT_EQ(f.Shown().back(), "Stars|Separation =   5.00 pixel\rAngle = 53.130\u00B0");

  // "Mark stars" off: the image window is told to draw no rings; on again when the window goes.
  EXPECT_TRUE(d->StarsWindow->StarMarksShown());
  w->Item("MarkStars1")->trigger();
  EXPECT_FALSE(d->StarsWindow->StarMarksShown());

  w->Item("CopyToClipboard1")->trigger();
  const QString point = QLocale::system().decimalPoint();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            StarClipboardText(d->Stars, point.size() == 1 ? char(point[0].unicode()) : '.'));

  // "Copy all to ..": the other image's stars, measured again here.
  w->Item("CopyAllTo1")->trigger();
  EXPECT_EQ(f.Shown().back(), "Stars|The other image has no measured stars");
  EXPECT_EQ(d->Stars.Count(), 2);
  MeasureAll(second);
  second->Stars[3].SkyValid = second->Stars[3].AstroReference = true;
  second->Stars[3].RA = 12.5, second->Stars[3].Dec = 45.25;
  w->Item("CopyAllTo1")->trigger();
  ASSERT_EQ(d->Stars.Count(), 4);
  EXPECT_EQ(w->Grid()->model()->rowCount(), 5);
  EXPECT_TRUE(d->Stars[3].AstroReference);
  EXPECT_EQ(Cell(w, 3, 6), "12.500000");
  EXPECT_NEAR(d->Stars[2].CentroidX, kStars[2].X, 0.2);

  // The document's window closes: the stars window goes with it.
  QPointer<TFormStars> gone = w;
  TMainChild* child = f->Children().front();
  child->CloseDiscarding();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
  EXPECT_EQ(f->MdiArea()->subWindowList().size(), 1) << "only the second image";
}

TEST(GuiStars, StarListFilesThroughTheWindow) {
  const std::string dir = testutil::ScratchDir();
  TAstroFrame f;
  TAstroDocument* d = FieldImage(f);
  MeasureAll(d);
  d->Stars[1].SkyValid = d->Stars[1].AstroReference = true;
  d->Stars[1].RA = 283.425, d->Stars[1].Dec = 33.1;
  d->Stars[3].MagnitudeValid = d->Stars[3].PhotoReference = true;
  d->Stars[3].Magnitude = 11.25;
  TFormStars* w = OpenStars(d);
  ASSERT_NE(w, nullptr);
  const TStarList saved = d->Stars;

  // Save: the dialog proposes the image's name with ".sta"; a name without extension gets it.
  const std::string path = dir + "/list.sta";
  f.DialogAnswer = [&](QDialog& dlg) {
    auto* fd = qobject_cast<QFileDialog*>(&dlg);
    EXPECT_NE(fd, nullptr);
    if (!fd) return false;
    EXPECT_EQ(fd->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(fd->selectedFiles().value(0).endsWith("field.sta")) << fd->selectedFiles().value(0).toStdString();
    fd->selectFile(Q(dir + "/list"));
    return true;
  };
  w->Item("Save1")->trigger();
  EXPECT_EQ(testutil::ReadFile(path), StarFileText(saved));

  // Open: read back exactly (after asking, since the list holds stars).
  w->Item("DeleteCurrent1")->trigger();
  f.DialogAnswer = [&](QDialog& dlg) {
    auto* fd = qobject_cast<QFileDialog*>(&dlg);
    if (!fd) return false;
    EXPECT_EQ(fd->fileMode(), QFileDialog::ExistingFile);
    fd->selectFile(Q(path));
    return true;
  };
  f.Notes.ConfirmAnswer = false;
  w->Item("Open1")->trigger();
  EXPECT_EQ(d->Stars.Count(), 3) << "the user said no";
  ASSERT_FALSE(f.Notes.Asked.empty());
  EXPECT_EQ(f.Notes.Asked.back(), "Stars|Replace the 3 stars of the list by the 4 stars of the file ?");
  f.Notes.ConfirmAnswer = true;
  w->Item("Open1")->trigger();
  ASSERT_EQ(d->Stars.Count(), 4);
  EXPECT_EQ(StarFileText(d->Stars), StarFileText(saved));
  EXPECT_TRUE(d->Stars[1].AstroReference && d->Stars[3].PhotoReference);
  EXPECT_EQ(w->Grid()->model()->rowCount(), 5);

  // A malformed file (dropped on the frame) is refused with its line; the list stays.
  std::string text = StarFileText(saved);
  size_t third = 0;
  for (int i = 0; i < 3; ++i) third = text.find("\r\n", third) + 2;
  text.insert(third, "12.5 x7 \r\n");
  const std::string bad = dir + "/bad.sta";
  testutil::WriteFile(bad, text);
  WindowServices().OpenStarFile(*d, bad);
  ASSERT_FALSE(f.Shown().empty());
  EXPECT_EQ(f.Shown().back().rfind("Stars|Cannot read the star list bad.sta\rline 4: ", 0), 0u) << f.Shown().back();
  EXPECT_EQ(StarFileText(d->Stars), StarFileText(saved));

  // A failed write says so and leaves the file that was there.
  EXPECT_FALSE(w->WriteStarList(dir + "/no/such/folder/x.sta"));
  EXPECT_EQ(f.Shown().back(), "ERROR|Cannot write file to disk");
}

TEST(GuiStars, DroppedListOpensTheWindowAndMaximizedImagesGetAFloatingOne) {
  const std::string dir = testutil::ScratchDir();
  TAstroFrame f;
  TAstroDocument* d = FieldImage(f);
  MeasureAll(d);
  const std::string path = dir + "/drop.sta";
  ASSERT_TRUE(SaveStarFile(d->Stars, path));
  const TStarList measured = d->Stars;
  d->Stars.Clear();
  f->Children().front()->showMaximized();
  QApplication::processEvents();
  WindowServices().OpenStarFile(*d, path);
  TFormStars* w = TFormStars::Of(d);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->Floating()) << "over a maximized image the window floats";
  EXPECT_EQ(StarFileText(d->Stars), StarFileText(measured));
  EXPECT_EQ(w->Grid()->model()->rowCount(), 5);
  EXPECT_TRUE(f.Notes.Asked.empty()) << "an empty list is filled without asking";
}

// ---------------------------------------------------------------------------------------------
// The coordinates dialog

namespace {

TAstroDocument* SampleImage(TFrame& f) {
  auto img = std::make_unique<TAImage>();
  MakeSampleStarField(*img, 200, 150);
  TMainChild* c = f->AddImage(std::move(img), "sample.fits");
  QApplication::processEvents();
  return c ? c->Document() : nullptr;
}

// Typed as the window system delivers keys: to the combo box, which hands them to its line edit.
void TypeText(TFormGoto* g, const QString& text) {
  QLineEdit* e = g->TextField()->lineEdit();
  e->setFocus();
  e->selectAll();
  QTest::keyClicks(g->TextField(), text);
}

QString Label(TFormGoto* g, int i) { return g->ResultLabel(i)->text(); }

}  // namespace

TEST(GuiFind, TypingResolvesDateArrowsCarryAndOkWritesTheHeader) {
  TAstroFrame f;
  TAstroDocument* d = SampleImage(f);
  ASSERT_NE(d, nullptr);
  d->Image->Modified = false;
  int shown = 0;
  f.DialogAnswer = [&](QDialog& dlg) {
    auto* g = qobject_cast<TFormGoto*>(&dlg);
    EXPECT_NE(g, nullptr);
    if (!g) return false;
    ++shown;
    g->show();
    QApplication::setActiveWindow(g);
    EXPECT_EQ(g->windowTitle(), "Find");
    EXPECT_EQ(g->TextField()->currentText(), "18 53.7  +33 06") << "the latest entry";
    EXPECT_EQ(Label(g, 1), "18.89500");
    EXPECT_EQ(g->KindLabel()->text(), "Coordinates");

    TypeText(g, "m 51");
    EXPECT_EQ(g->TextField()->currentText(), "M 51") << "typed letters are capitals";
    EXPECT_FALSE(g->OkButton()->isEnabled());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Label(g, i), "-");

    TypeText(g, "vega");
    EXPECT_EQ(g->TextField()->currentText(), "VEGA");
    EXPECT_EQ(g->KindLabel()->text(), "Star");
    EXPECT_TRUE(g->OkButton()->isEnabled());
    const TResolveResult vega = Resolve("VEGA", g->Model().JD(), nullptr, FindOptions());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Label(g, i).toStdString(), vega.Labels[size_t(i)]) << i;
    EXPECT_TRUE(Label(g, 0).startsWith("18 36 56.")) << Label(g, 0).toStdString();
    EXPECT_TRUE(Label(g, 3).startsWith("+38 47 ")) << Label(g, 3).toStdString();
    EXPECT_TRUE(Label(g, 5).endsWith(QChar(0x00B0)) || Label(g, 2).endsWith(QChar(0x00B0)));

    // The arrows: a second past the end of the year is the next year; the month from December
    // to January of the next year; the day back over a leap day.
    TFindModel& m = g->Model();
    TDateFields fields = m.Fields;
    fields.Year = 2023, fields.Month = 12, fields.Day = 31, fields.Hour = 23, fields.Minute = 59, fields.Second = 59;
    m.SetFields(fields);
    g->Prepare(d);  // shows the fields again
    auto* sec = g->DateField(TDateField::Second);
    sec->setFocus();
    QTest::keyClick(sec, Qt::Key_Up);
    auto value = [&](TDateField df) { return g->DateField(df)->value(); };
    EXPECT_EQ(value(TDateField::Year), 2024);
    EXPECT_EQ(value(TDateField::Month), 1);
    EXPECT_EQ(value(TDateField::Day), 1);
    EXPECT_EQ(value(TDateField::Hour), 0);
    EXPECT_EQ(value(TDateField::Second), 0);
    QTest::keyClick(g->DateField(TDateField::Month), Qt::Key_Down);
    EXPECT_EQ(value(TDateField::Year), 2023);
    EXPECT_EQ(value(TDateField::Month), 12);
    QTest::keyClick(g->DateField(TDateField::Month), Qt::Key_Up);
    QTest::keyClick(g->DateField(TDateField::Month), Qt::Key_Up);
    QTest::keyClick(g->DateField(TDateField::Day), Qt::Key_Down);
    EXPECT_EQ(value(TDateField::Month), 1) << "2024-02-01 minus a day";
    EXPECT_EQ(value(TDateField::Day), 31);
    // Typed into a field: the date follows.
    auto* year = g->DateField(TDateField::Year);
    year->setFocus();
    year->selectAll();
    QTest::keyClicks(year, "2001");
    EXPECT_EQ(m.Fields.Year, 2001);
    EXPECT_DOUBLE_EQ(m.JD(), DialogJD(m.Fields, m.LocalOffset));

    // The Moon moves with the time scale; a star does not.
    TypeText(g, "moon");
    EXPECT_EQ(g->KindLabel()->text(), "Luna");
    const QString ut = Label(g, 0);
    g->TimeScale()->setCurrentIndex(1);
    if (std::fabs(m.LocalOffset) > 1e-6) { EXPECT_NE(Label(g, 0), ut); }
    g->TimeScale()->setCurrentIndex(0);

    TypeText(g, "vega");
    QTest::mouseClick(g->OkButton(), Qt::LeftButton);
    return g->result() == QDialog::Accepted;
  };
  OpenToolWindow(TToolKind::Coordinates, d);
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(d->Image->Modified);
  TAImage oracle;
  oracle.Header.SetDefaultHeader(4, 4, false, 16);
  const TResolveResult vega = Resolve("VEGA", 2451545, nullptr, FindOptions());
  oracle.Header.WriteRaDec(true, vega.Dec, vega.RA);
  std::string ra, dec, wantRa, wantDec;
  d->Image->Header.ReadPointing(ra, dec);
  oracle.Header.ReadPointing(wantRa, wantDec);
  EXPECT_EQ(ra, wantRa);
  EXPECT_EQ(dec, wantDec);
  EXPECT_EQ(FindOptions().LastFind[0], "VEGA");

  // Cancel writes nothing.
  d->Image->Modified = false;
  f.DialogAnswer = [&](QDialog& dlg) {
    auto* g = qobject_cast<TFormGoto*>(&dlg);
    EXPECT_EQ(g->TextField()->currentText(), "VEGA") << "the dialog keeps its text";
    TypeText(g, "moon");
    return false;
  };
  EXPECT_FALSE(ShowFindDialog(d));
  EXPECT_FALSE(d->Image->Modified);
}

TEST(GuiFind, HistoryOfFourKeypadImageAndCatalogue) {
  const std::string dir = testutil::ScratchDir();
  TAstroFrame f;
  TAstroDocument* d = SampleImage(f);
  ASSERT_NE(d, nullptr);
  FindOptions().MPCOrbDir = dir;  // no element files there
  FindOptions().FITSTimeOffset = 2;

  auto accept = [&](const QString& text) {
    f.DialogAnswer = [&, text](QDialog& dlg) {
      auto* g = qobject_cast<TFormGoto*>(&dlg);
      g->show();
      QApplication::setActiveWindow(g);
      TypeText(g, text);
      QTest::keyClick(g->TextField()->lineEdit(), Qt::Key_Return);  // Enter presses OK
      const bool ok = g->result() == QDialog::Accepted && !g->isVisible();
      g->hide();
      return ok;
    };
    return ShowFindDialog(d);
  };
  EXPECT_TRUE(accept("vega"));
  EXPECT_TRUE(accept("moon"));
  EXPECT_FALSE(accept("m 51")) << "nothing resolved: Enter does not close";
  EXPECT_TRUE(accept("18 53.7  +33 06"));
  EXPECT_TRUE(accept("deneb"));
  EXPECT_TRUE(accept("moon"));
  EXPECT_EQ(FindOptions().LastFind, (std::array<std::string, 4>{"MOON", "DENEB", "18 53.7  +33 06", "VEGA"}));
  KOOptions().CollectFromEngine();
  EXPECT_EQ(KOOptions().Atlas.LastFind1, "MOON");
  EXPECT_EQ(KOOptions().Atlas.LastFind4, "VEGA");

  f.DialogAnswer = [&](QDialog& dlg) {
    if (auto* cal = dlg.findChild<QCalendarWidget*>("Calendar")) {
      cal->setSelectedDate(QDate(2012, 2, 29));
      return true;
    }
    auto* g = qobject_cast<TFormGoto*>(&dlg);
    if (!g) return false;
    g->show();
    QApplication::setActiveWindow(g);
    QComboBox* cb = g->TextField();
    EXPECT_EQ(cb->count(), 4);
    EXPECT_EQ(cb->itemText(1), "DENEB");

    // The on-screen keys type into the text: a digit after a lone "M" gets a blank before it.
    g->KeyClick("<<");
    EXPECT_EQ(cb->currentText(), "");
    EXPECT_FALSE(g->OkButton()->isEnabled());
    for (const char* k : {"M", "5", "1", "<", "2"}) QTest::mouseClick(g->Key(k), Qt::LeftButton);
    EXPECT_EQ(cb->currentText(), "M 52");
    QTest::mouseClick(g->Key("_"), Qt::LeftButton);
    EXPECT_EQ(cb->currentText(), "M 52 ");

    // "Get from image": the observation time plus the offset, and the centre of the image.
    EXPECT_TRUE(g->TimeFromImageButton()->isEnabled());
    EXPECT_TRUE(g->PositionFromImageButton()->isEnabled());
    double jd;
    EXPECT_TRUE(d->Image->Header.JulianDate(jd));
    QTest::mouseClick(g->TimeFromImageButton(), Qt::LeftButton);
    TDateFields want;
    SetDialogJD(want, jd + 2.0 / 24, g->Model().LocalOffset);
    EXPECT_EQ(g->DateField(TDateField::Hour)->value(), want.Hour);
    EXPECT_EQ(g->DateField(TDateField::Day)->value(), want.Day);
    QTest::mouseClick(g->PositionFromImageButton(), Qt::LeftButton);
    std::string text;
    EXPECT_TRUE(ImagePositionText(*d->Image, text));
    EXPECT_EQ(cb->currentText().toStdString(), text);
    EXPECT_EQ(g->KindLabel()->text(), "Coordinates");
    EXPECT_TRUE(g->OkButton()->isEnabled());

    // The calendar's day goes into the fields; the time stays.
    const int hour = g->DateField(TDateField::Hour)->value();
    g->CalendarClick();
    EXPECT_EQ(g->DateField(TDateField::Year)->value(), 2012);
    EXPECT_EQ(g->DateField(TDateField::Month)->value(), 2);
    EXPECT_EQ(g->DateField(TDateField::Day)->value(), 29);
    EXPECT_EQ(g->DateField(TDateField::Hour)->value(), hour);

    // No element files: the error box; typed coordinates still work.
    EXPECT_TRUE(g->CatalogButton()->isVisible());
    QTest::mouseClick(g->CatalogButton(), Qt::LeftButton);
    EXPECT_EQ(f.Shown().back(), "Catalog|MPCORB.dat - Not found. " + dir + "/");
    EXPECT_TRUE(g->OkButton()->isEnabled());
    return false;
  };
  EXPECT_FALSE(ShowFindDialog(d));
}
