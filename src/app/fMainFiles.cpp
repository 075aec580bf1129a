// The frame: opening, recent files, dropped files, saving and closing, window placement.
#include "app/fMain.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <new>

#include "app/AccessKeys.h"
#include "app/fMainUtil.h"
#include "app/FileLoader.h"
#include "widgets/Icons.h"
#include "app/ToneBar.h"
#include "widgets/UXLang.h"
#include "app/fImageChoice.h"
#include "app/fOpenDlg.h"
#include "app/fPref.h"
#include "app/fPrompts.h"
#include "app/fWait.h"
#include "app/uCelestor.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/InstallPaths.h"
#include "core/Notify.h"
#include "doc/Commands.h"
#include "files/ImaFiles.h"
#include "files/ImaFits.h"
#include "files/LibVersions.h"
#include "visual/SampleField.h"
#include "windows/DocHub.h"
#include "windows/ToolWindows.h"

using mainform::LocalPath;
using mainform::Utf8;

// ---------------------------------------------------------------------------------------------
// Opening

QString TMainForm::SamplePath() {
  return QDir::cleanPath(QString::fromStdString(DataFolder()) + "/sample.fits");
}

QString TMainForm::HelpPath() {
  return QDir::cleanPath(QString::fromStdString(DataFolder()) + "/help/index.html");
}

TMainChild* TMainForm::ShowOpened(TOpenResult result, const QString& path) {
  if (!result.Document) {
    ShowError("Open", (result.Message.empty() ? std::string(kMsgIncompatible) : result.Message) + "\n" +
                          Utf8(path));
    return nullptr;
  }
  TMainChild* child = ShowDocument(std::move(result.Document));
  if (!child) return nullptr;
  if (!child->HasView()) {
    ShowError("Open", std::string(kMsgOutOfMemory) + "\n" + Utf8(path));
    child->CloseDiscarding();
    return nullptr;
  }
  KOOptions().MainForm.LastPath = Utf8(QFileInfo(path).absolutePath());
  UpdateAnyimageMenus();
  // For the instance tests, which watch another viewer process open its files.
  static const bool report = qEnvironmentVariableIsSet("NUBILA_REPORT_OPENED");
  if (report) {
    std::printf("opened %s\n", LocalPathBytes(path).constData());
    std::fflush(stdout);
  }
  return child;
}

TMainChild* TMainForm::OpenFile(const QString& path) {
  // The file is read on a worker thread while the window waits (the progress window appears
  // for a long load); the document is made here, on the interface thread.
  auto result = std::make_shared<TOpenResult>();
  TLoadOptions options = KOOptions().LoadOptions();
  const std::string name = LocalPath(path);
  // A FITS file of several images asks which one; Cancel opens nothing. Listing a gzip file
  // means inflating it: that waits off the interface thread too.
  if (IsFitsFileName(name)) {
    auto listed = std::make_shared<std::vector<TFitsImageInfo>>();
    if (!WaitForm->RunBusy(Tr("Loading") + " " + QFileInfo(path).fileName(), [listed, name] {
          std::string message;
          if (!ListFitsImages(name, *listed, message)) listed->clear();  // the load says why
        }))
      return nullptr;
    if (!ChooseFitsImage(this, [this](QDialog& d) { return RunModal(d); }, name, *listed, options)) return nullptr;
  }
  const bool done = WaitForm->RunBusy(Tr("Loading") + " " + QFileInfo(path).fileName(),
                                      [result, name, options] { *result = OpenDocumentFile(name, options); });
  if (!done) return nullptr;
  return ShowOpened(std::move(*result), path);
}

void TMainForm::OpenFiles(const QStringList& paths, bool addRecent) {
  bool first = addRecent;
  for (const QString& p : paths) {
    TMainChild* child = OpenFile(p);
    if (child && first) {
      RecentFiles.Add(LocalPath(QFileInfo(p).absoluteFilePath()), std::string(), &child->Thumbnail());
      first = false;
    }
  }
}

void TMainForm::StartOpening(const QStringList& paths) {
  if (!paths.isEmpty()) TakeLoader(std::make_unique<TFileLoader>(paths, KOOptions().LoadOptions()));
}

void TMainForm::TakeLoader(std::unique_ptr<TFileLoader> loader) {
  Loader = std::move(loader);
  connect(Loader.get(), &TFileLoader::Loaded, this,
          [this](std::shared_ptr<TOpenResult> result, QString path) { ShowOpened(std::move(*result), path); });
  // Files of several images ask one after the other, each once its dialog is answered.
  connect(Loader.get(), &TFileLoader::ChoiceNeeded, this, &TMainForm::QueueOpen);
}

void TMainForm::QueueOpen(const QString& path) {
  OpenQueue << path;
  if (DrainingOpens) return;  // an earlier call is opening files further up the stack
  DrainingOpens = true;
  while (!OpenQueue.isEmpty()) OpenFile(OpenQueue.takeFirst());
  DrainingOpens = false;
}

bool TMainForm::Opening() const { return Loader && !Loader->Done(); }

TMainChild* TMainForm::AddImage(std::unique_ptr<TAImage> image, const QString& title) {
  auto doc = TAstroDocument::FromImage(std::move(image));
  if (!doc) return nullptr;
  doc->FileName = Utf8(title);
  TOpenResult r;
  r.Document = std::move(doc);
  return ShowOpened(std::move(r), title);
}

TMainChild* TMainForm::OpenSample() {
  const QString& path = SampleFile;
  if (QFileInfo::exists(path)) {
    TOpenResult r = OpenDocumentFile(LocalPath(path), KOOptions().LoadOptions());
    if (r.Document) return ShowOpened(std::move(r), path);
  }
  try {
    auto img = std::make_unique<TAImage>();
    MakeSampleStarField(*img);
    return AddImage(std::move(img), "sample.fits");
  } catch (const EImageError& e) {
    ShowError("Open", std::string(e.what()) + "\n" + Utf8(path));
  } catch (const std::bad_alloc&) {
    ShowError("Open", std::string(kMsgOutOfMemory) + "\n" + Utf8(path));
  }
  return nullptr;
}

void TMainForm::OpenFromOtherInstance(const QString& path) {
  if (!path.startsWith('/') || !IsRegularFile(path)) return;
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  QueueOpen(path);
}

void TMainForm::OpenDropped(const QStringList& paths) {
  bool first = true;
  for (const QString& p : paths) {
    if (IsStarFile(LocalPath(p))) {
      if (TAstroDocument* doc = Active()) WindowServices().OpenStarFile(*doc, LocalPath(p));
      continue;
    }
    TMainChild* child = OpenFile(p);
    if (child && first) {
      RecentFiles.Add(LocalPath(QFileInfo(p).absoluteFilePath()), std::string(), &child->Thumbnail());
      first = false;
    }
  }
}

void TMainForm::dragEnterEvent(QDragEnterEvent* e) {
  if (!e->mimeData()->hasUrls()) return;
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) return e->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* e) {
  QStringList paths;
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) paths << u.toLocalFile();
  e->acceptProposedAction();
  // Opened after the drop has been answered, so the file manager is not kept waiting.
  QTimer::singleShot(0, this, [this, paths] { OpenDropped(paths); });
}

QStringList TMainForm::AskOpenFiles() {
  TOpenDialog dialog(this);
  QString dir = QString::fromStdString(KOOptions().File.OpenDir);
  if (dir.isEmpty() || !QDir(dir).exists()) dir = QString::fromStdString(KOOptions().MainForm.LastPath);
  dialog.setDirectory(dir);
  if (!RunModal(dialog)) return {};
  return dialog.selectedFiles();
}

void TMainForm::RecentClick(const QString& path) {
  if (!QFileInfo(path).isFile()) {
    ShowError("Error", Utf8(Tr("Cannot find file") + ":\r" + path));
    return;
  }
  if (TMainChild* child = OpenFile(path))
    RecentFiles.Add(LocalPath(path), std::string(), &child->Thumbnail());
}

void TMainForm::RebuildReopen() {
  if (!Reopen) return;
  Reopen->clear();
  for (const TRecentEntry& e : RecentFiles.Entries()) {
    const QString name = QFile::decodeName(e.FileName.c_str());
    QAction* a = Reopen->addAction(QString(name).replace("&", "&&"));
    a->setStatusTip(name);
    if (e.HasThumb) {
      QImage icon(16, 16, QImage::Format_ARGB32);
      for (int i = 0; i < 256; ++i) {
        const uint32_t c = e.Thumb[static_cast<size_t>(i)];
        icon.setPixel(i % 16, i / 16, c == RecentTransparent() ? 0u : (0xFF000000u | c));
      }
      a->setIcon(QIcon(QPixmap::fromImage(icon)));
    }
    connect(a, &QAction::triggered, this, [this, name] { RecentClick(name); });
  }
  Reopen->menuAction()->setEnabled(!RecentFiles.Entries().empty());
}

// ---------------------------------------------------------------------------------------------
// Saving and closing

bool TMainForm::SaveWithDialog(TAstroDocument* doc) {
  doc = ResolveDocument(doc);
  if (!doc) return false;
  static const char* const kExt[] = {".fit", ".png", ".tif", ".xisf", ".txt"};
  const QStringList filters = {"FITS, *.fit (32/16/8 bit) (*.fit *.fts *.fits)",
                               "PNG-FITS, *.png (16/8 bit, Adu) (*.png)",
                               "TIFF, *.tif (16/8 bit, Adu) (*.tif *.tiff)",
                               "XISF, *.xisf (32/16/8 bit) (*.xisf)", "All files, *.* (*)"};
  QFileDialog dialog(this, Tr("Save 16/32 bit"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(filters);
  QString dir = QString::fromStdString(KOOptions().File.SaveDir);
  const QString folder = QFileInfo(QFile::decodeName(doc->FileName.c_str())).absolutePath();
  if (dir.isEmpty() || !QDir(dir).exists()) dir = QFileInfo(folder).isDir() ? folder : QDir::homePath();
  dialog.setDirectory(dir);
  // One image of a file of several (an extension, a plane of a cube) is offered a name of its
  // own, so that the file it came from is not written over.
  auto suggested = [doc](const char* ext) {
    const TImageSource& s = doc->Image->Source;
    if (!s.IsPartOfFile()) return QString::fromStdString(doc->NameWithExtension(ext));
    std::string base = doc->ShortName();
    for (const char* packed : {".gz", ".fz"})
      if (base.size() > 3 && base.compare(base.size() - 3, 3, packed) == 0) base.resize(base.size() - 3);
    if (const size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
    // The first extension is the usual home of a file's one image (.fz, an empty primary).
    if (s.Hdu > 1) base += "-hdu" + std::to_string(s.Hdu);
    if (s.Planes > 1 && !s.Colour) base += (s.Video ? "-frame" : "-plane") + std::to_string(s.Plane);
    return QString::fromStdString(base + ext);
  };
  // The document's own type and extension first (a ".fits" stays ".fits"), else FITS as ".fit".
  int ownType = 0;
  std::string ownExt = kExt[0];
  {
    const QString suffix = QFileInfo(QString::fromStdString(doc->ShortName())).suffix().toLower();
    const QStringList types[] = {{"fit", "fts", "fits"}, {"png"}, {"tif", "tiff"}, {"xisf"}};
    for (int i = 0; i < 4; ++i)
      if (types[i].contains(suffix)) ownType = i, ownExt = QString("." + suffix).toStdString();
  }
  dialog.selectNameFilter(filters[ownType]);
  dialog.selectFile(suggested(ownExt.c_str()));
  // Choosing another type changes the extension of the name shown.
  connect(&dialog, &QFileDialog::filterSelected, &dialog,
          [&dialog, &filters, suggested, ownType, ownExt](const QString& f) {
            const int i = static_cast<int>(filters.indexOf(f));
            if (i >= 0 && i < 4) dialog.selectFile(suggested(i == ownType ? ownExt.c_str() : kExt[i]));
          });
  if (!RunModal(dialog) || dialog.selectedFiles().isEmpty()) return false;
  QString name = dialog.selectedFiles().first();
  // A name typed without an extension gets the one of the chosen type.
  if (QFileInfo(name).suffix().isEmpty()) {
    const int i = std::max(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter())));
    name += kExt[std::min(i, 4)];
  }
  bool ok;
  {
    TBusyCursor busy;
    // A .bmp or .jpg name is saved as the view: those pictures cannot hold the data.
    ok = MasterImage().SaveToFile(LocalPath(name), true, false, doc);
  }
  if (ok) {
    KOOptions().MainForm.LastPath = Utf8(QFileInfo(name).absolutePath());
    if (auto* child = dynamic_cast<TMainChild*>(doc->View))
      RecentFiles.Add(LocalPath(name), std::string(), &child->Thumbnail());
  }
  return ok;
}

bool TMainForm::CloseQuery(TMainChild& child) {
  TAstroDocument* doc = child.Document();
  if (!doc || !doc->NeedsSave()) return true;
  BringToFront(*doc);
  switch (SaveQuestion(child)) {
    case TSaveAnswer::DontSave: return true;
    case TSaveAnswer::Cancel: return false;
    case TSaveAnswer::Save: {
      TBusyCursor busy;
      // A failed save keeps the window and the image (the error box has been shown).
      return MasterImage().SaveDataInPlace(doc->FileName, doc);
    }
    case TSaveAnswer::SaveAs: return SaveWithDialog(doc);
  }
  return false;
}

bool TMainForm::CloseAll() {
  // Each modified image asks; a Cancel (or a failed save) stops here with the rest open.
  std::vector<TAstroDocument*> docs = Documents();
  for (auto it = docs.rbegin(); it != docs.rend(); ++it) {
    auto* child = dynamic_cast<TMainChild*>((*it)->View);
    if (!child) continue;
    if (!CloseQuery(*child)) return false;
    child->CloseDiscarding();
  }
  return true;
}

void TMainForm::closeEvent(QCloseEvent* e) {
  if (!CloseAll()) {
    e->ignore();
    return;
  }
  WriteShutdownFiles();
  e->accept();
}

void TMainForm::WriteShutdownFiles() {
  if (ShutdownWritten) return;
  ShutdownWritten = true;
  SavePlacement();
  TKOOptions& o = KOOptions();
  RecentFiles.SaveToFolder(o.ConfigFolder());
  o.SaveToFile();
  o.SaveFormState();
}

void TMainForm::RestorePlacement() {
  TMainFormState& s = KOOptions().MainForm;
  if (s.WindowW == 9 && s.WindowH == 9) {
    setWindowState(Qt::WindowMaximized);
  } else if (s.WindowW > 9 && s.WindowH > 9) {
    setGeometry(s.WindowX, s.WindowY, s.WindowW, s.WindowH);
  }
  if (SecondInstance) move(pos() + QPoint(36, 36));
}

void TMainForm::SavePlacement() {
  TMainFormState& s = KOOptions().MainForm;
  if (isMaximized()) {
    s.WindowW = s.WindowH = 9;
    return;
  }
  const QSize screen = this->screen() ? this->screen()->availableSize() : QSize(10000, 10000);
  const QRect g = geometry();
  s.WindowX = std::clamp(g.x(), 0, 9999);
  s.WindowY = std::clamp(g.y(), 0, 9999);
  s.WindowW = std::clamp(g.width(), 200, std::max(200, screen.width()));
  s.WindowH = std::clamp(g.height(), 150, std::max(150, screen.height()));
}
