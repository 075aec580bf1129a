/*
 * Builds the photometry plot options dialog and turns its controls back into a TPhotometryOptions.
 * The fields start from a default-constructed TPhotometryOptions. Instance hands back the same
 * dialog for the rest of the run, so a later opening shows the values last entered. OK is refused
 * while the magnitude offset does not hold a valid number.
 */
#include "windows/fAskPhotGraph.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "widgets/UXLang.h"
#include "core/Notify.h"
#include "widgets/NumEdit.h"

TAskPhotGraph& TAskPhotGraph::Instance(QWidget* parent) {
  // A QPointer turns null when the dialog is deleted along with its parent, so the next call
  // builds a new dialog instead of returning a dangling reference.
  static QPointer<TAskPhotGraph> dialog;
  if (!dialog) dialog = new TAskPhotGraph(parent);
  return *dialog;
}

TAskPhotGraph::TAskPhotGraph(QWidget* parent) : QDialog(parent) {
  setObjectName("TAskPhotGraph");
  setWindowTitle(Tr("Photometry plot"));
  const TPhotometryOptions defaults;
  EdMagOff = new TNumEdit;
  EdMagOff->Setup(-100, 100, defaults.MagnitudeOffset, 0.1, true);
  CBDate = new QComboBox;
  CBDate->addItems({"MJD", "JD", "UT"});
  // The combo items are listed in TDateMode order, so the enum casts straight to an index and
  // back.
  CBDate->setCurrentIndex(static_cast<int>(defaults.DateMode));
  EdFormat = new QLineEdit(QString::fromStdString(defaults.Format));
  EdFormat->setToolTip(Tr("yyyy yy mm dd hh nn ss: year, month, day, hours, minutes, seconds"));
  auto* form = new QFormLayout;
  form->addRow(Tr("Magnitude offset"), EdMagOff);
  form->addRow(Tr("Date"), CBDate);
  form->addRow(Tr("Format"), EdFormat);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(CBDate, &QComboBox::currentIndexChanged, this, [this] { ShowDateMode(); });
  auto* v = new QVBoxLayout(this);
  v->addLayout(form);
  v->addWidget(buttons);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  // Called once here so the format field starts enabled or disabled to match the default date
  // mode.
  ShowDateMode();
  TUXLang::Translate(this);
}

void TAskPhotGraph::ShowDateMode() {
  // The format only matters for UT.
  EdFormat->setEnabled(CBDate->currentIndex() == static_cast<int>(TDateMode::UT));
}

TPhotometryOptions TAskPhotGraph::Options() const {
  TPhotometryOptions o;
  o.MagnitudeOffset = EdMagOff->Value();
  // Clamped to the three listed entries, so a missing current item (index -1) falls back to the
  // first mode.
  o.DateMode = static_cast<TDateMode>(std::clamp(CBDate->currentIndex(), 0, 2));
  o.Format = EdFormat->text().toStdString();
  return o;
}

void TAskPhotGraph::accept() {
  if (!EdMagOff->IsValid()) {
    ShowWarning("Photometry plot", RefusedValueText({EdMagOff}));
    EdMagOff->setFocus();
    return;
  }
  QDialog::accept();
}
