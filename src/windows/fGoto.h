// The coordinates dialog "Find": the user names a sky position (typed coordinates, the Moon, a
// bright star, a catalogued minor planet or comet) at a date and time the dialog also holds;
// OK writes it into the image's header as the RA and DEC cards. The dialog is a thin window
// over TFindModel: every control forwards its event there and shows what the model holds.
// One instance lives from its first use to the end of the run and keeps its fields, its text
// history and the loaded catalogue.
#pragma once

#include <QDialog>
#include <QSpinBox>
#include <functional>

#include "astro/FindModel.h"

class QComboBox;
class QLabel;
class QPushButton;
class TAstroDocument;

// A date or time field whose arrows step through the model (with its carry rules) instead of
// within the field's own range.
class TDateSpin : public QSpinBox {
  Q_OBJECT
 public:
  explicit TDateSpin(QWidget* parent = nullptr) : QSpinBox(parent) {}
  std::function<void(int direction)> OnStep;
  void stepBy(int steps) override;

 protected:
  StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
};

class TFormGoto : public QDialog {
  Q_OBJECT
 public:
  // The dialog of the run (made on first use, over parent).
  static TFormGoto& Instance(QWidget* parent);
  // The instance when one was made (for tests).
  static TFormGoto* Existing();

  // Before each showing: the document whose date and position "Get from image" takes (may be
  // null); the text field gets the focus and the text is resolved again.
  void Prepare(TAstroDocument* doc);
  // After OK: the RA and DEC cards written into header and the entry remembered; false when
  // nothing is resolved.
  bool AcceptInto(TFitsStrings& header);

  TFindModel& Model() { return Find; }
  double FoundRA() const { return Find.Result.RA; }
  double FoundDec() const { return Find.Result.Dec; }
  QComboBox* TextField() const { return CBFind; }
  QLabel* KindLabel() const { return LabKind; }
  QLabel* ExtraLabel() const { return LabKindExtra; }
  // LabRa1, LabRa2, LabRa3, LabDe1, LabDe2, LabDe3.
  QLabel* ResultLabel(int i) const { return Labels[i]; }
  TDateSpin* DateField(TDateField f) const { return Date[static_cast<int>(f)]; }
  QComboBox* TimeScale() const { return CbUT; }
  QPushButton* OkButton() const { return ButOK; }
  QPushButton* CatalogButton() const { return ButMPC; }
  QPushButton* TimeFromImageButton() const { return ButMPTime; }
  QPushButton* PositionFromImageButton() const { return ButCoordImage; }
  // An on-screen key by its caption ("A", "7", "<", "<<"; the wide blank is "_").
  QPushButton* Key(const QString& caption) const;

  // The buttons' actions.
  void CalendarClick();
  void TimeFromImageClick();
  void PositionFromImageClick();
  void OpenCatalogClick();
  void KeyClick(const QString& caption);

 protected:
  void accept() override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  explicit TFormGoto(QWidget* parent);
  void ShowResult();
  void ShowFields();
  void ShowText();
  void ShowItems();
  void FieldTyped();
  void UpdateImageButtons();

  TFindModel Find;
  TAstroDocument* Doc = nullptr;
  QComboBox* CBFind = nullptr;
  QLabel* LabKind = nullptr;
  QLabel* LabKindExtra = nullptr;
  QLabel* Labels[6] = {};
  TDateSpin* Date[6] = {};
  QComboBox* CbUT = nullptr;
  QPushButton* ButCalendar = nullptr;
  QPushButton* ButMPTime = nullptr;
  QPushButton* ButCoordImage = nullptr;
  QPushButton* ButMPC = nullptr;
  QPushButton* ButOK = nullptr;
  bool Showing = false;
};

// Ctrl+Shift+O of an image window: the dialog for doc (the active document when null); on OK
// the RA and DEC cards of its header are replaced and the image is marked modified. True when
// the header was written.
bool ShowFindDialog(TAstroDocument* doc);
