// The annotation editor's logic: the fields it shows for an annotation (with the derived
// centre/size or base/length/angle groups), writing every field back, the kind-dependent
// labels, and its buttons and menu (New, Delete, Undelete, Copy, Paste, Previous, Next, the
// mirror and move keys). The always-on-top window shows these fields and calls these
// functions on every change, so the selected annotation is edited live.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "annot/uAnnotate.h"

class TAstroDocument;

struct TAnnotationFields {
  int Kind = akRectangle;
  std::string Text;  // several lines joined with CR LF
  int X1 = 100, Y1 = 100, X2 = 200, Y2 = 150;
  std::string FontName = "Arial";
  int FontSize = 11;  // 6 ... 96
  int TextPosition = 0;
  bool Bold = false, Italic = false;
  int32_t TextColor = 0xD8D8B8, ShapeColor = 0xD8D8B8;  // the swatches' default
  int LineWidth = 2;      // "Size" 1 ... 20
  int Sections = 1;       // 1 ... 50
  int Transparency = 0;   // 0 ... 100
  std::string LogoName;   // "Logo" only; "" for none
  // The second coordinate groups: for "Arrow" and "Ruler" the base (X1, Y1), the length and
  // the angle in degrees (both to 0.1); for the other kinds the centre and the size.
  double CentreX = 0, CentreY = 0, SizeX = 0, SizeY = 0;
};

// LoadFields: every field from the annotation, the derived groups computed.
TAnnotationFields FieldsOf(const TAnnotation& a);
// StoreFields: every field into the annotation (the logo loaded by name for "Logo").
void StoreFields(const TAnnotationFields& f, TAnnotation& a);

enum class TGeometryField { CentreX, CentreY, SizeX, SizeY };
// After the user changed one of the derived fields: the corners that follow from it. Arrow
// and Ruler: X2 = X1 + round(cos angle x (length + c)), Y2 likewise (c = 1 for Arrow, 2 for
// Ruler); others: a change of the centre x or width gives X1 = CX - SX div 2 and X2 = X1 + SX
// - 1, of the centre y or height likewise Y1, Y2.
void ApplyGeometryEdit(TAnnotationFields& f, TGeometryField changed);

// Labels that depend on the kind.
struct TKindLabels {
  bool ShowSections = false;  // "Sections" only for "Ruler"
  bool ShowLogo = false;      // the logo list only for "Logo"
  std::string Transparency;   // "Opacity" for "Text box", else "Transparency"
  std::string SizeGroup;      // "Length, Angle" or "Size X-Y"
  std::string CentreGroup;    // "Base X-Y" or "Center X-Y"
};
TKindLabels KindLabels(int kind);
// "Annotations", followed by "  [i/n]" when one is selected.
std::string EditorCaption(const TAnnotationList& list);

// The editor's buttons and menu on a document. The undelete list belongs to one document at a
// time; the copied annotation lives as long as the editor.
class TAnnotationEditor {
 public:
  // A field changed (or a swatch or B/I): every field into the selected annotation, the
  // annotations shown, the document's annotations marked changed and its views refreshed.
  // Without a selection nothing changes. Returns the annotation's fields as reloaded (the
  // derived ones follow).
  TAnnotationFields FieldsChanged(TAstroDocument& doc, const TAnnotationFields& f);
  // "New": the undelete list is cleared; an annotation with the fields, centred on the view's
  // centre, moved aside when it lands on another, becomes the only selection.
  TAnnotation* New(TAstroDocument& doc, const TAnnotationFields& f);
  // "Delete" (annotations shown and one selected): a copy kept for "Undelete", deleted, the
  // last one selected.
  void Delete(TAstroDocument& doc);
  bool CanUndelete(const TAstroDocument& doc) const;
  void Undelete(TAstroDocument& doc);
  void Copy(const TAstroDocument& doc);
  bool CanPaste() const { return Clip != nullptr; }
  void Paste(TAstroDocument& doc);
  void Previous(TAstroDocument& doc);
  void Next(TAstroDocument& doc);
  // Ctrl+Shift keys: PageUp mirrors top to bottom, PageDown left to right, the arrows move
  // every annotation by one pixel (up is +y).
  enum class TKey { PageUp, PageDown, Left, Right, Up, Down };
  void Key(TAstroDocument& doc, TKey key);
  // The document is closing: its deletions are forgotten.
  void DocumentClosed(const TAstroDocument& doc);

 private:
  void Refresh(TAstroDocument& doc);
  const TAstroDocument* UndeleteOwner = nullptr;
  TAnnotationList UndeleteList;
  std::unique_ptr<TAnnotation> Clip;
};
