// The annotation editor: a small always-on-top window that edits the selected annotation of
// the active image in place. Every change of a field is written into the annotation at once
// and the image is redrawn; "New" makes an annotation from the fields. It follows the
// selection the annotation mouse tool makes, is shown when annotation mode is switched on and
// switches the mode off when it is closed. One window serves the whole run.
#pragma once

#include <QDialog>
#include <string>

#include "doc/DocAnnotEditor.h"

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class TAstroDocument;
class TColorSwatch;
class TWindowHost;
class TNumEdit;

class TFormAnnotate : public QDialog {
  Q_OBJECT
 public:
  // The editor of the run, made on first use.
  static TFormAnnotate& Instance(TWindowHost& frame);
  // Null when it was never made (or its frame is gone).
  static TFormAnnotate* Existing();

  // Shows the window for the active image (annotation mode switched on).
  void Open();
  // Shows the selected annotation of the active image (or none).
  void ShowAnnotation();
  // The annotation the fields would make (what "New" adds and a change stores).
  TAnnotationFields Fields() const;
  // The document the editor works on: the active image.
  TAstroDocument* Document() const;
  TAnnotationEditor& Editor() { return Edits; }

  // ---- the controls (tests drive them) ----
  QPushButton *ButPrevious, *ButNext, *ButNew, *ButDelete, *ButMenu, *ButCoordinates;
  QComboBox* CBKind;
  QPlainTextEdit* MeText;
  QFontComboBox* CBFonts;
  QSpinBox* EDFontSize;
  QToolButton *ButB, *ButI;
  QComboBox* CBTextPos;
  TColorSwatch *ShColText, *ShColShape;
  QSpinBox *EdWidth, *EdTransparency, *EdTicks;
  QComboBox* CBLogoFileName;
  TNumEdit *EdX1, *EdX2, *EdY1, *EdY2, *EdCX, *EdCY, *EdSX, *EdSY;
  QMenu* PopMenu;
  QLabel *LabTransparency, *LabTicks, *LabLogo;
  QGroupBox *GroupX, *GroupY, *GroupCentre, *GroupSize;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;
  // Escape closes the window as its title bar does.
  void reject() override { close(); }

 private:
  explicit TFormAnnotate(TWindowHost& frame);
  // First placement: beside the active image window, clear of the middle of its view.
  void PlaceBesideView();
  void BuildPopup();
  void RefreshPopup();
  void LoadFields(const TAnnotation& a);
  void ShowKindLabels(int kind);
  void SetFieldLook(bool active);
  // A field changed by the user: every field into the selected annotation.
  void StoreFields();
  void GeometryChanged(TGeometryField which, TNumEdit* edit);
  void Refresh();
  void ReloadLogos();
  bool HandleKey(int key);

  TWindowHost& Frame;
  TAnnotationEditor Edits;
  bool Updating = false;
  bool PlacedOnce = false;
  QWidget* Coordinates = nullptr;
  QAction *ActUndelete, *ActCopy, *ActPaste, *ActFront, *ActBack, *ActCopyAll, *ActDeleteAll, *ActHide;
};
