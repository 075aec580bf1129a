// A numbered image operation as a prepared invocation (TFilterManager): its number, eight
// numeric parameters, a text parameter and the selection geometry, the prompts it asks through,
// the stored record format, and the command layer's entry that runs a numbered operation on a
// document with undo. What each number is, asks and runs is its row in doc/Operations.h.
//
// Prompts are answered through TPromptHost: the viewer's prompt dialogs implement it, the
// command line answers from its arguments, tests answer without a display. The rules the
// dialogs share (starting value, remembered values per prompt text, "Incorrect value") live
// here so that every host behaves the same.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "core/Notify.h"
#include "doc/DocOptions.h"

class TAImage;
class TAstroDocument;

// The registry's name of an operation ("Add offset" ... "Remove stars"); "" for a number
// outside the registry.
const char* OpName(int op);

// The parameter "not set".
inline constexpr double kParamNotSet = 1e30;

enum class TPromptKind : int {
  None = 0,
  Ask1f,   // one number, with a unit label
  Ask2f,   // two numbers
  Ask3f,   // three numbers
  AskStr,  // one text
  Fill,    // the fill dialog of operations 59 and 60
  Dialog,  // an operation's own dialog (isophotes, star finding): not available here
};

struct TPromptField {
  double Min = 0, Max = 0, Default = 0, Increment = 1;
  bool Decimals = false;  // false: integers only
  // A field whose minimum equals its maximum takes any value.
  bool Accepts(double v) const;
};

// The fields' ranges, for the refusal of a value ("Incorrect value (0..255)").
std::array<TValueRange, 3> FieldRanges(const TPromptField* fields, int count);

struct TPromptSetup {
  TPromptKind Kind = TPromptKind::None;
  std::string Caption;  // the prompt text, also the key of the remembered values
  std::string Unit;     // Ask1f only
  int FieldCount = 0;
  TPromptField Fields[3];
  bool Remember = true;
  // Two numbers that bound a range: taken smaller first, whatever order they were typed in.
  bool SortPair = false;
  // Where the fields start: the remembered values when the rule applies, else the defaults,
  // shown clamped into each field's range.
  double Start[3] = {0, 0, 0};
  std::string StartText;
};

enum class TFillModeCode : int { Overwrite = 0, Add = 1, Subtract = 2 };

struct TFillAnswer {
  double Value = 0, Noise = 0;
  int Mode = 0;  // 0 "Overwrite", 1 "Add", 2 "Subtract"
  int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

// Edit > Select > Rectangle and Crop's rectangle dialog: four inclusive corners, x in
// 0 ... MaxX and y in 0 ... MaxY.
struct TRectAnswer {
  int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

struct TResizeAnswer;
struct TNewImageAnswer;

struct TFillPrompt {
  std::string Caption;  // "Fill inside" / "Fill outside"
  int MaxX = 0, MaxY = 0;
  // The rectangle fields are grey while the image has an active mask.
  bool RectEnabled = true;
  TFillAnswer Start;
};

class TPromptHost {
 public:
  virtual ~TPromptHost() = default;
  // values arrive holding setup.Start; false is Cancel. An answer outside a field's range is
  // refused with ShowInvalid and the prompt asked again.
  virtual bool AskNumbers(const TPromptSetup& setup, double values[3]) = 0;
  virtual bool AskText(const TPromptSetup& setup, std::string& text) = 0;
  virtual bool AskFill(const TFillPrompt& prompt, TFillAnswer& answer) = 0;
  virtual void ShowInvalid(const std::string& title, const std::string& text) = 0;
  // An operation's own dialog; none here.
  virtual bool AskDialog(const TPromptSetup&) { return false; }
  // The rectangle dialog (caption "Rectangle ?"), the Resize window (current size given in
  // answer, which it changes) and the "Image size ?" dialog; false is Cancel. The answers are
  // checked by the caller.
  virtual bool AskRect(int /*maxX*/, int /*maxY*/, TRectAnswer&) { return false; }
  virtual bool AskResize(int /*width*/, int /*height*/, TResizeAnswer&) { return false; }
  virtual bool AskNewImage(TNewImageAnswer&) { return false; }
  // Two-image operations: the open document with this short name (the one highest in the
  // window order), and the choice of another one than doc (the image selection dialog titled
  // title); none without an application shell.
  virtual TAstroDocument* FindDocument(const std::string&) { return nullptr; }
  virtual TAstroDocument* ChooseDocument(TAstroDocument* /*doc*/, const std::string& /*title*/) {
    return nullptr;
  }
};

// The process-wide host the viewer installs (null: prompts cancel).
void SetPromptHost(TPromptHost* host);
TPromptHost* PromptHost();

// The last accepted values per dialog (the viewer's dialogs are one instance each): a prompt
// with remember on starts from them when its text equals the last accepted one.
struct TPromptMemory {
  std::string Caption1f, Caption2f, Caption3f, CaptionStr;
  double Value1f = 0, Values2f[2] = {0, 0}, Values3f[3] = {0, 0, 0};
  std::string Text;
  TFillAnswer Fill;  // value, noise and mode stay between uses
};
TPromptMemory& PromptMemory();
// Back to the start-of-run state (tests).
void ResetPromptMemory();

// Runs a numeric or text prompt with the dialogs' rules; false when cancelled.
bool RunPrompt(TPromptSetup& setup, TPromptHost* host, double values[3], std::string& text);

class TFilterManager {
 public:
  explicit TFilterManager(TPromptHost* prompts);

  uint8_t Failed = 0;
  double Params[8];
  int32_t RectX1 = 0, RectX2 = 0, RectY1 = 0, RectY2 = 0;
  int32_t Point1X = 0, Point1Y = 0, Point2X = 0, Point2Y = 0;
  int32_t MaxX = 19999, MaxY = 19999;
  int32_t AskOnApply = 0;
  std::string TextParam = "void";  // UTF-8 in memory, UTF-16 in the stored record
  uint8_t OpId = 0;
  // The message of a failure raised inside the operation ("Out of memory"...), else empty.
  std::string ErrorMessage;
  TPromptHost* Prompts;
  // Not stored: the document had a rectangle selection / a marked point when prepared (the
  // remember rules of the band and repair prompts depend on them).
  bool HasRect = false, HasPoint = false;
  // Not stored: the second image of a two-image operation, once chosen (else TextParam names it).
  TAstroDocument* Other = nullptr;

  // Fills the record for op and asks; afterwards Failed tells whether the user cancelled.
  void Prepare(const TAImage* image, int op, const TAstroDocument* doc);
  // Runs the operation on doc's image; Failed tells whether it failed.
  void Apply(TAstroDocument& doc);

  // The stored record: 8 doubles, int32 number, int32 AskOnApply, int32 n, n UTF-16LE units.
  void SaveToStream(std::ostream& out) const;
  // False (record unchanged in part) on a short or unreadable record.
  bool LoadFromStream(std::istream& in);

 private:
  bool Ask(const TAImage* image);
  // The second image of a two-image operation: the chosen one, else the open one TextParam
  // names; EImageError when there is none or its size differs.
  const TAImage& OtherImage(const TAstroDocument& doc) const;
};

// ---- the command layer's entry for a numbered operation ----
struct TOperationOutcome {
  bool Ran = false;        // the operation ran and succeeded
  bool Cancelled = false;  // a prompt was cancelled: nothing changed, no undo copy taken
  bool Failed = false;     // the operation failed: the image was put back, undo emptied
  std::string Message;
  // The duplicate the operation worked on (DuplicateOneOps), owned by the document set.
  TAstroDocument* NewDocument = nullptr;
  TAstroDocument* Target = nullptr;  // the document that changed
};
// An operation the registry does not carry out fails with "... is not available" before
// anything is asked or changed. previewOpen: a live preview window is open (operations flagged
// kOpNotWithPreview are then refused).
TOperationOutcome ApplyOperationToDocument(TAstroDocument* doc, int op, TPromptHost* prompts,
                                           const TDocOptions& options, bool previewOpen = false);
// Outside value of the numbered operations from the preferences.
void SetOutsideFromOptions(TAImage& image, const TDocOptions& options);

// ---- stored operation lists ("KOMacroU.ini") ----
struct TOperationLists {
  std::vector<std::unique_ptr<TFilterManager>> Lists[4];
  // The raw file: per list an int32 count then the records. A count of 0 is an empty list; a
  // count outside 0..99 or a read error leaves that list and the following ones empty.
  bool Load(const std::string& path);
  bool Save(const std::string& path) const;
};
