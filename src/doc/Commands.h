// The command table: one row per command that works on a document. The viewer builds its
// menu entries, toolbar buttons and enabled states from it, and nubila-cli takes its "apply"
// operations and their help from it, so a command is declared once. A row's operation number,
// where it has one, points at its row of the operation registry (doc/Operations.h), which
// holds its prompt, its algorithm and its flags; such a row runs with RunOperationRow.
//
// A row runs with arguments (the command line, tests) or without (a menu: the prompt host asks,
// as the command objects do for kAskUser).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TAstroDocument;
class TPromptHost;

// What a command needs before it can run.
enum TCommandNeeds : uint32_t {
  kNeedsNothing = 0,
  kNeedsImage = 1,        // an open image
  kNeedsColor = 2,        // a colour image
  kNeedsSelection = 4,    // a rectangle or mask selection
  kNeedsTwoImages = 8,    // two open images
  kNeedsAnnotations = 16,  // the image has annotations
  kNeedsClipboard = 32     // something to paste (PasteAvailable, doc/DocClipboard.h)
};

enum class TCommandStatus { Done, Cancelled, Failed, Usage };

struct TCommandCall {
  TAstroDocument* Doc = nullptr;  // null: the active document
  TPromptHost* Prompts = nullptr;
  // The command line's arguments; without them the prompts ask.
  std::vector<std::string> Args;
  bool WithArgs = false;
  // A command that makes a new image leaves it here; the document set owns it (a cancelled
  // command has closed whatever it made).
  TAstroDocument* NewDocument = nullptr;
  // Why it failed, or the usage text for Usage.
  std::string Message;
};

struct TCommand;
using TCommandRun = TCommandStatus (*)(const TCommand& row, TCommandCall& call);

// The Fixed value of a row that needs none (equal to kAskUser, doc/KOMaster.h).
inline constexpr double kNoFixedValue = -99999;

// Rows are written with designated initializers; a field left out takes the default here.
struct TCommand {
  const char* Id = "";       // "flip-h": the command line's name and the menu table's key
  const char* Caption = "";  // the menu caption
  const char* Menu = "";     // "Image/Flip"; "" when no menu reaches it
  uint32_t Needs = kNeedsImage;
  int Operation = -1;        // registry number, -1 when none
  const char* Params = "";   // the command line's parameters as the help shows them
  const char* Help = "";     // one line for the help
  TCommandRun Run = nullptr;
  double Fixed = kNoFixedValue;  // tells rows of one family apart (format, binning mode)
  bool CommandLine = true;       // nubila-cli apply runs it
};

// The run function of a row with an operation number: the menus ask through the prompts, the
// command line's arguments answer the same prompts in their order (the numbers of a prompt,
// the seven values of the fill dialog, the file of the second image).
TCommandStatus RunOperationRow(const TCommand& row, TCommandCall& call);

const std::vector<TCommand>& CommandTable();
// Null for an unknown id.
const TCommand* FindCommand(std::string_view id);

// Whether a row can run now: its needs against the document and the number of open images.
bool CommandEnabled(const TCommand& row, const TAstroDocument* doc, int imageCount);

// Runs a row. Usage and Failed leave a message; Cancelled is a cancelled prompt (nothing
// changed).
TCommandStatus RunCommand(const TCommand& row, TCommandCall& call);
// By id, with the command line's arguments: Usage with a message for an unknown id.
TCommandStatus RunCommandArgs(TAstroDocument& doc, const std::string& id,
                              const std::vector<std::string>& args,
                              TAstroDocument*& result, std::string& message);
// "apply IN OUT flip-h" and its parameters, as the help shows it.
std::string CommandUsage(const TCommand& row);
