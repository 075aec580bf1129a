/*
 * Keeps the process-wide tool registry: an array of openers indexed by TToolKind and one
 * point-tool slot, both function-local statics created on first use. RegisterToolWindow fills a
 * slot, HasToolWindow tests it, and OpenToolWindow calls the opener or shows the placeholder
 * message built from ToolKindName. TToolRegistryScope copies the array and the slot when it is
 * constructed and moves the copies back when it is destroyed, undoing every registration made in
 * between.
 */
#include "windows/ToolWindows.h"

#include <array>

#include "core/Notify.h"
#include "doc/uAstroDoc.h"

namespace {

// A static built on the first call, so registrations made from any unit's start-up code find the
// array ready.
std::array<TToolOpener, static_cast<size_t>(TToolKind::Count)>& Openers() {
  static std::array<TToolOpener, static_cast<size_t>(TToolKind::Count)> openers;
  return openers;
}

}  // namespace

const char* ToolKindName(TToolKind kind) {
  switch (kind) {
    case TToolKind::LocalZoom: return "The local zoom window";
    case TToolKind::Histogram: return "The histogram window";
    case TToolKind::Statistics: return "The statistics window";
    case TToolKind::Header: return "The FITS header editor";
    case TToolKind::Stars: return "The stars window";
    case TToolKind::TextEditor: return "The text editor";
    case TToolKind::AnnotationEditor: return "The annotation editor";
    case TToolKind::SaveView: return "Saving the view";
    case TToolKind::CopyToClipboard: return "Copying to the clipboard";
    case TToolKind::PasteAsNew: return "Pasting from the clipboard";
    case TToolKind::PasteIntoSelection: return "Pasting into a selection";
    case TToolKind::EmptyClipboard: return "Emptying the clipboard";
    case TToolKind::FullScreen: return "Full screen";
    case TToolKind::Coordinates: return "The coordinates dialog";
    case TToolKind::PasteInto: return "Pasting into the image";
    case TToolKind::Blink: return "The blink window";
    case TToolKind::Count: break;
  }
  // Count, or a value no case matches, gives an empty name.
  return "";
}

void RegisterToolWindow(TToolKind kind, TToolOpener opener) {
  // Kinds at or above Count are ignored; an empty opener empties the slot.
  if (kind < TToolKind::Count) Openers()[static_cast<size_t>(kind)] = std::move(opener);
}

bool HasToolWindow(TToolKind kind) {
  // An empty std::function converts to false, so a cleared slot counts as not registered.
  return kind < TToolKind::Count && static_cast<bool>(Openers()[static_cast<size_t>(kind)]);
}

void OpenToolWindow(TToolKind kind, TAstroDocument* doc) {
  if (HasToolWindow(kind)) {
    Openers()[static_cast<size_t>(kind)](doc);
    return;
  }
  // For example "The blink window comes in a later version."
  ShowInformation("Nubila", std::string(ToolKindName(kind)) + " comes in a later version.");
}

namespace {
TPointTool& PointToolSlot() {
  static TPointTool tool;
  return tool;
}
}  // namespace

void SetPointTool(TPointTool tool) { PointToolSlot() = std::move(tool); }
const TPointTool& PointTool() { return PointToolSlot(); }

struct TToolRegistryScope::TSaved {
  std::array<TToolOpener, static_cast<size_t>(TToolKind::Count)> Openers;
  TPointTool Point;
};

TToolRegistryScope::TToolRegistryScope()
    : Saved(std::make_unique<TSaved>(TSaved{Openers(), PointToolSlot()})) {}

TToolRegistryScope::~TToolRegistryScope() {
  // Moving the saved array back also empties slots that were empty when the scope began.
  Openers() = std::move(Saved->Openers);
  PointToolSlot() = std::move(Saved->Point);
}
