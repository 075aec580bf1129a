#include "windows/fSaveView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <new>

#include "widgets/UXLang.h"
#include "core/Errors.h"
#include "core/Notify.h"
#include "doc/DocSaveView.h"
#include "doc/KOMaster.h"
#include "doc/uAstroDoc.h"
#include "widgets/BusyCursor.h"
#include "windows/WindowHost.h"

namespace {

QString Local(const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }
std::string Local(const QString& s) { return QFile::encodeName(s).toStdString(); }

// Where the dialog starts: the folder of the last view saved in this run, else the preferred
// save folder, else the image's folder, else home.
QString StartFolder(TWindowHost& frame, const TAstroDocument& doc) {
  const QString last = Local(ViewDialogState().Folder);
  if (!last.isEmpty() && QDir(last).exists()) return last;
  const QString pref = QString::fromStdString(frame.SaveFolder());
  if (!pref.isEmpty() && QDir(pref).exists()) return pref;
  const QString own = QFileInfo(Local(doc.FileName)).absolutePath();
  if (!doc.FileName.empty() && QDir(own).exists()) return own;
  return QDir::homePath();
}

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

bool SaveViewWithDialog(TWindowHost& frame, TAstroDocument* doc) {
  doc = ResolveDocument(doc);
  if (!doc) return false;
  TViewDialogState& state = ViewDialogState();
  const QStringList filters = ViewSaveFilters();
  state.TypeIndex = std::clamp(state.TypeIndex, 1, static_cast<int>(filters.size()));

  QFileDialog dialog(frame.HostWidget(), Tr("Save view"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters[state.TypeIndex - 1]);
  dialog.setDirectory(StartFolder(frame, *doc));
  dialog.selectFile(Local(ViewDialogProposal(*doc, state.TypeIndex)));
  // Choosing another type gives the typed name that type's extension.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &filters](const QString& f) {
    const int index = static_cast<int>(filters.indexOf(f)) + 1;
    const QStringList typed = dialog.selectedFiles();
    if (index < 1 || typed.isEmpty()) return;
    const QString name = QFileInfo(typed.first()).fileName();
    if (!name.isEmpty()) dialog.selectFile(Local(ViewDialogNameForType(Local(name), index)));
  });
  if (!frame.RunModal(dialog) || dialog.selectedFiles().isEmpty()) return false;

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
  options.ShowAnnotations = frame.AnnotationsShown();
  // The mask overlay the image window shows goes into the 8-bit pictures like the annotations.
  options.MaskOverlay = frame.ShownMask(*doc);
  bool ok = false;
  try {
    TBusyCursor busy;
    ok = SaveView(*doc, path, ViewTypeIsSixteenBit(index), options);
  } catch (const EImageError& e) {
    ShowError("ERROR", e.what());
  } catch (const std::bad_alloc&) {
    ShowError("ERROR", kMsgOutOfMemory);
  }
  if (!ok) return false;
  frame.ViewSaved(*doc, path);
  return true;
}
