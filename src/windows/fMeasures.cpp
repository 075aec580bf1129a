/*
 * Keeps the single measurement list window and turns clicks on a moving object into table rows and
 * report files. A click reaches Add either through the blink window's hook, which
 * RegisterMeasurementList installs, or through the point tool that SetMeasuring installs for the
 * image windows. Add measures the object, appends a row to List and calls Refill, which rebuilds
 * every table cell from List. List holds the data and the table only mirrors it; the Filling flag
 * keeps Refill's own cell writes from flowing back into List. ReportTexts checks the rows and
 * turns them into MPC and ADES texts, which SaveReport writes to two files.
 */
#include "windows/fMeasures.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "astro/CatalogPhotometry.h"
#include "astro/MpcReport.h"
#include "astro/PlateSolveOptions.h"
#include "core/Notify.h"
#include "doc/uAstroDoc.h"
#include "files/SafeFile.h"
#include "widgets/UXLang.h"
#include "windows/ToolWindows.h"
#include "windows/WindowHost.h"
#include "windows/fBlink.h"

namespace {

// The QPointer becomes null by itself when the window is deleted on close (WA_DeleteOnClose), so
// Existing then returns null and Instance makes a new, empty list.
QPointer<TFormMeasures>& TheList() {
  static QPointer<TFormMeasures> list;
  return list;
}

// Column order of the table. kColumns is the count and sizes the cell array in Refill, and the
// constructor's header labels must follow the same order.
enum { kColName, kColImage, kColTime, kColX, kColY, kColRA, kColDec, kColMag, kColBand, kColComparison, kColSNR, kColumns };

QString Fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

// Copies each row's designation, mid-exposure time, sky position and magnitude into a report
// record. Band is copied only when it is nonzero, so a row without a band keeps the record's own
// default.
std::vector<TMpcMeasurement> ToMpc(const std::vector<TMeasureRow>& rows) {
  std::vector<TMpcMeasurement> out;
  for (const TMeasureRow& r : rows) {
    TMpcMeasurement m;
    m.Designation = r.Designation;
    m.JD = r.M.MidJD;
    m.RA = r.M.RA;
    m.Dec = r.M.Dec;
    m.HasMagnitude = r.M.MagnitudeValid;
    m.Magnitude = r.M.Magnitude;
    if (r.M.Band) m.Band = r.M.Band;
    out.push_back(m);
  }
  return out;
}

}  // namespace

TFormMeasures::TFormMeasures(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("TFormMeasures");
  setWindowTitle(Tr("Measurements"));
  Grid = new QTableWidget(0, kColumns);
  Grid->setObjectName("measurements");
  Grid->setHorizontalHeaderLabels({Tr("Designation"), Tr("Image"), Tr("Time (UT)"), "X", "Y", "RA", "Dec",
                                   Tr("Mag"), Tr("Band"), Tr("Comp."), Tr("S/N")});
  Grid->horizontalHeaderItem(kColComparison)->setToolTip(Tr("Catalogue stars the magnitude was fitted on"));
  Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Name = new QLineEdit;
  Name->setObjectName("designation");
  Name->setPlaceholderText(Tr("designation for new rows, e.g. (433) or 2024 AB1"));
  MeasureButton = new QPushButton(Tr("Measure in image windows"));
  MeasureButton->setObjectName("measure");
  MeasureButton->setCheckable(true);
  DeleteButton = new QPushButton(Tr("Delete"));
  DeleteButton->setObjectName("delete");
  auto* all = new QPushButton(Tr("Name all"));
  all->setObjectName("name-all");
  Note = new QLabel;
  Note->setObjectName("note");
  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel(Tr("Designation")));
  bar->addWidget(Name, 1);
  bar->addWidget(all);
  bar->addWidget(MeasureButton);
  bar->addWidget(DeleteButton);
  auto* v = new QVBoxLayout(this);
  v->addLayout(bar);
  v->addWidget(Grid, 1);
  v->addWidget(Note);
  connect(MeasureButton, &QPushButton::toggled, this, [this](bool on) { SetMeasuring(on); });
  connect(DeleteButton, &QPushButton::clicked, this, [this] {
    // Deletes from the highest index down because each DeleteRow erases from List and shifts the
    // later rows up. With rows 1 and 3 selected, deleting 3 and then 1 removes the right rows,
    // while deleting 1 first would turn row 3 into row 2 and remove the former row 4 instead.
    const QModelIndexList rows = Grid->selectionModel()->selectedRows();
    std::vector<int> doomed;
    for (const QModelIndex& i : rows) doomed.push_back(i.row());
    std::sort(doomed.rbegin(), doomed.rend());
    for (int r : doomed) DeleteRow(r);
  });
  connect(all, &QPushButton::clicked, this, [this] {
    // Every row gets the field's trimmed text, even an empty one. Each SetDesignation refills the
    // table, so n rows rebuild it n times.
    for (int i = 0; i < int(List.size()); ++i) SetDesignation(i, Name->text().trimmed().toStdString());
  });
  connect(Grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // Only edits in the designation column reach List. Filling skips the itemChanged signals that
    // Refill raises while it sets the items itself.
    if (Filling || item->column() != kColName) return;
    if (item->row() < int(List.size())) List[size_t(item->row())].Designation = item->text().trimmed().toStdString();
  });
  resize(760, 300);
}

TFormMeasures::~TFormMeasures() {
  // Removes the point tool only if this list had switched it on, so no image window keeps calling
  // into a deleted list.
  if (Measuring()) SetPointTool(nullptr);
}

// Only the first call uses parent, to create the window and place it. Later calls return the same
// window whatever parent they pass.
TFormMeasures& TFormMeasures::Instance(QWidget* parent) {
  if (!TheList()) {
    TheList() = new TFormMeasures(parent);
    TheList()->setAttribute(Qt::WA_DeleteOnClose);
    // Below the middle of the frame, where the blink window leaves room.
    if (parent) TheList()->move(parent->geometry().topLeft() + QPoint(120, parent->height() / 2));
  }
  return *TheList();
}

TFormMeasures* TFormMeasures::Existing() { return TheList().data(); }

bool TFormMeasures::Add(TAstroDocument& doc, double x, double y) {
  // With a solution the magnitude is fitted on the catalogue stars of the frame (a few tens of
  // milliseconds, so each click fits afresh and an edited image is never measured stale).
  TCatalogZeroPoint zero;
  // Without an astrometric solution, zero stays as constructed and is still passed to the
  // measurement.
  if (doc.Image->HasAstrometry) zero = CatalogZeroPoint(*doc.Image, IndexFolderOf(PlateSolveOptions()));
  const TMovingMeasurement m = MeasureMovingObject(*doc.Image, x, y, 5, &zero);
  // The window is shown and raised before the result is checked, so a failure note is visible as
  // well.
  show();
  raise();
  if (!m.Found) {
    Note->setText(Tr("Nothing measured at %1, %2 of %3: %4")
                      .arg(x, 0, 'f', 0)
                      .arg(y, 0, 'f', 0)
                      .arg(QString::fromStdString(doc.ShortName()), QString::fromStdString(m.Note)));
    return false;
  }
  // The row takes the designation field's text at the moment of the click; later edits of the
  // field leave it unchanged.
  List.push_back({Name->text().trimmed().toStdString(), doc.ShortName(), m});
  // The row is kept in all three cases: no sky position, a fitted magnitude, or the reason no
  // catalogue magnitude was found.
  if (!m.SkyValid)
    Note->setText(Tr("%1 has no astrometric solution: no sky position").arg(QString::fromStdString(doc.ShortName())));
  else if (zero.Ok)
    Note->setText(Tr("Magnitude %1 against %2 catalogue stars (%3, scatter %4 mag)")
                      .arg(QChar(zero.Band))
                      .arg(zero.Stars)
                      .arg(QString::fromStdString(zero.Index))
                      .arg(zero.Scatter, 0, 'f', 3));
  else
    Note->setText(Tr("No catalogue magnitude: %1").arg(QString::fromStdString(zero.Message)));
  Refill();
  return true;
}

void TFormMeasures::SetDesignation(int row, const std::string& designation) {
  // A row index out of range is ignored and the table is not rebuilt.
  if (row < 0 || row >= int(List.size())) return;
  List[size_t(row)].Designation = designation;
  Refill();
}

void TFormMeasures::DeleteRow(int row) {
  if (row < 0 || row >= int(List.size())) return;
  List.erase(List.begin() + row);
  Refill();
}

void TFormMeasures::SetMeasuring(bool on) {
  // When called from code, this only sets the button. Its toggled signal calls back with the same
  // value, which passes this check and sets the tool, so the tool changes once per switch.
  if (MeasureButton->isChecked() != on) {
    MeasureButton->setChecked(on);  // comes back here
    return;
  }
  if (on) {
    QPointer<TFormMeasures> self(this);
    // The tool holds a QPointer and not this, so a click after the list is deleted returns false.
    // It returns true even when Add finds nothing, because the note line already reports that.
    SetPointTool([self](TAstroDocument& doc, double x, double y) {
      if (!self) return false;
      self->Add(doc, x, y);
      return true;
    });
  } else {
    SetPointTool(nullptr);
  }
}

bool TFormMeasures::Measuring() const { return MeasureButton->isChecked(); }

QString TFormMeasures::NoteText() const { return Note->text(); }

void TFormMeasures::Refill() {
  // Filling stays set until every item is placed. Setting the row count first drops the table rows
  // of entries already erased from List.
  Filling = true;
  Grid->setRowCount(int(List.size()));
  for (int i = 0; i < int(List.size()); ++i) {
    const TMeasureRow& r = List[size_t(i)];
    const TMovingMeasurement& m = r.M;
    // A missing time shows "no time", while a missing sky position or magnitude leaves its cells
    // empty. The band is shown only with a valid magnitude.
    const QString cells[kColumns] = {
        QString::fromStdString(r.Designation),
        QString::fromStdString(r.Image),
        m.HaveTime ? QString::fromStdString(MpcDate(m.MidJD)) : Tr("no time"),
        Fixed(m.X, 2),
        Fixed(m.Y, 2),
        m.SkyValid ? QString::fromStdString(MpcRA(m.RA, false)) : QString(),
        m.SkyValid ? QString::fromStdString(MpcDec(m.Dec, false)) : QString(),
        m.MagnitudeValid ? Fixed(m.Magnitude, 2) : QString(),
        m.MagnitudeValid && m.Band ? QString(QChar(m.Band)) : QString(),
        m.ComparisonStars ? QString::number(m.ComparisonStars) : QString(),
        Fixed(m.SNR, 1)};
    for (int c = 0; c < kColumns; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      // Only the designation column stays editable.
      if (c != kColName) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      Grid->setItem(i, c, item);
    }
  }
  Filling = false;
}

bool TFormMeasures::ReportTexts(const std::string& header, std::string& mpc, std::string& ades,
                                std::string& why) const {
  if (List.empty()) {
    why = "The measurement list is empty.";
    return false;
  }
  // Stops at the first row without a time or sky position and names it by its 1-based number. For
  // example, the third row from frame "b" without a solution gives "Measurement 3 (b) has no sky
  // position (no astrometric solution)".
  for (size_t i = 0; i < List.size(); ++i) {
    if (!List[i].M.HaveTime || !List[i].M.SkyValid) {
      why = "Measurement " + std::to_string(i + 1) + " (" + List[i].Image + ") has no " +
            (List[i].M.HaveTime ? "sky position (no astrometric solution)" : "observation time");
      return false;
    }
  }
  const std::vector<TMpcMeasurement> list = ToMpc(List);
  TMpcReportOptions options;
  // The ADES text is made only when the MPC text succeeded, and both use default options.
  return MpcReportText(header, list, options, mpc, why) && AdesPsvText(header, list, options, ades, why);
}

bool TFormMeasures::SaveReport(const std::string& header, const std::string& path) {
  std::string mpc, ades, why;
  if (!ReportTexts(header, mpc, ades, why)) {
    ShowError("MPC report", why);
    return false;
  }
  std::string psv = path;
  // Derives the PSV name: "report.txt" becomes "report.psv", and "report" or "a.dat" get ".psv"
  // added. The size test keeps a bare ".txt", which becomes ".txt.psv".
  if (psv.size() > 4 && psv.compare(psv.size() - 4, 4, ".txt") == 0) psv.resize(psv.size() - 4);
  psv += ".psv";
  // Both written before either replaces its file.
  TSafeFile a(path), b(psv);
  // The && chain stops at the first failure, so a failed open or write means that no Commit runs.
  const bool ok = a.IsOpen() && b.IsOpen() && a.Write(mpc.data(), mpc.size()) && b.Write(ades.data(), ades.size()) &&
                  a.Commit() && b.Commit();
  if (!ok) ShowError("MPC report", "Cannot write the report:\n" + path);
  else Note->setText(Tr("Report written: %1 and %2").arg(QString::fromStdString(path), QString::fromStdString(psv)));
  return ok;
}

void SaveMpcReportFromMenu(QWidget* parent, const std::string& header, const std::string& folder) {
  TFormMeasures* list = TFormMeasures::Existing();
  // Checks Existing without creating a list. The texts are checked before the dialog, so a list
  // that cannot be written shows its error without first asking for a file name.
  if (!list || list->Rows().empty()) {
    ShowInformation("MPC report",
                    "No measurements yet: click the moving object in the blink window (Measure) or in "
                    "the image windows with the measurement list's \"Measure\" on.");
    return;
  }
  std::string mpc, ades, why;
  if (!list->ReportTexts(header, mpc, ades, why)) {
    ShowError("MPC report", why);
    return;
  }
  QFileDialog dialog(parent, Tr("MPC report"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({"MPC report *.txt (*.txt)"});
  dialog.setDefaultSuffix("txt");
  dialog.setDirectory(QString::fromStdString(folder));
  dialog.selectFile("mpc-report.txt");
  TWindowHost* host = FrameAround(parent);
  // Inside a frame, the dialog runs through the host's modal loop; without one, it runs through
  // exec.
  const bool ok = host ? host->RunModal(dialog) : dialog.exec() == QDialog::Accepted;
  if (!ok || dialog.selectedFiles().isEmpty()) return;
  list->SaveReport(header, dialog.selectedFiles().first().toStdString());
}

namespace {

// A new list opened from the blink window goes below it (or beside it) on the screen, where it
// does not hide the frames being clicked.
void PlaceOutside(QWidget& list, const QWidget& blink) {
  const QScreen* screen = blink.screen();
  if (!screen) return;
  const QRect room = screen->availableGeometry(), b = blink.frameGeometry();
  // The list goes below when 200 px fit under the blink window after a 10 px gap, with its height
  // capped to the room that is left less 40. Example: blink bottom at 600 and screen bottom at
  // 1040 gives 810 ≤ 1040, so the list moves to y 610 with a height of at most 400. Otherwise it
  // goes to the right if 400 px fit there, and otherwise it stays where it is.
  if (b.bottom() + 10 + 200 <= room.bottom()) {
    list.move(b.left(), b.bottom() + 10);
    list.resize(list.width(), std::min(list.height(), room.bottom() - b.bottom() - 40));
  } else if (b.right() + 10 + 400 <= room.right()) {
    list.move(b.right() + 10, b.top());
    list.resize(std::min(list.width(), room.right() - b.right() - 20), list.height());
  }
}

}  // namespace

void RegisterMeasurementList() {
  TFormBlink::MeasureHook() = [](TAstroDocument& doc, double x, double y) {
    // fresh is read before Instance creates the list, so only a list made by this click is placed
    // next to the blink window, and a list the user has moved stays where it is.
    const bool fresh = !TFormMeasures::Existing();
    // The parent is the host widget of doc's frame, or null when doc has no frame.
    TFormMeasures& list = TFormMeasures::Instance(FrameOf(&doc) ? FrameOf(&doc)->HostWidget() : nullptr);
    if (fresh)
      if (TFormBlink* blink = OpenBlinkWindow()) PlaceOutside(list, *blink);
    list.Add(doc, x, y);
  };
}
