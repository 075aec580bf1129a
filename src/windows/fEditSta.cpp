/*
 * Builds the "Edit star" dialog: the sky position as degree fields and masked sexagesimal fields,
 * flux and magnitude, the centroid, and two reference boxes. Fill loads a star under the Filling
 * flag so the change handlers ignore those writes, then records the shown position and magnitude
 * and clears both marks. While the user types, a degree field rewrites its sexagesimal partner and
 * a sexagesimal field is parsed back into its degree field, each only while it has the focus, so
 * the partner's update never writes back into the field being typed. ApplyTo hands Values and the
 * two marks to ApplyEditStar.
 */
#include "windows/fEditSta.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/UXLang.h"
#include "core/ImaHeader.h"
#include "core/Notify.h"
#include "widgets/NumEdit.h"
#include "windows/AstroWindows.h"

namespace {

// Makes one numeric field for min..max with the given step, all of the same minimum width, named
// so that it can be looked up by name.
TNumEdit* NewField(double min, double max, double step, const char* name) {
  auto* e = new TNumEdit;
  e->Setup(min, max, 0, step, true);
  e->setObjectName(name);
  e->setMinimumWidth(110);
  return e;
}

// The text of a masked field as the user sees it, unfilled places as blanks, so that its parts
// stay at their fixed positions.
std::string Utf8(const QString& s) { return s.toStdString(); }

// Turns the mask's blank character into spaces before the parser sees it.
std::string MaskedText(const QLineEdit* e) {
  return e->displayText().replace(QLatin1Char('_'), QLatin1Char(' ')).toStdString();
}

}  // namespace

TFormEditStar::TFormEditStar(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Tr("Edit star"));

  EdRA2 = new QLineEdit;
  EdRA2->setObjectName("EdRA2");
  // Mask digits: 9 needs a digit, # takes a digit or a sign, and the part after the semicolon sets
  // _ as the blank shown in unfilled places.
  EdRA2->setInputMask("99 99 99.900;_");
  EdRA2->setText("18 00 00.000");
  EdDec2 = new QLineEdit;
  EdDec2->setObjectName("EdDec2");
  EdDec2->setInputMask("#99 99 99.99;_");
  EdDec2->setText("+45 00 00.00");
  // Right ascension in degrees, kept below 360.
  EdRA = NewField(0, 359.999995, 0.25, "EdRA");
  EdDec = NewField(-90, 90, 0.1, "EdDec");
  CBRefA = new QCheckBox(Tr("Reference stars"));
  CBRefA->setObjectName("CBRefA");
  auto* sky = new QGroupBox("R.A.  DEC.");
  auto* g1 = new QGridLayout(sky);
  g1->addWidget(EdRA2, 0, 0);
  g1->addWidget(EdDec2, 0, 1);
  g1->addWidget(EdRA, 1, 0);
  g1->addWidget(EdDec, 1, 1);
  g1->addWidget(CBRefA, 2, 0, 1, 2);

  // A star measured on a background above it has a negative flux: the field shows it as it is.
  EdVal = NewField(-1e20, 1e20, 1, "EdVal");
  EdMag = NewField(-30, 40, 0.1, "EdMag");
  CBRefP = new QCheckBox(Tr("Reference stars"));
  CBRefP->setObjectName("CBRefP");
  auto* light = new QGroupBox("ADU, " + Tr("Magnitude"));
  auto* g2 = new QGridLayout(light);
  g2->addWidget(EdVal, 0, 0);
  g2->addWidget(EdMag, 0, 1);
  g2->addWidget(CBRefP, 1, 0, 1, 2);

  // Centroid in image pixels, 0 to 20000 on each axis.
  EdX = NewField(0, 20000, 1, "EdX");
  EdY = NewField(0, 20000, 1, "EdY");
  auto* centre = new QGroupBox(Tr("Centroid") + "  X,Y ");
  auto* g3 = new QGridLayout(centre);
  g3->addWidget(EdX, 0, 0);
  g3->addWidget(EdY, 0, 1);

  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
  box->button(QDialogButtonBox::Ok)->setText(Tr("OK"));
  box->button(QDialogButtonBox::Cancel)->setText(Tr("Cancel"));
  box->button(QDialogButtonBox::Help)->setText(Tr("Help"));
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(box, &QDialogButtonBox::helpRequested, this, [this] { ShowAstroHelp(this, "stars"); });

  auto* v = new QVBoxLayout(this);
  v->setSizeConstraint(QLayout::SetFixedSize);
  v->addWidget(sky);
  v->addWidget(light);
  v->addWidget(centre);
  v->addWidget(box);

  // The degree fields are line edits, so their text changes drive the sexagesimal fields and the
  // change marks through these handlers.
  connect(EdRA, &QLineEdit::textChanged, this, [this] { EdRAChange(); });
  connect(EdDec, &QLineEdit::textChanged, this, [this] { EdDecChange(); });
  connect(EdRA2, &QLineEdit::textChanged, this, [this] { EdRA2Change(); });
  connect(EdDec2, &QLineEdit::textChanged, this, [this] { EdDec2Change(); });
  connect(EdMag, &QLineEdit::textChanged, this, [this] { EdMagChange(); });
  // Only the user's own click on a box counts as a change (filling the dialog does not).
  connect(CBRefA, &QCheckBox::clicked, this, [this] {
    if (CBRefA->hasFocus()) SkyMark = true;
  });
  connect(CBRefP, &QCheckBox::clicked, this, [this] {
    if (CBRefP->hasFocus()) MagMark = true;
  });
  TUXLang::Translate(this);
}

// Checks the fields in the order RA, Dec, flux, magnitude, X, Y; the first invalid one gets the
// error, the focus and its text selected, and the dialog stays open.
void TFormEditStar::accept() {
  // A value outside its field's range is refused, not clamped behind the user's back.
  for (TNumEdit* e : {EdRA, EdDec, EdVal, EdMag, EdX, EdY}) {
    if (e->IsValid()) continue;
    ShowError(Utf8(windowTitle()), std::string("\r").append(RefusedValueText({e})));
    e->setFocus();
    e->selectAll();
    return;
  }
  QDialog::accept();
}

// Filling makes the text-change handlers return at once, so loading a star neither sets a mark nor
// bounces between a degree field and its sexagesimal partner.
void TFormEditStar::Fill(const TStarItem& star) {
  const TEditStarValues v = EditStarValuesOf(star);
  Filling = true;
  EdX->SetValue(v.X);
  EdY->SetValue(v.Y);
  EdVal->SetValue(v.Flux);
  EdMag->SetValue(v.Magnitude);
  EdRA->SetValue(v.RA);
  EdDec->SetValue(v.Dec);
  CBRefP->setChecked(v.PhotoReference);
  CBRefA->setChecked(v.AstroReference);
  // The sexagesimal texts are formatted from what the degree fields now hold, not from v directly.
  EdRA2->setText(QString::fromStdString(FormatHms3(EdRA->Value())));
  EdDec2->setText(QString::fromStdString(FormatDms2(EdDec->Value())));
  Filling = false;
  // Marks are cleared and the shown values recorded only after the loading writes; later edits are
  // compared with these values.
  SkyMark = MagMark = false;
  ShownRA = EdRA->Value();
  ShownDec = EdDec->Value();
  ShownMag = EdMag->Value();
}

TEditStarValues TFormEditStar::Values() const {
  TEditStarValues v;
  v.X = EdX->Value();
  v.Y = EdY->Value();
  v.Flux = EdVal->Value();
  v.Magnitude = EdMag->Value();
  v.RA = EdRA->Value();
  v.Dec = EdDec->Value();
  v.AstroReference = CBRefA->isChecked();
  v.PhotoReference = CBRefP->isChecked();
  return v;
}

void TFormEditStar::ApplyTo(TStarItem& star) const { ApplyEditStar(star, Values(), SkyMark, MagMark); }

void TFormEditStar::EdRAChange() {
  // A field emptied while retyping is skipped, so it neither sets the mark nor blanks the
  // sexagesimal field.
  if (Filling || EdRA->text().trimmed().isEmpty()) return;
  // Once set the mark stays until the next Fill, even if the user types the original value back.
  if (EdRA->Value() != ShownRA) SkyMark = true;
  if (EdRA->hasFocus()) EdRA2->setText(QString::fromStdString(FormatHms3(EdRA->Value())));
}

void TFormEditStar::EdDecChange() {
  if (Filling || EdDec->text().trimmed().isEmpty()) return;
  if (EdDec->Value() != ShownDec) SkyMark = true;
  if (EdDec->hasFocus()) EdDec2->setText(QString::fromStdString(FormatDms2(EdDec->Value())));
}

void TFormEditStar::EdRA2Change() {
  // Only the user's typing counts here; the write from EdRAChange happens while EdRA holds the
  // focus, so it is ignored.
  if (Filling || !EdRA2->hasFocus()) return;
  EdRA->SetValue(ParseRaField(MaskedText(EdRA2)));
}

void TFormEditStar::EdDec2Change() {
  if (Filling || !EdDec2->hasFocus()) return;
  EdDec->SetValue(ParseDecField(MaskedText(EdDec2)));
}

void TFormEditStar::EdMagChange() {
  if (Filling || EdMag->text().trimmed().isEmpty()) return;
  if (EdMag->Value() != ShownMag) MagMark = true;
}
