#include "windows/AstroWindows.h"

#include <QDesktopServices>
#include <QDialog>
#include <QUrl>

#include "doc/uAstroDoc.h"
#include "windows/ToolWindows.h"
#include "windows/WindowHost.h"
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

bool RunAstroDialog(QDialog& dialog) {
  dialog.setResult(0);  // the dialogs are reused: no answer from a former showing
  if (TWindowHost* host = FrameAround(&dialog)) return host->RunModal(dialog);
  return dialog.exec() == QDialog::Accepted;
}

void ShowAstroHelp(QWidget* from, const char* section) {
  if (TWindowHost* host = FrameAround(from)) return host->ShowHelp(section);
  QDesktopServices::openUrl(QUrl(HelpPageAddress(section)));
}
