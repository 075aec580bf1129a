// The "Edit star" dialog of the stars window: the sky position in degrees and in the two
// sexagesimal forms, the flux and magnitude with their reference boxes, and the centroid. The
// degree and sexagesimal fields follow each other while one of them is being typed in; the
// position and the magnitude are written back only when the user changed them (their change
// marks), flux and centroid always.
#pragma once

#include <QDialog>

#include "astro/StarTable.h"

class QCheckBox;
class QLineEdit;
class TNumEdit;

class TFormEditStar : public QDialog {
  Q_OBJECT
 public:
  explicit TFormEditStar(QWidget* parent = nullptr);

  // Fills the fields from star, fills the sexagesimal fields from the degree fields and clears
  // both change marks (what showing the dialog does).
  void Fill(const TStarItem& star);
  // The values as typed.
  TEditStarValues Values() const;
  bool SkyChanged() const { return SkyMark; }
  bool MagnitudeChanged() const { return MagMark; }
  // OK: the star takes the dialog's values.
  void ApplyTo(TStarItem& star) const;

  TNumEdit* RaField() const { return EdRA; }
  TNumEdit* DecField() const { return EdDec; }
  QLineEdit* RaSexField() const { return EdRA2; }
  QLineEdit* DecSexField() const { return EdDec2; }

 protected:
  void accept() override;

 private:
  void EdRAChange();
  void EdDecChange();
  void EdRA2Change();
  void EdDec2Change();
  void EdMagChange();

  QLineEdit* EdRA2 = nullptr;
  QLineEdit* EdDec2 = nullptr;
  TNumEdit* EdRA = nullptr;
  TNumEdit* EdDec = nullptr;
  QCheckBox* CBRefA = nullptr;
  TNumEdit* EdVal = nullptr;
  TNumEdit* EdMag = nullptr;
  QCheckBox* CBRefP = nullptr;
  TNumEdit* EdX = nullptr;
  TNumEdit* EdY = nullptr;
  bool SkyMark = false, MagMark = false;
  double ShownRA = 0, ShownDec = 0, ShownMag = 0;
  bool Filling = false;
};
