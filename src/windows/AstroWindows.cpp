/*
 * Registers the stars window and the Find dialog as tool windows. Dialogs and help go through the
 * frame around a widget when there is one, and through the window services otherwise.
 */
#include "windows/AstroWindows.h"

#include <QDialog>

#include "doc/uAstroDoc.h"
#include "windows/ToolWindows.h"
#include "windows/WindowHost.h"
#include "windows/fGoto.h"
#include "windows/fStars.h"

void RegisterAstroWindows() {
  RegisterToolWindow(TToolKind::Stars, [](TAstroDocument* doc) { TFormStars::ShowStarsWindow(doc); });
  RegisterToolWindow(TToolKind::Coordinates, [](TAstroDocument* doc) { ShowFindDialog(doc); });
}

bool RunAstroDialog(QDialog& dialog) {
  dialog.setResult(0);  // the dialogs are reused: no answer from a former showing
  if (TWindowHost* host = FrameAround(&dialog)) return host->RunModal(dialog);
  return WindowServices().RunDialog(dialog);
}

void ShowAstroHelp(QWidget* from, const char* section) {
  if (TWindowHost* host = FrameAround(from)) return host->ShowHelp(section);
  WindowServices().OpenUrl(HelpPageAddress(section));
}
