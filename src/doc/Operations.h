// The registry of numbered image operations: one row per number with its name, its prompt, the
// function that runs it and what it does besides changing pixels. Stored operation lists
// ("KOMacroU.ini") and the command table key operations by these numbers, so a number never
// changes meaning; an operation whose algorithm this system does not carry keeps its row (its
// name and prompt serve stored records) without a run function and fails as unavailable.
//
// Adding an operation: its algorithm in src/ops/, one row in kOperations (Operations.cpp) with
// the next free number, and one row in the command table (Commands.cpp) naming that number.
#pragma once

#include <cstdint>
#include <span>

#include "doc/uFilMan.h"

class TAImage;
class TAstroDocument;

// What an operation does besides changing pixels.
enum TOperationFlag : uint32_t {
  kOpMergesWithUndoCopy = 1,  // its result is merged with the undo copy by the selection weights
  kOpTwoImages = 2,           // works with a second open image, chosen when it runs
  kOpResetsView = 4,          // the view's low end goes to 0 afterwards (without a selection)
  kOpMovesMask = 8,           // moves the selection with the pixels: its outline is redrawn
  kOpNotWithPreview = 16,     // refused while a live preview window is open
};

// What a run function works on.
struct TOperationRun {
  TFilterManager& Record;
  TAstroDocument& Doc;
  TAImage& Image;
  const TAImage* Other = nullptr;  // a two-image operation's second image, of the same size
  // Parameter i of the record; EImageError("Missing parameter") when it has none.
  double Param(int i) const;
  float ParamF(int i) const { return static_cast<float>(Param(i)); }
};

// The prompt of an operation from the record's geometry (selection, marked point, image size)
// and the image; Kind None when it takes no parameters.
using TOperationPrompt = TPromptSetup (*)(const TFilterManager& record, const TAImage* image);
// False, or EImageError, when it failed.
using TOperationRunner = bool (*)(const TOperationRun& run);

struct TOperation {
  int Number = -1;
  const char* Name = "";
  TOperationPrompt Prompt = nullptr;  // null: no parameters
  TOperationRunner Run = nullptr;     // null: not available here
  uint32_t Flags = 0;

  bool Available() const { return Run != nullptr; }
  bool Has(TOperationFlag f) const { return (Flags & f) != 0; }
};

// Every row, in number order (row i has number i).
std::span<const TOperation> OperationTable();
// Null for a number outside the table.
const TOperation* FindOperation(int op);
