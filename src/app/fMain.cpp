#include "app/fMain.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <new>

#include "app/AccessKeys.h"
#include "app/FileLoader.h"
#include "app/Icons.h"
#include "app/ToneBar.h"
#include "app/UXLang.h"
#include "app/ViewCommands.h"
#include "app/fOpenDlg.h"
#include "app/fPref.h"
#include "app/fPrompts.h"
#include "app/fWait.h"
#include "app/uCelestor.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/Notify.h"
#include "doc/Commands.h"
#include "files/ImaFiles.h"
#include "files/LibVersions.h"
#include "files/SampleField.h"
#include "windows/DocHub.h"
#include "windows/ToolWindows.h"

namespace {

// The override cursor while a command works; dialogs it opens put the arrow back themselves.
class TBusyCursor {
 public:
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

std::string Utf8(const QString& s) { return s.toStdString(); }
std::string LocalPath(const QString& s) { return QFile::encodeName(s).toStdString(); }

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Nubila 2.0");
  setObjectName("TMainForm");
  RunDialog = [](QDialog& d) { return d.exec() == QDialog::Accepted; };
  OpenUrl = [](const QString& url) {
    // Without a browser to hand the page to, at least say where it is.
    if (!QDesktopServices::openUrl(QUrl(url)))
      ShowInformation("Help", Utf8(Tr("No web browser could be started. The help page is:") + "\r" +
                                   QUrl(url).toLocalFile()));
  };
  SaveQuestion = [this](TMainChild& child) {
    if (!SaveForm) SaveForm = new TFormSave(this);
    TAstroDocument& d = *child.Document();
    return SaveForm->Ask(QString::fromStdString(d.Title()), d.CanSaveInPlace());
  };

  Mdi = new QMdiArea;
  Mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Mdi->setActivationOrder(QMdiArea::StackingOrder);
  setCentralWidget(Mdi);
  connect(Mdi, &QMdiArea::subWindowActivated, this, [this] { UpdateAnyimageMenus(); });

  PromptDialogs = std::make_unique<TQtPromptHost>(this);
  WaitForm = new TFormWait(this);

  CreateStatusBar();
  Tone = new TToneBar;
  auto* dock = new QDockWidget(this);
  dock->setObjectName("TBTWVisu");
  dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
  dock->setTitleBarWidget(new QWidget(dock));
  dock->setWidget(Tone);
  addDockWidget(Qt::RightDockWidgetArea, dock);
  connect(Tone, &TToneBar::PaletteFileRequested, this, [this] { OpenPaletteFile(Active()); });

  CreateMenus();
  CreateToolbar();
  RecentFiles.OnChange = [this] { RebuildReopen(); };
  RebuildReopen();
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
    RefreshPaste();
    UpdateAnyimageMenus();
  });

  setAcceptDrops(true);
  resize(1100, 800);
  TUXLang::Translate(this);
  UpdateAnyimageMenus();
  // The clipboard is asked once the window is up, not while the start-up waits for it.
  QTimer::singleShot(0, this, [this] {
    RefreshPaste();
    UpdateAnyimageMenus();
  });
}

TMainForm::~TMainForm() {
  Loader.reset();
  // The windows go first, while the frame they report to is whole.
  for (TMainChild* c : Children()) delete c;
  PromptDialogs.reset();
}

// ---------------------------------------------------------------------------------------------
// Menus and toolbar

void TMainForm::CreateMenus() {
  Menus.insert(QString(), nullptr);
  for (const TMenuRow& row : MenuTable()) {
    const QString path = QString::fromUtf8(row.Menu);
    QMenu* parent = Menus.value(path);
    const QString caption = Tr(RowCaption(row));
    if (row.Kind == TRowKind::Submenu) {
      QMenu* m = parent ? parent->addMenu(caption) : menuBar()->addMenu(caption);
      m->menuAction()->setStatusTip(Tr(row.Hint));
      m->menuAction()->setObjectName(row.Id);
      m->setToolTipsVisible(false);
      const QString full = path.isEmpty() ? QString::fromUtf8(row.Caption).remove('&').trimmed()
                                          : path + "/" + QString::fromUtf8(row.Caption);
      Menus.insert(full, m);
      Actions.insert(row.Id, m->menuAction());
      // Enabled states and the paste rule are fresh whenever a menu opens.
      connect(m, &QMenu::aboutToShow, this, [this] {
        RefreshPaste();
        UpdateAnyimageMenus();
      });
      if (std::string(row.Id) == "reopen") Reopen = m;
      if (std::string(row.Id) == "window") WindowMenuPtr = m;
      continue;
    }
    if (!parent) continue;
    if (row.Kind == TRowKind::Separator) {
      parent->addSeparator();
      continue;
    }
    QAction* a = parent->addAction(caption);
    a->setObjectName(row.Id);
    a->setStatusTip(Tr(row.Hint));
    if (*row.Shortcut) a->setShortcut(QKeySequence(QString::fromUtf8(row.Shortcut)));
    if (*row.Icon) a->setIcon(ToolbarIcon(row.Icon));
    a->setIconVisibleInMenu(false);
    if (row.Check != TCheckRule::None) a->setCheckable(true);
    if (*row.Group) {
      QActionGroup*& g = Groups[row.Group];
      if (!g) g = new QActionGroup(this);
      g->addAction(a);
    }
    const TMenuRow* r = &row;
    connect(a, &QAction::triggered, this, [this, r] { RunRow(*r); });
    Actions.insert(row.Id, a);
  }
  // Access keys for every item that has none, per top menu (the recent files excluded).
  for (QAction* top : menuBar()->actions())
    if (top->menu()) AssignAccessKeys(top->menu(), Reopen);
  connect(WindowMenuPtr, &QMenu::aboutToShow, this, [this] { RebuildWindowMenu(); });
}

void TMainForm::CreateToolbar() {
  Toolbar = new QToolBar(Tr("Commands"));
  Toolbar->setObjectName("TBTBThird");
  Toolbar->setMovable(false);
  Toolbar->setFloatable(false);
  Toolbar->setOrientation(Qt::Vertical);
  addToolBar(Qt::LeftToolBarArea, Toolbar);
  std::vector<const TMenuRow*> rows;
  for (const TMenuRow& r : MenuTable())
    if (r.ToolbarSlot > 0) rows.push_back(&r);
  std::sort(rows.begin(), rows.end(), [](auto a, auto b) { return a->ToolbarSlot < b->ToolbarSlot; });
  for (const TMenuRow* r : rows) {
    QAction* item = Actions.value(r->Id);
    if (!item) continue;
    // The button is the menu item itself: one action, so enabled and checked states agree.
    Toolbar->addAction(item);
    QString caption = r->ToolbarCaption ? Tr(r->ToolbarCaption) : item->text().remove('&').trimmed();
    item->setToolTip(caption);
    if (r->ToolbarSeparator) Toolbar->addSeparator();
  }
  ApplyIconSize();
}

void TMainForm::ApplyIconSize() {
  const int size = KOOptions().Misc.BigIcons ? 20 : 16;
  Toolbar->setIconSize(QSize(size, size));
}

void TMainForm::RunRow(const TMenuRow& row) {
  if (row.Handler)
    (this->*row.Handler)(row);
  else
    RunCommandRow(row);
  UpdateAnyimageMenus();
}

void TMainForm::RunCommandRow(const TMenuRow& row) {
  const TCommand* command = FindCommand(row.Command);
  if (!command) return;
  if (*row.Confirm && !ConfirmWithUser("Confirm", row.Confirm)) return;
  TCommandCall call;
  call.Prompts = PromptHost();
  WaitForm->BeginWork();
  try {
    TBusyCursor busy;
    RunCommand(*command, call);
  } catch (const EImageError& e) {
    ShowError("Error", e.what());
  } catch (const std::bad_alloc&) {
    ShowError("Error", kMsgOutOfMemory);
  }
  WaitForm->EndWork();
  KeepDocument(std::move(call.NewDocument));
  DropOrphans();
}

void TMainForm::DropOrphans() {
  // A command hands every new document it keeps to its caller, which gives it to its window;
  // a window still without its document afterwards belongs to one the command dropped
  // (a cancelled resample), and that document no longer exists.
  for (QMdiSubWindow* w : Mdi->subWindowList())
    if (auto* c = qobject_cast<TMainChild*>(w); c && c->Document() && !c->OwnsDocument()) {
      c->ForgetDocument();
      delete c;
    }
}

bool TMainForm::PasteAvailable() const { return ClipboardHasImage; }

void TMainForm::RefreshPaste() {
  // The image clipboard of the program comes with the clipboard window; until then a picture
  // on the system clipboard is what can be pasted. Asking the system clipboard is a round trip
  // to its owner, so it is asked when it changed or a menu opens, not at every update.
  const QMimeData* m = QApplication::clipboard()->mimeData();
  ClipboardHasImage = m && m->hasImage();
}

bool TMainForm::RowEnabled(const TMenuRow& row, TAstroDocument* doc, int count) const {
  switch (row.Enable) {
    case TEnableRule::Always: return true;
    case TEnableRule::Image: return count > 0;
    case TEnableRule::Command: {
      const TCommand* c = FindCommand(row.Command);
      return count > 0 && c && CommandEnabled(*c, doc, count);
    }
    case TEnableRule::Paste: return PasteAvailable();
    case TEnableRule::PasteOrMask: return PasteAvailable() || (doc && doc->Image->Mask.IsActive());
    case TEnableRule::Annotations: return doc && doc->Annotations.Count() > 0;
  }
  return false;
}

bool TMainForm::RowChecked(const TMenuRow& row, TAstroDocument* doc) const {
  const TKOOptions& o = KOOptions();
  switch (row.Check) {
    case TCheckRule::None: return false;
    case TCheckRule::Zoom: return doc && doc->Zoom() == row.Tag;
    case TCheckRule::Integer: return doc && !doc->Image->IsFloat;
    case TCheckRule::Float: return doc && doc->Image->IsFloat;
    case TCheckRule::Grey: return doc && !doc->Image->IsColor();
    case TCheckRule::Color: return doc && doc->Image->IsColor();
    case TCheckRule::Grid: return o.ShowGrid;
    case TCheckRule::HideAnnotations: return !o.ShowAnnotations;
    case TCheckRule::AnnotationMode: return o.IsAnnotationMode();
  }
  return false;
}

void TMainForm::UpdateAnyimageMenus() {
  if (WaitForm && WaitForm->isVisible()) return;
  TAstroDocument* doc = Active();
  const int count = static_cast<int>(Documents().size());
  if (count == 0) {
    // Nothing is open: the undo copy is of no use, new windows start at the top left again.
    TAstroDocument::DiscardUndo();
    CascadeCounter = 0;
  }
  for (const TMenuRow& row : MenuTable()) {
    QAction* a = Actions.value(row.Id);
    if (!a || row.Kind == TRowKind::Separator) continue;
    if (row.Kind == TRowKind::Submenu) {
      if (a == Reopen->menuAction()) a->setEnabled(!RecentFiles.Entries().empty());
      else if (row.Enable == TEnableRule::Paste) a->setEnabled(PasteAvailable());
      else if (*row.Menu) a->setEnabled(count > 0);  // submenus of the image menus
      continue;
    }
    a->setEnabled(RowEnabled(row, doc, count));
    if (row.Check != TCheckRule::None) {
      const bool on = RowChecked(row, doc);
      if (a->isChecked() != on) {
        // A radio group with no checked member (no image) needs its exclusivity off a moment.
        QActionGroup* g = a->actionGroup();
        const auto policy = g ? g->exclusionPolicy() : QActionGroup::ExclusionPolicy::None;
        if (g) g->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
        a->setChecked(on);
        if (g) g->setExclusionPolicy(policy);
      }
    }
  }
  if (Tone && Tone->Document() != doc) Tone->SetDocument(doc);
  DocHub().SetActive(doc);
}

// ---------------------------------------------------------------------------------------------
// Status bar

void TMainForm::CreateStatusBar() {
  Info1 = new QLabel;
  Info2 = new QLabel;
  Info1->setObjectName("LabInfo1");
  Info2->setObjectName("LabInfo2");
  Info1->setMinimumWidth(380);
  for (QLabel* l : {Info1, Info2}) {
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setTextFormat(Qt::PlainText);
  }
  statusBar()->addWidget(Info1, 0);
  statusBar()->addWidget(Info2, 1);
  statusBar()->setSizeGripEnabled(true);
}

void TMainForm::ShowStatus(int panel, const QString& text, bool hold) {
  // A holding message stays 3 s unless another holding call replaces it.
  if (Holding && HoldStarted.elapsed() < 3000 && !hold) return;
  Holding = false;
  QLabel* l = panel == 2 ? Info2 : Info1;
  l->setText(text);
  l->repaint();
  if (hold) {
    Holding = true;
    HoldStarted.restart();
  }
}

QString TMainForm::StatusText(int panel) const { return (panel == 2 ? Info2 : Info1)->text(); }

bool TMainForm::event(QEvent* e) {
  // The hint of the item under the pointer goes to panel 1, the help key's reminder to panel 2.
  if (e->type() == QEvent::StatusTip) {
    const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
    ShowStatus(1, tip);
    ShowStatus(2, tip.isEmpty() ? QString() : Tr("Press F1 for help"));
    return true;
  }
  return QMainWindow::event(e);
}

// ---------------------------------------------------------------------------------------------
// The documents

std::vector<TAstroDocument*> TMainForm::Documents() {
  std::vector<TAstroDocument*> out;
  for (QMdiSubWindow* w : Mdi->subWindowList(QMdiArea::StackingOrder))
    if (auto* c = qobject_cast<TMainChild*>(w))
      if (TAstroDocument* d = c->Document(); d && d->HasView()) out.push_back(d);
  return out;
}

TAstroDocument* TMainForm::Active() {
  QMdiSubWindow* w = Mdi->currentSubWindow();
  if (auto* c = qobject_cast<TMainChild*>(w)) return c->Document();
  if (auto* bound = dynamic_cast<TBoundWindow*>(w)) return bound->BoundDocument();
  if (w && w->widget())
    if (auto* bound = dynamic_cast<TBoundWindow*>(w->widget())) return bound->BoundDocument();
  return nullptr;
}

void TMainForm::BringToFront(TAstroDocument& doc) {
  if (auto* c = dynamic_cast<TMainChild*>(doc.View)) {
    if (c->isMinimized()) c->showNormal();
    Mdi->setActiveSubWindow(c);
    c->raise();
  }
}

TDocView* TMainForm::CreateView(TAstroDocument& doc, int zoom) {
  auto* child = new TMainChild(doc, zoom, this);
  Mdi->addSubWindow(child);
  child->hide();
  return child;
}

QList<TMainChild*> TMainForm::Children() const {
  QList<TMainChild*> out;
  for (QMdiSubWindow* w : Mdi->subWindowList(QMdiArea::CreationOrder))
    if (auto* c = qobject_cast<TMainChild*>(w))
      if (c->Document()) out.append(c);
  return out;
}

TMainChild* TMainForm::ActiveChild() const { return qobject_cast<TMainChild*>(Mdi->currentSubWindow()); }

TMainChild* TMainForm::KeepDocument(std::unique_ptr<TAstroDocument> doc) {
  if (!doc) return nullptr;
  if (!doc->HasView() && !doc->CreateView(0)) return nullptr;
  auto* child = dynamic_cast<TMainChild*>(doc->View);
  if (!child) return nullptr;
  TAstroDocument* d = doc.get();
  child->Adopt(std::move(doc));
  if (!child->isVisible()) d->ShowView();
  return child;
}

QSize TMainForm::ChildRoom() const { return Mdi->viewport()->size(); }

QPoint TMainForm::NextCascadePosition() {
  const int at = CascadeCounter * 30 + 10;
  CascadeCounter = (CascadeCounter + 1) % 7;
  return QPoint(at, at);
}

void TMainForm::ChildChanged(TMainChild& child, uint32_t what) {
  if (&child != ActiveChild()) return;
  if (what & (kChangedPixels | kChangedView | kChangedShape)) Tone->Refresh();
  if (what & (kChangedZoom | kChangedShape | kChangedPixels)) UpdateAnyimageMenus();
}

void TMainForm::ChildClosing(TMainChild&) {
  // After the window has gone, the menus follow the next active one.
  QTimer::singleShot(0, this, [this] { UpdateAnyimageMenus(); });
}

// ---------------------------------------------------------------------------------------------
// Opening

QString TMainForm::SamplePath() {
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/nubila/sample.fits");
}

QString TMainForm::HelpPath() {
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/nubila/help/index.html");
}

TMainChild* TMainForm::ShowOpened(TOpenResult result, const QString& path) {
  if (!result.Document) {
    ShowError("Open", (result.Message.empty() ? std::string(kMsgIncompatible) : result.Message) + "\n" +
                          Utf8(path));
    return nullptr;
  }
  std::unique_ptr<TAstroDocument> doc = std::move(result.Document);
  try {
    if (!doc->CreateView(0)) return nullptr;
  } catch (const EImageError& e) {
    ShowError("Open", std::string(e.what()) + "\n" + Utf8(path));
    return nullptr;
  }
  auto* child = dynamic_cast<TMainChild*>(doc->View);
  if (!child) return nullptr;
  TAstroDocument* d = doc.get();
  child->Adopt(std::move(doc));
  d->ShowView();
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
    std::printf("opened %s\n", QFile::encodeName(path).constData());
    std::fflush(stdout);
  }
  return child;
}

TMainChild* TMainForm::OpenFile(const QString& path) {
  // The file is read on a worker thread while the window waits (the progress window appears
  // for a long load); the document is made here, on the interface thread.
  auto result = std::make_shared<TOpenResult>();
  const TLoadOptions options = KOOptions().LoadOptions();
  const std::string name = LocalPath(path);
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
  const QFileInfo info(path);
  if (!info.isAbsolute() || !info.isFile()) return;
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  OpenFile(info.absoluteFilePath());
}

void TMainForm::OpenDropped(const QStringList& paths) {
  bool first = true;
  for (const QString& p : paths) {
    if (IsStarFile(LocalPath(p))) {
      if (TAstroDocument* doc = Active()) OpenStarFile(*doc, LocalPath(p));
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
  if (!RunDialog(dialog)) return {};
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
  static const char* const kExt[] = {".fit", ".png", ".tif", ".txt"};
  const QStringList filters = {"FITS, *.fit (32/16/8 bit) (*.fit *.fts *.fits)",
                               "PNG-FITS, *.png (16/8 bit, Adu) (*.png)",
                               "TIFF, *.tif (16/8 bit, Adu) (*.tif *.tiff)", "All files, *.* (*)"};
  QFileDialog dialog(this, Tr("Save 16/32 bit"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(filters);
  QString dir = QString::fromStdString(KOOptions().File.SaveDir);
  const QString folder = QFileInfo(QFile::decodeName(doc->FileName.c_str())).absolutePath();
  if (dir.isEmpty() || !QDir(dir).exists()) dir = QFileInfo(folder).isDir() ? folder : QDir::homePath();
  dialog.setDirectory(dir);
  dialog.selectFile(QString::fromStdString(doc->NameWithExtension(".fit")));
  // Choosing another type changes the extension of the name shown.
  connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &filters, doc](const QString& f) {
    const int i = static_cast<int>(filters.indexOf(f));
    if (i >= 0 && i < 3) dialog.selectFile(QString::fromStdString(doc->NameWithExtension(kExt[i])));
  });
  if (!RunDialog(dialog) || dialog.selectedFiles().isEmpty()) return false;
  QString name = dialog.selectedFiles().first();
  // A name typed without an extension gets the one of the chosen type.
  if (QFileInfo(name).suffix().isEmpty()) {
    const int i = std::max(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter())));
    name += kExt[std::min(i, 3)];
  }
  const QString lower = name.toLower();
  if (lower.endsWith(".bmp") || lower.endsWith(".jpg") || lower.endsWith(".jpeg")) {
    OpenToolWindow(TToolKind::SaveView, doc);  // pictures are saved as the view
    return false;
  }
  bool ok;
  {
    TBusyCursor busy;
    ok = MasterImage().SaveDataInPlace(LocalPath(name), doc);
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

// ---------------------------------------------------------------------------------------------
// Handlers

void TMainForm::Open1Click(const TMenuRow&) { OpenFiles(AskOpenFiles(), true); }
void TMainForm::Save16bit1Click(const TMenuRow&) { SaveWithDialog(nullptr); }
void TMainForm::FileClose1Click(const TMenuRow&) { if (TMainChild* c = ActiveChild()) c->close(); }
void TMainForm::Closeall1Click(const TMenuRow&) { CloseAll(); }
void TMainForm::Configuration1Click(const TMenuRow&) { TFormOptions::Execute(*this); }
void TMainForm::Exit1Click(const TMenuRow&) { close(); }
void TMainForm::ToolClick(const TMenuRow& row) { OpenToolWindow(static_cast<TToolKind>(row.Tag), Active()); }
void TMainForm::SelectImage1Click(const TMenuRow&) {
  if (ImageCount() > 1 && PromptHost()) if (TAstroDocument* d = PromptHost()->ChooseDocument(nullptr, "")) BringToFront(*d);
}
void TMainForm::Annotate1Click(const TMenuRow&) { SetEditMode(2); }
void TMainForm::AnnCopyTo1Click(const TMenuRow&) {
  TAstroDocument* source = Active();
  if (!source || source->Annotations.Count() == 0) return;
  TAstroDocument* target = nullptr;
  if (ImageCount() == 2) {
    target = OtherDocument(source);
    if (!target || !ConfirmWithUser("Confirm", "Copy all annotations to:\r" + target->Title() + " ?")) return;
  } else {
    target = ChooseOtherDocument(source, "Annotations", PromptHost());
  }
  if (!target || target == source) return;
  source->Annotations.MergeInto(target->Annotations);
  target->Annotations.Modified = true;
  target->UpdateViews();
}
void TMainForm::AnnHideAll1Click(const TMenuRow&) { SetShowAnnotations(!KOOptions().ShowAnnotations); }
void TMainForm::Grid1Click(const TMenuRow&) {
  KOOptions().ShowGrid = !KOOptions().ShowGrid;
  for (TAstroDocument* d : Documents()) d->UpdateOverlays();
}
void TMainForm::N251Click(const TMenuRow& row) { if (TAstroDocument* d = Active()) d->ApplyZoom(std::clamp(row.Tag, -5, 7)); }
void TMainForm::ZoomPlusClick(const TMenuRow&) {
  if (TAstroDocument* d = Active()) d->ZoomIn();
  if (KOOptions().Image.ZoomFitToImage && ActiveChild()) ActiveChild()->FitToImage();
}
void TMainForm::ZoomMinusClick(const TMenuRow&) {
  if (TAstroDocument* d = Active()) d->ZoomOut();
  if (KOOptions().Image.ZoomFitToImage && ActiveChild()) ActiveChild()->FitToImage();
}
void TMainForm::Gray1Click(const TMenuRow& row) { ApplyPalette(Active(), row.Tag, PromptHost()); }
void TMainForm::OpenPalClick(const TMenuRow&) { OpenPaletteFile(Active()); }
void TMainForm::Automatic1Click(const TMenuRow& row) { ApplyViewRange(Active(), static_cast<TViewRange>(row.Tag), PromptHost()); }
void TMainForm::Equalized1Click(const TMenuRow& row) { ApplyTransfer(Active(), static_cast<TTransfer>(row.Tag)); }
void TMainForm::Cascade1Click(const TMenuRow&) { Mdi->cascadeSubWindows(); }
void TMainForm::TileHorizontal1Click(const TMenuRow&) { Tile(true); }
void TMainForm::TileVertical1Click(const TMenuRow&) { Tile(false); }
void TMainForm::ArrangeIcons1Click(const TMenuRow&) {
  int x = 0;
  for (TMainChild* c : Children())
    if (c->isMinimized()) {
      c->move(x, Mdi->viewport()->height() - c->height());
      x += c->width();
    }
}
void TMainForm::MinimizeAll1Click(const TMenuRow&) {
  const QList<TMainChild*> all = Children();
  for (auto it = all.rbegin(); it != all.rend(); ++it) (*it)->showMinimized();
}
void TMainForm::FitToWindow1Click(const TMenuRow&) { if (TMainChild* c = ActiveChild()) c->FitToWindow(); }
void TMainForm::FitToImage1Click(const TMenuRow&) { if (TMainChild* c = ActiveChild()) c->FitToImage(); }
void TMainForm::HelpTopics1Click(const TMenuRow&) { OpenUrl(QUrl::fromLocalFile(HelpPath()).toString()); }
void TMainForm::KeywordSearch1Click(const TMenuRow&) { OpenUrl(QUrl::fromLocalFile(HelpPath()).toString() + "#keys"); }
void TMainForm::About1Click(const TMenuRow&) { ShowAbout(); }

void TMainForm::SetShowAnnotations(bool show) {
  KOOptions().ShowAnnotations = show;
  for (TAstroDocument* d : Documents()) d->UpdateViews();
}

void TMainForm::SetEditMode(int mode) {
  TKOOptions& o = KOOptions();
  if (o.EditMode == mode) mode = 0;  // choosing the mode that is on turns it off
  if (mode == 2 && !HasToolWindow(TToolKind::AnnotationEditor)) {
    OpenToolWindow(TToolKind::AnnotationEditor, Active());  // says it comes later
    return;
  }
  o.EditMode = mode;
  if (mode == 2) {
    if (!o.ShowAnnotations) SetShowAnnotations(true);
    OpenToolWindow(TToolKind::AnnotationEditor, Active());
  }
}

void TMainForm::Tile(bool horizontal) {
  QList<TMainChild*> shown;
  for (TMainChild* c : Children())
    if (c->isVisible() && !c->isMinimized()) shown << c;
  if (shown.isEmpty()) return;
  const QSize room = Mdi->viewport()->size();
  const int n = static_cast<int>(shown.size());
  for (int i = 0; i < n; ++i) {
    TMainChild* c = shown[i];
    if (c->isMaximized()) c->showNormal();
    // Horizontal: one above the other, each the full width; vertical: side by side.
    const QRect r = horizontal ? QRect(0, room.height() * i / n, room.width(), room.height() / n)
                               : QRect(room.width() * i / n, 0, room.width() / n, room.height());
    c->setGeometry(r);
  }
}

void TMainForm::OpenPaletteFile(TAstroDocument* doc) {
  doc = ResolveDocument(doc);
  if (!doc) return;
  TAPalette kept;
  doc->Image->Visu.Palette.CopyTo(kept);
  QFileDialog dialog(this, Tr("Palette"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({"Palette files *.pal (*.pal)", "Text files *.txt (*.txt)"});
  dialog.setDirectory(QString::fromStdString(KOOptions().PaletteFolder()));
  // Each file selected is shown at once on the image.
  connect(&dialog, &QFileDialog::currentChanged, &dialog, [doc](const QString& path) {
    if (QFileInfo(path).isFile()) ApplyPaletteFile(doc, LocalPath(path));
  });
  const bool ok = RunDialog(dialog) && !dialog.selectedFiles().isEmpty();
  if (ok && ApplyPaletteFile(doc, LocalPath(dialog.selectedFiles().first()))) {
    Tone->Refresh();
    return;
  }
  kept.CopyTo(doc->Image->Visu.Palette);
  doc->UpdateViews();
  if (ok) ShowError("Palette", "Incompatible file format");
}

void TMainForm::ShowAbout() {
  std::string text = "Nubila " + Utf8(QCoreApplication::applicationVersion()) +
                     "\rA viewer for astronomical images.\r\rLibraries:\rQt " + qVersion();
  for (const std::string& lib : FormatLibraryVersions()) text += "\r" + lib;
  ShowInformation("About Nubila", text);
}

void TMainForm::RebuildWindowMenu() {
  // The fixed items, then one entry per open image (at most 10).
  const QList<QAction*> all = WindowMenuPtr->actions();
  for (QAction* a : all)
    if (a->property("documentEntry").toBool()) {
      WindowMenuPtr->removeAction(a);
      a->deleteLater();
    }
  TAstroDocument* active = Active();
  int n = 0;
  // In the order the windows were made: the first ten images have their entry.
  for (TMainChild* c : Children()) {
    TAstroDocument* d = c->Document();
    if (++n > 10) break;
    QAction* a = WindowMenuPtr->addAction(QString::fromStdString(d->Title()));
    a->setProperty("documentEntry", true);
    a->setStatusTip(QString::fromStdString(d->Title()));
    a->setCheckable(true);
    a->setChecked(d == active);
    connect(a, &QAction::triggered, this, [this, d] {
      for (TAstroDocument* open : Documents())
        if (open == d) BringToFront(*d);
    });
  }
}
