// The registry through which the tool windows and the features of later versions are opened
// for a document. A menu item asks for a kind; the window's own unit registers the opener once
// (RegisterToolWindow at start-up), and until then the item shows that the window comes later.
// Tool windows that live in the frame say which document they are bound to (TBoundWindow), so
// that commands chosen while one is active work on its document.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QWidget;
class TAstroDocument;

enum class TToolKind {
  LocalZoom,
  Histogram,
  Statistics,
  Header,
  Stars,
  TextEditor,
  AnnotationEditor,
  SaveView,
  CopyToClipboard,
  PasteAsNew,
  PasteIntoSelection,
  EmptyClipboard,
  FullScreen,
  Coordinates,
  // The image popup's "Paste": the "Paste into image" window at the last pointer position.
  PasteInto,
  Blink,
  Count
};

// "The histogram window", "Copying to the clipboard"...: what the placeholder message names.
const char* ToolKindName(TToolKind kind);

// doc is the document the tool is opened for (null only for those that need none: the text
// editor, the clipboard).
using TToolOpener = std::function<void(TAstroDocument* doc)>;
void RegisterToolWindow(TToolKind kind, TToolOpener opener);
bool HasToolWindow(TToolKind kind);
// Opens it, or tells the user (information box) that it comes in a later version.
void OpenToolWindow(TToolKind kind, TAstroDocument* doc);

// Puts the registry (the openers and the point tool) back as it was when the scope began. The
// registry is process-wide while a frame's windows live only as long as the frame: a frame that
// registers its windows for its own lifetime holds one, so that the next frame of the same
// process starts from the registry it found.
class TToolRegistryScope {
 public:
  TToolRegistryScope();
  ~TToolRegistryScope();
  TToolRegistryScope(const TToolRegistryScope&) = delete;
  TToolRegistryScope& operator=(const TToolRegistryScope&) = delete;

 private:
  struct TSaved;
  std::unique_ptr<TSaved> Saved;
};

// A tool that takes the left click in the image windows (the mover measurement): given the
// document and the image pixel (0-based, y up), true when it took the click. Empty: none.
using TPointTool = std::function<bool(TAstroDocument& doc, double x, double y)>;
void SetPointTool(TPointTool tool);
const TPointTool& PointTool();

// Implemented by tool windows bound to one document (zoom, histogram, header, stars).
class TBoundWindow {
 public:
  virtual ~TBoundWindow() = default;
  virtual TAstroDocument* BoundDocument() const = 0;
};

