/*
 * Dialogs that answer the engine's prompts: one to three numbers, a line of text, a rectangle, a
 * fill, a resize, a new image size, and a choice among the open documents. Each dialog builds its
 * widgets once. Its Ask (or Choose) copies the caller's values into the controls, runs exec(), and
 * on OK copies the controls back into the answer; false or null means Cancel. The accept()
 * overrides check the fields first and keep the window open on a bad value. TQtPromptHost creates
 * each dialog on first use and keeps it, so controls that Ask does not reset, such as the resize
 * percentages, keep their last values.
 */
#include "app/fPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "widgets/UXLang.h"
#include "core/Notify.h"
#include "doc/DocGeometry.h"
#include "widgets/NumEdit.h"
#include "widgets/Theme.h"

namespace {

// Ok and Cancel are routed to accept() and reject(), so a dialog's accept() override runs its
// field checks before the window can close.
QDialogButtonBox* OkCancel(QDialog* d) {
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  box->button(QDialogButtonBox::Ok)->setText(Tr("OK"));
  box->button(QDialogButtonBox::Cancel)->setText(Tr("Cancel"));
  QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
  return box;
}

// Error for one refused field: the message is "\r" followed by the edit's RefusedValueText.
void Incorrect(const QString& title, const TNumEdit* edit) {
  ShowError(title.toStdString(), std::string("\r").append(RefusedValueText({edit})));
}

// Every numeric field is made here with its range, default, step and decimal flag; the minimum
// width keeps narrow forms readable.
TNumEdit* NewEdit(double min, double max, double def, double inc, bool decimals) {
  auto* e = new TNumEdit;
  e->Setup(min, max, def, inc, decimals);
  e->setMinimumWidth(90);
  return e;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// One, two, three numbers

TAskNumbers::TAskNumbers(int fields, QWidget* parent) : QDialog(parent), Count(fields) {
  auto* row = new QHBoxLayout;
  for (int i = 0; i < Count; ++i) {
    // The range given here is replaced in Ask, which calls Setup again from the prompt's field
    // description.
    Edits[i] = NewEdit(0, 0, 0, 1, true);
    Edits[i]->setObjectName(QStringLiteral("Ed%1").arg(i + 1));
    row->addWidget(Edits[i]);
  }
  Unit = new QLabel;
  row->addWidget(Unit);
  auto* v = new QVBoxLayout(this);
  v->addLayout(row);
  v->addWidget(OkCancel(this));
  setMinimumWidth(320);
  TUXLang::Translate(this);
}

// Each field takes its range from setup.Fields[i] and its starting value from values[i], so values
// and setup.Fields must each hold at least Count entries. The unit label is hidden when the unit
// text is empty. values is written only on OK.
bool TAskNumbers::Ask(const TPromptSetup& setup, double values[3]) {
  setWindowTitle(QString::fromStdString(setup.Caption).trimmed());
  Unit->setText(QString::fromStdString(setup.Unit));
  Unit->setVisible(!setup.Unit.empty());
  for (int i = 0; i < Count; ++i) {
    const TPromptField& f = setup.Fields[i];
    Edits[i]->Setup(f.Min, f.Max, f.Default, f.Increment, f.Decimals);
    Edits[i]->SetValue(values[i]);
  }
  // Focus and select-all on the first field let typing replace its value at once.
  Edits[0]->setFocus();
  Edits[0]->selectAll();
  if (exec() != QDialog::Accepted) return false;
  for (int i = 0; i < Count; ++i) values[i] = Edits[i]->Value();
  return true;
}

// The first invalid field stops the check. With two fields, one warning names both edits;
// otherwise the single bad field is reported. Returning without QDialog::accept keeps the dialog
// open, and focus moves to the bad field.
void TAskNumbers::accept() {
  for (int i = 0; i < Count; ++i)
    if (!Edits[i]->IsValid()) {
      if (Count == 2)
        ShowWarning("Celestor", RefusedValueText({Edits[0], Edits[1]}));
      else
        Incorrect(windowTitle(), Edits[i]);
      Edits[i]->setFocus();
      return;
    }
  QDialog::accept();
}

// ---------------------------------------------------------------------------------------------
// Text

TAskStr::TAskStr(QWidget* parent) : QDialog(parent) {
  Edit = new QLineEdit;
  Edit->setObjectName(QStringLiteral("ed1"));
  auto* v = new QVBoxLayout(this);
  v->addWidget(Edit);
  v->addWidget(OkCancel(this));
  setMinimumWidth(380);
  TUXLang::Translate(this);
}

// text is both the starting value and the result. No check is made, so an empty line is accepted
// on OK.
bool TAskStr::Ask(const TPromptSetup& setup, std::string& text) {
  setWindowTitle(QString::fromStdString(setup.Caption).trimmed());
  Edit->setText(QString::fromStdString(text));
  Edit->selectAll();
  Edit->setFocus();
  if (exec() != QDialog::Accepted) return false;
  text = Edit->text().toStdString();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Rectangle

TFormRect::TFormRect(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Tr("Rectangle") + " ?");
  auto* group = new QGroupBox(Tr("Rectangle"));
  auto* grid = new QGridLayout(group);
  const char* labels[4] = {"X1", "Y1", "X2", "Y2"};
  // i/2 is the row and (i%2)*2 the label column: X1 and Y1 share row 0, X2 and Y2 share row 1,
  // with each edit beside its label.
  for (int i = 0; i < 4; ++i) {
    Edits[i] = NewEdit(0, 20000, 0, 1, false);
    Edits[i]->setObjectName(QStringLiteral("Ed") + labels[i]);
    grid->addWidget(new QLabel(labels[i]), i / 2, (i % 2) * 2);
    grid->addWidget(Edits[i], i / 2, (i % 2) * 2 + 1);
  }
  auto* v = new QVBoxLayout(this);
  v->addWidget(group);
  v->addWidget(OkCancel(this));
  TUXLang::Translate(this);
}

// Even indices (X1, X2) are bounded by maxX and odd ones by maxY; for example, maxX 1023 lets the
// X fields take 0 to 1023. Results are truncated to int.
bool TFormRect::Ask(int maxX, int maxY, TRectAnswer& a) {
  const int start[4] = {a.X1, a.Y1, a.X2, a.Y2};
  for (int i = 0; i < 4; ++i) {
    Edits[i]->Setup(0, i % 2 == 0 ? maxX : maxY, 0, 1, false);
    Edits[i]->SetValue(start[i]);
  }
  Edits[0]->setFocus();
  Edits[0]->selectAll();
  if (exec() != QDialog::Accepted) return false;
  a.X1 = static_cast<int>(Edits[0]->Value());
  a.Y1 = static_cast<int>(Edits[1]->Value());
  a.X2 = static_cast<int>(Edits[2]->Value());
  a.Y2 = static_cast<int>(Edits[3]->Value());
  return true;
}

// On the first invalid corner, the error is shown, focus moves there and the dialog stays open.
void TFormRect::accept() {
  for (TNumEdit* e : Edits)
    if (!e->IsValid()) {
      Incorrect(windowTitle(), e);
      e->setFocus();
      return;
    }
  QDialog::accept();
}

// ---------------------------------------------------------------------------------------------
// Fill

TFormFill::TFormFill(QWidget* parent) : QDialog(parent) {
  Value = NewEdit(0, 0, 0, 1, true);
  // Noise is limited only to be non-negative and at most 999999999.
  Noise = NewEdit(0, 999999999, 0, 1, true);
  Mode = new QComboBox;
  Mode->addItems({Tr("Overwrite"), Tr("Add"), Tr("Subtract")});
  auto* form = new QFormLayout;
  auto* vn = new QHBoxLayout;
  vn->addWidget(Value);
  vn->addWidget(Noise);
  form->addRow(QString("%1, %2 =").arg(Tr("Value"), Tr("Noise")), vn);
  form->addRow(Tr("Mode"), Mode);
  auto* group = new QGroupBox(Tr("Rectangle"));
  auto* grid = new QGridLayout(group);
  const char* labels[4] = {"X1", "Y1", "X2", "Y2"};
  for (int i = 0; i < 4; ++i) {
    Rect[i] = NewEdit(0, 20000, 0, 1, false);
    grid->addWidget(new QLabel(labels[i]), i / 2, (i % 2) * 2);
    grid->addWidget(Rect[i], i / 2, (i % 2) * 2 + 1);
  }
  auto* v = new QVBoxLayout(this);
  v->addLayout(form);
  v->addWidget(group);
  v->addWidget(OkCancel(this));
  TUXLang::Translate(this);
}

// The title is the translated caption. Mode is clamped to 0..2 to match the three combo items. The
// rectangle fields are disabled when p.RectEnabled is false, yet their values are still written
// back to the answer.
bool TFormFill::Ask(const TFillPrompt& p, TFillAnswer& a) {
  setWindowTitle(Tr(p.Caption.c_str()));
  Value->SetValue(a.Value);
  Noise->SetValue(a.Noise);
  Mode->setCurrentIndex(std::clamp(a.Mode, 0, 2));
  const int start[4] = {a.X1, a.Y1, a.X2, a.Y2};
  for (int i = 0; i < 4; ++i) {
    Rect[i]->Setup(0, i % 2 == 0 ? p.MaxX : p.MaxY, 0, 1, false);
    Rect[i]->SetValue(start[i]);
    Rect[i]->setEnabled(p.RectEnabled);
  }
  Value->setFocus();
  Value->selectAll();
  if (exec() != QDialog::Accepted) return false;
  a.Value = Value->Value();
  a.Noise = Noise->Value();
  a.Mode = Mode->currentIndex();
  a.X1 = static_cast<int>(Rect[0]->Value());
  a.Y1 = static_cast<int>(Rect[1]->Value());
  a.X2 = static_cast<int>(Rect[2]->Value());
  a.Y2 = static_cast<int>(Rect[3]->Value());
  return true;
}

// Only enabled rectangle fields are checked, so a disabled rectangle never blocks OK.
void TFormFill::accept() {
  std::vector<TNumEdit*> all = {Value, Noise};
  for (TNumEdit* e : Rect)
    if (e->isEnabled()) all.push_back(e);
  for (TNumEdit* e : all)
    if (!e->IsValid()) {
      Incorrect(windowTitle(), e);
      e->setFocus();
      return;
    }
  QDialog::accept();
}

// ---------------------------------------------------------------------------------------------
// Resize

TFormResample::TFormResample(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Tr("Resize"));
  SizeLabel = new QLabel;
  PixX = NewEdit(0, 20000, 0, 1, false);
  PixY = NewEdit(0, 20000, 0, 1, false);
  // Percentages start at 100 and may go up to 10000.
  PctX = NewEdit(0, 10000, 100, 1, true);
  PctY = NewEdit(0, 10000, 100, 1, true);
  Keep = new QCheckBox(Tr("Keep aspect ratio"));
  Keep->setChecked(true);
  Preset = new QComboBox;
  // Index 0 ("User defined") means no preset; the other entries line up with the kY table in the
  // activated handler.
  Preset->addItems({Tr("User defined"), "MX 5", "MX 9", "CB 245", "ST6"});
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(Tr("Size")), 0, 0);
  grid->addWidget(SizeLabel, 0, 1, 1, 2);
  grid->addWidget(new QLabel("X"), 1, 1, Qt::AlignHCenter);
  grid->addWidget(new QLabel("Y"), 1, 2, Qt::AlignHCenter);
  grid->addWidget(new QLabel(Tr("Pixels")), 2, 0);
  grid->addWidget(PixX, 2, 1);
  grid->addWidget(PixY, 2, 2);
  grid->addWidget(new QLabel("%"), 3, 0);
  grid->addWidget(PctX, 3, 1);
  grid->addWidget(PctY, 3, 2);
  grid->addWidget(Keep, 4, 1, 1, 2);
  grid->addWidget(new QLabel(Tr("Scaling")), 5, 0);
  grid->addWidget(Preset, 5, 1, 1, 2);
  auto* interp = new QGroupBox(Tr("Interpolation"));
  auto* ib = new QHBoxLayout(interp);
  // The order of these names is the order of TResizeMethod values that Ask casts from the checked
  // index.
  const char* names[4] = {"Bilinear", "Gauss", "Bicubic", "None"};
  for (int i = 0; i < 4; ++i) {
    Method[i] = new QRadioButton(Tr(names[i]));
    ib->addWidget(Method[i]);
  }
  Method[0]->setChecked(true);
  auto* v = new QVBoxLayout(this);
  v->addLayout(grid);
  v->addWidget(interp);
  v->addWidget(OkCancel(this));

  // Each edit of a field updates its partners; only the field being typed in drives.
  connect(PixX, &QLineEdit::textEdited, this, [this] { PercentFromPixels(true); });
  connect(PixY, &QLineEdit::textEdited, this, [this] { PercentFromPixels(false); });
  connect(PctX, &QLineEdit::textEdited, this, [this] { PixelsFromPercent(true); });
  connect(PctY, &QLineEdit::textEdited, this, [this] { PixelsFromPercent(false); });
  // Turning the aspect lock on copies the X percentage into Y and recomputes both pixel sizes.
  // Turning it off, or the preset handler unchecking it while Updating is set, does nothing.
  connect(Keep, &QCheckBox::toggled, this, [this](bool on) {
    if (!on || Updating) return;
    PctY->SetValue(PctX->Value());
    PixelsFromPercent(false);
  });
  // A preset unlocks the aspect ratio, sets X to 100% and Y to kY[i], then recomputes the pixels.
  // For example, with H=100 and i=2, PixY becomes 200. Updating is set around setChecked so the
  // toggled handler does not overwrite PctY.
  connect(Preset, &QComboBox::activated, this, [this](int i) {
    static const double kY[5] = {0, 128.6, 200, 116, 117.4};
    if (i <= 0) return;
    Updating = true;
    Keep->setChecked(false);
    Updating = false;
    PctX->SetValue(100);
    PctY->SetValue(kY[i]);
    PixX->SetValue(std::nearbyint(PctX->Value() / 100.0 * W));
    PixY->SetValue(std::nearbyint(PctY->Value() / 100.0 * H));
  });
  TUXLang::Translate(this);
}

// Updating stops nested recomputation while fields are written. With the lock on, the edited
// percentage is copied to the other axis first. For example, W=800, H=600 and PctX=50 give
// PctY=50, PixX=400 and PixY=300.
void TFormResample::PixelsFromPercent(bool x) {
  if (Updating) return;
  Updating = true;
  TNumEdit* pct = x ? PctX : PctY;
  if (Keep->isChecked()) (x ? PctY : PctX)->SetValue(pct->Value());
  PixX->SetValue(std::nearbyint(PctX->Value() / 100.0 * W));
  PixY->SetValue(std::nearbyint(PctY->Value() / 100.0 * H));
  Updating = false;
}

// The percentage is rounded to one decimal. For example, W=800 and PixX=333 give
// 333000/800=416.25, rounded to 416, so 41.6%. With the lock on, Y becomes 41.6% and PixY becomes
// nearbyint(0.416*600)=250 for H=600.
void TFormResample::PercentFromPixels(bool x) {
  if (Updating) return;
  Updating = true;
  const double px = (x ? PixX : PixY)->Value();
  const double pct = std::nearbyint(px * 1000.0 / (x ? W : H)) / 10.0;
  (x ? PctX : PctY)->SetValue(pct);
  if (Keep->isChecked()) {
    (x ? PctY : PctX)->SetValue(pct);
    (x ? PixY : PixX)->SetValue(std::nearbyint(pct / 100.0 * (x ? H : W)));
  }
  Updating = false;
}

bool TFormResample::Ask(int width, int height, TResizeAnswer& a) {
  // Clamping to at least 1 keeps the percentage division in PercentFromPixels from dividing by
  // zero.
  W = std::max(1, width), H = std::max(1, height);
  SizeLabel->setText(QString("%1 x %2").arg(W).arg(H));
  Updating = true;
  // The pixel fields are derived from the percentages left from the previous run, under Updating
  // so no handler reacts.
  PixX->SetValue(std::nearbyint(PctX->Value() / 100.0 * W));
  PixY->SetValue(std::nearbyint(PctY->Value() / 100.0 * H));
  Updating = false;
  PctX->setFocus();
  PctX->selectAll();
  if (exec() != QDialog::Accepted) return false;
  a.Width = static_cast<int>(PixX->Value());
  a.Height = static_cast<int>(PixY->Value());
  // The radio buttons share one parent and exclude each other, so one index is taken as the
  // method.
  for (int i = 0; i < 4; ++i)
    if (Method[i]->isChecked()) a.Method = static_cast<TResizeMethod>(i);
  return true;
}

// Only the raw pixel values are tested, not IsValid. Each side must be greater than 0 and at most
// 20000, or both limits are shown and the dialog stays open.
void TFormResample::accept() {
  const double x = PixX->Value(), y = PixY->Value();
  if (!(x > 0 && x <= 20000 && y > 0 && y <= 20000)) {
    ShowError(Tr("Resize").toStdString(), (Tr("Min size is") + ": 1 x 1\r" + Tr("Max size is") +
                                           ": 20000 x 20000").toStdString());
    return;
  }
  QDialog::accept();
}

// ---------------------------------------------------------------------------------------------
// New image

TFormNew::TFormNew(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Tr("Image size ?"));
  EdX = NewEdit(1, 20000, 512, 1, false);
  EdY = NewEdit(1, 20000, 384, 1, false);
  // Five characters are enough for the largest allowed size, 20000.
  EdX->setMaxLength(5);
  EdY->setMaxLength(5);
  Color = new QCheckBox(Tr("Color"));
  auto* form = new QFormLayout;
  form->addRow("X", EdX);
  form->addRow("Y", EdY);
  form->addRow(QString(), Color);
  auto* v = new QVBoxLayout(this);
  v->addLayout(form);
  v->addWidget(OkCancel(this));
  TUXLang::Translate(this);
}

bool TFormNew::Ask(TNewImageAnswer& a) {
  EdX->SetValue(a.Width);
  EdY->SetValue(a.Height);
  Color->setChecked(a.Color);
  EdX->setFocus();
  EdX->selectAll();
  if (exec() != QDialog::Accepted) return false;
  a.Width = static_cast<int>(EdX->Value());
  a.Height = static_cast<int>(EdY->Value());
  a.Color = Color->isChecked();
  return true;
}

void TFormNew::accept() {
  for (TNumEdit* e : {EdX, EdY})
    if (!e->IsValid()) {
      Incorrect(windowTitle(), e);
      e->setFocus();
      return;
    }
  QDialog::accept();
}

// ---------------------------------------------------------------------------------------------
// Image selection

namespace {

// The DATE-OBS header text is trimmed and its first 'T' becomes a space, so "dateTtime" reads
// "date time". The sort by date compares this text.
QString ObservationTime(const TAstroDocument& doc) {
  QString t = QString::fromStdString(doc.Image->Header.ReadString("DATE-OBS")).trimmed();
  const int p = t.indexOf('T');
  if (p >= 0) t[p] = ' ';
  return t;
}

}  // namespace

// The table has four read-only columns and single-row selection. Moving the current row highlights
// that document, a double-click accepts, and header clicks sort.
TFormSelect::TFormSelect(QWidget* parent) : QDialog(parent) {
  Grid = new QTableWidget(0, 4);
  Grid->setHorizontalHeaderLabels({"N#", Tr("Name"), Tr("Size"), Tr("Date")});
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->verticalHeader()->hide();
  Grid->horizontalHeader()->setSectionsClickable(true);
  Grid->horizontalHeader()->setStretchLastSection(true);
  Grid->setColumnWidth(0, 50);
  Grid->setColumnWidth(1, 230);
  Grid->setColumnWidth(2, 110);
  connect(Grid, &QTableWidget::currentCellChanged, this, [this](int row) { Highlight(row); });
  connect(Grid, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
  connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &TFormSelect::SortBy);
  auto* v = new QVBoxLayout(this);
  v->addWidget(Grid);
  v->addWidget(OkCancel(this));
  resize(600, 300);
  TUXLang::Translate(this);
}

// Every row is rebuilt from Rows. Given's row gets "[Self]", and a size cell is drawn in the
// warning colour when its size differs from Given's.
void TFormSelect::Fill() {
  Grid->setRowCount(static_cast<int>(Rows.size()));
  const bool given = Given != nullptr;
  for (int r = 0; r < static_cast<int>(Rows.size()); ++r) {
    const TAstroDocument& d = *Rows[static_cast<size_t>(r)];
    QString name = " " + QString::fromStdString(d.ShortName());
    if (&d == Given) name += " " + Tr("[Self]");
    const QString size = QString(" %1 x %2").arg(d.Image->Width()).arg(d.Image->Height());
    const QStringList cells = {QString(" #%1").arg(d.Number), name, size, " " + ObservationTime(d)};
    for (int c = 0; c < 4; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      if (c == 2 && given && (d.Image->Width() != Given->Image->Width() ||
                              d.Image->Height() != Given->Image->Height()))
        item->setForeground(WarningTextColour(Grid->palette()));
      Grid->setItem(r, c, item);
    }
  }
}

// Clicking the same column again flips the direction; a new column starts ascending. The keys are
// name (case-insensitive), width then height, and date text; ties and column 0 fall back to
// Number. Descending is the ascending stable sort reversed. Signals are blocked while refilling
// and reselecting, so the current document is found by pointer without another Highlight.
void TFormSelect::SortBy(int column) {
  SortDown = column == SortColumn ? !SortDown : false;
  SortColumn = column;
  TAstroDocument* current = Grid->currentRow() >= 0 ? Rows[static_cast<size_t>(Grid->currentRow())] : nullptr;
  auto key = [column](const TAstroDocument* a, const TAstroDocument* b) {
    switch (column) {
      case 1: {
        const int c = QString::fromStdString(a->ShortName())
                          .compare(QString::fromStdString(b->ShortName()), Qt::CaseInsensitive);
        if (c != 0) return c < 0;
        break;
      }
      case 2:
        if (a->Image->Width() != b->Image->Width()) return a->Image->Width() < b->Image->Width();
        if (a->Image->Height() != b->Image->Height()) return a->Image->Height() < b->Image->Height();
        break;
      case 3: {
        const QString ta = ObservationTime(*a), tb = ObservationTime(*b);
        if (ta != tb) return ta < tb;
        break;
      }
      default: break;
    }
    return a->Number < b->Number;
  };
  std::stable_sort(Rows.begin(), Rows.end(), key);
  if (SortDown) std::reverse(Rows.begin(), Rows.end());
  const QSignalBlocker block(Grid);
  Fill();
  const auto it = std::find(Rows.begin(), Rows.end(), current);
  if (it != Rows.end()) Grid->setCurrentCell(static_cast<int>(it - Rows.begin()), 0);
}

// Rows outside the list are ignored. The previous document's caption returns to its normal form,
// the new one is brought to the front with its selected caption, and the table's current cell is
// synchronised when Highlight is called directly.
void TFormSelect::Highlight(int row) {
  if (row < 0 || row >= static_cast<int>(Rows.size())) return;
  TAstroDocument* doc = Rows[static_cast<size_t>(row)];
  if (Shown && Shown != doc) Shown->UpdateCaption(false);
  if (TDocumentSet* set = DocumentSet()) set->BringToFront(*doc);
  doc->UpdateCaption(true);
  Shown = doc;
  if (Grid->currentRow() != row) Grid->setCurrentCell(row, 0);
}

// Rows list the document set in reverse order with the given document moved to the end. The fill
// runs with signals blocked, so row 0 is highlighted explicitly afterwards.
TAstroDocument* TFormSelect::Choose(TAstroDocument* given, const std::string& caption) {
  setWindowTitle(caption.empty() ? Tr("Select an image") : Tr(caption.c_str()));
  Given = given;
  Shown = nullptr;
  SortColumn = -1;
  Rows.clear();
  std::vector<TAstroDocument*> docs = DocumentSet() ? DocumentSet()->Documents()
                                                    : std::vector<TAstroDocument*>();
  for (auto it = docs.rbegin(); it != docs.rend(); ++it)
    if (*it != given) Rows.push_back(*it);
  if (given) Rows.push_back(given);
  {
    const QSignalBlocker block(Grid);
    Fill();
  }
  if (!Rows.empty()) {
    Grid->setCurrentCell(0, 0);
    Highlight(0);
  }
  Grid->setFocus();
  // OK with an empty list, or with no current row, still returns null.
  const bool ok = exec() == QDialog::Accepted && Grid->currentRow() >= 0;
  TAstroDocument* chosen = ok ? Rows[static_cast<size_t>(Grid->currentRow())] : nullptr;
  // Restoring the caption and clearing Rows means no document pointers are kept between calls.
  if (Shown) Shown->UpdateCaption(false);
  Shown = nullptr;
  Rows.clear();
  Grid->setRowCount(0);
  return chosen;
}

// ---------------------------------------------------------------------------------------------
// The host

TQtPromptHost::TQtPromptHost(QWidget* parent) : Parent(parent) {}
TQtPromptHost::~TQtPromptHost() = default;

// FieldCount 1 or less uses the one-field dialog, 2 the two-field one, and anything above 2 the
// three-field one. Each is created on first use and reused.
bool TQtPromptHost::AskNumbers(const TPromptSetup& setup, double values[3]) {
  TAskNumbers* d = nullptr;
  if (setup.FieldCount <= 1) {
    if (!Ask1) Ask1 = std::make_unique<TAsk1f>(Parent);
    d = Ask1.get();
  } else if (setup.FieldCount == 2) {
    if (!Ask2) Ask2 = std::make_unique<TAsk2f>(Parent);
    d = Ask2.get();
  } else {
    if (!Ask3) Ask3 = std::make_unique<TAsk3f>(Parent);
    d = Ask3.get();
  }
  return d->Ask(setup, values);
}

bool TQtPromptHost::AskText(const TPromptSetup& setup, std::string& text) {
  if (!AskS) AskS = std::make_unique<TAskStr>(Parent);
  return AskS->Ask(setup, text);
}

bool TQtPromptHost::AskFill(const TFillPrompt& prompt, TFillAnswer& answer) {
  if (!FillForm) FillForm = std::make_unique<TFormFill>(Parent);
  // The answer is replaced by prompt.Start, so the dialog always starts from the prompt's values.
  answer = prompt.Start;
  return FillForm->Ask(prompt, answer);
}

void TQtPromptHost::ShowInvalid(const std::string& title, const std::string& text) {
  ShowWarning(title, text);
}

bool TQtPromptHost::AskRect(int maxX, int maxY, TRectAnswer& answer) {
  if (!RectForm) RectForm = std::make_unique<TFormRect>(Parent);
  return RectForm->Ask(maxX, maxY, answer);
}

TFormResample& TQtPromptHost::Resample() {
  if (!ResampleForm) ResampleForm = std::make_unique<TFormResample>(Parent);
  return *ResampleForm;
}

bool TQtPromptHost::AskResize(int width, int height, TResizeAnswer& answer) {
  return Resample().Ask(width, height, answer);
}

bool TQtPromptHost::AskNewImage(TNewImageAnswer& answer) {
  if (!NewForm) NewForm = std::make_unique<TFormNew>(Parent);
  return NewForm->Ask(answer);
}

TAstroDocument* TQtPromptHost::FindDocument(const std::string& shortName) {
  return FindDocumentByName(shortName);
}

TFormSelect& TQtPromptHost::Select() {
  if (!SelectForm) SelectForm = std::make_unique<TFormSelect>(Parent);
  return *SelectForm;
}

TAstroDocument* TQtPromptHost::ChooseDocument(TAstroDocument* doc, const std::string& title) {
  return Select().Choose(doc, title);
}
