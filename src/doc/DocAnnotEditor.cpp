/*
 * Converts between an annotation and the flat set of fields its editor window shows, and runs the
 * editor's commands on a document. FieldsOf copies the stored values and then Derive fills a
 * second geometry group from the corners. A field edit goes through FieldsChanged, which writes
 * the fields with StoreFields and reloads them, while ApplyGeometryEdit turns an edited derived
 * field back into corners. The editor keeps one clip for Copy and Paste, and an undelete list tied
 * to a single document through UndeleteOwner; New and DocumentClosed reset that list.
 */
#include "doc/DocAnnotEditor.h"

#include <cmath>
#include <cstdio>

#include "core/ImaColor.h"
#include "doc/DocOptions.h"
#include "doc/uAstroDoc.h"

namespace {

// Arrow and Ruler are kept as a base point, a length and an angle; every other kind is kept as a
// box.
bool IsLine(int kind) { return kind == akArrow || kind == akRuler; }
double LineExtra(int kind) { return kind == akArrow ? 1 : 2; }
double Tenth(double v) { return std::nearbyint(v * 10) / 10; }
int RoundInt(double v) { return static_cast<int>(std::nearbyint(v)); }

// Example for an Arrow from (0,0) to (3,4): hypot gives 5, minus 1 is a length of 4.0, and atan2
// gives 53.13°, shown as 53.1. For a box with X1 100 and X2 200: the centre is 150 and the width
// is 101, because both corners count.
void Derive(TAnnotationFields& f) {
  if (IsLine(f.Kind)) {
    const double dx = double(f.X2) - f.X1, dy = double(f.Y2) - f.Y1;
    f.CentreX = f.X1;
    f.CentreY = f.Y1;
    f.SizeX = Tenth(std::hypot(dx, dy) - LineExtra(f.Kind));
    f.SizeY = Tenth(std::atan2(dy, dx) * 180 / M_PI);
  } else {
    // Integer halves truncate toward zero, as the fields show them.
    f.CentreX = (int64_t(f.X1) + f.X2) / 2;
    // The sums are widened to 64 bits so that two large corners cannot overflow. For X1 -3 and X2
    // 0 the centre is -3/2, which gives -1.
    f.CentreY = (int64_t(f.Y1) + f.Y2) / 2;
    f.SizeX = std::llabs(int64_t(f.X1) - f.X2) + 1;
    f.SizeY = std::llabs(int64_t(f.Y1) - f.Y2) + 1;
  }
}

}  // namespace

TAnnotationFields FieldsOf(const TAnnotation& a) {
  TAnnotationFields f;
  f.Kind = a.Kind;
  f.Text = a.Text;
  f.X1 = a.X1, f.Y1 = a.Y1, f.X2 = a.X2, f.Y2 = a.Y2;
  f.FontName = a.FontName;
  f.FontSize = a.FontSize;
  f.TextPosition = a.TextPosition;
  // FontStyle holds bold as 1 and italic as 2, so 3 means both; StoreFields rebuilds it the same
  // way.
  f.Bold = a.FontStyle == 1 || a.FontStyle == 3;
  f.Italic = a.FontStyle == 2 || a.FontStyle == 3;
  f.TextColor = a.TextColor;
  f.ShapeColor = a.ShapeColor;
  f.LineWidth = a.LineWidth;
  f.Sections = a.Sections;
  f.Transparency = a.Transparency;
  f.LogoName = a.Kind == akLogo ? a.Logo.StoredName() : std::string();
  // A stored name may be a path of a picture read before; the list shows names only.
  const size_t slash = f.LogoName.find_last_of('/');
  // Only the part after the last '/' is kept, so "a/b/star.png" becomes "star.png".
  if (slash != std::string::npos) f.LogoName.erase(0, slash + 1);
  Derive(f);
  return f;
}

void StoreFields(const TAnnotationFields& f, TAnnotation& a) {
  a.Kind = f.Kind;
  a.Text = f.Text;
  a.X1 = f.X1, a.Y1 = f.Y1, a.X2 = f.X2, a.Y2 = f.Y2;
  a.FontName = f.FontName;
  a.FontSize = f.FontSize;
  a.TextPosition = static_cast<uint8_t>(f.TextPosition);
  a.FontStyle = (f.Bold ? 1 : 0) + (f.Italic ? 2 : 0);
  a.TextColor = f.TextColor;
  a.ShapeColor = f.ShapeColor;
  a.LineWidth = f.LineWidth;
  a.Sections = f.Sections;
  a.Transparency = f.Transparency;
  // The stripped current name is compared first, so saving an unchanged logo choice does not load
  // the logo again.
  if (a.Kind == akLogo && FieldsOf(a).LogoName != f.LogoName) a.LoadLogo(f.LogoName);
}

// For lines, both derived edits rebuild the end point. Example: an Arrow with base (10,10), length
// 4 and angle 90 gives L = 5, so X2 = 10 and Y2 = 15. For boxes, only the changed axis is rebuilt:
// CentreX 150 with SizeX 101 gives X1 100 and X2 200. The final Derive call replaces the typed
// values with the ones the rounded corners really give.
void ApplyGeometryEdit(TAnnotationFields& f, TGeometryField changed) {
  if (IsLine(f.Kind)) {
    f.X1 = RoundInt(f.CentreX);
    f.Y1 = RoundInt(f.CentreY);
    const double t = f.SizeY * M_PI / 180, L = f.SizeX + LineExtra(f.Kind);
    f.X2 = f.X1 + RoundInt(std::cos(t) * L);
    f.Y2 = f.Y1 + RoundInt(std::sin(t) * L);
  } else if (changed == TGeometryField::CentreX || changed == TGeometryField::SizeX) {
    // A width that rounds below 1 is raised to 1, so the box never turns inside out.
    const int cx = RoundInt(f.CentreX), sx = std::max(1, RoundInt(f.SizeX));
    f.X1 = cx - sx / 2;
    f.X2 = f.X1 + sx - 1;
  } else {
    const int cy = RoundInt(f.CentreY), sy = std::max(1, RoundInt(f.SizeY));
    f.Y1 = cy - sy / 2;
    f.Y2 = f.Y1 + sy - 1;
  }
  Derive(f);
}

TKindLabels KindLabels(int kind) {
  TKindLabels l;
  l.ShowSections = kind == akRuler;
  l.ShowLogo = kind == akLogo;
  l.Transparency = kind == akTextBox ? "Opacity" : "Transparency";
  l.SizeGroup = IsLine(kind) ? "Length, Angle" : "Size X-Y";
  l.CentreGroup = IsLine(kind) ? "Base X-Y" : "Center X-Y";
  return l;
}

std::string EditorCaption(const TAnnotationList& list) {
  const int i = list.SelectedIndex();
  if (i < 0) return "Annotations";
  char buf[64];
  // The index is zero-based, so the first annotation shows as "[1/n]".
  std::snprintf(buf, sizeof buf, "  [%d/%d]", i + 1, list.Count());
  return std::string("Annotations") + buf;
}

// ---- the editor's commands ----

void TAnnotationEditor::Refresh(TAstroDocument& doc) {
  doc.Annotations.Modified = true;
  doc.UpdateViews();
}

TAnnotationFields TAnnotationEditor::FieldsChanged(TAstroDocument& doc, const TAnnotationFields& f) {
  TAnnotation* a = doc.Annotations.SelectedItem();
  if (!a) return f;
  StoreFields(f, *a);
  // An edit turns annotations on, so the change can be seen.
  DocOptions().ShowAnnotations = true;
  Refresh(doc);
  return FieldsOf(*a);
}

TAnnotation* TAnnotationEditor::New(TAstroDocument& doc, const TAnnotationFields& f) {
  UndeleteList.Clear();
  UndeleteOwner = nullptr;
  auto a = std::make_unique<TAnnotation>();
  StoreFields(f, *a);
  // The annotation is shifted so that its centre lands on (cx, cy) as they stand after ViewCentre.
  int cx = doc.Image->Width() / 2, cy = doc.Image->Height() / 2;
  doc.ViewCentre(cx, cy);
  const int dx = cx - a->CentreX(), dy = cy - a->CentreY();
  a->X1 += dx, a->X2 += dx, a->Y1 += dy, a->Y2 += dy;
  TAnnotation* added = doc.Annotations.Add(std::move(a));
  // NudgeDuplicate runs after Add, so the new annotation is compared with those already present.
  doc.Annotations.NudgeDuplicate(added);
  doc.Annotations.Select(added);
  Refresh(doc);
  return added;
}

void TAnnotationEditor::Delete(TAstroDocument& doc) {
  TAnnotation* a = doc.Annotations.SelectedItem();
  // Delete does nothing while annotations are hidden, so a selection that cannot be seen is not
  // removed.
  if (!a || !DocOptions().ShowAnnotations) return;
  // A deletion on another document first drops the copies kept for the previous one.
  if (UndeleteOwner != &doc) {
    UndeleteList.Clear();
    UndeleteOwner = &doc;
  }
  // The kept copy is unselected so that Undelete can choose the selection itself.
  auto copy = a->Clone();
  copy->Selected = false;
  UndeleteList.Add(std::move(copy));
  doc.Annotations.DeleteSelected();
  doc.Annotations.SelectLast();
  Refresh(doc);
}

bool TAnnotationEditor::CanUndelete(const TAstroDocument& doc) const {
  return UndeleteOwner == &doc && !UndeleteList.IsEmpty();
}

void TAnnotationEditor::Undelete(TAstroDocument& doc) {
  if (!CanUndelete(doc)) return;
  // Copies come back newest first, one per call.
  auto a = UndeleteList.Last()->Clone();
  a->Selected = false;
  UndeleteList.DeleteLast();
  doc.Annotations.Add(std::move(a));
  doc.Annotations.SelectLast();
  Refresh(doc);
}

void TAnnotationEditor::Copy(const TAstroDocument& doc) {
  if (const TAnnotation* a = doc.Annotations.SelectedItem()) {
    // Each Copy replaces the clip. Paste clones it, so it can be pasted any number of times.
    Clip = a->Clone();
    Clip->Selected = false;
  }
}

void TAnnotationEditor::Paste(TAstroDocument& doc) {
  if (!Clip) return;
  TAnnotation* added = doc.Annotations.Add(Clip->Clone());
  doc.Annotations.NudgeDuplicate(added);
  doc.Annotations.Select(added);
  Refresh(doc);
}

void TAnnotationEditor::Previous(TAstroDocument& doc) {
  // With nothing selected, both Previous and Next start by calling Reselect instead of stepping.
  if (doc.Annotations.SelectedIndex() < 0) doc.Annotations.Reselect();
  else doc.Annotations.SelectPrevious();
  doc.UpdateViews();
}

void TAnnotationEditor::Next(TAstroDocument& doc) {
  if (doc.Annotations.SelectedIndex() < 0) doc.Annotations.Reselect();
  else doc.Annotations.SelectNext();
  doc.UpdateViews();
}

void TAnnotationEditor::Key(TAstroDocument& doc, TKey key) {
  TAnnotationList& l = doc.Annotations;
  switch (key) {
    case TKey::PageUp: l.MirrorY(doc.Image->Height()); break;
    case TKey::PageDown: l.MirrorX(doc.Image->Width()); break;
    case TKey::Left: l.MoveAll(-1, 0); break;
    case TKey::Right: l.MoveAll(1, 0); break;
    // Up moves by +1 in y and Down by -1, matching the header's rule that up is +y.
    case TKey::Up: l.MoveAll(0, 1); break;
    case TKey::Down: l.MoveAll(0, -1); break;
  }
  Refresh(doc);
}

void TAnnotationEditor::DocumentClosed(const TAstroDocument& doc) {
  // Only the closing document's deletions are dropped, because Undelete must never add them to
  // another document.
  if (UndeleteOwner == &doc) {
    UndeleteList.Clear();
    UndeleteOwner = nullptr;
  }
}
