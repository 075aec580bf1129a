// The frame window: the multiple-document area holding one child window per open image.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

class QMdiArea;
class TAImage;
class TMainChild;

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  // Shows an error to the user: (title, text). Tests replace it to keep boxes off screen.
  using TErrorReporter = std::function<void(const QString& title, const QString& text)>;

  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  void SetErrorReporter(TErrorReporter reporter) { ReportError = std::move(reporter); }

  // Opens each file in its own child window; a file that fails is reported and skipped.
  void OpenFiles(const QStringList& paths);
  // Returns the new window, or null after reporting the failure.
  TMainChild* OpenFile(const QString& path);
  // Shows an image already in memory.
  TMainChild* AddImage(std::unique_ptr<TAImage> image, const QString& title);
  // The bundled sample next to the program, or the same star field made in memory.
  TMainChild* OpenSample();
  // <program folder>/../share/nubila/sample.fits
  static QString SamplePath();
  void SetSampleFile(const QString& path) { SampleFile = path; }

  QMdiArea* MdiArea() const { return Mdi; }
  QList<TMainChild*> Children() const;

 private slots:
  void Open1Click();

 private:
  void CreateMenus();

  QMdiArea* Mdi = nullptr;
  TErrorReporter ReportError;
  QString LastDir;
  QString SampleFile = SamplePath();
};
