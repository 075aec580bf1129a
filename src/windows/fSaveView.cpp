#include "windows/fSaveView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <new>

#include "app/UXLang.h"
#include "app/fChild.h"
#include "app/fMain.h"
#include "app/uCelestor.h"
#include "core/Errors.h"
#include "core/Notify.h"
#include "doc/DocSaveView.h"
#include "doc/KOMaster.h"
#include "doc/uAstroDoc.h"

namespace {

QString Local(const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }
std::string Local(const QString& s) { return QFile::encodeName(s).toStdString(); }

// Where the dialog starts: the folder of the last view saved in this run, else the preferred
// save folder, else the image's folder, else home.
QString StartFolder(const TAstroDocument& doc) {
  const QString last = Local(ViewDialogState().Folder);
  if (!last.isEmpty() && QDir(last).exists()) return last;
  const QString pref = QString::fromStdString(KOOptions().File.SaveDir);
  if (!pref.isEmpty() && QDir(pref).exists()) return pref;
  const QString own = QFileInfo(Local(doc.FileName)).absolutePath();
  if (!doc.FileName.empty() && QDir(own).exists()) return own;
  return QDir::homePath();
}

// The mask overlay the image window shows goes into the 8-bit pictures like the annotations.
TMaskOverlay OverlayOf(TAstroDocument& doc) {
  if (auto* child = dynamic_cast<TMainChild*>(doc.View)) return child->View().Content().Mask;
  return TMaskOverlay::None;
}

class TBusy {
 public:
  TBusy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusy() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

QStringList ViewSaveFilters() {
  QStringList out;
  for (const TViewSaveType& t : ViewSaveTypes()) {
    // "*.*" would hide the files without an extension.
    const QString patterns = QString::fromUtf8(t.Patterns) == "*.*" ? "*" : QString::fromUtf8(t.Patterns).replace(';', ' ');
    out << QString("%1 (%2)").arg(QString::fromUtf8(t.Filter), patterns);
  }
  return out;
}

bool SaveViewWithDialog(TMainForm& frame, TAstroDocument* doc) {
  doc = ResolveDocument(doc);
  if (!doc) return false;
  TViewDialogState& state = ViewDialogState();
  const QStringList filters = ViewSaveFilters();
  state.TypeIndex = std::clamp(state.TypeIndex, 1, static_cast<int>(filters.size()));

  QFileDialog dialog(&frame, Tr("Save view"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters[state.TypeIndex - 1]);
  dialog.setDirectory(StartFolder(*doc));
  dialog.selectFile(Local(ViewDialogProposal(*doc, state.TypeIndex)));
  // Choosing another type gives the typed name that type's extension.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &filters](const QString& f) {
    const int index = static_cast<int>(filters.indexOf(f)) + 1;
    const QStringList typed = dialog.selectedFiles();
    if (index < 1 || typed.isEmpty()) return;
    const QString name = QFileInfo(typed.first()).fileName();
    if (!name.isEmpty()) dialog.selectFile(Local(ViewDialogNameForType(Local(name), index)));
  });
  if (!frame.RunDialog(dialog) || dialog.selectedFiles().isEmpty()) return false;

  const int index = std::max(1, static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1);
  const QString typed = dialog.selectedFiles().first();
  const std::string path = ViewSavePath(Local(typed), index);
  // The folder of the name chosen (a path typed into the name box counts, not only browsing).
  state.TypeIndex = index;
  state.Folder = Local(QFileInfo(typed).absolutePath());
  // The dialog asked about the name as typed; the type may have changed its extension.
  if (Local(path) != typed && QFileInfo::exists(Local(path)) &&
      !ConfirmWithUser("Save view", Local(path).toStdString() + "\r" + TrStd("already exists. Replace it?")))
    return false;
  QApplication::processEvents();  // the dialog is gone before the work starts

  TViewSaveOptions options = ViewSaveOptionsFromPreferences();
  options.ShowAnnotations = KOOptions().ShowAnnotations;
  options.MaskOverlay = OverlayOf(*doc);
  bool ok = false;
  try {
    TBusy busy;
    ok = SaveView(*doc, path, ViewTypeIsSixteenBit(index), options);
  } catch (const EImageError& e) {
    ShowError("ERROR", e.what());
  } catch (const std::bad_alloc&) {
    ShowError("ERROR", kMsgOutOfMemory);
  }
  if (!ok) return false;
  KOOptions().MainForm.LastPath = Local(QFileInfo(Local(path)).absolutePath());
  const TBitmap32* thumb = nullptr;
  if (auto* child = dynamic_cast<TMainChild*>(doc->View)) thumb = &child->Thumbnail();
  frame.Recent().Add(Local(QFileInfo(Local(path)).absoluteFilePath()), std::string(), thumb);
  return true;
}
