// The annotation editor on real widgets: opened and closed with annotation mode, "New", each
// field written into the selected annotation at once (and surviving a save and a reload), the
// derived centre/size and length/angle fields, following the mouse tool's selection, the keys.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <string>

#include "GuiFixture.h"
#include "TestUtil.h"
#include "annot/uAnnotate.h"
#include "core/ImaColor.h"
#include "doc/DocOpen.h"
#include "visual/Visu.h"
#include "widgets/ColorSwatch.h"
#include "widgets/NumEdit.h"
#include "windows/DocHub.h"
#include "windows/OutputWindows.h"
#include "windows/fAnnotate.h"

namespace {

using guitest::Q;
using guitest::TFrame;

TAstroDocument* OpenDoc(TFrame& f, int w, int h) {
  auto doc = TAstroDocument::NewBlank(w, h, false, true);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) doc->Image->MainPlane.Row(y)[x] = float((x * 7 + y * 3) % 50);
  doc->Image->SetDefaultHeader(16);
  doc->RecomputeStatistics();
  AutoViewRange(*doc->Image);
  TAstroDocument* d = doc.get();
  f->ShowDocument(std::move(doc));
  QApplication::processEvents();
  return d;
}

// The editor shown by annotation mode.
TFormAnnotate& EnterAnnotationMode(TFrame& f) {
  f->Action("annot-create")->trigger();
  EXPECT_TRUE(KOOptions().IsAnnotationMode());
  TFormAnnotate* e = TFormAnnotate::Existing();
  EXPECT_NE(e, nullptr);
  EXPECT_TRUE(e->isVisible());
  return *e;
}

// Types into a number field that has the focus, as a user does.
void TypeInto(TNumEdit* e, const char* text) {
  QApplication::setActiveWindow(e->window());
  e->setFocus();
  e->selectAll();
  QTest::keyClicks(e, text);
}

TEST(GuiAnnotEditor, EveryFieldIsWrittenLiveAndSurvivesSaveAndReload) {
  const std::string dir = testutil::ScratchDir();
  SetUserDataFolder(dir + "/data");
  QImage logo(8, 8, QImage::Format_RGB32);
  logo.fill(Qt::red);
  ASSERT_TRUE(logo.save(Q(LogoFolder() + "star.png")));
  TFrame f;
  RegisterOutputWindows(*f);
  TAstroDocument* d = OpenDoc(f, 400, 300);
  TFormAnnotate& e = EnterAnnotationMode(f);
  EXPECT_EQ(e.windowTitle(), "Annotations");

  // "New": an annotation from the fields, in the middle of the view, selected.
  e.ButNew->click();
  ASSERT_EQ(d->Annotations.Count(), 1);
  TAnnotation& a = *d->Annotations.Item(0);
  EXPECT_TRUE(a.Selected);
  int cx, cy;
  d->ViewCentre(cx, cy);
  EXPECT_EQ(a.CentreX(), cx);
  EXPECT_EQ(a.FrameWidth(), TAnnotation().FrameWidth()) << "the model's default frame";
  EXPECT_EQ(a.FontName, QFontDatabase::hasFamily("Calibri") ? "Calibri" : "Arial") << "not a substitute's name";
  EXPECT_EQ(e.windowTitle(), "Annotations  [1/1]");

  struct TCase {
    const char* What;
    std::function<void()> Change;
    std::function<bool()> Written;
  };
  const TCase cases[] = {
      {"kind", [&] { e.CBKind->setCurrentIndex(akEllipse); }, [&] { return a.Kind == akEllipse; }},
      {"text", [&] { e.MeText->setPlainText("first\nsecond"); }, [&] { return a.Text == "first\r\nsecond"; }},
      {"font size", [&] { e.EDFontSize->setValue(20); }, [&] { return a.FontSize == 20; }},
      {"bold", [&] { e.ButB->click(); }, [&] { return a.FontStyle == 1; }},
      {"italic", [&] { e.ButI->click(); }, [&] { return a.FontStyle == 3; }},
      {"text position", [&] { e.CBTextPos->setCurrentIndex(3); }, [&] { return a.TextPosition == 3; }},
      {"shape colour",
       [&] {
         e.ShColShape->AskColor = [](int32_t& c) { return c = 0x112233, true; };
         QTest::mouseClick(e.ShColShape, Qt::LeftButton);
       },
       [&] { return a.ShapeColor == 0x112233 && a.TextColor != 0x112233; }},
      {"both colours",
       [&] {
         e.ShColText->AskColor = [](int32_t& c) { return c = 0x445566, true; };
         QTest::mouseClick(e.ShColText, Qt::RightButton);
       },
       [&] { return a.ShapeColor == 0x445566 && a.TextColor == 0x445566; }},
      {"line width", [&] { e.EdWidth->setValue(7); }, [&] { return a.LineWidth == 7; }},
      {"transparency", [&] { e.EdTransparency->setValue(35); }, [&] { return a.Transparency == 35; }},
      {"x1", [&] { TypeInto(e.EdX1, "60"); }, [&] { return a.X1 == 60; }},
      {"y2", [&] { TypeInto(e.EdY2, "211"); }, [&] { return a.Y2 == 211; }},
      {"centre and width", [&] { e.CBKind->setCurrentIndex(akRectangle), TypeInto(e.EdCX, "100"), TypeInto(e.EdSX, "51"); },
       [&] { return a.X1 == 75 && a.X2 == 125; }},
      {"ruler sections", [&] { e.CBKind->setCurrentIndex(akRuler), e.EdTicks->setValue(5); }, [&] { return a.Sections == 5; }},
      {"logo", [&] { e.CBKind->setCurrentIndex(akLogo), e.CBLogoFileName->setCurrentIndex(e.CBLogoFileName->findText("star.png")); },
       [&] { return a.Kind == akLogo && a.Logo.LogoLoaded; }},
      {"arrow", [&] {
         e.CBKind->setCurrentIndex(akArrow);
         TypeInto(e.EdX1, "0"), TypeInto(e.EdY1, "0"), TypeInto(e.EdX2, "30"), TypeInto(e.EdY2, "40");
       },
       [&] { return a.Kind == akArrow && a.X2 == 30 && a.Y2 == 40; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    d->Annotations.Modified = false;
    c.Change();
    EXPECT_TRUE(c.Written());
    EXPECT_TRUE(d->Annotations.Modified);
  }
  // The arrow's derived fields: length and angle; typing a length moves the end, and the field
  // being typed in keeps the user's text.
  EXPECT_EQ(e.EdSX->Value(), 49);
  EXPECT_EQ(e.EdSY->Value(), 53.1);
  EXPECT_EQ(e.GroupSize->title(), "Length, Angle");
  TypeInto(e.EdSX, "99");
  EXPECT_EQ(e.EdSX->text(), "99");
  EXPECT_EQ(a.X2, 60);
  EXPECT_EQ(a.Y2, 80);
  EXPECT_TRUE(e.LabTicks->isHidden());
  EXPECT_TRUE(e.CBLogoFileName->isHidden());

  // Written into the header on save, read back on load.
  e.CBKind->setCurrentIndex(akTextBox);
  EXPECT_EQ(e.LabTransparency->text(), "Opacity");
  const std::string path = dir + "/annotated.fits";
  ASSERT_TRUE(MasterImage().SaveDataInPlace(path, d));
  TOpenResult back = OpenDocumentFile(path);
  ASSERT_TRUE(back.Document);
  ASSERT_EQ(back.Document->Annotations.Count(), 1);
  const TAnnotation& r = *back.Document->Annotations.Item(0);
  EXPECT_EQ(r.FormatAnnotation(), a.FormatAnnotation());
  EXPECT_EQ(r.Text, "first\r\nsecond");
  EXPECT_EQ(r.ShapeColor, 0x445566);
  EXPECT_EQ(r.Transparency, 35);
  SetUserDataFolder("");
}

TEST(GuiAnnotEditor, FollowsTheMouseToolAndTheKeys) {
  TFrame f;
  RegisterOutputWindows(*f);
  TAstroDocument* d = OpenDoc(f, 200, 150);
  TFormAnnotate& e = EnterAnnotationMode(f);
  for (int k : {akCircle, akCross}) {
    auto a = std::make_unique<TAnnotation>();
    a->Kind = k;
    a->X1 = 10 + 40 * k, a->Y1 = 20, a->X2 = 30 + 40 * k, a->Y2 = 40;
    d->Annotations.Add(std::move(a));
  }
  // Nothing selected: the fields prepare the next "New" and Delete is off.
  e.ShowAnnotation();
  EXPECT_FALSE(e.ButDelete->isEnabled());
  EXPECT_EQ(e.windowTitle(), "Annotations");
  // The mouse tool selects the second one.
  d->Annotations.Select(d->Annotations.Item(1));
  DocHub().AnnotationsEdited(d);
  EXPECT_EQ(e.CBKind->currentIndex(), akCross);
  EXPECT_EQ(e.EdX1->Value(), 10 + 40 * akCross);
  EXPECT_EQ(e.windowTitle(), "Annotations  [2/2]");
  EXPECT_TRUE(e.ButDelete->isEnabled());
  // ... and drags it: the editor shows where it went.
  d->Annotations.Item(1)->X1 += 5;
  DocHub().AnnotationsEdited(d);
  EXPECT_EQ(e.EdX1->Value(), 15 + 40 * akCross);

  // Ctrl+Shift with the arrows moves every annotation one pixel, also from a field with the
  // focus (whose own Up would step its value).
  QApplication::setActiveWindow(&e);
  e.EdWidth->setFocus();
  QTest::keyClick(e.EdWidth, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(e.EdWidth, Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(d->Annotations.Item(0)->X1, 10 + 40 * akCircle + 1);
  EXPECT_EQ(d->Annotations.Item(0)->Y1, 21);
  EXPECT_EQ(e.EdWidth->value(), 2) << "the key went to the annotations, not the field";

  // Delete keeps a copy for Undelete; Previous walks the list.
  e.ButDelete->click();
  EXPECT_EQ(d->Annotations.Count(), 1);
  EXPECT_TRUE(e.Editor().CanUndelete(*d));
  e.Editor().Undelete(*d);
  EXPECT_EQ(d->Annotations.Count(), 2);

  // Switching annotation mode off hides the editor; closing the editor switches it off.
  f->Action("annot-create")->trigger();
  EXPECT_FALSE(KOOptions().IsAnnotationMode());
  EXPECT_FALSE(e.isVisible());
  EnterAnnotationMode(f);
  e.close();
  EXPECT_FALSE(KOOptions().IsAnnotationMode());
  EXPECT_EQ(DocHub().EditMode(), 0);
  f->UpdateAnyimageMenus();
  EXPECT_FALSE(f->Action("annot-create")->isChecked());
}

}  // namespace
