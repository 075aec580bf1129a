// The menu table of the frame: one row per menu item (and per separator and submenu), from
// which the menu bar, the toolbar, the enabled states, the check marks and the tests are built.
// A row either names a command of the command table (Command), which runs it with the prompts
// asking, or an action of the frame (Handler, one line each).
#pragma once

#include <vector>

class TMainForm;
struct TMenuRow;
using TMenuHandler = void (TMainForm::*)(const TMenuRow&);

enum class TRowKind { Item, Separator, Submenu };

// When an item is enabled.
enum class TEnableRule {
  Always,
  Image,        // an image window is open
  Command,      // an image is open and the command's needs are met (CommandEnabled)
  Paste,        // the clipboard holds an image
  PasteOrMask,  // ... or the stored mask holds a selection
  Annotations,  // the active image has annotations
};

// What a check mark follows.
// ViewCommand: the document is shown as the row's view command sets it (ViewCommandIsCurrent).
enum class TCheckRule { None, Zoom, Integer, Float, Grey, Color, Grid, SkyOverlay, HideAnnotations, AnnotationMode, Lock,
                        ViewCommand };

struct TMenuRow {
  TRowKind Kind = TRowKind::Item;
  const char* Id = "";       // unique key (and the test's name of the item)
  const char* Menu = "";     // "File", "Edit/Select": where the row goes ("" for a top menu)
  const char* Caption = nullptr;  // null: the command table's caption
  const char* Shortcut = "";      // QKeySequence text
  const char* Hint = "";          // status bar text while the pointer is over the item
  const char* Command = "";       // a command table id, or "" for a Handler row
  TMenuHandler Handler = nullptr;
  TEnableRule Enable = TEnableRule::Image;
  TCheckRule Check = TCheckRule::None;
  const char* Group = "";  // radio group
  int Tag = 0;             // zoom code, palette kind, tool kind ...
  int ToolbarSlot = 0;     // 0: not on the toolbar; else its place, from 1
  const char* ToolbarCaption = nullptr;  // null: the caption without "&" and blanks
  bool ToolbarSeparator = false;         // a separator after the button
  const char* Icon = "";                 // toolbar icon name (":/icons/NAME.svg")
  const char* Confirm = "";              // a question asked (title "Confirm") before the command
};

const std::vector<TMenuRow>& MenuTable();
// Null for an unknown id.
const TMenuRow* FindMenuRow(const char* id);
// The caption a row shows: its own or its command's.
const char* RowCaption(const TMenuRow& row);
