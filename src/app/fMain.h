// The frame window: menus, toolbar, tone bar and status bar around the multiple-document area
// holding one image child window per open document. It is the shell the engine talks to: the
// document set (which documents are open, which is active), the view factory (the image
// windows) and the place where files arrive (Open, Reopen, command line, a second instance,
// drag and drop). Menu handlers only pick the command; the command layer does the work.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

#include "app/MenuTable.h"
#include "app/fChild.h"
#include "windows/fSave.h"
#include "app/uRecent.h"
#include "doc/DocOpen.h"
#include "doc/KOMaster.h"
#include "windows/WindowHost.h"

class QAction;
class QActionGroup;
class QDialog;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;
class TAImage;
class TFileLoader;
class TFormWait;
class TQtPromptHost;
class TToneBar;
class TViewLock;

class TMainForm : public QMainWindow,
                  public TDocumentSet,
                  public TDocViewFactory,
                  public TChildHost,
                  public TWindowHost {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // ---- files ----
  // Opens each file in its own window; a file that fails is reported and skipped. The first
  // one opened joins the recent list when addRecent.
  void OpenFiles(const QStringList& paths, bool addRecent = false);
  // Returns the new window, or null after reporting the failure.
  TMainChild* OpenFile(const QString& path);
  // Starts loading the files on a worker thread; each window appears as soon as its file is
  // read (the start-up path: the frame is usable meanwhile).
  void StartOpening(const QStringList& paths);
  // The same with a loader already started (main starts it before the frame is built).
  void TakeLoader(std::unique_ptr<TFileLoader> loader);
  bool Opening() const;
  // Shows an image already in memory.
  TMainChild* AddImage(std::unique_ptr<TAImage> image, const QString& title);
  // The bundled sample next to the program, or the same star field made in memory.
  TMainChild* OpenSample();
  // <data folder>/sample.fits (core/InstallPaths.h)
  static QString SamplePath();
  void SetSampleFile(const QString& path) { SampleFile = path; }
  // <data folder>/help/index.html
  static QString HelpPath();
  // A file from another instance: opened when it is an existing file, and the frame comes to
  // the front. Queued behind the files still being opened (QueueOpen).
  void OpenFromOtherInstance(const QString& path);
  // Opens path after the files queued before it, one at a time: a file that arrives while
  // another one is being opened (its "Choose image" dialog open, its load waited for) waits
  // for its turn instead of opening inside that wait.
  void QueueOpen(const QString& path);
  // Files dropped on the frame (star lists go to the stars window of the active image).
  void OpenDropped(const QStringList& paths);

  // Hands the document to the set (its window made and owning it) and shows it; null when the
  // window could not be made (reported).
  TMainChild* ShowDocument(std::unique_ptr<TAstroDocument> doc);
  // The data save through the save dialog; false when cancelled or failed.
  bool SaveWithDialog(TAstroDocument* doc);

  QMdiArea* MdiArea() const { return Mdi; }
  QList<TMainChild*> Children() const;
  TMainChild* ActiveChild() const;
  TToneBar* ToneBar() const { return Tone; }
  QToolBar* CommandBar() const { return Toolbar; }
  TRecentFilesManager& Recent() { return RecentFiles; }
  QMenu* ReopenMenu() const { return Reopen; }
  QMenu* WindowMenu() const { return WindowMenuPtr; }
  TFormWait& Wait() const { return *WaitForm; }
  TQtPromptHost& Prompts() const { return *PromptDialogs; }

  // ---- menus ----
  QAction* Action(const char* id) const { return Actions.value(id); }
  QMenu* Menu(const QString& path) const { return Menus.value(path); }
  // Enables, checks and refreshes everything that follows the active document.
  void UpdateAnyimageMenus();
  // Runs a menu row as a click would.
  void RunRow(const TMenuRow& row);
  // View > Lock (made on first use).
  TViewLock& ViewLock();

  // ---- status bar ----
  // Panel 1 (selection, hints) or 2 (results); a holding call keeps its text 3 s against
  // other calls.
  void ShowStatus(int panel, const QString& text, bool hold = false) override;
  QString StatusText(int panel) const;

  // ---- test and platform hooks ----
  // The close question of a modified image.
  std::function<TSaveAnswer(TMainChild&)> SaveQuestion;
  // The frame of a second instance starts 36 pixels right and down of the stored place.
  bool SecondInstance = false;
  // Reads "NubiUI.ini"'s placement into the window (done once before the first show).
  void RestorePlacement();
  void SavePlacement();

  // ---- TDocumentSet ----
  std::vector<TAstroDocument*> Documents() override;
  TAstroDocument* Active() override;  // also TWindowHost
  void BringToFront(TAstroDocument& doc) override;  // also TWindowHost
  // ---- TDocViewFactory ----
  TDocView* CreateView(std::unique_ptr<TAstroDocument> doc, int zoom) override;
  void CloseDocument(TAstroDocument& doc) override;
  // ---- TChildHost ----
  bool CloseQuery(TMainChild& child) override;
  void ChildClosing(TMainChild& child) override;
  void ChildChanged(TMainChild& child, uint32_t what) override;
  QSize ChildRoom() const override;
  QPoint NextCascadePosition() override;
  QAction* MenuAction(const char* id) const override { return Actions.value(id); }  // also TWindowHost
  // ---- TWindowHost (the rest) ----
  QWidget* HostWidget() override { return this; }
  bool RunModal(QDialog& dialog) override;
  void ShowHelp(const char* section) override;
  void UpdateMenus() override { UpdateAnyimageMenus(); }
  bool AnnotationsShown() const override;
  bool AnnotationMode() const override;
  std::string LastFolder() const override;
  std::string SaveFolder() const override;
  TMaskOverlay ShownMask(TAstroDocument& doc) override;
  void ViewSaved(TAstroDocument& doc, const std::string& path) override;

  // ---- menu handlers (one line each) ----
  void Open1Click(const TMenuRow&);
  void Save16bit1Click(const TMenuRow&);
  void FileClose1Click(const TMenuRow&);
  void Closeall1Click(const TMenuRow&);
  void Configuration1Click(const TMenuRow&);
  void Exit1Click(const TMenuRow&);
  void ToolClick(const TMenuRow&);
  void SelectImage1Click(const TMenuRow&);
  void Annotate1Click(const TMenuRow&);
  void AnnCopyTo1Click(const TMenuRow&);
  void AnnHideAll1Click(const TMenuRow&);
  void MarkStars1Click(const TMenuRow&);
  void Grid1Click(const TMenuRow&);
  void SkyOverlay1Click(const TMenuRow&);
  void Lock1Click(const TMenuRow&);
  void MpcReport1Click(const TMenuRow&);
  void N251Click(const TMenuRow&);
  void ZoomPlusClick(const TMenuRow&);
  void ZoomMinusClick(const TMenuRow&);
  void OpenPalClick(const TMenuRow&);
  void Cascade1Click(const TMenuRow&);
  void TileHorizontal1Click(const TMenuRow&);
  void TileVertical1Click(const TMenuRow&);
  void ArrangeIcons1Click(const TMenuRow&);
  void MinimizeAll1Click(const TMenuRow&);
  void FitToWindow1Click(const TMenuRow&);
  void FitToImage1Click(const TMenuRow&);
  void HelpTopics1Click(const TMenuRow&);
  void KeywordSearch1Click(const TMenuRow&);
  void WebSite1Click(const TMenuRow&);
  void About1Click(const TMenuRow&);

  // The actions behind the handlers.
  bool CloseAll();
  void SetShowAnnotations(bool show) override;
  void SetEditMode(int mode) override;
  void EditModeChanged(int mode);
  void Tile(bool horizontal);
  void Cascade();
  QList<TMainChild*> ArrangedChildren() const;
  void OpenPaletteFile(TAstroDocument* doc);
  void ShowAbout();
  void RecentClick(const QString& path);
  // The toolbar icon size of the preference BigIcons (20 or 16 pixels).
  void ApplyIconSize();
  QStringList AskOpenFiles();

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool event(QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void CreateMenus();
  void CreateToolbar();
  void CreateStatusBar();
  void RebuildReopen();
  void RebuildWindowMenu();
  void RunCommandRow(const TMenuRow& row);
  TMainChild* ShowOpened(TOpenResult result, const QString& path);
  bool RowEnabled(const TMenuRow& row, TAstroDocument* doc, int count) const;
  bool RowChecked(const TMenuRow& row, TAstroDocument* doc) const;
  bool PasteAvailable() const;
  void RefreshPaste();
  void WriteShutdownFiles();

  QMdiArea* Mdi = nullptr;
  TToneBar* Tone = nullptr;
  QToolBar* Toolbar = nullptr;
  TFieldLabel* Info1 = nullptr;
  TFieldLabel* Info2 = nullptr;
  QMenu* Reopen = nullptr;
  QMenu* WindowMenuPtr = nullptr;
  QHash<QString, QAction*> Actions;
  QHash<QString, QMenu*> Menus;
  QHash<QString, QActionGroup*> Groups;
  std::unique_ptr<TQtPromptHost> PromptDialogs;
  TFormWait* WaitForm = nullptr;
  TViewLock* Lock = nullptr;  // child QObject, made by ViewLock()
  TFormSave* SaveForm = nullptr;
  TRecentFilesManager RecentFiles;
  QElapsedTimer HoldStarted;
  bool Holding = false;
  int CascadeCounter = 0;
  QString SampleFile = SamplePath();
  std::unique_ptr<TFileLoader> Loader;
  QStringList OpenQueue;
  bool DrainingOpens = false;
  bool ShutdownWritten = false;
  bool ClosingAll = false;
  bool ClipboardHasImage = false;
};
