// The view commands (View > View range, Transfer function and Palette): rows of the command
// table that change how a document is shown, never its data, and end with the document's
// UpdateViews. The viewer's menus, nubila-cli render's --view, --transfer and --palette and the
// local zoom's palette menu all run these rows, so each rule is written here once.
//
// Their ids are the command line's words with the family in front: "--view minmax" runs
// view-minmax, "--transfer log" transfer-log, "--palette flame" palette-flame.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "doc/Commands.h"

class TAPalette;

// The run functions of the rows (Fixed tells the members of a family apart).
TCommandStatus RunViewRange(const TCommand& row, TCommandCall& call);
TCommandStatus RunTransfer(const TCommand& row, TCommandCall& call);
TCommandStatus RunAutoTransfer(const TCommand& row, TCommandCall& call);
TCommandStatus RunPalette(const TCommand& row, TCommandCall& call);

// Runs the view row id on doc (null: the active document) with the prompts asking, as a menu
// or a key does; false unless it was done.
bool RunViewCommand(std::string_view id, TAstroDocument* doc, TPromptHost* prompts = nullptr);
// Whether doc is shown as the view row sets it, for the menus' check marks: a palette row when
// the palette is of its kind, a transfer row when the transfer code is its code, a view range
// row when the range is the one it computes (Min->Max before CCD Range before Auto when they
// coincide; "User defined": none of them). The automatic transfer function and a palette file
// are choices of the moment, never current.
bool ViewCommandIsCurrent(const TCommand& row, const TAstroDocument& doc);
// palette-file on doc with a file's path; false (palette unchanged) when it cannot be read.
bool ApplyPaletteFile(TAstroDocument* doc, const std::string& path);

// The palette a palette row stands for, written into palette: its kind; the saw-tooth's cycles
// asked through call.Prompts, or given as the one argument (4 when the command line gives
// none); a palette file's colours from the one argument, the path as given when it exists,
// else that name in the palette folder. The palette is left as it was unless Done; Failed and
// Usage leave a message. The local zoom uses it on its own picture's palette.
TCommandStatus ChoosePalette(const TCommand& row, TCommandCall& call, TAPalette& palette);

// The row and arguments a command-line value of a view family names: for "view" auto, minmax,
// ccd or LOW,HIGH; for "transfer" lin, log, exp, equ, gau, auto or a whole number; for "palette"
// gray (grey), negative, color (colour), rainbow, flame, jazz, sawtooth[:N] (any case) or a
// palette file. Null when the value names none of them.
const TCommand* ViewCommandFor(std::string_view family, std::string_view value,
                               std::vector<std::string>& args);
