#include "app/fMain.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QMimeData>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cstdio>
#include <new>

#include "app/AccessKeys.h"
#include "app/fMainUtil.h"
#include "app/FileLoader.h"
#include "widgets/Icons.h"
#include "app/ToneBar.h"
#include "app/ViewLock.h"
#include "widgets/UXLang.h"
#include "app/fOpenDlg.h"
#include "app/fPref.h"
#include "app/fPrompts.h"
#include "app/fWait.h"
#include "app/uCelestor.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/Notify.h"
#include "doc/Commands.h"
#include "doc/DocClipboard.h"
#include "doc/LongWork.h"
#include "doc/ViewCommands.h"
#include "files/ImaFiles.h"
#include "files/LibVersions.h"
#include "visual/SampleField.h"
#include "windows/DocHub.h"
#include "windows/InspectWindows.h"
#include "windows/ToolWindows.h"
#include "widgets/Theme.h"

using mainform::LocalPath;
using mainform::Utf8;

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Nubila 2.0");
  setObjectName("TMainForm");
  SaveQuestion = [this](TMainChild& child) {
    if (!SaveForm) SaveForm = new TFormSave(this);
    TAstroDocument& d = *child.Document();
    return SaveForm->Ask(QString::fromStdString(d.Title()), d.CanSaveInPlace());
  };

  Mdi = new QMdiArea;
  FollowPaletteBackground(Mdi);
  Mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  Mdi->setActivationOrder(QMdiArea::StackingOrder);
  setCentralWidget(Mdi);
  connect(Mdi, &QMdiArea::subWindowActivated, this, [this] { UpdateAnyimageMenus(); });

  PromptDialogs = std::make_unique<TQtPromptHost>(this);
  WaitForm = new TFormWait(this);
  // Long work (a plate solve) runs behind the busy window: its progress lines show there,
  // Cancel sets its flag, and the windows go on painting meanwhile.
  // A Cancel sets the run's stop flag, which the work polls: it ends soon, and what it finds is
  // dropped.
  SetLongWorkRunner([wait = WaitForm](const std::string& title, TLongWork work) {
    return wait->RunBusy(Tr(title.c_str()) + " ...", [work = std::move(work), wait](TRunContext& run) {
      work(run.StopFlag(), [&run, wait](const std::string& line) {
        run.Deliver([wait, text = QString::fromStdString(line)] { wait->SetBusyText(Tr(text)); });
      });
    });
  });

  CreateStatusBar();
  Tone = new TToneBar;
  Tone->RangeOwnedElsewhere = [] { return IsHistogramOpen(); };  // the histogram owns the range
  auto* dock = new QDockWidget(this);
  dock->setObjectName("TBTWVisu");
  dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
  dock->setTitleBarWidget(new QWidget(dock));
  dock->setWidget(Tone);
  addDockWidget(Qt::RightDockWidgetArea, dock);
  connect(Tone, &TToneBar::PaletteFileRequested, this, [this] { OpenPaletteFile(Active()); });

  CreateMenus();
  CreateToolbar();
  // The edit mode is the hub's: the annotation editor leaves it through the hub too.
  connect(&DocHub(), &TDocHub::EditModeChanged, this, [this](int mode) { EditModeChanged(mode); });
  // Written at once, not only at exit: a viewer that does not get to close cleanly keeps its
  // list. Loading reports a change too, but with nothing new to write.
  RecentFiles.OnChange = [this] {
    RebuildReopen();
    RecentFiles.SaveToFolder(KOOptions().ConfigFolder());
  };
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
  // Tool windows still open are hidden by the destruction below: the activation changes that
  // causes must not reach a frame being torn down.
  disconnect(Mdi, nullptr, this, nullptr);
  // The windows go first, while the frame they report to is whole.
  for (TMainChild* c : Children()) delete c;
  PromptDialogs.reset();
  SetLongWorkRunner(nullptr);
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
  RefreshPaste();  // Copy, the pastes and Empty clipboard change what can be pasted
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
  // A new image is the set's already (a cancelled command has closed what it made); it is
  // shown if the command did not show it.
  if (auto* made = call.NewDocument ? dynamic_cast<TMainChild*>(call.NewDocument->View) : nullptr;
      made && !made->isVisible())
    call.NewDocument->ShowView();
}

bool TMainForm::PasteAvailable() const { return ClipboardHasImage; }

void TMainForm::RefreshPaste() {
  // The program's own copy, or a picture on the system clipboard. Asking the system clipboard
  // is a round trip to its owner, so it is asked when it changed, a menu opens or a command
  // ran, not at every update.
  ClipboardHasImage = ::PasteAvailable();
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
    case TCheckRule::SkyOverlay: return o.ShowSkyOverlay;
    case TCheckRule::HideAnnotations: return !o.ShowAnnotations;
    case TCheckRule::AnnotationMode: return o.IsAnnotationMode();
    case TCheckRule::Lock: return Lock && Lock->Enabled();
    case TCheckRule::ViewCommand: {
      const TCommand* command = FindCommand(row.Command);
      return doc && command && ViewCommandIsCurrent(*command, *doc);
    }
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
  Info1 = new TFieldLabel;
  Info2 = new TFieldLabel;
  Info1->setObjectName("LabInfo1");
  Info2->setObjectName("LabInfo2");
  Info1->setMinimumWidth(380);
  for (TFieldLabel* l : {Info1, Info2}) {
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

TDocView* TMainForm::CreateView(std::unique_ptr<TAstroDocument> doc, int zoom) {
  auto* child = new TMainChild(std::move(doc), zoom, this);
  Mdi->addSubWindow(child);
  if (Lock && Lock->Enabled()) Lock->Watch(*child);
  child->hide();
  return child;
}

TViewLock& TMainForm::ViewLock() {
  if (!Lock) Lock = new TViewLock(*this);
  return *Lock;
}

QList<TMainChild*> TMainForm::Children() const {
  QList<TMainChild*> out;
  for (QMdiSubWindow* w : Mdi->subWindowList(QMdiArea::CreationOrder))
    if (auto* c = qobject_cast<TMainChild*>(w))
      if (c->Document()) out.append(c);
  return out;
}

TMainChild* TMainForm::ActiveChild() const { return qobject_cast<TMainChild*>(Mdi->currentSubWindow()); }

void TMainForm::CloseDocument(TAstroDocument& doc) {
  // At once, not through the event loop: the command that made the document is still running
  // and must not see it again (its window goes with it, hidden or not).
  delete dynamic_cast<TMainChild*>(doc.View);
}

TMainChild* TMainForm::ShowDocument(std::unique_ptr<TAstroDocument> doc) {
  TAstroDocument* d = TAstroDocument::CreateAndShow(std::move(doc), 0);
  return d ? dynamic_cast<TMainChild*>(d->View) : nullptr;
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
  if (what & (kChangedZoom | kChangedShape | kChangedPixels | kChangedOverlays)) UpdateAnyimageMenus();
}

void TMainForm::ChildClosing(TMainChild&) {
  // After the window has gone, the menus follow the next active one.
  QTimer::singleShot(0, this, [this] {
    UpdateAnyimageMenus();
    // With the last image gone its readouts go too.
    bool any = false;
    for (TMainChild* c : Children()) any = any || c->isVisible();
    if (!any) {
      Info1->setText(QString());
      Info2->setText(QString());
    }
  });
}
