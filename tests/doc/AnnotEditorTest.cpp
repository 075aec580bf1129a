// The annotation editor: every field written into the annotation survives save and reload;
// the derived length, angle, centre and size; New, Delete, Undelete, Copy and Paste.
#include <gtest/gtest.h>

#include <functional>

#include "TestUtil.h"
#include "doc/DocAnnotEditor.h"
#include "doc/DocOpen.h"
#include "doc/DocOptions.h"
#include "doc/DocTestUtil.h"
#include "files/ImaFiles.h"

namespace {

// Compares the stored fields one by one. Derived values such as SizeX, SizeY and CentreX are not
// compared.
bool SameFields(const TAnnotationFields& a, const TAnnotationFields& b) {
  return a.Kind == b.Kind && a.Text == b.Text && a.X1 == b.X1 && a.Y1 == b.Y1 && a.X2 == b.X2 &&
         a.Y2 == b.Y2 && a.FontName == b.FontName && a.FontSize == b.FontSize &&
         a.TextPosition == b.TextPosition && a.Bold == b.Bold && a.Italic == b.Italic &&
         a.TextColor == b.TextColor && a.ShapeColor == b.ShapeColor && a.LineWidth == b.LineWidth &&
         a.Sections == b.Sections && a.Transparency == b.Transparency && a.LogoName == b.LogoName;
}

TEST(AnnotEditor, EveryFieldSurvivesSaveAndReload) {
  const std::string dir = testutil::ScratchDir();
  // User data goes to a scratch folder, so the logo file written next exists in LogoFolder for the
  // logo change.
  SetUserDataFolder(dir);
  testutil::WriteFile(LogoFolder() + "club.png", "not really a picture");
  struct Change {
    const char* Name;
    std::function<void(TAnnotationFields&)> Apply;
  } changes[] = {
      {"kind", [](TAnnotationFields& f) { f.Kind = akCrossNE; }},
      {"text", [](TAnnotationFields& f) { f.Text = "M 31 \xc3\xa9toile 100%"; }},
      {"two lines", [](TAnnotationFields& f) { f.Text = "first\r\nsecond"; }},
      {"x1", [](TAnnotationFields& f) { f.X1 = -37; }},
      {"y1", [](TAnnotationFields& f) { f.Y1 = 12; }},
      {"x2", [](TAnnotationFields& f) { f.X2 = 40000; }},
      {"y2", [](TAnnotationFields& f) { f.Y2 = 999; }},
      {"font", [](TAnnotationFields& f) { f.FontName = "DejaVu Sans"; }},
      {"size", [](TAnnotationFields& f) { f.FontSize = 37; }},
      {"position", [](TAnnotationFields& f) { f.TextPosition = 3; }},
      {"bold", [](TAnnotationFields& f) { f.Bold = true; }},
      {"italic", [](TAnnotationFields& f) { f.Italic = true; }},
      {"text colour", [](TAnnotationFields& f) { f.TextColor = 0x123456; }},
      {"shape colour", [](TAnnotationFields& f) { f.ShapeColor = 0xFEDCBA; }},
      {"width", [](TAnnotationFields& f) { f.LineWidth = 17; }},
      {"sections", [](TAnnotationFields& f) { f.Sections = 42; }},
      {"transparency", [](TAnnotationFields& f) { f.Transparency = 65; }},
      {"logo", [](TAnnotationFields& f) { f.Kind = akLogo; f.LogoName = "club.png"; }},
  };
  // Each change is applied alone to a fresh document holding one labelled rectangle, so a field
  // that fails to survive shows up under its own name.
  for (const Change& c : changes) {
    SCOPED_TRACE(c.Name);
    auto doc = doctest::MakeDoc(64, 48);
    doctest::TFakeView view;
    doc->View = &view;
    // With a label: the card form stores the font only for annotations that have one.
    auto a = std::make_unique<TAnnotation>();
    a->Kind = akRectangle;
    a->Text = "label";
    doc->Annotations.Add(std::move(a));
    doc->Annotations.SelectLast();
    TAnnotationEditor editor;
    TAnnotationFields f = FieldsOf(*doc->Annotations.Item(0));
    c.Apply(f);
    // FieldsChanged must return fields equal to the edited ones, mark the list modified and update
    // the views at least once.
    const TAnnotationFields shown = editor.FieldsChanged(*doc, f);
    EXPECT_TRUE(SameFields(shown, f));
    EXPECT_TRUE(doc->Annotations.Modified);
    EXPECT_GE(view.Count("UpdateViews"), 1);
    const std::string path = dir + "/a.fits";
    // The header is prepared and the image saved to FITS. The reopened document must then hold one
    // annotation with equal fields.
    doc->PrepareHeaderForSave(DocOptions());
    std::string message;
    ASSERT_TRUE(SaveImageFile(*doc->Image, path, message)) << message;
    doc->View = nullptr;
    TOpenResult back = OpenDocumentFile(path);
    ASSERT_TRUE(back.Document);
    ASSERT_EQ(back.Document->Annotations.Count(), 1);
    EXPECT_TRUE(SameFields(FieldsOf(*back.Document->Annotations.Item(0)), f));
  }
  SetUserDataFolder("");
}

TEST(AnnotEditor, DerivedGroups) {
  TAnnotationFields f;
  f.Kind = akArrow;
  f.X1 = 0, f.Y1 = 0, f.X2 = 30, f.Y2 = 40;
  TAnnotation a;
  // Storing and reading back fills SizeX and SizeY from the end points.
  StoreFields(f, a);
  f = FieldsOf(a);
  EXPECT_DOUBLE_EQ(f.SizeX, 49);
  EXPECT_DOUBLE_EQ(f.SizeY, 53.1);
  EXPECT_EQ(KindLabels(akArrow).SizeGroup, "Length, Angle");
  f.SizeX = 99;
  // For an arrow, SizeX is in the length group. Editing it moves the second end out along the same
  // line, from (30, 40) to (60, 80).
  ApplyGeometryEdit(f, TGeometryField::SizeX);
  EXPECT_EQ(f.X2, 60);
  EXPECT_EQ(f.Y2, 80);
  a.Kind = akRuler;
  a.X2 = 30, a.Y2 = 40;
  EXPECT_DOUBLE_EQ(FieldsOf(a).SizeX, 48);
  TAnnotationFields r;
  r.Kind = akRectangle;
  r.CentreX = 100;
  r.SizeX = 51;
  // For a rectangle, a size edit keeps the centre: 75 and 125 lie either side of 100.
  ApplyGeometryEdit(r, TGeometryField::SizeX);
  EXPECT_EQ(r.X1, 75);
  EXPECT_EQ(r.X2, 125);
  EXPECT_DOUBLE_EQ(r.CentreX, 100);
  EXPECT_EQ(KindLabels(akTextBox).Transparency, "Opacity");
  EXPECT_TRUE(KindLabels(akRuler).ShowSections);
  EXPECT_FALSE(KindLabels(akArrow).ShowSections);
}

TEST(AnnotEditor, NewDeleteUndeleteCopyPaste) {
  auto one = doctest::MakeDoc(100, 80), two = doctest::MakeDoc(100, 80);
  doctest::TFakeView v1, v2;
  one->View = &v1;
  two->View = &v2;  // its centre is (7, 7)
  DocOptions().ShowAnnotations = true;
  TAnnotationEditor editor;
  TAnnotationFields f;
  f.X1 = 0, f.Y1 = 0, f.X2 = 10, f.Y2 = 6;
  // New adds and selects the annotation, and the caption counts it as 1 of 1.
  TAnnotation* a = editor.New(*one, f);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->CentreX(), 7);
  EXPECT_EQ(a->CentreY(), 7);
  EXPECT_TRUE(a->Selected);
  EXPECT_EQ(EditorCaption(one->Annotations), "Annotations  [1/1]");
  // Copy and paste onto itself: moved aside by (6, -6).
  editor.Copy(*one);
  ASSERT_TRUE(editor.CanPaste());
  editor.Paste(*one);
  ASSERT_EQ(one->Annotations.Count(), 2);
  EXPECT_EQ(one->Annotations.Item(1)->X1, a->X1 + 6);
  EXPECT_EQ(one->Annotations.Item(1)->Y1, a->Y1 - 6);
  // Deleting in one image and then in another forgets the first one's deletion.
  editor.Delete(*one);
  EXPECT_EQ(one->Annotations.Count(), 1);
  EXPECT_TRUE(editor.CanUndelete(*one));
  editor.New(*two, f);
  two->Annotations.SelectLast();
  // New clears the undelete list too; delete in the second image.
  editor.Delete(*two);
  EXPECT_FALSE(editor.CanUndelete(*one));
  EXPECT_TRUE(editor.CanUndelete(*two));
  // Undelete restores the one annotation and empties the list, so a second undelete is not
  // offered.
  editor.Undelete(*two);
  EXPECT_EQ(two->Annotations.Count(), 1);
  EXPECT_FALSE(editor.CanUndelete(*two));
  // Keys: mirror and move every annotation.
  const int x1 = one->Annotations.Item(0)->X1;
  // The Right key moves the annotation one pixel in x.
  editor.Key(*one, TAnnotationEditor::TKey::Right);
  EXPECT_EQ(one->Annotations.Item(0)->X1, x1 + 1);
  // Closing a document also drops its undelete list.
  editor.DocumentClosed(*two);
  EXPECT_FALSE(editor.CanUndelete(*two));
  // The views are locals declared after the documents and destroyed before them, so the documents'
  // pointers to them are cleared here.
  one->View = two->View = nullptr;
}

}  // namespace
