/*
 * Builds the dialog that lists a FITS file's images and returns the HDU the user picks. The
 * constructor adds one row per image and keeps each row's HDU in column 0's user data, which
 * ChosenHdu and SelectHdu read back instead of using row positions. ChooseFitsImage shows the
 * dialog only for two or more images, then writes the chosen HDU into the load options and resets
 * the plane. NeedsImageChoice lists a FITS-named file the same way to decide whether asking is
 * needed.
 */
#include "app/fImageChoice.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QFile>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "widgets/UXLang.h"

QString FitsImageSizeText(const TFitsImageInfo& image) {
  QString s = QString("%1 x %2").arg(image.Width).arg(image.Height);
  // A single plane gives only "W x H"; 512, 512 and 3 planes give "512 x 512 x 3 planes", with the
  // last word translated.
  if (image.Planes > 1) s += " x " + QString::number(image.Planes) + " " + Tr("planes");
  return s;
}

QString FitsImageTypeText(const TFitsImageInfo& image) {
  QString s = QString::fromStdString(image.Type);
  if (!image.Compression.empty()) s += " (" + QString::fromStdString(image.Compression) + ")";
  return s;
}

TFormImageChoice::TFormImageChoice(QWidget* parent, const QString& fileName,
                                   const std::vector<TFitsImageInfo>& images)
    : QDialog(parent), Images(images) {
  setWindowTitle(Tr("Choose image"));
  auto* text = new QLabel(QFileInfo(fileName).fileName() + " " +
                          Tr("holds %1 images. Open which one?").arg(images.size()));
  text->setWordWrap(true);
  Rows = new QTreeWidget;
  Rows->setRootIsDecorated(false);
  Rows->setUniformRowHeights(true);
  Rows->setAllColumnsShowFocus(true);
  Rows->setHeaderLabels({Tr("HDU"), Tr("Name"), Tr("Size"), Tr("Type")});
  for (const TFitsImageInfo& im : Images) {
    auto* row = new QTreeWidgetItem(Rows);
    row->setText(0, QString::number(im.Hdu));
    row->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    row->setText(1, QString::fromStdString(im.Name));
    row->setText(2, FitsImageSizeText(im));
    row->setText(3, FitsImageTypeText(im));
    // ChosenHdu and SelectHdu read the HDU from here, not from the row index.
    row->setData(0, Qt::UserRole, im.Hdu);
  }
  for (int c = 0; c < 4; ++c) Rows->resizeColumnToContents(c);
  Rows->header()->setStretchLastSection(true);
  // Preselecting the first row lets Open work without a click.
  if (Rows->topLevelItemCount() > 0) Rows->setCurrentItem(Rows->topLevelItem(0));
  // A double-click opens the image at once.
  connect(Rows, &QTreeWidget::itemActivated, this, [this] { accept(); });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Open)->setText(Tr("Open"));
  buttons->button(QDialogButtonBox::Cancel)->setText(Tr("Cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* v = new QVBoxLayout(this);
  v->addWidget(text);
  v->addWidget(Rows, 1);
  v->addWidget(buttons);
  // Wide enough for the columns, tall enough for a handful of rows.
  int w = 40;
  for (int c = 0; c < 4; ++c) w += Rows->columnWidth(c);
  // Width is clamped to 420..900, and height grows by 22 per image from 160 up to 480; three
  // images give a height of 226.
  resize(std::max(420, std::min(w, 900)), std::min(160 + 22 * int(Images.size()), 480));
  TUXLang::Translate(this);
}

int TFormImageChoice::ChosenHdu() const {
  const QTreeWidgetItem* row = Rows->currentItem();
  // With no current row the first row is used, so -1 comes back only for an empty list.
  if (!row && Rows->topLevelItemCount() > 0) row = Rows->topLevelItem(0);
  return row ? row->data(0, Qt::UserRole).toInt() : -1;
}

bool TFormImageChoice::SelectHdu(int hdu) {
  for (int i = 0; i < Rows->topLevelItemCount(); ++i)
    if (Rows->topLevelItem(i)->data(0, Qt::UserRole).toInt() == hdu) {
      Rows->setCurrentItem(Rows->topLevelItem(i));
      return true;
    }
  return false;
}

namespace {
bool ListImages(const std::string& path, std::vector<TFitsImageInfo>& images) {
  if (!IsFitsFileName(path)) return false;
  std::string message;
  // The error message is dropped: a file that cannot be listed just needs no choice.
  return ListFitsImages(path, images, message);
}
}  // namespace

bool NeedsImageChoice(const std::string& path) {
  std::vector<TFitsImageInfo> images;
  return ListImages(path, images) && images.size() > 1;
}

bool ChooseFitsImage(QWidget* parent, const std::function<bool(QDialog&)>& run, const std::string& path,
                     const std::vector<TFitsImageInfo>& images, TLoadOptions& options) {
  // With zero or one image there is nothing to choose, so the options stay untouched and the open
  // goes on.
  if (images.size() < 2) return true;
  TFormImageChoice dialog(parent, QFile::decodeName(path.c_str()), images);
  // Without a run function the dialog is shown modally through exec.
  if (!(run ? run(dialog) : dialog.exec() == QDialog::Accepted)) return false;
  const int hdu = dialog.ChosenHdu();
  // An empty list gives -1, which is treated like a cancel.
  if (hdu < 0) return false;
  options.FitsHdu = hdu;
  // The plane starts again at 0 for the newly chosen HDU.
  options.FitsPlane = 0;
  return true;
}
