#include "windows/AstroWindows.h"

#include <QDesktopServices>
#include <QDialog>
#include <QUrl>

#include "app/fMain.h"
#include "doc/uAstroDoc.h"
#include "windows/ToolWindows.h"
#include "windows/fGoto.h"
#include "windows/fStars.h"

void RegisterAstroWindows() {
  RegisterToolWindow(TToolKind::Stars, [](TAstroDocument* doc) { TFormStars::ShowStarsWindow(doc); });
  RegisterToolWindow(TToolKind::Coordinates, [](TAstroDocument* doc) { ShowFindDialog(doc); });
  // A star list dropped on the frame: the stars window of the image, then the list read into it.
  SetStarFileHandler([](TAstroDocument& doc, const std::string& path) {
    if (TFormStars* w = TFormStars::ShowStarsWindow(&doc)) w->ReadStarList(path);
  });
}

TMainForm* FrameAround(QWidget* w) {
  for (; w; w = w->parentWidget())
    if (auto* main = qobject_cast<TMainForm*>(w)) return main;
  return nullptr;
}

TMainForm* FrameOf(const TAstroDocument* doc) {
  return doc ? FrameAround(dynamic_cast<QWidget*>(doc->View)) : nullptr;
}

bool RunAstroDialog(QDialog& dialog) {
  dialog.setResult(0);  // the dialogs are reused: no answer from a former showing
  if (TMainForm* main = FrameAround(&dialog); main && main->RunDialog) return main->RunDialog(dialog);
  return dialog.exec() == QDialog::Accepted;
}

void ShowAstroHelp(QWidget* from, const char* section) {
  const QString url = QUrl::fromLocalFile(TMainForm::HelpPath()).toString() + "#" + section;
  if (TMainForm* main = FrameAround(from); main && main->OpenUrl) return main->OpenUrl(url);
  QDesktopServices::openUrl(QUrl(url));
}
