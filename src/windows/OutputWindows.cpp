/*
 * Registers the openers of the output tools in the tool registry and installs the Qt clipboard
 * when no system clipboard is set. A TPointerMemory, owned by the frame's widget, records each
 * document's last pointer position from DocHub signals, and the PasteInto opener reads it to place
 * the paste. When the frame's widget is destroyed, the five registered kinds are reset to empty
 * openers, so their menu items fall back to the registry's placeholder message.
 */
#include "windows/OutputWindows.h"

#include <QHash>
#include <QObject>
#include <QPointF>
#include <algorithm>
#include <cmath>

#include "core/ImaColor.h"
#include "doc/KOMaster.h"
#include "doc/uAstroDoc.h"
#include "windows/ClipboardCopy.h"
#include "windows/DocHub.h"
#include "windows/QtClipboard.h"
#include "windows/ToolWindows.h"
#include "windows/fAnnotate.h"
#include "windows/fPasteInto.h"
#include "windows/fSaveView.h"
#include "windows/fTexEdit.h"
#include "windows/WindowHost.h"

namespace {

// The last pointer position over each image window: the popup's Paste centres the clip there.
class TPointerMemory : public QObject {
 public:
  explicit TPointerMemory(QObject* parent) : QObject(parent) {
    connect(&DocHub(), &TDocHub::PointerMoved, this,
            [this](TAstroDocument* d, double x, double y) { Last.insert(d, QPointF(x, y)); });
    // Dropping the entry on close means a later document that gets the same address does not
    // inherit an old position.
    connect(&DocHub(), &TDocHub::DocumentClosing, this, [this](TAstroDocument* d) { Last.remove(d); });
  }
  // Image pixel of the pointer, clamped into the image; the centre of the view when the
  // pointer has not been over the window.
  void Position(TAstroDocument& doc, int& x, int& y) const {
    const auto it = Last.find(&doc);
    if (it == Last.end()) {
      doc.ViewCentre(x, y);
    } else {
      // floor(v + 0.5) rounds halves upward: 12.5 gives 13 and -0.5 gives 0.
      x = static_cast<int>(std::floor(it->x() + 0.5));
      y = static_cast<int>(std::floor(it->y() + 0.5));
    }
    // A remembered position can lie outside the image (a pointer at x = -3 gives 0), so both
    // coordinates are clamped to the last row and column.
    x = std::clamp(x, 0, doc.Image->Width() - 1);
    y = std::clamp(y, 0, doc.Image->Height() - 1);
  }

 private:
  QHash<TAstroDocument*, QPointF> Last;
};

// The kinds registered below; each must be listed here to be cleared when the frame goes.
constexpr TToolKind kKinds[] = {TToolKind::SaveView, TToolKind::TextEditor, TToolKind::AnnotationEditor,
                                TToolKind::PasteInto, TToolKind::CopyToClipboard};

}  // namespace

void RegisterOutputWindows(TWindowHost& frame) {
  // A clipboard that is already installed is kept; the new one is parented to the frame's widget
  // and goes with it.
  if (!SystemClipboard()) SetSystemClipboard(new TQtClipboard(frame.HostWidget()));
  auto* pointer = new TPointerMemory(frame.HostWidget());
  TWindowHost* f = &frame;
  RegisterToolWindow(TToolKind::CopyToClipboard, [](TAstroDocument* doc) { CopyWithoutFreezing(doc); });
  RegisterToolWindow(TToolKind::SaveView, [f](TAstroDocument* doc) { SaveViewWithDialog(*f, doc); });
  RegisterToolWindow(TToolKind::TextEditor, [f](TAstroDocument*) { OpenTextEditor(*f); });
  RegisterToolWindow(TToolKind::AnnotationEditor, [f](TAstroDocument*) { TFormAnnotate::Instance(*f).Open(); });
  RegisterToolWindow(TToolKind::PasteInto, [f, pointer](TAstroDocument* doc) {
    // When ResolveDocument gives no document, nothing opens.
    doc = ResolveDocument(doc);
    if (!doc) return;
    int x, y;
    pointer->Position(*doc, x, y);
    TFormPasteInto::Open(*f, *doc, x, y);
  });
  // Without a context object, the lambda runs when the widget is destroyed and empties every
  // opener this unit set.
  QObject::connect(frame.HostWidget(), &QObject::destroyed, [] {
    for (TToolKind k : kKinds) RegisterToolWindow(k, nullptr);
  });
}
