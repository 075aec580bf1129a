// The Open dialog: every readable format (each pattern in both letter cases), several files at
// once, and a preview pane that shows the selected file's thumbnail, a summary line (size,
// BITPIX, date) and its header cards.
#pragma once

#include <QFileDialog>
#include <QImage>

class QCheckBox;
class QLabel;
class QPlainTextEdit;

// Qt's name filters follow the file system's case rules; camera software writes "IMG.FIT" as
// often as "img.fit", so every pattern is offered in upper case too.
QString CaseBlindFilter(const QString& filter);

class TOpenDialog : public QFileDialog {
  Q_OBJECT
 public:
  explicit TOpenDialog(QWidget* parent);
  // Reads path into the preview (what the selection change does); false when it is not an
  // image this program reads (the pane is cleared).
  bool ShowPreview(const QString& path);
  QString InfoLine() const;
  QString HeaderText() const;
  QImage PreviewImage() const { return Preview; }
  QCheckBox* PreviewBox() const { return Check; }

 private:
  void ClearPreview();
  QCheckBox* Check;
  QLabel* Picture;
  QLabel* Info;
  QPlainTextEdit* Memo;
  QImage Preview;
};
