// The prompt dialogs of the operations and commands (one instance each, reused, so they
// remember their values) and TQtPromptHost, which answers the engine's prompts with them.
// Tests install a scripted host instead (SetPromptHost).
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "doc/KOMaster.h"
#include "doc/uFilMan.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class QTableWidget;
class TNumEdit;

// One, two or three numbers (TAsk1f, TAsk2f, TAsk3f): the prompt text is the caption.
class TAskNumbers : public QDialog {
  Q_OBJECT
 public:
  TAskNumbers(int fields, QWidget* parent);
  // Fills the fields from setup (its Start values) and runs; false is Cancel.
  bool Ask(const TPromptSetup& setup, double values[3]);
  TNumEdit* Field(int i) const { return Edits[i]; }

 protected:
  void accept() override;

 private:
  int Count;
  TNumEdit* Edits[3] = {};
  QLabel* Unit = nullptr;
};

class TAsk1f : public TAskNumbers {
 public:
  explicit TAsk1f(QWidget* parent) : TAskNumbers(1, parent) {}
};
class TAsk2f : public TAskNumbers {
 public:
  explicit TAsk2f(QWidget* parent) : TAskNumbers(2, parent) {}
};
class TAsk3f : public TAskNumbers {
 public:
  explicit TAsk3f(QWidget* parent) : TAskNumbers(3, parent) {}
};

class TAskStr : public QDialog {
  Q_OBJECT
 public:
  explicit TAskStr(QWidget* parent);
  bool Ask(const TPromptSetup& setup, std::string& text);

 private:
  class QLineEdit* Edit;
};

// Four inclusive corners.
class TFormRect : public QDialog {
  Q_OBJECT
 public:
  explicit TFormRect(QWidget* parent);
  bool Ask(int maxX, int maxY, TRectAnswer& answer);

 protected:
  void accept() override;

 private:
  TNumEdit* Edits[4];
};

// Fill inside / outside: value, noise, mode and the rectangle.
class TFormFill : public QDialog {
  Q_OBJECT
 public:
  explicit TFormFill(QWidget* parent);
  bool Ask(const TFillPrompt& prompt, TFillAnswer& answer);

 protected:
  void accept() override;

 private:
  TNumEdit *Value, *Noise;
  QComboBox* Mode;
  TNumEdit* Rect[4];
};

// The Resize window: pixels and percentages, aspect ratio, camera pixel presets, interpolation.
class TFormResample : public QDialog {
  Q_OBJECT
 public:
  explicit TFormResample(QWidget* parent);
  bool Ask(int width, int height, TResizeAnswer& answer);
  TNumEdit* PixelX() const { return PixX; }
  TNumEdit* PixelY() const { return PixY; }
  TNumEdit* PercentX() const { return PctX; }
  TNumEdit* PercentY() const { return PctY; }
  QCheckBox* KeepAspect() const { return Keep; }
  QComboBox* Scaling() const { return Preset; }

 protected:
  void accept() override;

 private:
  void PixelsFromPercent(bool x);
  void PercentFromPixels(bool x);
  int W = 1, H = 1;
  QLabel* SizeLabel;
  TNumEdit *PixX, *PixY, *PctX, *PctY;
  QCheckBox* Keep;
  QComboBox* Preset;
  QRadioButton* Method[4];
  bool Updating = false;
};

// File > New: "Image size ?".
class TFormNew : public QDialog {
  Q_OBJECT
 public:
  explicit TFormNew(QWidget* parent);
  bool Ask(TNewImageAnswer& answer);

 protected:
  void accept() override;

 private:
  TNumEdit *EdX, *EdY;
  QCheckBox* Color;
};

// The image selection dialog: the open images in a table (number, name, size, date). Moving
// the highlight brings that image's window to the front.
class TFormSelect : public QDialog {
  Q_OBJECT
 public:
  explicit TFormSelect(QWidget* parent);
  // given: the document the others are chosen for (listed last, "[Self]"), or null. Null
  // result: cancelled.
  TAstroDocument* Choose(TAstroDocument* given, const std::string& caption);
  QTableWidget* Table() const { return Grid; }
  // The documents in the order of the rows.
  const std::vector<TAstroDocument*>& RowDocuments() const { return Rows; }
  void Highlight(int row);

 private:
  void Fill();
  void SortBy(int column);
  QTableWidget* Grid;
  std::vector<TAstroDocument*> Rows;
  TAstroDocument* Given = nullptr;
  TAstroDocument* Shown = nullptr;  // the one whose caption is in its selected form
  int SortColumn = -1;
  bool SortDown = false;
};

class TQtPromptHost : public TPromptHost {
 public:
  explicit TQtPromptHost(QWidget* parent);
  ~TQtPromptHost() override;
  bool AskNumbers(const TPromptSetup& setup, double values[3]) override;
  bool AskText(const TPromptSetup& setup, std::string& text) override;
  bool AskFill(const TFillPrompt& prompt, TFillAnswer& answer) override;
  void ShowInvalid(const std::string& title, const std::string& text) override;
  bool AskRect(int maxX, int maxY, TRectAnswer& answer) override;
  bool AskResize(int width, int height, TResizeAnswer& answer) override;
  bool AskNewImage(TNewImageAnswer& answer) override;
  TAstroDocument* FindDocument(const std::string& shortName) override;
  TAstroDocument* ChooseDocument(TAstroDocument* doc, const std::string& title) override;

  TFormSelect& Select();
  TFormResample& Resample();

 private:
  QWidget* Parent;
  std::unique_ptr<TAsk1f> Ask1;
  std::unique_ptr<TAsk2f> Ask2;
  std::unique_ptr<TAsk3f> Ask3;
  std::unique_ptr<TAskStr> AskS;
  std::unique_ptr<TFormRect> RectForm;
  std::unique_ptr<TFormFill> FillForm;
  std::unique_ptr<TFormResample> ResampleForm;
  std::unique_ptr<TFormNew> NewForm;
  std::unique_ptr<TFormSelect> SelectForm;
};
