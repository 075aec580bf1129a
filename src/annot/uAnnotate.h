// Annotations: labelled figures in image pixel coordinates (x right, y up, row 0 at the
// bottom), the list a document keeps them in, their one-line text form and the
// "COMMENT {ANNOTATE " header cards that carry them inside a FITS file.
//
// Drawing (AnnotDraw.cpp) renders labels through the font engine of TextRaster.h (Qt's, with a
// QGuiApplication in the process; the offscreen platform is enough). Without one the figures
// are drawn and the labels skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "annot/Img32.h"

class TAImage;
struct TTextFont;
class TBitmap32;
class TFitsStrings;

enum TAnnotationKind : int32_t {
  akEllipse = 0, akCircle, akArrow, akRuler, akTextBox, akLogo, akRectangle, akSquare,
  akCorners, akCross, akCrossV, akCrossH, akCrossNE, akCrossSE, akCrossSW, akCrossNW, akPoint,
  akNone
};
inline constexpr int kAnnotationKinds = 18;
// "Ellipse" ... "None" by kind; "" outside the table.
const char* AnnotationKindName(int kind);
// "Top", "Down", "Left", "Right", "Center", "None"; "" outside.
const char* TextPositionName(int position);

// ---- where logo pictures live ----
// The user data folder: UserDataRoot() unless SetUserDataFolder chose another (tests do; an
// empty path restores the default).
std::string UserDataFolder();
void SetUserDataFolder(const std::string& folder);
// "<user data>/Logo/", created when missing.
std::string LogoFolder();
// A logo name read from a header must be a bare file name: no folder separator, no "..",
// no control characters. Anything else would let a file make the program read other files.
bool IsSafeLogoName(const std::string& name);

// ---- text escaping of labels (UTF-8 in, ASCII out and back) ----
// 32..126 except "%" stay; a code of 256 or more becomes "%u" + 4 upper-case hex digits (code
// points above U+FFFF as a UTF-16 surrogate pair); everything else "%" + 2 hex digits.
std::string EscapeText(const std::string& utf8);
// The reverse; a code that is not hexadecimal, or cut short by the end, gives "?".
std::string UnescapeText(const std::string& text);

class TAnnotationLogo {
 public:
  TAnnotationLogo();
  TAnnotationLogo(const TAnnotationLogo&) = delete;
  TAnnotationLogo& operator=(const TAnnotationLogo&) = delete;

  TImg32 LogoFull, LogoHalf, LogoQuarter;
  std::string LogoFileName;
  bool LogoLoaded = false;
  // The bare name last asked for, kept when the picture is missing or unreadable so that
  // saving the annotation again does not lose the reference.
  std::string RequestedName;

  void LoadLogo(const std::string& path);
  void Assign(TAnnotationLogo& dst) const;
  // The file name to store: that of the loaded picture, else the one asked for.
  std::string StoredName() const;
};

class TAnnotation {
 public:
  TAnnotation();
  ~TAnnotation();
  TAnnotation(const TAnnotation&) = delete;
  TAnnotation& operator=(const TAnnotation&) = delete;

  int32_t Kind = akRectangle;
  int32_t X1 = 100, Y1 = 100, X2 = 200, Y2 = 150;
  std::string Text;  // UTF-8
  int32_t TextColor = 14211256;   // 0x00RRGGBB
  int32_t ShapeColor = 14211256;
  int32_t LineWidth = 2;      // 1 .. 20
  int32_t Sections = 1;       // 1 .. 50
  int32_t Transparency = 0;   // percent
  std::string FontName = "Arial";
  int32_t FontSize = 10;      // points
  int32_t FontStyle = 0;      // 0 plain, 1 bold, 2 italic, 3 bold italic
  uint8_t TextPosition = 0;   // 0 Top, 1 Down, 2 Left, 3 Right, 4 Center, 5 None
  bool Selected = false;
  TAnnotationLogo Logo;

  std::unique_ptr<TAnnotation> Clone() const;
  // Every field but the cached font; the logo by value.
  void Assign(TAnnotation& dst) const;

  std::string FormatAnnotation() const;
  // False on a malformed line; fields read so far keep their values, the rest their defaults.
  bool ParseAnnotation(const std::string& s);
  // Kind 5 only: the picture name inside the logo folder. Unsafe names load nothing.
  void LoadLogo(const std::string& name);

  int CentreX() const;
  int CentreY() const;
  int FrameWidth() const;
  int FrameHeight() const;
  void SetCentreSize(int cx, int cy, int h, int w);

  // The label font: the font fields with the size in pixels.
  TTextFont Font() const;
};

class TAnnotationList {
 public:
  TAnnotationList() = default;
  TAnnotationList(const TAnnotationList&) = delete;
  TAnnotationList& operator=(const TAnnotationList&) = delete;
  TAnnotationList(TAnnotationList&&) = default;
  TAnnotationList& operator=(TAnnotationList&&) = default;

  bool Modified = false;
  std::vector<std::unique_ptr<TAnnotation>> Items;
  TAnnotation* Current = nullptr;  // last selected, not owned

  int Count() const { return static_cast<int>(Items.size()); }
  bool IsEmpty() const { return Items.empty(); }
  TAnnotation* Last() const { return Items.empty() ? nullptr : Items.back().get(); }
  TAnnotation* Item(int i) const { return Items[static_cast<size_t>(i)].get(); }
  TAnnotation* operator[](int i) const { return Item(i); }
  // Iteration: First then Next until null.
  TAnnotation* First();
  TAnnotation* Next();

  TAnnotation* Add(std::unique_ptr<TAnnotation> a);
  void Clear();
  void DeleteLast();
  void DeleteSelected();
  void DeleteKind(int kind);
  void DeleteOutside(int width, int height);
  void CopyTo(TAnnotationList& dst) const;
  void MergeInto(TAnnotationList& dst) const;
  void LoadFromStrings(const std::vector<std::string>& lines);
  void SaveToStrings(std::vector<std::string>& lines) const;
  void NudgeDuplicate(TAnnotation* a);

  TAnnotation* SelectedItem() const;
  void Select(TAnnotation* a);
  void DeselectAll() { Select(nullptr); }
  int SelectedIndex() const;
  int IndexOf(const TAnnotation* a) const;
  TAnnotation* HitTest(int x, int y);
  void SelectPrevious();
  void SelectNext();
  void SelectLast();
  void Reselect();
  void BringToFront(TAnnotation* a);
  void SendToBack(TAnnotation* a);

  void MirrorX(int width);
  void MirrorY(int height);
  void MoveAll(int dx, int dy);
  void MoveAndClip(int width, int height, int dx, int dy);
  void ScaleAll(double sy, double sx);
  TAnnotation* AddStarMarker(int x, int y, int size, int32_t colour, int width);

 private:
  int Cursor = 0;
};

// ---- header cards ----
// Replaces every "COMMENT {ANNOTATE " card by the list's lines, 61 characters per card,
// in front of END. An empty list just removes the old cards.
void WriteAnnotationLines(TFitsStrings& header, const std::vector<std::string>& lines);
void WriteAnnotationCards(TFitsStrings& header, const TAnnotationList& list);
// The complete lines found in the header's cards, in order.
std::vector<std::string> ReadAnnotationLines(const TFitsStrings& header);
// Fills list from the header (LoadFromStrings: Modified stays false).
void ReadAnnotationCards(const TFitsStrings& header, TAnnotationList& list);

// ---- drawing (AnnotDraw.cpp) ----
// One annotation, figure then label; header expands keywords in labels (may be null).
void DrawAnnotation(TImg32& surface, const TAnnotation& a, const TFitsStrings* header);
void DrawAnnotationFigure(TImg32& surface, const TAnnotation& a);
void DrawAnnotationLabel(TImg32& surface, const TAnnotation& a, const TFitsStrings* header);
// Every annotation in list order, then the selection marks of the last selected one.
void DrawAll(const TAnnotationList& list, const TFitsStrings* header, TImg32& surface);
// The view form: draws into the document's full-resolution view bitmap.
void DrawAll(const TAnnotationList& list, const TAImage& image, TBitmap32& bitmap);
