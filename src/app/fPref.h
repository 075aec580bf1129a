// The Preferences window: the options a user of this viewer sets, in groups. OK stores them in
// the preferences and passes them to the engine at once; Cancel leaves everything as it was.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class TMainForm;
class TNumEdit;

class TFormOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TFormOptions(TMainForm& frame);
  // Shows it modally (through the frame's dialog runner); true after OK.
  static bool Execute(TMainForm& frame);

  // Controls from the options, and back.
  void LoadControls();
  bool StoreControls();

  QComboBox* Theme = nullptr;  // the windows' look: the desktop's, light or dark
  QCheckBox *BigIcons, *ZoomAntialias, *ZoomFitToImage, *PermitSSE, *PermitMT, *DupOne, *DupTwo;
  QRadioButton *OutBackground, *OutConstant;
  TNumEdit *OutValue, *GridX, *GridY, *Jpeg, *TimeOffset;
  TNumEdit *MarkLevel, *SaturatedLevel;  // the star marking's two peak levels
  QLineEdit *GridColor, *OpenDir, *SaveDir;
  QLineEdit* BlankColor;  // "#RRGGBB"
  QCheckBox *SaveNEMark, *AddVisuKeys, *AllowUnsigned;
  // Colour cameras: one-shot-colour frames and camera raw files ([ImageOptions] DebayerOnOpen,
  // [DslrOptions]).
  QCheckBox *DebayerOnOpen, *RawColour, *RawBinning, *RawHQ, *RawCameraWB, *RawSoftwareWB;
  // Plate solving: the field width in arcminutes (0 unknown) within a percentage, mirrored
  // frames, the folder of the index files.
  TNumEdit *SolveFieldX, *SolveError;
  QCheckBox* SolveFlipped;
  QLineEdit* IndexFolder;

  // OK: stored when every field is valid (else "Incorrect value" and the window stays).
  void accept() override;
  // Cancel: the controls and the toolbar go back to the stored options.
  void reject() override;

 private:
  void BrowseFolder(QLineEdit* edit);
  TMainForm& Frame;
};
