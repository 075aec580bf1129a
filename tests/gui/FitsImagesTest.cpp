// Real-world FITS in the viewer: the choice of image for files of several images (from the
// open path and from the command line's loader), the plane selector of a cube (the right
// plane's values, the status text, the question for a modified plane, a failed load, fast
// steps), the save that would lose the rest of the file, "blank" in the pointer readout and
// the blank colour of the preferences.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeWidget>
#include <cmath>
#include <limits>

#include "GuiFixture.h"
#include "TestUtil.h"
#include "app/FileLoader.h"
#include "app/PlaneBar.h"
#include "app/fImageChoice.h"
#include "app/fPref.h"
#include "windows/fSave.h"
#include "core/ImaBlank.h"
#include "files/FitsBuilder.h"
#include "visual/ImaRender.h"

using fitstest::FitsBuilder;
using guitest::Q;
using guitest::TFrame;

namespace {

// The test's scratch folder, emptied once per test (ScratchDir empties it at every call).
std::string Dir() {
  static std::string test, dir;
  const std::string now = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  if (now != test) test = now, dir = testutil::ScratchDir();
  return dir;
}

// An empty primary header, as files of extensions begin.
std::string EmptyPrimary() {
  FitsBuilder b;
  b.Card("SIMPLE", "T").Card("BITPIX", 8).Card("NAXIS", 0).Card("EXTEND", "T").End();
  return b.Build();
}

// A 16-bit image extension of w x h x planes, pixel i of plane k (1-based) holding
// k * 1000 + i % 500 + base.
std::string ImageExtension(const std::string& name, int w, int h, int planes, int base) {
  FitsBuilder e;
  e.Raw("XTENSION= 'IMAGE   '").Card("BITPIX", 16).Card("NAXIS", planes > 1 ? 3 : 2).Card("NAXIS1", w)
      .Card("NAXIS2", h);
  if (planes > 1) e.Card("NAXIS3", planes);
  e.Card("PCOUNT", 0).Card("GCOUNT", 1);
  if (!name.empty()) e.Raw("EXTNAME = '" + name + "'");
  e.End();
  for (int k = 1; k <= planes; ++k)
    for (int i = 0; i < w * h; ++i) e.I16(k * 1000 + i % 500 + base);
  return e.Build();
}

std::string Write(const std::string& name, const std::string& bytes) {
  const std::string path = Dir() + "/" + name;
  testutil::WriteFile(path, bytes);
  return path;
}

// Two images: "SCI" 40 x 30 and "ERR" 20 x 10.
std::string TwoImageFile() {
  return Write("two.fits", EmptyPrimary() + ImageExtension("SCI", 40, 30, 1, 0) + ImageExtension("ERR", 20, 10, 1, 7));
}

// A cube of 5 planes of 24 x 16 in the first extension, after an empty primary.
std::string CubeFile(const std::string& name = "cube.fits") {
  return Write(name, EmptyPrimary() + ImageExtension("CUBE", 24, 16, 5, 0));
}

// Runs the event loop until done() or a few seconds have passed.
template <class F>
bool WaitFor(F done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

// Steps the plane selector and waits until the plane is shown (or the load failed).
bool StepTo(TMainChild& c, int plane) {
  TPlaneBar* bar = c.PlaneSelector();
  QSignalSpy done(bar, &TPlaneBar::PlaneDone);
  bar->Spin()->setValue(plane);
  if (!bar->Loading()) return false;
  return WaitFor([&] { return !bar->Loading(); });
}

float Value(TMainChild& c, int x, int y) { return c.Image().MainPlane.At(x, y); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The choice of image

TEST(GuiFitsImages, ChoiceListsTheImagesAndOpensTheChosenOne) {
  TFrame f;
  const std::string path = TwoImageFile();
  QStringList rows;
  f.DialogAnswer = [&](QDialog& d) {
    auto* choice = qobject_cast<TFormImageChoice*>(&d);
    if (!choice) return false;
    QTreeWidget* list = choice->List();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* r = list->topLevelItem(i);
      rows << r->text(0) + "|" + r->text(1) + "|" + r->text(2) + "|" + r->text(3);
    }
    return choice->SelectHdu(2);
  };
  TMainChild* c = f->OpenFile(Q(path));
  ASSERT_TRUE(c);
  EXPECT_EQ(f.DialogTypes, std::vector<QString>{"TFormImageChoice"});
  EXPECT_EQ(rows, QStringList({"1|SCI|40 x 30|16-bit integer", "2|ERR|20 x 10|16-bit integer"}));
  EXPECT_EQ(c->Image().Width(), 20);
  EXPECT_EQ(c->Image().Height(), 10);
  EXPECT_EQ(c->Image().Source.Hdu, 2);
  EXPECT_EQ(Value(*c, 3, 0), 1000 + 3 + 7);
  EXPECT_TRUE(c->windowTitle().endsWith("  [ERR]")) << c->windowTitle().toStdString();
  // Not a cube: no plane selector, no plane in the status line.
  EXPECT_FALSE(c->PlaneSelector()->isVisibleTo(c));
  EXPECT_FALSE(c->StatusLine()->text().contains("plane"));

  // Cancel opens nothing and says nothing.
  f.DialogAnswer = [](QDialog&) { return false; };
  EXPECT_EQ(f->OpenFile(Q(path)), nullptr);
  EXPECT_EQ(f->Children().size(), 1);
  EXPECT_TRUE(f.Shown().empty());
}

TEST(GuiFitsImages, OneImageOpensWithoutAsking) {
  TFrame f;
  // A plain file, an empty primary with one extension, and a cube (one image of planes).
  const std::string plain = guitest::WriteRamp(Dir(), "plain.fits", 12, 8);
  const std::string oneExt = Write("one.fits", EmptyPrimary() + ImageExtension("ONLY", 16, 6, 1, 0));
  const std::string cube = CubeFile();
  for (const std::string& p : {plain, oneExt, cube}) {
    SCOPED_TRACE(p);
    TMainChild* c = f->OpenFile(Q(p));
    ASSERT_TRUE(c);
  }
  EXPECT_TRUE(f.DialogTypes.empty());
  EXPECT_EQ(f->Children().size(), 3);
  for (TMainChild* c : f->Children())
    if (c->Image().Width() == 16) {
      EXPECT_EQ(c->Image().Source.Hdu, 1);
    }
}

TEST(GuiFitsImages, CommandLineFilesAskToo) {
  TFrame f;
  const std::string two = TwoImageFile();
  const std::string plain = guitest::WriteRamp(Dir(), "plain.fits", 12, 8);
  f.DialogAnswer = [](QDialog& d) {
    auto* choice = qobject_cast<TFormImageChoice*>(&d);
    return choice && choice->SelectHdu(1);
  };
  f->TakeLoader(std::make_unique<TFileLoader>(QStringList{Q(two), Q(plain)}, KOOptions().LoadOptions()));
  ASSERT_TRUE(WaitFor([&] { return f->Children().size() == 2; }));
  EXPECT_EQ(f.DialogTypes.size(), 1u);
  int sci = 0;
  for (TMainChild* c : f->Children())
    if (c->Image().Width() == 40) {
      ++sci;
      EXPECT_EQ(c->Image().Source.Hdu, 1);
    }
  EXPECT_EQ(sci, 1);
}

TEST(GuiFitsImages, HandedOverFilesAskOneAtATime) {
  // Files handed over while a "Choose image" dialog is open wait for it: one dialog at a time,
  // never one inside another (thousands of them overflowed the stack), each file in its turn.
  TFrame f;
  const std::string two = TwoImageFile();
  int depth = 0, deepest = 0, asked = 0;
  f.DialogAnswer = [&](QDialog& d) {
    auto* choice = qobject_cast<TFormImageChoice*>(&d);
    if (!choice) return false;
    ++depth;
    deepest = std::max(deepest, depth);
    // The first dialog's wait is where the next hand-overs arrive.
    if (++asked == 1)
      for (int i = 0; i < 20; ++i) f->OpenFromOtherInstance(Q(two));
    --depth;
    return choice->SelectHdu(asked % 2 ? 1 : 2);
  };
  f->OpenFromOtherInstance(Q(two));
  ASSERT_TRUE(WaitFor([&] { return f->Children().size() == 21; }, 20000));
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(asked, 21);
  // In the order they came: the answers alternate between the two images.
  int index = 0;
  for (TMainChild* c : f->Children()) EXPECT_EQ(c->Image().Source.Hdu, ++index % 2 ? 1 : 2);
}

// ---------------------------------------------------------------------------------------------
// The plane selector

TEST(GuiFitsImages, PlaneSelectorLoadsThePlanesOfTheSameImage) {
  TFrame f;
  // The cube is the second image of its file (chosen when opened): its planes come from there.
  const std::string path =
      Write("cubes.fits", EmptyPrimary() + ImageExtension("FIRST", 24, 16, 5, 50) + ImageExtension("CUBE", 24, 16, 5, 100));
  f.DialogAnswer = [](QDialog& d) {
    auto* choice = qobject_cast<TFormImageChoice*>(&d);
    return choice && choice->List()->topLevelItem(1)->text(2) == "24 x 16 x 5 planes" && choice->SelectHdu(2);
  };
  TMainChild* c = f->OpenFile(Q(path));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Image().Source.Hdu, 2);
  TPlaneBar* bar = c->PlaneSelector();
  EXPECT_TRUE(bar->isVisibleTo(c));
  EXPECT_EQ(bar->Spin()->maximum(), 5);
  EXPECT_EQ(bar->Spin()->value(), 1);
  EXPECT_TRUE(c->StatusLine()->text().endsWith("plane 1 of 5")) << c->StatusLine()->text().toStdString();
  EXPECT_EQ(Value(*c, 5, 0), 1105);
  TAImage* shown = &c->Image();

  ASSERT_TRUE(StepTo(*c, 4));
  EXPECT_EQ(Value(*c, 5, 0), 4105);
  EXPECT_EQ(Value(*c, 2, 1), 4100 + 26);
  EXPECT_EQ(c->Image().Source.Hdu, 2);
  EXPECT_EQ(c->Image().Source.Plane, 4);
  EXPECT_TRUE(c->StatusLine()->text().endsWith("plane 4 of 5"));
  EXPECT_EQ(&c->Image(), shown);  // the same image object, new contents
  EXPECT_FALSE(c->Document()->NeedsSave());
  EXPECT_TRUE(f.Shown().empty());

  // Fast steps: only the last one counts, and nothing breaks on the way.
  for (int p : {2, 3, 5, 1, 2}) bar->Spin()->setValue(p);
  ASSERT_TRUE(WaitFor([&] { return !bar->Loading(); }));
  EXPECT_EQ(c->Image().Source.Plane, 2);
  EXPECT_EQ(Value(*c, 5, 0), 2105);
  EXPECT_EQ(bar->Spin()->value(), 2);

  // Closing while a plane loads drops the load.
  bar->Spin()->setValue(5);
  EXPECT_TRUE(bar->Loading());
  c->CloseDiscarding();
  QApplication::processEvents();
  EXPECT_TRUE(f->Children().empty());
}

TEST(GuiFitsImages, ModifiedPlaneAsksAndAFailedLoadKeepsThePlane) {
  TFrame f;
  const std::string path = CubeFile("cube2.fits");
  TMainChild* c = f->OpenFile(Q(path));
  ASSERT_TRUE(c);
  TPlaneBar* bar = c->PlaneSelector();
  c->Image().MainPlane.SetPixel(0, 0, 77);
  c->Document()->SetModified(true);

  // The usual question; Cancel keeps the modified plane and the selector where it was.
  int asked = 0;
  bool canSave = true;
  f->SaveQuestion = [&](TMainChild& child) {
    ++asked;
    canSave = child.Document()->CanSaveInPlace();
    return TSaveAnswer::Cancel;
  };
  bar->Spin()->setValue(3);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(canSave);  // "Save" over the cube is not offered
  EXPECT_FALSE(bar->Loading());
  EXPECT_EQ(bar->Spin()->value(), 1);
  EXPECT_EQ(Value(*c, 0, 0), 77);

  // Don't save: the plane is loaded and the mark goes.
  f->SaveQuestion = [&](TMainChild&) { return ++asked, TSaveAnswer::DontSave; };
  ASSERT_TRUE(StepTo(*c, 3));
  EXPECT_EQ(Value(*c, 0, 0), 3000);
  EXPECT_FALSE(c->Document()->NeedsSave());

  // Changed while the next plane was being read: asked again, and Cancel keeps the change.
  f->SaveQuestion = [&](TMainChild&) { return ++asked, TSaveAnswer::Cancel; };
  asked = 0;
  bar->Spin()->setValue(4);
  ASSERT_TRUE(bar->Loading());
  EXPECT_EQ(asked, 0);
  c->Image().MainPlane.SetPixel(0, 0, 55);
  c->Document()->SetModified(true);
  ASSERT_TRUE(WaitFor([&] { return !bar->Loading(); }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Value(*c, 0, 0), 55);
  EXPECT_EQ(c->Image().Source.Plane, 3);
  EXPECT_EQ(bar->Spin()->value(), 3);
  c->Image().MainPlane.SetPixel(0, 0, 3000);
  c->Document()->ClearModified();

  // The file goes bad under the window: the plane shown stays, with a clear message.
  testutil::WriteFile(path, EmptyPrimary().substr(0, 2000));
  ASSERT_TRUE(StepTo(*c, 5));
  EXPECT_EQ(c->Image().Source.Plane, 3);
  EXPECT_EQ(Value(*c, 0, 0), 3000);
  EXPECT_EQ(bar->Spin()->value(), 3);
  ASSERT_EQ(f.Shown().size(), 1u);
  EXPECT_NE(f.Shown()[0].find(path), std::string::npos) << f.Shown()[0];
  EXPECT_EQ(f.Shown()[0].rfind("Open|", 0), 0u) << f.Shown()[0];
}

TEST(GuiFitsImages, APlaneIsNeverSavedOverItsFile) {
  TFrame f;
  const std::string path = CubeFile("cube3.fits");
  const std::string before = testutil::ReadFile(path);
  TMainChild* c = f->OpenFile(Q(path));
  ASSERT_TRUE(c);
  TAstroDocument* doc = c->Document();
  EXPECT_FALSE(doc->CanSaveInPlace());
  // Even when asked to by name.
  EXPECT_FALSE(MasterImage().SaveDataInPlace(path, doc));
  EXPECT_TRUE(testutil::ReadFile(path) == before);
  ASSERT_EQ(f.Shown().size(), 1u);
  EXPECT_NE(f.Shown()[0].find(kMsgPartOfFile), std::string::npos);

  // Saved elsewhere, the image is that file's only one: no planes to step through there.
  const std::string other = Dir() + "/plane1.fit";
  ASSERT_TRUE(MasterImage().SaveDataInPlace(other, doc));
  EXPECT_TRUE(testutil::ReadFile(path) == before);
  EXPECT_FALSE(doc->Image->Source.IsPartOfFile());
  EXPECT_TRUE(doc->CanSaveInPlace());
  EXPECT_FALSE(c->PlaneSelector()->isVisibleTo(c));
}

// ---------------------------------------------------------------------------------------------
// Blank pixels

namespace {
// A 32-bit float image of 8 x 6 with NaN at (2, 3).
std::string NanFile() {
  FitsBuilder b;
  b.Primary(-32, {8, 6}).End();
  for (int i = 0; i < 48; ++i) b.F32(i == 3 * 8 + 2 ? std::numeric_limits<float>::quiet_NaN() : float(i));
  return Write("nan.fits", b.Build());
}
}  // namespace

TEST(GuiFitsImages, PointerReadoutSaysBlank) {
  TFrame f;
  TMainChild* c = f->OpenFile(Q(NanFile()));
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->Image().IsBlank(2, 3));
  c->PointerReadout(2, 3);
  EXPECT_EQ(f->StatusText(2), "X = 2   Y = 3   Value = blank");
  c->PointerReadout(3, 3);
  EXPECT_EQ(f->StatusText(2), "X = 3   Y = 3   Value = 27");

  // Colour: the value is blank when any channel is, and each blank channel says so.
  TAImage& im = c->Image();
  im.SetColor(true);
  ASSERT_TRUE(im.IsColor());
  im.BluePlane->SetPixel(4, 1, 5);
  im.RedPlane->MarkBlanks().Set(int64_t(1) * 8 + 4);
  c->PointerReadout(4, 1);
  EXPECT_EQ(f->StatusText(2), "X = 4   Y = 1   Value = blank  [R = blank  G = 12  B = 5]");
}

TEST(GuiFitsImages, BlankColourPreferenceReachesTheRenderer) {
  TFrame f;
  TMainChild* c = f->OpenFile(Q(NanFile()));
  ASSERT_TRUE(c);
  auto blankWord = [&] {
    const QImage v = c->ViewImage();
    return v.pixel(2, v.height() - 1 - 3) & 0xFFFFFFu;
  };
  EXPECT_EQ(KOOptions().Image.BlankColor, int32_t(kDefaultBlankColour));
  EXPECT_EQ(blankWord(), kDefaultBlankColour);

  TFormOptions form(*f);
  EXPECT_EQ(form.BlankColor->text(), "#2C344C");
  // Not a colour: refused, nothing changes.
  form.BlankColor->setText("purple");
  EXPECT_FALSE(form.StoreControls());
  EXPECT_EQ(RenderOptions().BlankColour, kDefaultBlankColour);
  form.BlankColor->setText("#ff00ff");
  ASSERT_TRUE(form.StoreControls());
  EXPECT_EQ(KOOptions().Image.BlankColor, 0xFF00FF);
  EXPECT_EQ(RenderOptions().BlankColour, 0xFF00FFu);
  // The open window shows it at once.
  EXPECT_EQ(blankWord(), 0xFF00FFu);
  // Back to the defaults with the preferences.
  TFrame::ResetRunTimeOptions();
  EXPECT_EQ(RenderOptions().BlankColour, kDefaultBlankColour);
}
