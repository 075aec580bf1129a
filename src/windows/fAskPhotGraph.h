// The options of the photometry plot: the magnitude offset, the date scale (MJD, JD or UT) and
// the date-time format of UT labels. One dialog for the run, so it keeps the last values.
#pragma once

#include <QDialog>

#include "astro/PhotometryPlot.h"

class QComboBox;
class QLineEdit;
class TNumEdit;

class TAskPhotGraph : public QDialog {
  Q_OBJECT
 public:
  // The dialog of the run, made on first use.
  static TAskPhotGraph& Instance(QWidget* parent);

  TPhotometryOptions Options() const;
  TNumEdit* EdMagOff;
  QComboBox* CBDate;
  QLineEdit* EdFormat;

 protected:
  void accept() override;

 private:
  explicit TAskPhotGraph(QWidget* parent);
  void ShowDateMode();
};
