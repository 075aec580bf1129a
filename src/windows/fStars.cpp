/*
 * Shows the measured stars of one image as a grid in a window of its own, where the user can
 * select, edit, mark, delete, sort, read, write and copy them. TStarTableModel reads the cells
 * straight from the document's star list. The window keeps the grid in step by calling RefreshGrid
 * after each change it makes and when the document hub reports changed pixels, shape or overlays.
 * The document reaches its window through its StarsWindow field, which the constructor sets and
 * LetGo clears; after LetGo the window holds no document and its actions do nothing.
 * ShowStarsWindow brings forward the window already open for a document instead of making another,
 * and Place puts a new one in the window area beside the image, or floating above the main window.
 */
#include "windows/fStars.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "widgets/UXLang.h"
#include "windows/InspectWindows.h"
#include "widgets/BusyCursor.h"
#include "doc/DocStars.h"
#include "astro/StarListFile.h"
#include "astro/StarTable.h"
#include "core/Notify.h"
#include "doc/KOMaster.h"
#include "doc/uFilMan.h"
#include "windows/AstroWindows.h"
#include "windows/DocHub.h"
#include "windows/fEditSta.h"
#include "windows/WindowHost.h"
#include "widgets/Theme.h"

// The table as the grid shows it: one row per star in list order and a blank row at the end.
class TStarTableModel : public QAbstractTableModel {
 public:
  explicit TStarTableModel(QObject* parent) : QAbstractTableModel(parent) {}
  // The document whose stars are shown; it is null once the window lets go, and then every cell is
  // empty.
  TAstroDocument* Doc = nullptr;

  // Rows is the count cached at the last Refresh, not the live star count, so the view's size
  // changes only inside a model reset.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : Rows; }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : kStarColumns;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // Rows past the end of the list are empty: the blank last row, and any row left over between a
    // change to the list and the next Refresh.
    if (!Doc || !index.isValid() || index.row() >= Doc->Stars.Count()) return {};
    const int col = index.column();
    if (role == Qt::DisplayRole) {
      const std::string t = StarCellText(Doc->Stars[index.row()], col, index.row() + 1);
      // The reference columns show a check mark.
      if (col == 4 || col == 5) return t.empty() ? QString() : QString(QChar(0x2713));
      return QString::fromStdString(t);
    }
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue(col == 4 || col == 5 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    return {};
  }
  // The blank row at the end is no star: it cannot be selected, so it never shows highlighted.
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!Doc || !index.isValid() || index.row() >= Doc->Stars.Count()) return Qt::ItemIsEnabled;
    return QAbstractTableModel::flags(index);
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o == Qt::Horizontal && role == Qt::DisplayRole) return QString::fromUtf8(StarColumnHeader(section));
    if (o == Qt::Horizontal && role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
  }
  // Follows the list: rows added or removed reset the table, otherwise the cells repaint.
  // True when the number of rows changed.
  bool Refresh() {
    // One more than the star count, for the blank row; with no document, only the blank row. For
    // example, 5 stars give 6 rows.
    const int want = Doc ? Doc->Stars.Count() + 1 : 1;
    if (want != Rows) {
      beginResetModel();
      Rows = want;
      endResetModel();
      return true;
    }
    // With the same row count, the cells are only repainted, so the view keeps its selection and
    // scroll position.
    if (Rows > 0) emit dataChanged(index(0, 0), index(Rows - 1, kStarColumns - 1));
    return false;
  }

 private:
  // Starts at 1, the blank row alone, which is what an empty list gives.
  int Rows = 1;
};

namespace {

// Process-wide: the size of the last stars window that closed (this run only), and the folder
// of the last star list opened or saved.
QSize gLastSize;
// The content's part of it (the window without its frame).
QSize gLastContent;
QString gLastFolder;

std::string LocalPath(const QString& s) { return QFile::encodeName(s).toStdString(); }

// Prefers the folder of the last star list opened or saved, then the image's own folder when its
// name is an absolute path in an existing folder, then home.
QString StartFolder(const TAstroDocument& doc) {
  if (!gLastFolder.isEmpty() && QDir(gLastFolder).exists()) return gLastFolder;
  const QFileInfo file(QFile::decodeName(doc.FileName.c_str()));
  if (file.isAbsolute() && file.dir().exists()) return file.absolutePath();
  return QDir::homePath();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Opening and closing

TFormStars* TFormStars::Of(const TAstroDocument* doc) {
  // The document holds the window as a plain pointer; the cast gives null when none is set or the
  // window is of another type.
  return doc ? dynamic_cast<TFormStars*>(doc->StarsWindow) : nullptr;
}

TFormStars* TFormStars::ShowStarsWindow(TAstroDocument* doc) {
  if (!doc) return nullptr;
  // A second call for the same document makes no new window. If the window is already active, the
  // main frame brings the document forward. Otherwise the window is restored if minimized, made
  // the active sub-window and raised.
  if (TFormStars* w = Of(doc)) {
    QWidget* frame = w->Frame();
    auto* sub = qobject_cast<QMdiSubWindow*>(frame);
    const bool active = sub ? sub->mdiArea() && sub->mdiArea()->activeSubWindow() == sub
                            : frame->isActiveWindow();
    if (active) {
      if (TWindowHost* main = FrameOf(doc)) main->BringToFront(*doc);
    } else {
      if (frame->isMinimized()) frame->showNormal();
      if (sub && sub->mdiArea()) sub->mdiArea()->setActiveSubWindow(sub);
      frame->raise();
      frame->activateWindow();
    }
    return w;
  }
  auto* w = new TFormStars(*doc);
  w->Place();
  // The constructor has already set the document's StarsWindow, so the menus updated here see the
  // new window.
  if (TWindowHost* main = FrameOf(doc)) main->UpdateMenus();
  return w;
}

TFormStars::TFormStars(TAstroDocument& doc) : Doc(&doc) {
  setObjectName("FormStars");
  // Deleted on close, so the destructor's LetGo runs and the document never keeps a pointer to a
  // closed window.
  setAttribute(Qt::WA_DeleteOnClose);
  Model = new TStarTableModel(this);
  Model->Doc = Doc;
  Table = new QTableView;
  Table->setObjectName("dg");
  Table->setModel(Model);
  // The grid is read-only; every change comes through the clicks, keys and popup menu below.
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Table->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table->setSelectionMode(QAbstractItemView::SingleSelection);
  Table->setTabKeyNavigation(false);
  Table->setWordWrap(false);
  Table->verticalHeader()->hide();
  Table->horizontalHeader()->setSectionsClickable(true);
  Table->horizontalHeader()->setHighlightSections(false);
  Table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  Table->horizontalHeader()->setStretchLastSection(false);
  // The current row marked as clearly whether or not the grid has the focus, in the
  // palette's own selection colours (light or dark theme).
  KeepSelectionActive(Table);
  Table->setContextMenuPolicy(Qt::CustomContextMenu);
  Table->installEventFilter(this);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(Table);
  BuildPopup();

  connect(Table, &QTableView::pressed, this, [this](const QModelIndex& index) {
    // Only a left press acts, so a right press just opens the popup; presses on the blank row do
    // nothing.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton) || !Doc) return;
    const int star = index.row();
    if (star < 0 || star >= Doc->Stars.Count()) return;
    // Columns 4 and 5 hold the reference check marks; a press there toggles that flag instead of
    // selecting the star.
    if (index.column() == 4)
      ToggleAstro(star);
    else if (index.column() == 5)
      TogglePhoto(star);
    else
      Doc->SelectStar(star);
  });
  connect(Table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) { SortBy(col); });
  connect(Table, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    UpdatePopup();
    PopupMenu->popup(Table->viewport()->mapToGlobal(at));
  });
  connect(Table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& now) { UpdateStarsCaption(now.isValid() ? now.row() + 1 : 0); });

  TDocHub& hub = DocHub();
  connect(&hub, &TDocHub::PointerMoved, this, [this](TAstroDocument* d, double x, double y) {
    // The pointer's image position is rounded to whole pixels before the star search.
    if (d == Doc && Doc) TrackPointer(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
  });
  connect(&hub, &TDocHub::DocumentChanged, this, [this](TAstroDocument* d, uint32_t what) {
    // Closing is set by LetGo, so no notice is handled while the window is being taken down.
    if (d != Doc || !Doc || Closing) return;
    // An undo brings the stars of the undo copy back with the pixels.
    if (what & (kChangedPixels | kChangedShape | kChangedOverlays)) RefreshGrid();
    // A title change only renews the caption and keeps the current row.
    if (what & kChangedCaption) UpdateStarsCaption(CurrentRow());
  });
  connect(&hub, &TDocHub::DocumentClosing, this, [this](TAstroDocument* d) {
    if (d != Doc || !Doc) return;
    QWidget* frame = Frame();
    // The sizes are stored first, so that the next stars window opens at this size.
    gLastSize = frame->size();
    gLastContent = size();
    // LetGo runs before the delete, so the destructor finds Doc already null and skips its overlay
    // update.
    LetGo();
    // At once, not later: the frame may be going away itself, and a sub-window left behind in
    // its window area would report to a frame that is half destroyed. (This deletes the window
    // too; nothing of it is touched after.)
    frame->hide();
    delete frame;
  });

  Doc->StarsWindow = this;
  TUXLang::Translate(this);
}

TFormStars::~TFormStars() {
  // Read before LetGo clears Doc. The overlays are redrawn only when this window had switched the
  // marks off, and not while the application is shutting down.
  const bool marksWereOff = !MarkStars;
  TAstroDocument* doc = Doc;
  LetGo();
  // The image window draws its star rings again.
  if (doc && marksWereOff && !QCoreApplication::closingDown()) doc->UpdateOverlays();
}

void TFormStars::LetGo() {
  Closing = true;
  // The field is cleared only while it still names this window, so another window registered there
  // is left in place.
  if (Doc && Doc->StarsWindow == this) Doc->StarsWindow = nullptr;
  Doc = nullptr;
  if (Model) Model->Doc = nullptr;
}

// The sub-window when the stars sit in the window area; otherwise the widget itself, which then is
// its own top-level window.
QWidget* TFormStars::Frame() const { return Sub ? Sub.data() : const_cast<TFormStars*>(this); }

void TFormStars::Place() {
  SizeColumns();
  // Room for the columns up to the magnitude and for eight stars, within a good part of the
  // frame; the smallest is the size of the original design.
  QHeaderView* h = Table->horizontalHeader();
  int width = 2 * Table->frameWidth() + Table->verticalScrollBar()->sizeHint().width();
  // Only columns 0 to 10 are counted; wider tables are left to the horizontal scroll bar.
  for (int c = 0; c <= 10; ++c) width += h->sectionSize(c);
  const int height = 2 * Table->frameWidth() + h->sizeHint().height() + 8 * Table->verticalHeader()->defaultSectionSize() +
                     Table->horizontalScrollBar()->sizeHint().height();
  TWindowHost* host = FrameOf(Doc);
  QWidget* main = host ? host->HostWidget() : nullptr;
  const int room = main ? main->width() * 6 / 10 : 1000;
  // Width is held between 373 and 60 % of the main window, but never below 373. For example, a
  // 500-pixel main window gives room 300, so the width is 373. Height is at least 163.
  const QSize client(std::clamp(width, 373, std::max(373, room)), std::max(163, height));
  auto* view = dynamic_cast<QWidget*>(Doc->View);
  auto* child = qobject_cast<QMdiSubWindow*>(view);
  QMdiArea* area = child ? child->mdiArea() : nullptr;
  if (area && !child->isMaximized()) {
    // In the window area beside the image, where it covers no other window if it can (the
    // size the user gave it last time, else the size of its columns).
    const QSize want = gLastSize.width() > 200 && gLastContent.isValid() ? gLastContent : client;
    QMdiSubWindow* sub = PlaceToolWindow(this, *Doc, want, QPoint(200, 100));
    Sub = sub;
    if (sub) sub->installEventFilter(this);
  } else {
    // Over a maximized image window (or without a frame): a window of its own above the
    // frame, so that the image stays in view.
    Float = true;
    // A tool window kept above main, placed 200 by 100 pixels in from its corner.
    setParent(main, Qt::Tool | Qt::WindowStaysOnTopHint);
    resize(client);
    if (main) {
      // Each offset adds 0 to 49 pixels, so windows opened one after another do not land exactly
      // on top of each other.
      const int r1 = static_cast<int>(QRandomGenerator::global()->bounded(50));
      const int r2 = static_cast<int>(QRandomGenerator::global()->bounded(50));
      move(main->geometry().left() + 200 + r2, main->geometry().top() + 100 + r1);
    }
    show();
  }
  // Only the floating window takes the frame size stored at the last close; the sub-window got its
  // size from PlaceToolWindow above.
  if (Float && gLastSize.width() > 200) Frame()->resize(gLastSize);
  RefreshWithRow(1);
}

void TFormStars::SizeColumns() {
  // The proportions of the design, on a unit no narrower than the font in use needs.
  const QFontMetrics fm(Table->font());
  // The unit is the width of a sample number plus 10, at least 50 pixels. Each column gets its
  // scale times the unit, widened to fit its header plus 14. For example, a unit of 60 gives
  // column 0 36 pixels unless its header needs more.
  const int w = std::max(50, fm.horizontalAdvance("-00000.00") + 10);
  static const double kScale[kStarColumns] = {0.6, 1, 1, 1.4, 0.4, 0.4, 1.5, 1.5, 1.7, 1.7, 1, 1, 1, 1, 1, 1, 1.3};
  QHeaderView* h = Table->horizontalHeader();
  for (int c = 0; c < kStarColumns; ++c) {
    const int header = fm.horizontalAdvance(QString::fromUtf8(StarColumnHeader(c))) + 14;
    h->resizeSection(c, std::max(static_cast<int>(std::lround(kScale[c] * w)), header));
  }
  // Rows are as tall as the font plus 4 pixels, and never shrink below that.
  Table->verticalHeader()->setDefaultSectionSize(fm.height() + 4);
  Table->verticalHeader()->setMinimumSectionSize(fm.height() + 4);
}

bool TFormStars::eventFilter(QObject* o, QEvent* e) {
  // The sizes are stored when the sub-window closes; false lets the close go ahead.
  if (o == Sub && e->type() == QEvent::Close) {
    gLastSize = Sub->size();
    gLastContent = size();
    return false;
  }
  if (o == Table && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    const int star = CurrentStar();
    // Keypad and Shift are masked out, so A and P work with or without Shift; with Ctrl or Alt
    // they fall through to the table's own handling.
    const Qt::KeyboardModifiers mods = k->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    switch (k->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (star >= 0 && Doc) Doc->SelectStar(star);
        // Handled keys are consumed even with no current star, so the table never acts on them
        // itself.
        return true;
      case Qt::Key_Space:
        if (star >= 0) EditStar(star);
        return true;
      case Qt::Key_A:
        if (mods != Qt::NoModifier) break;
        if (star >= 0) ToggleAstro(star);
        return true;
      case Qt::Key_P:
        if (mods != Qt::NoModifier) break;
        if (star >= 0) TogglePhoto(star);
        return true;
      case Qt::Key_Delete:
        DeleteCurrent();
        return true;
      default: break;
    }
  }
  return QWidget::eventFilter(o, e);
}

// ---------------------------------------------------------------------------------------------
// The grid

void TFormStars::RefreshGrid() {
  if (!Doc || Closing) return;
  // The current cell is noted before Refresh, because a model reset drops the current index.
  const int row = Table->currentIndex().isValid() ? Table->currentIndex().row() : 0;
  const int col = Table->currentIndex().isValid() ? Table->currentIndex().column() : 0;
  if (Model->Refresh()) {
    // The grid keeps its current row where it was (within the rows there are).
    const QModelIndex at = Model->index(std::clamp(row, 0, Model->rowCount() - 1), col);
    Table->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // Repaints even when the row count stayed the same, so the cells show the list's present values.
  Table->viewport()->update();
}

void TFormStars::RefreshWithRow(int row) {
  RefreshGrid();
  UpdateStarsCaption(row);
}

void TFormStars::UpdateStarsCaption(int row) {
  if (!Doc) return;
  const int count = Doc->Stars.Count();
  const QString caption =
      QString::fromStdString(StarsCaption(TrStd("Stars"), Doc->Title(), row, count));
  setWindowTitle(caption);
  if (Sub) Sub->setWindowTitle(caption);
  Table->viewport()->update();
}

int TFormStars::CurrentRow() const {
  const QModelIndex i = Table->currentIndex();
  return i.isValid() ? i.row() + 1 : 0;
}

int TFormStars::CurrentStar() const {
  if (!Doc) return -1;
  const int star = CurrentRow() - 1;
  return star >= 0 && star < Doc->Stars.Count() ? star : -1;
}

void TFormStars::SetCurrentRow(int row) {
  // Rows outside 1 to the model's row count are ignored; the blank last row is accepted.
  if (row < 1 || row > Model->rowCount()) return;
  const int col = Table->currentIndex().isValid() ? Table->currentIndex().column() : 0;
  const QModelIndex at = Model->index(row - 1, col);
  Table->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  Table->scrollTo(at);
}

void TFormStars::TrackPointer(int x, int y) {
  // Nothing happens while the window is minimized, closing, or the list has no stars.
  if (!Doc || Closing || Frame()->isMinimized() || Doc->Stars.IsEmpty()) return;
  // Moves of less than 3 pixels on both axes from the last position that found a star are ignored.
  if (std::abs(x - LastX) < 3 && std::abs(y - LastY) < 3) return;
  const int i = Doc->Stars.FindNear(x, y, 2);
  // With no star near, or a star beyond the rows the model has shown so far, the current row stays
  // where it is.
  if (i < 0 || i + 1 >= Model->rowCount()) return;
  LastX = x, LastY = y;
  SetCurrentRow(i + 1);
}

// ---------------------------------------------------------------------------------------------
// What the mouse and the keys do

void TFormStars::SortBy(int col) {
  if (!Doc || col < 0 || col >= kStarColumns) return;
  SortStars(Doc->Stars, col, SortCol);
  RefreshGrid();
}

void TFormStars::ToggleAstro(int star) {
  if (!Doc || star < 0 || star >= Doc->Stars.Count()) return;
  // When the toggle reports no change, nothing is redrawn.
  if (!ToggleAstroReference(Doc->Stars[star])) return;
  Doc->UpdateOverlays();  // the ring colours tell reference stars
  RefreshGrid();
}

void TFormStars::TogglePhoto(int star) {
  if (!Doc || star < 0 || star >= Doc->Stars.Count()) return;
  if (!TogglePhotoReference(Doc->Stars[star])) return;
  Doc->UpdateOverlays();
  RefreshGrid();
}

void TFormStars::EditStar(int star) {
  if (!Doc || star < 0 || star >= Doc->Stars.Count()) return;
  TFormEditStar dialog(FrameWidgetAround(this));
  dialog.Fill(Doc->Stars[star]);
  // The star is found again by Id after the dialog, not by index. If no star has that Id any more,
  // the edit is dropped, but the overlays and grid are still refreshed.
  const int id = Doc->Stars[star].Id;
  // Doc is checked again, because the window may have let go of the document while the dialog ran.
  if (!RunAstroDialog(dialog) || !Doc) return;
  // The same star, wherever it is now.
  for (TStarItem& s : Doc->Stars.Items)
    if (s.Id == id) {
      dialog.ApplyTo(s);
      break;
    }
  Doc->UpdateOverlays();
  RefreshGrid();
}

// ---------------------------------------------------------------------------------------------
// The popup menu

void TFormStars::BuildPopup() {
  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName("PopupStars");
  // Each action gets its name as its object name; Item and UpdatePopup find it by that name.
  auto add = [this](QMenu* menu, const char* name, const char* caption, auto slot) {
    QAction* a = menu->addAction(Tr(caption));
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  add(PopupMenu, "EditStar1", "Edit star", [this] { EditStar(CurrentStar()); });
  QMenu* del = PopupMenu->addMenu(Tr("Delete"));
  del->menuAction()->setObjectName("Delete1");
  add(del, "DeleteCurrent1", "Current", [this] { DeleteCurrent(); });
  add(del, "DeleteToLast1", "To the last", [this] { DeleteToTheLast(); });
  add(del, "DeleteAll1", "All", [this] { DeleteAll(); });
  QMenu* reset = PopupMenu->addMenu(Tr("Reset data"));
  reset->menuAction()->setObjectName("Reset1");
  add(reset, "ResetCurrent1", "Current", [this] { ResetCurrent(); });
  add(reset, "ResetAll1", "All", [this] { ResetAll(); });
  // Reports to the Minor Planet Center and the star finder of this window are not part of
  // this version: the items are there, disabled.
  add(PopupMenu, "MPCReport1", "MPC Report", [] {})->setEnabled(false);
  // The item starts checked; its checked state goes straight to SetMarkStars.
  QAction* mark = add(PopupMenu, "MarkStars1", "Mark stars", [this](bool on) { SetMarkStars(on); });
  mark->setCheckable(true);
  mark->setChecked(true);
  PopupMenu->addSeparator();
  add(PopupMenu, "FindStars1", "Find stars", [] {})->setEnabled(false);
  add(PopupMenu, "Separation1", "Separation", [this] { ShowSeparation(); });
  PopupMenu->addSeparator();
  add(PopupMenu, "Open1", "Open", [this] { OpenStarList(); });
  add(PopupMenu, "Save1", "Save", [this] { SaveStarList(); });
  add(PopupMenu, "CopyAllTo1", "Copy all to ..", [this] { CopyAllTo(); });
  add(PopupMenu, "CopyToClipboard1", "Copy to clipboard", [this] { CopyToClipboard(); });
  PopupMenu->addSeparator();
  add(PopupMenu, "Help1", "Help", [this] { ShowAstroHelp(this, "stars"); });
}

QAction* TFormStars::Item(const char* name) const { return PopupMenu->findChild<QAction*>(name); }

void TFormStars::UpdatePopup() {
  const int count = Doc ? Doc->Stars.Count() : 0;
  // Editing, marking, deleting, resetting, saving and copying all need at least one star.
  for (const char* name : {"EditStar1", "MarkStars1", "Delete1", "Reset1", "Save1", "CopyToClipboard1"})
    if (QAction* a = Item(name)) a->setEnabled(count > 0);
  // Copying to another image needs more than one image open.
  if (QAction* a = Item("CopyAllTo1")) a->setEnabled(ImageCount() > 1);
  // Separation is measured only between exactly two stars.
  if (QAction* a = Item("Separation1")) a->setEnabled(count == 2);
}

void TFormStars::DeleteCurrent() {
  const int star = CurrentStar();
  if (star < 0) return;
  Doc->Stars.Delete(star);
  Doc->UpdateOverlays();
  // The caption shows the row number of the star that now takes the deleted one's place.
  RefreshWithRow(star + 1);
}

void TFormStars::DeleteToTheLast() {
  const int star = CurrentStar();
  if (star < 0) return;
  Doc->Stars.Truncate(star);
  Doc->UpdateOverlays();
  RefreshWithRow(star + 1);
}

void TFormStars::DeleteAll() {
  if (Doc) Doc->ClearStars();
}

void TFormStars::ResetCurrent() {
  const int star = CurrentStar();
  if (star < 0) return;
  ResetStarData(Doc->Stars[star]);
  Doc->UpdateOverlays();
  RefreshGrid();
}

void TFormStars::ResetAll() {
  if (!Doc) return;
  for (TStarItem& s : Doc->Stars.Items) ResetStarData(s);
  Doc->UpdateOverlays();
  RefreshGrid();
}

void TFormStars::SetMarkStars(bool on) {
  // Stored so that the destructor can redraw the overlays if the window closes with marks off; the
  // menu check is set too, for calls that do not come from the menu.
  MarkStars = on;
  if (QAction* a = Item("MarkStars1")) a->setChecked(on);
  if (Doc) Doc->UpdateOverlays();
}

void TFormStars::ShowSeparation() {
  if (!Doc) return;
  TSeparation s;
  // Nothing is shown when StarSeparation reports failure.
  if (!StarSeparation(Doc->Stars, TrStd("Separation"), TrStd("Position angle"), TrStd("Angle"), s)) return;
  ShowInformation("Stars", s.Text);
}

void TFormStars::OpenStarList() {
  if (!Doc) return;
  QFileDialog dialog(FrameWidgetAround(this), Tr("Open"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters({Tr("Star files") + " (*.sta)", Tr("Text files") + " (*.txt)", Tr("All files") + " (*)"});
  dialog.setDirectory(StartFolder(*Doc));
  // Doc is checked again after the modal dialog, since the window may have let go of the document
  // meanwhile.
  if (!RunAstroDialog(dialog) || dialog.selectedFiles().isEmpty() || !Doc) return;
  const QString path = dialog.selectedFiles().first();
  // The folder is remembered even if reading the file then fails.
  gLastFolder = QFileInfo(path).absolutePath();
  ReadStarList(LocalPath(path));
}

bool TFormStars::ReadStarList(const std::string& path) {
  if (!Doc) return false;
  TStarList read;
  const TStarFileResult r = LoadStarFile(path, read);
  if (!r.Ok) {
    const QString name = QFileInfo(QFile::decodeName(path.c_str())).fileName();
    ShowError("Stars", TrStd("Cannot read the star list") + " " + name.toStdString() + "\r" + r.Message);
    return false;
  }
  // Stars measured by hand are not dropped without asking.
  if (!Doc->Stars.IsEmpty() &&
      !ConfirmWithUser("Stars", Tr("Replace the %1 stars of the list by the %2 stars of the file ?")
                                    .arg(Doc->Stars.Count())
                                    .arg(read.Count())
                                    .toStdString()))
    return false;
  // The file's stars replace the whole list; a failed read or a declined question leaves the list
  // as it was.
  Doc->Stars = read;
  Doc->UpdateOverlays();
  RefreshWithRow(1);
  SetCurrentRow(1);
  return true;
}

void TFormStars::SaveStarList() {
  if (!Doc) return;
  QFileDialog dialog(FrameWidgetAround(this), Tr("Save"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix("sta");
  dialog.setNameFilters({Tr("Star files") + " (*.sta)", Tr("All files") + " (*)"});
  dialog.setDirectory(StartFolder(*Doc));
  dialog.selectFile(QString::fromStdString(Doc->NameWithExtension(".sta")));
  if (!RunAstroDialog(dialog) || dialog.selectedFiles().isEmpty() || !Doc) return;
  QString path = dialog.selectedFiles().first();
  // A name typed without an extension gets .sta; a name with any other extension is kept as typed.
  if (QFileInfo(path).suffix().isEmpty()) path += ".sta";
  gLastFolder = QFileInfo(path).absolutePath();
  WriteStarList(LocalPath(path));
}

bool TFormStars::WriteStarList(const std::string& path) {
  if (!Doc) return false;
  bool ok;
  {
    TBusyCursor busy;
    ok = SaveStarFile(Doc->Stars, path);
  }
  if (!ok) ShowError("ERROR", "Cannot write file to disk");
  return ok;
}

void TFormStars::CopyAllTo() {
  if (!Doc) return;
  // Doc is tested again after the choice, as the window may have let go of its document while the
  // prompt was open.
  TAstroDocument* other = ChooseOtherDocument(Doc, "Stars", PromptHost());
  if (!other || !Doc) return;
  if (other->Stars.IsEmpty()) {
    ShowInformation("Stars", TrStd("The other image has no measured stars"));
    return;
  }
  bool copied;
  {
    TBusyCursor busy;
    // False when the star fields of the two images could not be matched.
    copied = CopyStarsFrom(*Doc, *other);
  }
  if (!copied) {
    ShowInformation("Stars", TrStd("The star fields of the two images could not be matched"));
    return;
  }
  // The grid follows the copied list, and the caption counts from row 1.
  RefreshWithRow(1);
}

void TFormStars::CopyToClipboard() {
  if (!Doc || Doc->Stars.IsEmpty()) return;
  // The user's own decimal separator, so that a spreadsheet reads the numbers.
  const QString point = QLocale::system().decimalPoint();
  // A system separator longer than one character or outside ASCII falls back to a point, because
  // the text builder takes a single char.
  const char separator = point.size() == 1 && point[0].unicode() < 128 ? static_cast<char>(point[0].unicode()) : '.';
  QGuiApplication::clipboard()->setText(QString::fromStdString(StarClipboardText(Doc->Stars, separator)));
}
