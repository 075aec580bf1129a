/*
 * Runs the Find dialog, one kept instance that mirrors a Find model: the typed text, the kind and
 * RA/Dec labels of its result, the date fields and the UT/LT choice. User actions go to the model
 * first; ShowItems, ShowText and ShowFields then copy the model back into the widgets under
 * QSignalBlocker so those copies fire no handlers, and ShowResult refreshes the labels and the OK
 * button. Prepare binds the dialog to a document before each run; ShowFindDialog runs it modally
 * and on OK has AcceptInto write the result into the document's header. An on-screen keyboard and
 * a key filter on the combo box feed the same text.
 */
#include "windows/fGoto.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "widgets/UXLang.h"
#include "widgets/BusyCursor.h"
#include "astro/Calendar.h"
#include "astro/FindOptions.h"
#include "astro/uMinorPn.h"
#include "core/ImaColor.h"
#include "core/Notify.h"
#include "doc/KOMaster.h"
#include "doc/uAstroDoc.h"
#include "windows/AstroWindows.h"
#include "windows/WindowHost.h"

namespace {

// QPointer turns null when the dialog is deleted, so Instance builds a new one.
QPointer<TFormGoto> gForm;

// The translation function handed to the result for its kind text.
std::string TrWord(const std::string& s) { return TrStd(s); }

// Captions of the on-screen keys; "_" is the wide blank key.
const char* const kKeyRows[4][14] = {
    {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", nullptr},
    {"N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", nullptr},
    {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "/", "+", "-", nullptr},
    {".", "_", "<", "<<", nullptr}};

}  // namespace

// Without OnStep the spin box steps as usual; with it each single step goes to OnStep, for example
// steps -3 calls OnStep(-1) three times, and the value is then selected.
void TDateSpin::stepBy(int steps) {
  if (!OnStep) return QSpinBox::stepBy(steps);
  const int direction = steps < 0 ? -1 : 1;
  for (int i = 0; i < std::abs(steps); ++i) OnStep(direction);
  selectAll();
}

// parent is used only when the instance is first made.
TFormGoto& TFormGoto::Instance(QWidget* parent) {
  if (!gForm) gForm = new TFormGoto(parent);
  return *gForm;
}

TFormGoto* TFormGoto::Existing() { return gForm.data(); }

TFormGoto::TFormGoto(QWidget* parent)
    : QDialog(parent), Find(MinorPlanets(), FindOptions(), SystemJulianDateUtc(), LocalOffsetDays()) {
  setObjectName("FormGoto");
  setWindowTitle(Tr("Find"));

  // The text and its result.
  CBFind = new QComboBox;
  CBFind->setObjectName("CBFind");
  CBFind->setEditable(true);
  // Typed text is never added as an item; the items come only from Find.Items.
  CBFind->setInsertPolicy(QComboBox::NoInsert);
  // Keys reach the combo box first (it hands them to its line edit itself), or the line edit
  // directly: both are watched.
  CBFind->installEventFilter(this);
  CBFind->lineEdit()->installEventFilter(this);
  auto* textLabel = new QLabel(Tr("Object or RA,DEC"));
  textLabel->setBuddy(CBFind);

  LabKind = new QLabel;
  LabKind->setObjectName("LabKind");
  QFont bold = LabKind->font();
  bold.setBold(true);
  LabKind->setFont(bold);
  LabKindExtra = new QLabel(Tr("Optional long name"));
  LabKindExtra->setObjectName("LabKindExtra");
  LabKindExtra->hide();
  static const char* const kLabelNames[6] = {"LabRa1", "LabRa2", "LabRa3", "LabDe1", "LabDe2", "LabDe3"};
  auto* result = new QGroupBox(Tr("RA, DEC"));
  auto* rg = new QGridLayout(result);
  rg->addWidget(LabKind, 0, 0, 1, 2);
  rg->addWidget(LabKindExtra, 1, 0, 1, 2);
  // Fixed-width digits, so that the three forms line up.
  const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  for (int i = 0; i < 6; ++i) {
    Labels[i] = new QLabel("-");
    Labels[i]->setObjectName(kLabelNames[i]);
    Labels[i]->setFont(fixed);
    Labels[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Labels[i]->setMinimumWidth(QFontMetrics(fixed).horizontalAdvance("+00 00 00.000") + 16);
    // Labels 0-2 fill column 0 (RA) and 3-5 column 1 (Dec), in rows 2 to 4.
    rg->addWidget(Labels[i], 2 + i % 3, i / 3);
  }
  ButCoordImage = new QPushButton(Tr("Get from image"));
  ButCoordImage->setObjectName("ButCoordImage");
  ButMPC = new QPushButton(Tr("Open MPCORB"));
  ButMPC->setObjectName("ButMPC");
  rg->setColumnStretch(2, 1);
  auto* rb = new QHBoxLayout;
  rb->addWidget(ButCoordImage);
  rb->addWidget(ButMPC);
  rb->addStretch(1);
  rg->addLayout(rb, 5, 0, 1, 3);

  // The on-screen keyboard: its keys never take the focus, so typing goes on in the text.
  auto* keys = new QGridLayout;
  keys->setSpacing(2);
  for (int r = 0; r < 4; ++r) {
    int col = 0;
    for (int k = 0; kKeyRows[r][k]; ++k) {
      const QString caption = QString::fromLatin1(kKeyRows[r][k]);
      auto* b = new QPushButton(caption == "_" ? QString() : caption);
      b->setObjectName("Key" + caption);
      b->setFocusPolicy(Qt::NoFocus);
      b->setAutoDefault(false);
      // The blank key spans 7 columns and "<<" 2; the width matches the grid spacing of 2, so the
      // blank key is 7 * 30 + 6 * 2 = 222 pixels.
      const int span = caption == "_" ? 7 : caption == "<<" ? 2 : 1;
      b->setFixedWidth(span * 30 + (span - 1) * 2);
      keys->addWidget(b, r, col, 1, span);
      col += span;
      connect(b, &QPushButton::clicked, this, [this, caption] { KeyClick(caption); });
    }
  }

  // Date and time.
  static const char* const kDateNames[6] = {"EdY", "EdM", "EdD", "EDhh", "EDmm", "EDss"};
  static const int kMin[6] = {kDialogYearMin, 1, 1, 0, 0, 0};
  static const int kMax[6] = {kDialogYearMax, 12, 31, 23, 59, 59};
  auto* when = new QGroupBox(Tr("Date and time"));
  auto* wl = new QHBoxLayout(when);
  for (int i = 0; i < 6; ++i) {
    auto* s = new TDateSpin;
    s->setObjectName(kDateNames[i]);
    s->setRange(kMin[i], kMax[i]);
    s->setAlignment(Qt::AlignRight);
    if (i > 0) s->setFixedWidth(52);
    // The spin box index is cast to TDateField, so kDateNames must follow the order of that enum.
    const auto field = static_cast<TDateField>(i);
    // The arrows step the model, then all six fields and the result are shown again from it.
    s->OnStep = [this, field](int direction) {
      Find.Step(field, direction);
      ShowFields();
      ShowResult();
    };
    connect(s, &QSpinBox::valueChanged, this, [this, s] {
      // Only a value typed into the focused spin box is read back; ShowFields writes under a
      // blocker.
      if (s->hasFocus()) FieldTyped();
    });
    Date[i] = s;
    wl->addWidget(s);
    if (i == 2) wl->addSpacing(8);
  }
  CbUT = new QComboBox;
  CbUT->setObjectName("CbUT");
  CbUT->addItems({" UT", " LT"});
  wl->addWidget(CbUT);
  ButCalendar = new QPushButton("...");
  ButCalendar->setObjectName("ButCalendar");
  ButCalendar->setFixedWidth(32);
  ButCalendar->setToolTip(Tr("Calendar"));
  wl->addWidget(ButCalendar);
  ButMPTime = new QPushButton(Tr("Get from image"));
  ButMPTime->setObjectName("ButMPTime");
  wl->addWidget(ButMPTime);
  wl->addStretch(1);

  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
  ButOK = box->button(QDialogButtonBox::Ok);
  ButOK->setText(Tr("OK"));
  ButOK->setObjectName("ButOK");
  box->button(QDialogButtonBox::Cancel)->setText(Tr("Cancel"));
  box->button(QDialogButtonBox::Help)->setText(Tr("Help"));
  // No button is an auto-default, so OK alone is the default button.
  for (QAbstractButton* b : box->buttons())
    if (auto* p = qobject_cast<QPushButton*>(b)) p->setAutoDefault(false);
  ButOK->setDefault(true);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(box, &QDialogButtonBox::helpRequested, this, [this] { ShowAstroHelp(this, "find"); });
  for (QPushButton* b : {ButCoordImage, ButMPC, ButCalendar, ButMPTime}) b->setAutoDefault(false);

  auto* v = new QVBoxLayout(this);
  v->setSizeConstraint(QLayout::SetFixedSize);
  v->addWidget(textLabel);
  v->addWidget(CBFind);
  v->addWidget(result);
  auto* keyRow = new QHBoxLayout;
  keyRow->addLayout(keys);
  keyRow->addStretch(1);
  v->addLayout(keyRow);
  v->addWidget(when);
  v->addWidget(box);

  // ShowText writes under a blocker, so the model's own text is not fed back into it.
  connect(CBFind, &QComboBox::editTextChanged, this, [this](const QString& t) {
    Find.SetText(t.toStdString());
    ShowResult();
  });
  connect(CbUT, &QComboBox::currentIndexChanged, this, [this](int i) {
    Find.SetLocalTime(i == 1);
    ShowResult();
  });
  connect(ButCalendar, &QPushButton::clicked, this, [this] { CalendarClick(); });
  connect(ButMPTime, &QPushButton::clicked, this, [this] { TimeFromImageClick(); });
  connect(ButCoordImage, &QPushButton::clicked, this, [this] { PositionFromImageClick(); });
  connect(ButMPC, &QPushButton::clicked, this, [this] { OpenCatalogClick(); });

  ShowItems();
  ShowText();
  ShowFields();
  ShowResult();
  TUXLang::Translate(this);
}

// ---------------------------------------------------------------------------------------------
// Showing the model

void TFormGoto::ShowItems() {
  // No item is selected after refilling.
  QSignalBlocker block(CBFind);
  CBFind->clear();
  for (const std::string& item : Find.Items) CBFind->addItem(QString::fromStdString(item));
  CBFind->setCurrentIndex(-1);
}

void TFormGoto::ShowText() {
  QSignalBlocker block(CBFind);
  CBFind->setEditText(QString::fromStdString(Find.Text));
}

void TFormGoto::ShowFields() {
  const TDateFields& f = Find.Fields;
  // Same order as the Date spin boxes.
  const int values[6] = {f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second};
  for (int i = 0; i < 6; ++i) {
    QSignalBlocker block(Date[i]);
    Date[i]->setValue(values[i]);
  }
  QSignalBlocker block(CbUT);
  CbUT->setCurrentIndex(f.LocalTime ? 1 : 0);
}

void TFormGoto::ShowResult() {
  const TResolveResult& r = Find.Result;
  LabKind->setText(QString::fromStdString(r.KindText(TrWord)));
  LabKindExtra->setText(QString::fromStdString(r.ExtraText));
  LabKindExtra->setVisible(r.ExtraVisible);
  for (int i = 0; i < 6; ++i) Labels[i]->setText(QString::fromStdString(r.Labels[static_cast<size_t>(i)]));
  // OK is enabled only when the model has something to accept.
  ButOK->setEnabled(Find.OkEnabled());
}

void TFormGoto::UpdateImageButtons() {
  double jd;
  std::string text;
  // jd and text are only filled to test whether the image gives an observation time and a
  // position; each button is enabled only if its test succeeds and a document is bound.
  ButMPTime->setEnabled(Doc && ImageObservationJD(Doc->Image->Header, FindOptions().FITSTimeOffset, jd));
  ButCoordImage->setEnabled(Doc && ImagePositionText(*Doc->Image, text));
}

void TFormGoto::Prepare(TAstroDocument* doc) {
  Doc = doc;
  UpdateImageButtons();
  // The catalog button appears, and is enabled, only when the model can open the catalog.
  ButMPC->setVisible(Find.CanOpenCatalog());
  ButMPC->setEnabled(Find.CanOpenCatalog());
  Find.Resolve();
  ShowResult();
  CBFind->setFocus();
  // The old text is selected, so typing replaces it.
  CBFind->lineEdit()->selectAll();
}

// ---------------------------------------------------------------------------------------------
// Events

void TFormGoto::FieldTyped() {
  // The model's other fields, such as the UT/LT choice, are kept; the six date and time values
  // come from the spin boxes.
  TDateFields f = Find.Fields;
  f.Year = Date[0]->value(), f.Month = Date[1]->value(), f.Day = Date[2]->value();
  f.Hour = Date[3]->value(), f.Minute = Date[4]->value(), f.Second = Date[5]->value();
  Find.SetFields(f);
  ShowResult();
}

bool TFormGoto::eventFilter(QObject* o, QEvent* e) {
  // Both the combo box and its line edit are watched, since a key can reach either first.
  if ((o == CBFind || o == CBFind->lineEdit()) && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Typed letters go in as capitals, "*" as a blank.
    const QString t = k->text();
    // Only a single ASCII character typed without Ctrl or Alt is filtered; when FilterTypedChar
    // changes it, the replacement is inserted and the original press is eaten, otherwise it passes
    // on.
    if (t.size() == 1 && t[0].unicode() < 128 && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      const char c = static_cast<char>(t[0].unicode());
      const char f = FilterTypedChar(c);
      if (f != c) {
        CBFind->lineEdit()->insert(QString(QChar(f)));
        return true;
      }
    }
    // Enter presses OK, when there is something to accept.
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      if (ButOK->isEnabled()) accept();
      return true;
    }
  }
  return QDialog::eventFilter(o, e);
}

void TFormGoto::KeyClick(const QString& caption) {
  QLineEdit* edit = CBFind->lineEdit();
  // The focus goes back to the text, so a key click types into it.
  if (!edit->hasFocus()) CBFind->setFocus();
  if (caption == "<<") {
    edit->clear();
    ButOK->setEnabled(false);
    return;
  }
  // KeypadInput yields either the text to insert or "\b", which stands for one backspace.
  const std::string typed = KeypadInput(edit->text().toStdString(), caption.toStdString());
  if (typed == "\b")
    edit->backspace();
  else
    edit->insert(QString::fromStdString(typed));
}

QPushButton* TFormGoto::Key(const QString& caption) const { return findChild<QPushButton*>("Key" + caption); }

void TFormGoto::CalendarClick() {
  QDialog d(this);
  d.setWindowTitle(Tr("Calendar"));
  auto* cal = new QCalendarWidget;
  cal->setObjectName("Calendar");
  cal->setMinimumDate(QDate(kDialogYearMin, 1, 1));
  cal->setMaximumDate(QDate(kDialogYearMax, 12, 31));
  const TDateFields& f = Find.Fields;
  QDate shown(f.Year, f.Month, 1);
  // The day is capped to the month's length: fields 2023-02-31 start at 1 February, plus min(31,
  // 28) - 1 = 27 days, so 28 February is shown.
  shown = shown.addDays(std::min(f.Day, shown.daysInMonth()) - 1);
  cal->setSelectedDate(shown);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  box->button(QDialogButtonBox::Ok)->setText(Tr("OK"));
  box->button(QDialogButtonBox::Cancel)->setText(Tr("Cancel"));
  connect(box, &QDialogButtonBox::accepted, &d, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  // Activating a date (double click or Enter) accepts at once.
  connect(cal, &QCalendarWidget::activated, &d, &QDialog::accept);
  auto* v = new QVBoxLayout(&d);
  v->addWidget(cal);
  v->addWidget(box);
  // Cancel leaves the date unchanged.
  if (!RunAstroDialog(d)) return;
  const QDate chosen = cal->selectedDate();
  TDateFields next = Find.Fields;
  // Only the date is replaced; hour, minute and second stay.
  next.Year = chosen.year(), next.Month = chosen.month(), next.Day = chosen.day();
  Find.SetFields(next);
  ShowFields();
  ShowResult();
}

void TFormGoto::TimeFromImageClick() {
  // When the image gives no time the fields stay as they are.
  if (!Doc || !Find.TimeFromImage(Doc->Image->Header)) return;
  ShowFields();
  ShowResult();
}

void TFormGoto::PositionFromImageClick() {
  if (!Doc || !Find.PositionFromImage(*Doc->Image)) return;
  ShowText();
  ShowResult();
  // The focus goes back to the text after the position is filled in.
  CBFind->setFocus();
}

void TFormGoto::OpenCatalogClick() {
  std::string error;
  bool ok;
  {
    // The busy cursor ends with this block, before any error message is shown.
    TBusyCursor busy;
    ok = Find.OpenCatalog(error, TrStd("Not found"));
  }
  if (!ok) {
    ShowError("Catalog", error);
    return;
  }
  UpdateImageButtons();
  ShowResult();
  // The catalog opens once per dialog; after success its button stays disabled.
  ButMPC->setEnabled(false);
}

void TFormGoto::accept() {
  // Guards the routes to accept that do not pass through the disabled OK button.
  if (!Find.OkEnabled()) return;
  QDialog::accept();
}

bool TFormGoto::AcceptInto(TFitsStrings& header) {
  // After a successful accept the item list and the text are shown again from the model.
  if (!Find.Accept(header)) return false;
  ShowItems();
  ShowText();
  return true;
}

// ---------------------------------------------------------------------------------------------

bool ShowFindDialog(TAstroDocument* doc) {
  doc = ResolveDocument(doc);
  if (!doc) return false;
  // The document's frame widget becomes the parent only when the instance is first made.
  TFormGoto& form = TFormGoto::Instance(FrameOf(doc) ? FrameOf(doc)->HostWidget() : nullptr);
  form.Prepare(doc);
  if (!RunAstroDialog(form)) return false;
  // The header editor's edits go in first, so that they do not later replace the new cards.
  if (!doc->ApplyPendingHeaderEdits()) return false;
  if (!form.AcceptInto(doc->Image->Header)) return false;
  // The header changed, so the document is marked modified and its caption updated.
  doc->SetModified(true);
  doc->UpdateCaption(false);
  return true;
}
