/*
 * Provides the default TWindowServices and the lookups from widgets and documents to their
 * TWindowHost. WindowServices answers the installed services or a static default instance;
 * SetWindowServices only stores the pointer. The default services run dialogs with exec, open
 * pages through QDesktopServices, and pass star lists and header edits to the stars window and to
 * the header editor of the document. FrameAround walks up the parent chain with dynamic_cast, and
 * FrameOf starts that walk from the document's View.
 */
#include "windows/WindowHost.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QUrl>
#include <QWidget>

#include "core/InstallPaths.h"
#include "core/Notify.h"
#include "doc/uAstroDoc.h"
#include "widgets/UXLang.h"
#include "windows/ToolWindows.h"
#include "windows/fHeader.h"
#include "windows/fStars.h"

namespace {
TWindowServices* gServices = nullptr;
}  // namespace

bool TWindowServices::RunDialog(QDialog& dialog) { return dialog.exec() == QDialog::Accepted; }

void TWindowServices::OpenUrl(const QString& url) {
  // Without a browser to hand the page to, at least say where it is.
  if (!QDesktopServices::openUrl(QUrl(url)))
    ShowInformation("Help", (Tr("No web browser could be started. The help page is:") + "\r" +
                             QUrl(url).toLocalFile()).toStdString());
}

void TWindowServices::OpenStarFile(TAstroDocument& doc, const std::string& path) {
  // The registry is checked first, so the list is not handed to a stars window that is not
  // registered.
  if (!HasToolWindow(TToolKind::Stars)) {
    ShowInformation("Nubila", std::string(ToolKindName(TToolKind::Stars)) +
                                  " comes in a later version; the star list " + path + " was not read.");
    return;
  }
  // When ShowStarsWindow gives no window, the list is not read.
  if (TFormStars* w = TFormStars::ShowStarsWindow(&doc)) w->ReadStarList(path);
}

bool TWindowServices::HeaderEditsPending(TAstroDocument& doc) {
  const TFormHeader* w = TFormHeader::For(&doc);
  return w && w->IsModified();
}

bool TWindowServices::ApplyHeaderEdits(TAstroDocument& doc) {
  TFormHeader* w = TFormHeader::For(&doc);
  // Without an editor nothing blocks the save; otherwise the editor's ApplyLines decides.
  return !w || w->ApplyLines();
}

void TWindowServices::ClearHeaderEdits(TAstroDocument& doc) {
  // After a save: the edits are in the file; the editor shows the header as saved.
  if (TFormHeader* w = TFormHeader::For(&doc)) {
    w->SetModified(false);
    w->Resync();
  }
}

void SetWindowServices(TWindowServices* services) { gServices = services; }

TWindowServices& WindowServices() {
  static TWindowServices standard;
  // A null pointer selects the default services, created on first use.
  return gServices ? *gServices : standard;
}

QString HelpPageAddress(const char* section) {
  // The page lies in the data folder, found from the program's own place (core/InstallPaths.h).
  const QString page = QDir::cleanPath(QString::fromStdString(DataFolder()) + "/help/index.html");
  QString url = QUrl::fromLocalFile(page).toString();
  // A null or empty section adds no fragment; "zoom" gives "...index.html#zoom".
  if (section && *section) url += QString("#") + section;
  return url;
}

TWindowHost* FrameAround(QWidget* w) {
  // The walk starts with w itself and stops at the first widget that implements TWindowHost.
  for (; w; w = w->parentWidget())
    if (auto* host = dynamic_cast<TWindowHost*>(w)) return host;
  return nullptr;
}

QWidget* FrameWidgetAround(QWidget* w) {
  TWindowHost* host = FrameAround(w);
  return host ? host->HostWidget() : nullptr;
}

TWindowHost* FrameOf(const TAstroDocument* doc) {
  // A null document, or a View that is not a QWidget, yields null through FrameAround(nullptr).
  return doc ? FrameAround(dynamic_cast<QWidget*>(doc->View)) : nullptr;
}
