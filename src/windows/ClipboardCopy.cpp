#include "windows/ClipboardCopy.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalBlocker>
#include <string>

#include "core/Notify.h"
#include "doc/DocClipboard.h"
#include "doc/KOMaster.h"
#include "doc/uAstroDoc.h"
#include "widgets/BusyCursor.h"
#include "widgets/InterfaceRunner.h"

bool CopyWithoutFreezing(TAstroDocument* doc) {
  doc = ResolveDocument(doc);
  if (!doc) return false;
  std::string error;
  TClipPicture picture;
  {
    const TBusyCursor busy;
    // Until the copy is delivered nothing may ask about the clipboards: the paste items are
    // refreshed once it is complete.
    const QSignalBlocker quiet(QGuiApplication::clipboard());
    if (SystemClipboard()) SystemClipboard()->Clear();
    TInterfaceRunner runner;
    // Painting and timers go on; clicks and keys wait for the copy, so the image cannot change
    // under it. ClipImage is written on delivery, here on the interface thread.
    RunAndWait(runner, ClipboardCopyWork(*doc, CopyOptionsFromPreferences(),
                                         [&](TClipPicture& made, const std::string& failed) {
                                           picture = std::move(made);
                                           error = failed;
                                         }));
  }
  if (!error.empty()) {
    ShowError("Error", error);
    return false;
  }
  if (SystemClipboard()) SystemClipboard()->PutPicture(std::move(picture));
  return true;
}
