/*
 * Builds the program's Open dialog, a non-native file dialog with a preview column on its right.
 * CaseBlindFilter adds upper-case copies of the filter patterns. The constructor uses it to build
 * the type list, headed by one entry that joins every readable pattern. While the Preview box is
 * checked, each change of the current file calls ShowPreview, which loads the file into a
 * thumbnail and fills the summary line and header text. ClearPreview puts back the empty crossed
 * frame whenever there is nothing to show.
 */
#include "app/fOpenDlg.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "widgets/UXLang.h"
#include "app/fChild.h"
#include "app/uCelestor.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"

namespace {
constexpr int kPreviewSize = 200;
}

// Each ";;" entry keeps its label, and its last parenthesised pattern list gains the missing
// upper-case forms. For example, "FITS (*.fit *.FTS)" becomes "FITS (*.fit *.FTS *.FIT)". Patterns
// that are already upper case, such as "*", are not added twice.
QString CaseBlindFilter(const QString& filter) {
  QStringList entries = filter.split(";;");
  for (QString& entry : entries) {
    const int open = entry.lastIndexOf('('), close = entry.lastIndexOf(')');
    // An entry without a "(...)" pair after its label passes through unchanged.
    if (open < 0 || close < open) continue;
    QStringList patterns = entry.mid(open + 1, close - open - 1).split(' ', Qt::SkipEmptyParts);
    QStringList all = patterns;
    for (const QString& p : patterns)
      if (p.toUpper() != p && !all.contains(p.toUpper())) all.append(p.toUpper());
    // The text before '(' and from ')' onward is kept, so the label and any trailing text survive.
    entry = entry.left(open + 1) + all.join(' ') + entry.mid(close);
  }
  return entries.join(";;");
}

TOpenDialog::TOpenDialog(QWidget* parent) : QFileDialog(parent, Tr("Open")) {
  // The program's own dialog: the same everywhere, also without a desktop (and in tests).
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::ExistingFiles);
  setAcceptMode(QFileDialog::AcceptOpen);
  setDefaultSuffix("fit");
  // The list starts on every type the program reads; the types one by one follow.
  QStringList filters = CaseBlindFilter(QString::fromStdString(QtOpenFilter())).split(";;");
  QStringList readable;
  // Collects each distinct pattern from every entry, leaving out the catch-alls "*" and "*.*".
  // Otherwise the combined entry would match every file. For example, "FITS (*.fit *.FIT);;All
  // (*)" yields "(*.fit *.FIT)".
  for (const QString& entry : filters) {
    const qsizetype open = entry.lastIndexOf('('), close = entry.lastIndexOf(')');
    if (open < 0 || close < open) continue;
    for (const QString& p : entry.mid(open + 1, close - open - 1).split(' ', Qt::SkipEmptyParts))
      if (p != "*" && p != "*.*" && !readable.contains(p)) readable.append(p);
  }
  // Prepended, so it is the first filter and the one in use when the dialog opens.
  filters.prepend(Tr("All readable files") + " (" + readable.join(' ') + ")");
  setNameFilters(filters);

  Check = new QCheckBox(Tr("Preview"));
  Check->setChecked(true);
  Picture = new QLabel;
  Picture->setFixedSize(kPreviewSize, kPreviewSize);
  Picture->setAlignment(Qt::AlignCenter);
  Info = new QLabel;
  Info->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Memo = new QPlainTextEdit;
  Memo->setReadOnly(true);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  Memo->setMinimumWidth(kPreviewSize);
  auto* pane = new QWidget;
  auto* v = new QVBoxLayout(pane);
  v->setContentsMargins(6, 0, 0, 0);
  v->addWidget(Check);
  v->addWidget(Picture);
  v->addWidget(Info);
  v->addWidget(Memo, 1);
  // The pane becomes a new last column spanning every row, and this happens only when the dialog's
  // layout is a grid.
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
  resize(1000, 560);
  // Draws the empty frame before any file is current, so the box never starts blank.
  ClearPreview();
  connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) {
    if (Check->isChecked()) ShowPreview(path);
  });
  // Unchecking clears the pane. Checking again shows nothing until the current file changes.
  connect(Check, &QCheckBox::toggled, this, [this](bool on) { if (!on) ClearPreview(); });
  TUXLang::Translate(this);
}

void TOpenDialog::ClearPreview() {
  // An empty box: a frame and its two diagonals in a pale red.
  Preview = QImage(kPreviewSize, kPreviewSize, QImage::Format_RGB32);
  Preview.fill(palette().color(QPalette::Window));
  QPainter p(&Preview);
  p.setPen(QColor(236, 184, 184));
  p.drawRect(1, 1, kPreviewSize - 3, kPreviewSize - 3);
  p.drawLine(1, 1, kPreviewSize - 2, kPreviewSize - 2);
  p.drawLine(1, kPreviewSize - 2, kPreviewSize - 2, 1);
  p.end();
  Picture->setPixmap(QPixmap::fromImage(Preview));
  Check->setText(Tr("Preview"));
  Info->clear();
  Memo->clear();
}

bool TOpenDialog::ShowPreview(const QString& path) {
  const QFileInfo fi(path);
  // Folders and paths that no longer exist get the empty pane.
  if (!fi.isFile()) {
    ClearPreview();
    return false;
  }
  TAImage image;
  TBitmap32 thumb(kPreviewSize, kPreviewSize);
  // The path goes in as local file-system bytes. The thumbnail is sized to the box, and LoadImage
  // fills both it and the image header.
  LoadImage(QFile::encodeName(path).toStdString(), &thumb, image, KOOptions().LoadOptions());
  // The preview counts only if the load set Loaded and did not also set Failed.
  if (!(image.LoadFlags & LoadFlag::Loaded) || (image.LoadFlags & LoadFlag::Failed)) {
    ClearPreview();
    return false;
  }
  Check->setText(fi.fileName());
  const TFitsStrings& h = image.Header;
  int bitpix = static_cast<int>(h.ReadNumber("BITPIX"));
  if (bitpix == 33) bitpix = 32;
  Info->setText(QString("%1 x %2 x %3     %4")
                    .arg(static_cast<int>(h.ReadNumber("NAXIS1")))
                    .arg(static_cast<int>(h.ReadNumber("NAXIS2")))
                    .arg(bitpix)
                    .arg(fi.lastModified().toString("yyyy-MM-dd hh:mm")));
  QStringList cards;
  // Each header card is read as Latin-1 and trimmed of the blanks that pad it.
  for (int i = 0; i < h.Count(); ++i) cards << QString::fromLatin1(h[i].c_str()).trimmed();
  Memo->setPlainText(cards.join('\n'));
  // The thumbnail centred in the box.
  Preview = QImage(kPreviewSize, kPreviewSize, QImage::Format_RGB32);
  Preview.fill(palette().color(QPalette::Window));
  const QImage t = BitmapToQImage(thumb);
  QPainter p(&Preview);
  // Centred by halving the spare room: a 200x120 thumbnail is drawn at x 0, y 40.
  p.drawImage((kPreviewSize - t.width()) / 2, (kPreviewSize - t.height()) / 2, t);
  p.end();
  Picture->setPixmap(QPixmap::fromImage(Preview));
  return true;
}

// Both return what the pane shows now, which is empty after ClearPreview.
QString TOpenDialog::InfoLine() const { return Info->text(); }
QString TOpenDialog::HeaderText() const { return Memo->toPlainText(); }
