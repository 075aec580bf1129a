#include "app/fMain.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QMdiArea>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <algorithm>
#include <new>

#include "app/fChild.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"
#include "files/SampleField.h"

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Nubila 2.0");
  Mdi = new QMdiArea;
  Mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(Mdi);
  CreateMenus();
  resize(1100, 800);
  ReportError = [this](const QString& title, const QString& text) {
    QMessageBox::critical(this, title, text);
  };
}

TMainForm::~TMainForm() = default;

void TMainForm::CreateMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  QAction* open = file->addAction("&Open...", this, &TMainForm::Open1Click);
  open->setShortcut(QKeySequence::Open);
  open->setStatusTip("Open an image from disk");
  file->addSeparator();
  QAction* exit = file->addAction("E&xit", this, &QWidget::close);
  exit->setStatusTip("Quit Nubila");
}

namespace {

// Qt's name filters follow the file system's case rules; camera software writes "IMG.FIT" as
// often as "img.fit", so every pattern is offered in upper case too.
QString CaseBlindFilter(const QString& filter) {
  QStringList entries = filter.split(";;");
  for (QString& entry : entries) {
    const int open = entry.lastIndexOf('('), close = entry.lastIndexOf(')');
    if (open < 0 || close < open) continue;
    QStringList patterns = entry.mid(open + 1, close - open - 1).split(' ', Qt::SkipEmptyParts);
    QStringList all = patterns;
    for (const QString& p : patterns)
      if (p.toUpper() != p && !all.contains(p.toUpper())) all.append(p.toUpper());
    entry = entry.left(open + 1) + all.join(' ') + entry.mid(close);
  }
  return entries.join(";;");
}

}  // namespace

void TMainForm::Open1Click() {
  QStringList paths = QFileDialog::getOpenFileNames(
      this, "Open", LastDir, CaseBlindFilter(QString::fromStdString(QtOpenFilter())));
  if (paths.isEmpty()) return;
  LastDir = QFileInfo(paths.first()).absolutePath();
  OpenFiles(paths);
}

void TMainForm::OpenFiles(const QStringList& paths) {
  for (const QString& p : paths) OpenFile(p);
}

TMainChild* TMainForm::OpenFile(const QString& path) {
  TLoadResult r;
  try {
    r = LoadImage(QFile::encodeName(path).toStdString());
  } catch (const EImageError& e) {
    r.Image.reset();
    r.Message = e.what();
  } catch (const std::bad_alloc&) {
    r.Image.reset();
    r.Message = kMsgOutOfMemory;
  }
  if (!r.Image) {
    QString message = QString::fromStdString(r.Message.empty() ? kMsgIncompatible : r.Message);
    if (ReportError) ReportError("Open", message + "\n" + path);
    return nullptr;
  }
  TMainChild* child = AddImage(std::move(r.Image), QFileInfo(path).fileName());
  if (!child && ReportError) ReportError("Open", QString(kMsgOutOfMemory) + "\n" + path);
  return child;
}

TMainChild* TMainForm::AddImage(std::unique_ptr<TAImage> image, const QString& title) {
  auto* child = new TMainChild(std::move(image), title);
  if (!child->HasView()) {
    delete child;
    return nullptr;
  }
  Mdi->addSubWindow(child);
  child->show();
  // At 100 % when the picture fits the free area, else reduced until it does.
  const QSize room = Mdi->viewport()->size();
  child->SizeToImage(room);
  // The area places new windows in a cascade; pull a big one back so it stays in view.
  QPoint at = child->pos();
  at.setX(std::max(0, std::min(at.x(), room.width() - child->width())));
  at.setY(std::max(0, std::min(at.y(), room.height() - child->height())));
  child->move(at);
  return child;
}

QString TMainForm::SamplePath() {
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/nubila/sample.fits");
}

TMainChild* TMainForm::OpenSample() {
  const QString& path = SampleFile;
  if (QFileInfo::exists(path))
    if (TMainChild* child = OpenFile(path)) return child;
  try {
    auto img = std::make_unique<TAImage>();
    MakeSampleStarField(*img);
    if (TMainChild* child = AddImage(std::move(img), "sample.fits")) return child;
    if (ReportError) ReportError("Open", QString(kMsgOutOfMemory) + "\n" + path);
  } catch (const EImageError& e) {
    if (ReportError) ReportError("Open", QString(e.what()) + "\n" + path);
  } catch (const std::bad_alloc&) {
    if (ReportError) ReportError("Open", QString(kMsgOutOfMemory) + "\n" + path);
  }
  return nullptr;
}

QList<TMainChild*> TMainForm::Children() const {
  QList<TMainChild*> out;
  for (QMdiSubWindow* w : Mdi->subWindowList())
    if (auto* c = qobject_cast<TMainChild*>(w)) out.append(c);
  return out;
}
