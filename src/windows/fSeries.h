// The dialog of Image > "Align series", "Combine" and "Track and combine": the frames to use
// (ticked, in time order; the first ticked one is the reference), the combine method with its
// kappa, iterations and rejection counts, alignment, the count image, and for tracking the
// motion - a rate in arcseconds per minute and a position angle, or a minor planet whose
// predicted motion is taken from the loaded elements.
#pragma once

#include <QDialog>

#include "doc/SeriesCommands.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;

class TFormSeries : public QDialog {
  Q_OBJECT
 public:
  TFormSeries(const TSeriesRequest& request, QWidget* parent = nullptr);
  // The answers put back into request (frames, method, options, motion).
  void Answer(TSeriesRequest& request) const;

  QListWidget* FrameList() const { return Frames; }

 private:
  std::vector<TAstroDocument*> Docs;
  TSeriesTask Task;
  QListWidget* Frames = nullptr;
  QComboBox* Method = nullptr;
  QDoubleSpinBox* Kappa = nullptr;
  QSpinBox* Iterations = nullptr;
  QSpinBox* RejectLow = nullptr;
  QSpinBox* RejectHigh = nullptr;
  QCheckBox* Align = nullptr;
  QCheckBox* Count = nullptr;
  QRadioButton* ByRate = nullptr;
  QRadioButton* ByPlanet = nullptr;
  QRadioButton* ByPixels = nullptr;
  QDoubleSpinBox* PixelsX = nullptr;
  QDoubleSpinBox* PixelsY = nullptr;
  QDoubleSpinBox* Rate = nullptr;
  QDoubleSpinBox* PA = nullptr;
  QLineEdit* Planet = nullptr;
};

// Installs the dialog for the series commands (run through the frame's RunModal).
void RegisterSeriesDialog();
