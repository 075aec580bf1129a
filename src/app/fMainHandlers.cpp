// The frame: the menu handlers and the actions behind them.
#include "app/fMain.h"
#include "app/ViewLock.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMenu>
#include <QStyle>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>

#include "app/AccessKeys.h"
#include "app/fChild.h"
#include "app/fMainUtil.h"
#include "app/FileLoader.h"
#include "widgets/Icons.h"
#include "app/ToneBar.h"
#include "widgets/UXLang.h"
#include "app/fOpenDlg.h"
#include "app/fPref.h"
#include "app/fPrompts.h"
#include "app/fWait.h"
#include "app/uCelestor.h"
#include "widgets/BusyCursor.h"
#include "astro/uMinorPn.h"
#include "astro/FindOptions.h"
#include "doc/DocStars.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "core/Notify.h"
#include "doc/Commands.h"
#include "doc/DocOptions.h"
#include "doc/ViewCommands.h"
#include "files/ImaFiles.h"
#include "files/LibVersions.h"
#include "visual/SampleField.h"
#include "windows/DocHub.h"
#include "windows/ToolWindows.h"
#include "windows/fMeasures.h"

using mainform::LocalPath;
using mainform::Utf8;

// ---------------------------------------------------------------------------------------------
// Handlers

void TMainForm::Open1Click(const TMenuRow&) { OpenFiles(AskOpenFiles(), true); }
void TMainForm::Save16bit1Click(const TMenuRow&) { SaveWithDialog(nullptr); }
void TMainForm::FileClose1Click(const TMenuRow&) { if (TMainChild* c = ActiveChild()) c->close(); }
void TMainForm::Closeall1Click(const TMenuRow&) { CloseAll(); }
void TMainForm::Configuration1Click(const TMenuRow&) { TFormOptions::Execute(*this); }
void TMainForm::Exit1Click(const TMenuRow&) { close(); }
void TMainForm::ToolClick(const TMenuRow& row) {
  const auto kind = static_cast<TToolKind>(row.Tag);
  if (*row.Command && !HasToolWindow(kind)) return RunCommandRow(row);  // the plain command
  OpenToolWindow(kind, Active());
}
void TMainForm::SelectImage1Click(const TMenuRow&) {
  if (ImageCount() > 1 && PromptHost()) if (TAstroDocument* d = PromptHost()->ChooseDocument(nullptr, "")) BringToFront(*d);
}
void TMainForm::Annotate1Click(const TMenuRow&) { SetEditMode(2); }
void TMainForm::MarkStars1Click(const TMenuRow&) {
  TAstroDocument* d = Active();
  if (!d) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  MarkDocumentStars(*d);
  QApplication::restoreOverrideCursor();
}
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
void TMainForm::SkyOverlay1Click(const TMenuRow&) {
  KOOptions().ShowSkyOverlay = !KOOptions().ShowSkyOverlay;
  // The minor planets the coordinates dialog loads, from the same folder, when it has not yet.
  if (KOOptions().ShowSkyOverlay && MinorPlanets().Count() == 0) {
    TBusyCursor busy;
    std::string folder;
    EnsureMinorPlanets(folder);  // none there: the overlay shows the stars alone
  }
  for (TAstroDocument* d : Documents()) d->UpdateOverlays();
  UpdateAnyimageMenus();
  // Say why the active image shows nothing.
  TMainChild* child = ActiveChild();
  if (!KOOptions().ShowSkyOverlay || !child) return;
  const TSkyOverlay& sky = child->SkyOverlay().Sky;
  std::string why;
  if (!child->Image().HasAstrometry)
    why = "The image has no astrometric solution: solve it first";
  else if (!sky.StarsMessage.empty())
    why = sky.StarsMessage;
  if (!why.empty()) ShowStatus(1, QString::fromStdString(TrStd(why)));
}
void TMainForm::MpcReport1Click(const TMenuRow&) {
  SaveMpcReportFromMenu(this, KOOptions().Observatory.MPCReport, LastFolder());
}
void TMainForm::Lock1Click(const TMenuRow&) {
  ViewLock().SetEnabled(!ViewLock().Enabled());
  UpdateAnyimageMenus();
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
void TMainForm::OpenPalClick(const TMenuRow&) { OpenPaletteFile(Active()); }
void TMainForm::Cascade1Click(const TMenuRow&) { Cascade(); }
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
void TMainForm::HelpTopics1Click(const TMenuRow&) { WindowServices().OpenUrl(QUrl::fromLocalFile(HelpPath()).toString()); }
void TMainForm::KeywordSearch1Click(const TMenuRow&) { WindowServices().OpenUrl(QUrl::fromLocalFile(HelpPath()).toString() + "#keys"); }
// The program has no site on the network: its product page is the one installed with it.
void TMainForm::WebSite1Click(const TMenuRow&) { WindowServices().OpenUrl(QUrl::fromLocalFile(HelpPath()).toString() + "#about"); }
void TMainForm::About1Click(const TMenuRow&) { ShowAbout(); }

void TMainForm::SetShowAnnotations(bool show) {
  KOOptions().ShowAnnotations = show;
  DocOptions().ShowAnnotations = show;  // saved views and copies draw what the windows show
  for (TAstroDocument* d : Documents()) d->UpdateViews();
}

void TMainForm::SetEditMode(int mode) {
  TKOOptions& o = KOOptions();
  if (o.EditMode == mode) mode = 0;  // choosing the mode that is on turns it off
  if (mode == 2 && !HasToolWindow(TToolKind::AnnotationEditor)) {
    OpenToolWindow(TToolKind::AnnotationEditor, Active());  // says it comes later
    return;
  }
  if (mode == 2 && !o.ShowAnnotations) SetShowAnnotations(true);
  DocHub().SetEditMode(mode);
  if (mode == 2) OpenToolWindow(TToolKind::AnnotationEditor, Active());
}

// ---------------------------------------------------------------------------------------------
// What the tool windows ask of the frame

bool TMainForm::RunModal(QDialog& dialog) { return WindowServices().RunDialog(dialog); }

void TMainForm::ShowHelp(const char* section) {
  WindowServices().OpenUrl(HelpPageAddress(section));
}

bool TMainForm::AnnotationsShown() const { return KOOptions().ShowAnnotations; }
bool TMainForm::AnnotationMode() const { return KOOptions().IsAnnotationMode(); }
std::string TMainForm::LastFolder() const { return KOOptions().MainForm.LastPath; }
std::string TMainForm::SaveFolder() const { return KOOptions().File.SaveDir; }

TMaskOverlay TMainForm::ShownMask(TAstroDocument& doc) {
  if (auto* child = dynamic_cast<TMainChild*>(doc.View)) return child->View().Content().Mask;
  return TMaskOverlay::None;
}

void TMainForm::ViewSaved(TAstroDocument& doc, const std::string& path) {
  const QFileInfo saved(QFile::decodeName(QByteArray::fromStdString(path)));
  KOOptions().MainForm.LastPath = LocalPath(saved.absolutePath());
  const TBitmap32* thumb = nullptr;
  if (auto* child = dynamic_cast<TMainChild*>(doc.View)) thumb = &child->Thumbnail();
  RecentFiles.Add(LocalPath(saved.absoluteFilePath()), std::string(), thumb);
}

void TMainForm::EditModeChanged(int mode) {
  TKOOptions& o = KOOptions();
  const bool leaving = o.EditMode == 2 && mode != 2;
  o.EditMode = mode;
  // Leaving annotation mode lets go of the annotations selected in every image.
  if (leaving)
    for (TAstroDocument* d : Documents())
      if (d->Annotations.SelectedItem()) {
        d->Annotations.DeselectAll();
        d->UpdateViews();
      }
  UpdateAnyimageMenus();
}

namespace {
// A tile no smaller than this still shows a picture, its title and its status line.
constexpr int kTileMinWidth = 200, kTileMinHeight = 150;
}  // namespace

QList<TMainChild*> TMainForm::ArrangedChildren() const {
  // The windows Tile and Cascade move: those on show, not the minimized icons.
  QList<TMainChild*> shown;
  for (TMainChild* c : Children())
    if (c->isVisible() && !c->isMinimized()) shown << c;
  return shown;
}

void TMainForm::Tile(bool horizontal) {
  const QList<TMainChild*> shown = ArrangedChildren();
  if (shown.isEmpty()) return;
  const QSize room = Mdi->viewport()->size();
  const int n = static_cast<int>(shown.size());
  // Horizontal: rows of windows one above the other, each row the full width; vertical: the
  // same turned. When that would make strips thinner than a usable window, the windows share
  // the rows side by side, in the number of rows whose tiles come closest to usable both ways;
  // the first rows take one more when they do not share out evenly.
  const int along = horizontal ? room.height() : room.width();
  const int across = horizontal ? room.width() : room.height();
  const double minAlong = horizontal ? kTileMinHeight : kTileMinWidth;
  const double minAcross = horizontal ? kTileMinWidth : kTileMinHeight;
  int lines = n;
  if (along / n < minAlong) {
    double best = -1;
    for (int count = 1; count <= n; ++count) {
      const int perLine = (n + count - 1) / count;
      const double fit = std::min(along / count / minAlong, across / perLine / minAcross);
      if (fit > best) best = fit, lines = count;
    }
  }
  for (int line = 0, k = 0; line < lines; ++line) {
    const int inLine = n / lines + (line < n % lines ? 1 : 0);
    for (int j = 0; j < inLine; ++j, ++k) {
      TMainChild* c = shown[k];
      if (c->isMaximized()) c->showNormal();
      // Edges on whole pixels that meet exactly: [a, b) of the length.
      auto span = [](int length, int i, int count) { return std::pair(length * i / count, length * (i + 1) / count); };
      const auto [x0, x1] = horizontal ? span(room.width(), j, inLine) : span(room.width(), line, lines);
      const auto [y0, y1] = horizontal ? span(room.height(), line, lines) : span(room.height(), j, inLine);
      c->setGeometry(QRect(x0, y0, x1 - x0, y1 - y0));
    }
  }
}

void TMainForm::Cascade() {
  const QList<TMainChild*> shown = ArrangedChildren();
  if (shown.isEmpty()) return;
  const QSize room = Mdi->viewport()->size();
  const int n = static_cast<int>(shown.size());
  // Each window one title bar right of and below the one before; when that would leave a
  // window less than half the area, the steps start again at the top-left corner.
  const int step = std::max(24, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, Mdi) + 6);
  const int steps = std::clamp(std::min(room.width(), room.height()) / 2 / step + 1, 1, n);
  const QSize most(room.width() - (steps - 1) * step, room.height() - (steps - 1) * step);
  for (int i = 0; i < n; ++i) {
    TMainChild* c = shown[i];
    if (c->isMaximized()) c->showNormal();
    const int at = (i % steps) * step;
    // No larger than the picture needs, no larger than the room left at its place.
    c->setGeometry(QRect(QPoint(at, at), c->WholeSize().boundedTo(most).expandedTo(c->minimumSize())));
    c->raise();
  }
  Mdi->setActiveSubWindow(shown.back());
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
  const bool ok = RunModal(dialog) && !dialog.selectedFiles().isEmpty();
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
    if (++n > 10) {
      // The rest through the image list, so that every image can be reached from here.
      QAction* more = WindowMenuPtr->addAction(Tr("More windows ..."));
      more->setProperty("documentEntry", true);
      more->setObjectName("more-windows");
      connect(more, &QAction::triggered, this, [this] { SelectImage1Click(TMenuRow()); });
      break;
    }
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
