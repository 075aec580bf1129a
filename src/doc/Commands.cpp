#include "doc/Commands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/ImaColor.h"
#include "core/ImaVisuData.h"
#include "core/Notify.h"
#include "doc/DocClipboard.h"
#include "doc/DocOpen.h"
#include "doc/DocPlateSolve.h"
#include "doc/KOMaster.h"
#include "doc/SeriesCommands.h"
#include "doc/ViewCommands.h"
#include "doc/uAstroDoc.h"
#include "doc/uFilMan.h"
#include "ops/IPDebayer.h"
#include "ops/IPTransform.h"

namespace {

bool ParseNumber(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && std::isfinite(v);
}

bool ParseInt(const std::string& s, int& v) {
  double d;
  if (!ParseNumber(s, d) || d != std::trunc(d) || std::fabs(d) > 2e9) return false;
  v = static_cast<int>(d);
  return true;
}

TCommandStatus Usage(const TCommand& row, TCommandCall& call, const std::string& why = "") {
  call.Message = why.empty() ? CommandUsage(row) : why + "; " + CommandUsage(row);
  return TCommandStatus::Usage;
}

bool ParseFillMode(const std::string& s, int& mode) {
  static const char* const kModes[] = {"overwrite", "add", "subtract"};
  for (int i = 0; i < 3; ++i)
    if (s == kModes[i]) {
      mode = i;
      return true;
    }
  return ParseInt(s, mode) && mode >= 0 && mode <= 2;
}

// Answers the registry's prompts from the command line's arguments, in the order the
// operation asks: so the arguments an operation takes follow from its prompt alone. Records why
// the arguments did not fit, or why an answer was refused so the user reads the range.
class TArgumentPrompts : public TPromptHost {
 public:
  explicit TArgumentPrompts(const std::vector<std::string>& args) : Args(args) {}

  bool BadArguments = false;  // the arguments do not fit the prompt (Why may say more)
  std::string Why;
  std::string Refused;  // an answer out of range
  std::string Failure;  // the second image could not be read

  bool AskNumbers(const TPromptSetup& setup, double values[3]) override {
    if (Stopped()) return false;
    if (static_cast<int>(Args.size()) != setup.FieldCount) return Bad("");
    for (int i = 0; i < setup.FieldCount; ++i) {
      const std::string& a = Args[static_cast<size_t>(i)];
      if (!ParseNumber(a, values[i])) return Bad("'" + a + "' is not a number");
    }
    Fields = setup.Fields;
    Count = setup.FieldCount;
    return true;
  }
  bool AskText(const TPromptSetup&, std::string&) override { return false; }
  bool AskFill(const TFillPrompt& p, TFillAnswer& a) override {
    if (Stopped()) return false;
    const std::vector<std::string>& v = Args;
    int mode = 0, x1, y1, x2, y2;
    double value, noise;
    if (v.size() != 7 || !ParseNumber(v[0], value) || !ParseNumber(v[1], noise) ||
        !ParseFillMode(v[2], mode) || !ParseInt(v[3], x1) || !ParseInt(v[4], y1) ||
        !ParseInt(v[5], x2) || !ParseInt(v[6], y2))
      return Bad("");
    a = TFillAnswer{value, noise, mode, x1, y1, x2, y2};
    MaxX = p.MaxX, MaxY = p.MaxY;
    return true;
  }
  // The second image is the file the one argument names, read for this call.
  TAstroDocument* ChooseDocument(TAstroDocument*, const std::string&) override {
    if (Stopped()) return nullptr;
    if (Args.size() != 1) return Bad(""), nullptr;
    TOpenResult other = OpenDocumentFile(Args[0]);
    if (!other.Document) {
      Failure = other.Message + ": " + Args[0];
      return nullptr;
    }
    Other = std::move(other.Document);
    return Other.get();
  }
  TAstroDocument* FindDocument(const std::string&) override { return Other.get(); }
  void ShowInvalid(const std::string&, const std::string&) override {
    std::string why = "incorrect value";
    if (Count > 0) {
      why.append(" (").append(RangesText(FieldRanges(Fields, Count).data(), Count)).append(")");
    } else if (MaxX >= 0) {
      why += " (the rectangle lies within 0.." + std::to_string(MaxX) + ", 0.." +
             std::to_string(MaxY) + ", the noise is 0 or more)";
    }
    Refused = why;
  }

 private:
  const std::vector<std::string>& Args;
  std::unique_ptr<TAstroDocument> Other;
  const TPromptField* Fields = nullptr;
  int Count = 0;
  int MaxX = -1, MaxY = -1;

  // Arguments answer one prompt; once refused they answer none.
  bool Stopped() const { return BadArguments || !Refused.empty() || !Failure.empty(); }
  bool Bad(std::string why) {
    BadArguments = true;
    Why = std::move(why);
    return false;
  }
};

}  // namespace

TCommandStatus RunOperationRow(const TCommand& row, TCommandCall& call) {
  TAstroDocument* doc = ResolveDocument(call.Doc);
  if (!doc) return TCommandStatus::Cancelled;
  const int op = row.Operation;
  if (!call.WithArgs) {
    TOperationOutcome r = MasterImage().ApplyOperation(op, doc, call.Prompts);
    call.NewDocument = r.NewDocument;
    call.Message = r.Message;
    return r.Failed ? TCommandStatus::Failed
           : r.Ran  ? TCommandStatus::Done
                    : TCommandStatus::Cancelled;
  }
  TArgumentPrompts prompts(call.Args);
  // Without a window the operation always works on this image, never on a duplicate.
  TDocOptions options = DocOptions();
  options.DuplicateOneOps = false;
  TOperationOutcome r = ApplyOperationToDocument(doc, op, &prompts, options);
  if (!prompts.Failure.empty()) {
    call.Message = prompts.Failure;
    return TCommandStatus::Failed;
  }
  if (prompts.BadArguments) return Usage(row, call, prompts.Why);
  if (r.Cancelled) return Usage(row, call, prompts.Refused.empty() ? "refused" : prompts.Refused);
  if (r.Failed) {
    call.Message = r.Message.empty() ? std::string(OpName(op)) + " failed" : r.Message;
    return TCommandStatus::Failed;
  }
  return TCommandStatus::Done;
}

namespace {

TCommandStatus NewDocumentStatus(TCommandCall& call, TAstroDocument* doc,
                                 const TCommand& row) {
  if (!doc) {
    if (call.WithArgs && call.Message.empty()) call.Message = std::string(row.Id) + " failed";
    return call.WithArgs ? TCommandStatus::Failed : TCommandStatus::Cancelled;
  }
  call.NewDocument = doc;
  return TCommandStatus::Done;
}

TCommandStatus RunUndo(const TCommand&, TCommandCall& call) {
  return MasterImage().UndoRedo(call.Doc) ? TCommandStatus::Done : TCommandStatus::Cancelled;
}

TCommandStatus RunCopy(const TCommand&, TCommandCall& call) {
  return CopyToClipboard(call.Doc) ? TCommandStatus::Done : TCommandStatus::Cancelled;
}

TCommandStatus RunPasteAsNew(const TCommand& row, TCommandCall& call) {
  return NewDocumentStatus(call, PasteAsNew(), row);
}

TCommandStatus RunPasteIntoSelection(const TCommand&, TCommandCall& call) {
  return PasteIntoSelection(call.Doc) ? TCommandStatus::Done : TCommandStatus::Cancelled;
}

TCommandStatus RunEmptyClipboard(const TCommand&, TCommandCall&) {
  EmptyClipboard();
  return TCommandStatus::Done;
}

TCommandStatus RunDuplicate(const TCommand& row, TCommandCall& call) {
  return NewDocumentStatus(call, MasterImage().Duplicate(call.Doc), row);
}

TCommandStatus RunRotate180(const TCommand&, TCommandCall& call) {
  if (!ResolveDocument(call.Doc)) return TCommandStatus::Cancelled;
  return MasterImage().Rotate180(call.Doc) ? TCommandStatus::Done : TCommandStatus::Failed;
}

TCommandStatus RunRotate90(const TCommand& row, TCommandCall& call) {
  return NewDocumentStatus(call, MasterImage().Rotate90(row.Fixed != 0, call.Doc), row);
}

TCommandStatus RunRotate(const TCommand& row, TCommandCall& call) {
  double angle = kAskUser;
  if (call.WithArgs) {
    if (call.Args.size() != 1) return Usage(row, call);
    if (!ParseNumber(call.Args[0], angle)) return Usage(row, call, "'" + call.Args[0] + "' is not a number");
    if (!(std::fabs(angle) <= 360)) return Usage(row, call, "the angle lies within -360..360");
    if (angle == 0) return TCommandStatus::Done;  // no effect, as in the viewer
  }
  return NewDocumentStatus(call, MasterImage().RotateByAngle(angle, call.Doc, call.Prompts), row);
}

TCommandStatus RunResize(const TCommand& row, TCommandCall& call) {
  TAstroDocument* doc = ResolveDocument(call.Doc);
  if (!doc) return TCommandStatus::Cancelled;
  double width = kAskUser, height = kAskUser;
  int method = kAskUser;
  if (call.WithArgs) {
    const std::vector<std::string>& a = call.Args;
    if (a.empty() || a.size() > 2) return Usage(row, call);
    static const char* const kMethods[] = {"bilinear", "gauss", "bicubic", "none"};
    method = 0;
    if (a.size() == 2) {
      method = -1;
      for (int i = 0; i < kResizeMethodCount; ++i)
        if (a[1] == kMethods[i]) method = i;
      if (method < 0) return Usage(row, call, "unknown interpolation '" + a[1] + "'");
    }
    int w = 0, h = 0;
    const size_t x = a[0].find('x');
    double scale;
    if (x != std::string::npos) {
      if (!ParseInt(a[0].substr(0, x), w) || !ParseInt(a[0].substr(x + 1), h)) return Usage(row, call);
    } else if (ParseNumber(a[0], scale) && scale > 0) {
      w = static_cast<int>(std::min(std::nearbyint(scale * doc->Image->Width()), 1e9));
      h = static_cast<int>(std::min(std::nearbyint(scale * doc->Image->Height()), 1e9));
    } else {
      return Usage(row, call);
    }
    if (!ResizeSizeValid(w, h)) {
      call.Message = "the new size " + std::to_string(w) + " x " + std::to_string(h) +
                     " lies outside 1 x 1 .. 20000 x 20000";
      return TCommandStatus::Usage;
    }
    width = w, height = h;
  }
  return NewDocumentStatus(call, MasterImage().ResizeToNew(width, height, method, doc, call.Prompts), row);
}

TCommandStatus RunCrop(const TCommand& row, TCommandCall& call) {
  double v[4] = {kAskUser, kAskUser, kAskUser, kAskUser};
  if (call.WithArgs) {
    if (call.Args.size() != 4) return Usage(row, call);
    TAstroDocument* doc = ResolveDocument(call.Doc);
    if (!doc) return TCommandStatus::Cancelled;
    // A rectangle may reach past the edges (the outside value fills it), but by no more than
    // the largest image: so the menus' "ask" value, which has nobody to ask here, is refused
    // like any other value out of range.
    const int64_t lo = -kMaxDimension, hiX = int64_t(doc->Image->Width()) - 1 + kMaxDimension,
                  hiY = int64_t(doc->Image->Height()) - 1 + kMaxDimension;
    const std::string range = "the corners lie within " + std::to_string(lo) + ".." + std::to_string(hiX) +
                              ", " + std::to_string(lo) + ".." + std::to_string(hiY) +
                              " and the rectangle within 1 x 1 .. " + std::to_string(kMaxDimension) +
                              " x " + std::to_string(kMaxDimension);
    for (int i = 0; i < 4; ++i) {
      int n;
      if (!ParseInt(call.Args[static_cast<size_t>(i)], n)) return Usage(row, call, "crop takes whole numbers");
      if (n < lo || n > (i % 2 ? hiY : hiX)) return Usage(row, call, range);
      v[i] = n;
    }
    if (std::fabs(v[2] - v[0]) + 1 > kMaxDimension || std::fabs(v[3] - v[1]) + 1 > kMaxDimension)
      return Usage(row, call, range);
  }
  return NewDocumentStatus(call, MasterImage().CropToNew(v[0], v[1], v[2], v[3], call.Doc, call.Prompts), row);
}

TCommandStatus RunBin(const TCommand& row, TCommandCall& call) {
  int mode = static_cast<int>(row.Fixed);
  if (row.Fixed == kNoFixedValue) {
    // The command line's "bin FACTOR".
    if (!call.WithArgs || call.Args.size() != 1) return Usage(row, call);
    const std::string& f = call.Args[0];
    mode = f == "1.5" ? 1 : f == "2" ? 2 : f == "3" ? 3 : 0;
    if (!mode) return Usage(row, call);
  } else if (call.WithArgs && !call.Args.empty()) {
    return Usage(row, call);
  }
  return NewDocumentStatus(call, MasterImage().BinToNew(mode, call.Doc), row);
}

TCommandStatus RunFormat(const TCommand& row, TCommandCall& call) {
  if (!ResolveDocument(call.Doc)) return TCommandStatus::Cancelled;
  // A conversion that failed (out of memory) has said so and left the image as it was.
  return MasterImage().ConvertDataFormat(static_cast<int>(row.Fixed), call.Doc) ? TCommandStatus::Done
                                                                                : TCommandStatus::Failed;
}

// A one-shot-colour mosaic made colour in place (Fixed: the method), with an undo copy.
TCommandStatus RunDebayer(const TCommand& row, TCommandCall& call) {
  if (call.WithArgs && !call.Args.empty()) return Usage(row, call);
  TAstroDocument* doc = ResolveDocument(call.Doc);
  if (!doc) return TCommandStatus::Cancelled;
  TAImage& image = *doc->Image;
  TMosaic mosaic;
  if (image.IsColor() || !MosaicOfHeader(image.Header, image.Height(), mosaic)) {
    call.Message = "The image is no colour filter mosaic (a grey image with BAYERPAT)";
    if (!call.WithArgs) ShowError("Debayer", call.Message);  // the menu's caller shows nothing
    return TCommandStatus::Failed;
  }
  doc->SnapshotForUndo();
  try {
    Debayer(image, mosaic, static_cast<TDebayerMethod>(static_cast<int>(row.Fixed)));  // rounds integer data
  } catch (...) {
    TAstroDocument::DiscardUndo();  // the image is as it was
    throw;
  }
  doc->CommitChange();
  return TCommandStatus::Done;
}

TCommandStatus RunNewImage(const TCommand& row, TCommandCall& call) {
  return NewDocumentStatus(call, MasterImage().NewImage(kAskUser, kAskUser, kAskUser, 0, call.Prompts),
                           row);
}

TCommandStatus RunSelectPoint(const TCommand&, TCommandCall& call) {
  return MasterImage().SelectPointByCoordinates(call.Doc, call.Prompts) ? TCommandStatus::Done
                                                                         : TCommandStatus::Cancelled;
}

TCommandStatus RunSelectRect(const TCommand&, TCommandCall& call) {
  return MasterImage().SelectRectByCoordinates(call.Doc, call.Prompts) ? TCommandStatus::Done
                                                                        : TCommandStatus::Cancelled;
}

TCommandStatus RunDeleteAnnotations(const TCommand&, TCommandCall& call) {
  TAstroDocument* doc = ResolveDocument(call.Doc);
  if (!doc) return TCommandStatus::Cancelled;
  if (doc->Annotations.Count() == 0) return TCommandStatus::Done;  // nothing to delete
  doc->Annotations.Clear();
  doc->Annotations.Modified = true;
  doc->SetModified(true);
  doc->UpdateViews();
  return TCommandStatus::Done;
}

static_assert(kNoFixedValue == kAskUser);

const std::vector<TCommand> kTable = {
    {.Id = "new", .Caption = "New", .Menu = "File", .Needs = kNeedsNothing, .Help = "create a new image",
     .Run = RunNewImage, .CommandLine = false},
    {.Id = "undo", .Caption = "Undo/Redo", .Menu = "Edit", .Help = "cancel or restore the last change",
     .Run = RunUndo, .CommandLine = false},
    {.Id = "copy", .Caption = "Copy", .Menu = "Edit", .Help = "Copy image to the clipboard", .Run = RunCopy,
     .CommandLine = false},
    {.Id = "paste-new", .Caption = "As new image", .Menu = "Edit/Paste", .Needs = kNeedsClipboard,
     .Help = "a new image from the clipboard", .Run = RunPasteAsNew, .CommandLine = false},
    {.Id = "paste-into", .Caption = "Into selection", .Menu = "Edit/Paste",
     .Needs = kNeedsImage | kNeedsClipboard, .Help = "paste centred into the selection",
     .Run = RunPasteIntoSelection, .CommandLine = false},
    {.Id = "empty-clipboard", .Caption = "Empty clipboard", .Menu = "Edit", .Needs = kNeedsNothing,
     .Help = "Delete the image stored in the clipboard to recover memory", .Run = RunEmptyClipboard,
     .CommandLine = false},
    {.Id = "select-point", .Caption = "Point", .Menu = "Edit/Select",
     .Help = "select a point by its coordinates", .Run = RunSelectPoint, .CommandLine = false},
    {.Id = "select-rect", .Caption = "Rectangle", .Menu = "Edit/Select",
     .Help = "select a rectangle by its corners", .Run = RunSelectRect, .CommandLine = false},
    {.Id = "delete-annotations", .Caption = "Delete all", .Menu = "Edit/Annotations",
     .Needs = kNeedsImage | kNeedsAnnotations, .Help = "delete every annotation",
     .Run = RunDeleteAnnotations},
    {.Id = "to-int", .Caption = "Integer", .Menu = "Edit/Data format",
     .Help = "integer data (values rounded)", .Run = RunFormat, .Fixed = 0},
    {.Id = "to-float", .Caption = "Floating point", .Menu = "Edit/Data format", .Help = "floating-point data",
     .Run = RunFormat, .Fixed = 1},
    {.Id = "to-grey", .Caption = "Graytones", .Menu = "Edit/Data format",
     .Help = "one grey plane (0.59 G + 0.30 R + 0.11 B)", .Run = RunFormat, .Fixed = 2},
    {.Id = "to-color", .Caption = "Color", .Menu = "Edit/Data format", .Help = "three planes",
     .Run = RunFormat, .Fixed = 3},
    // View: how the image is shown (doc/ViewCommands.h); nubila-cli render runs them for its
    // --view, --transfer and --palette options.
    {.Id = "view-auto", .Caption = "Auto ->Auto", .Menu = "View/View range",
     .Help = "the automatic view range", .Run = RunViewRange, .Fixed = 0, .CommandLine = false},
    {.Id = "view-minmax", .Caption = "Min ->Max", .Menu = "View/View range",
     .Help = "the data's minimum to maximum", .Run = RunViewRange, .Fixed = 1, .CommandLine = false},
    {.Id = "view-ccd", .Caption = "CCD Range", .Menu = "View/View range",
     .Help = "0 to 255, or 0 to 65535 for wider data", .Run = RunViewRange, .Fixed = 2,
     .CommandLine = false},
    {.Id = "view-user", .Caption = "User defined", .Menu = "View/View range", .Params = "LOW,HIGH",
     .Help = "the view range LOW to HIGH", .Run = RunViewRange, .Fixed = 3, .CommandLine = false},
    {.Id = "transfer-lin", .Caption = "Linear", .Menu = "View/Transfer function",
     .Help = "linear transfer function", .Run = RunTransfer, .Fixed = 0, .CommandLine = false},
    {.Id = "transfer-auto", .Caption = "Auto", .Menu = "View/Transfer function",
     .Help = "the transfer function the image's histogram suggests", .Run = RunAutoTransfer,
     .CommandLine = false},
    {.Id = "transfer-log", .Caption = "Logarithmic", .Menu = "View/Transfer function",
     .Help = "logarithmic transfer function", .Run = RunTransfer, .Fixed = -15, .CommandLine = false},
    {.Id = "transfer-equ", .Caption = "Equalized", .Menu = "View/Transfer function",
     .Help = "histogram equalization", .Run = RunTransfer, .Fixed = kCodeEqualized, .CommandLine = false},
    {.Id = "transfer-exp", .Caption = "Exponential", .Menu = "View/Transfer function",
     .Help = "exponential transfer function", .Run = RunTransfer, .Fixed = 15, .CommandLine = false},
    {.Id = "transfer-gau", .Caption = "Gaussian", .Help = "Gaussian transfer function", .Run = RunTransfer,
     .Fixed = kCodeGauss, .CommandLine = false},
    {.Id = "transfer", .Caption = "Transfer code", .Params = "CODE", .Help = "the transfer function of CODE",
     .Run = RunTransfer, .CommandLine = false},
    {.Id = "palette-gray", .Caption = "Gray", .Menu = "View/Palette", .Help = "grey levels",
     .Run = RunPalette, .Fixed = PaletteKind::Gray, .CommandLine = false},
    {.Id = "palette-negative", .Caption = "Negative", .Menu = "View/Palette", .Help = "the grey levels reversed",
     .Run = RunPalette, .Fixed = PaletteKind::Negative, .CommandLine = false},
    {.Id = "palette-sawtooth", .Caption = "SawTooth", .Menu = "View/Palette", .Params = "[N]",
     .Help = "grey ramps repeated N times (2..50, 4 by default)", .Run = RunPalette,
     .Fixed = PaletteKind::SawTooth, .CommandLine = false},
    {.Id = "palette-color", .Caption = "Color", .Menu = "View/Palette", .Help = "the Color palette",
     .Run = RunPalette, .Fixed = PaletteKind::Color, .CommandLine = false},
    {.Id = "palette-rainbow", .Caption = "Rainbow", .Menu = "View/Palette", .Help = "the Rainbow palette",
     .Run = RunPalette, .Fixed = PaletteKind::Rainbow, .CommandLine = false},
    {.Id = "palette-flame", .Caption = "Flame", .Menu = "View/Palette", .Help = "the Flame palette",
     .Run = RunPalette, .Fixed = PaletteKind::Flame, .CommandLine = false},
    {.Id = "palette-jazz", .Caption = "Jazz", .Menu = "View/Palette", .Help = "the Jazz palette",
     .Run = RunPalette, .Fixed = PaletteKind::Jazz, .CommandLine = false},
    {.Id = "palette-file", .Caption = "Open ...", .Params = "FILE", .Help = "the palette of a palette file",
     .Run = RunPalette, .CommandLine = false},
    {.Id = "debayer-bilinear", .Caption = "Bilinear", .Menu = "Image/Debayer",
     .Help = "colour from a one-shot-colour mosaic (BAYERPAT) by bilinear interpolation", .Run = RunDebayer,
     .Fixed = 0},
    {.Id = "debayer-ahd", .Caption = "AHD", .Menu = "Image/Debayer",
     .Help = "colour from a one-shot-colour mosaic (BAYERPAT) by AHD, sharper at edges", .Run = RunDebayer,
     .Fixed = 1},
    {.Id = "debayer-rcd", .Caption = "RCD", .Menu = "Image/Debayer",
     .Help = "colour from a one-shot-colour mosaic (BAYERPAT) by RCD, sharper at edges and fast", .Run = RunDebayer,
     .Fixed = 2},
    {.Id = "duplicate", .Caption = "Duplicate", .Menu = "Image",
     .Help = "a copy of the image in a new window", .Run = RunDuplicate, .CommandLine = false},
    {.Id = "flip-h", .Caption = "Horizontal", .Menu = "Image/Flip", .Operation = 31,
     .Help = "mirror left-right", .Run = RunOperationRow},
    {.Id = "flip-v", .Caption = "Vertical", .Menu = "Image/Flip", .Operation = 32,
     .Help = "mirror top-bottom", .Run = RunOperationRow},
    {.Id = "rotate-left", .Caption = "90° left", .Menu = "Image/Rotate",
     .Help = "quarter turn counter-clockwise, new size", .Run = RunRotate90, .Fixed = 1},
    {.Id = "rotate-right", .Caption = "90° right", .Menu = "Image/Rotate",
     .Help = "quarter turn clockwise, new size", .Run = RunRotate90, .Fixed = 0},
    {.Id = "rotate180", .Caption = "180°", .Menu = "Image/Rotate", .Help = "half turn", .Run = RunRotate180},
    {.Id = "rotate", .Caption = "Angle", .Menu = "Image/Rotate", .Params = "ANGLE",
     .Help = "turn by ANGLE degrees (-360..360) counter-clockwise, new size", .Run = RunRotate},
    {.Id = "resize", .Caption = "Resize", .Menu = "Image",
     .Params = "SCALE|WxH [bilinear|gauss|bicubic|none]", .Help = "resample by a factor or to W x H pixels",
     .Run = RunResize},
    {.Id = "crop", .Caption = "Crop", .Menu = "Image", .Params = "X1 Y1 X2 Y2",
     .Help = "keep the rectangle, corners included", .Run = RunCrop},
    {.Id = "shift", .Caption = "Shift", .Menu = "Image", .Operation = 47, .Params = "DX DY",
     .Help = "move the picture right and up, fractions interpolated", .Run = RunOperationRow},
    {.Id = "fill-inside", .Caption = "Inside", .Menu = "Image/Fill", .Operation = 59,
     .Params = "V NOISE MODE X1 Y1 X2 Y2",
     .Help = "fill the rectangle (or the selection) with V plus noise; MODE overwrite|add|subtract",
     .Run = RunOperationRow},
    {.Id = "fill-outside", .Caption = "Outside", .Menu = "Image/Fill", .Operation = 60,
     .Params = "V NOISE MODE X1 Y1 X2 Y2", .Help = "the same outside the rectangle", .Run = RunOperationRow},
    {.Id = "repair-col", .Caption = "Column", .Menu = "Image/Repair", .Operation = 9, .Params = "X",
     .Help = "column X becomes the mean of its neighbours", .Run = RunOperationRow},
    {.Id = "repair-row", .Caption = "Row", .Menu = "Image/Repair", .Operation = 8, .Params = "Y",
     .Help = "row Y becomes the mean of its neighbours", .Run = RunOperationRow},
    {.Id = "x-average", .Caption = "X Average", .Menu = "Image/Binning", .Operation = 43,
     .Params = "FIRST LAST", .Help = "every row becomes the mean of its columns FIRST..LAST",
     .Run = RunOperationRow},
    {.Id = "y-average", .Caption = "Y Average", .Menu = "Image/Binning", .Operation = 44,
     .Params = "FIRST LAST", .Help = "every column becomes the mean of its rows FIRST..LAST",
     .Run = RunOperationRow},
    {.Id = "x-median", .Caption = "X Median", .Menu = "Image/Binning", .Operation = 45,
     .Params = "FIRST LAST", .Help = "as x-average with the median", .Run = RunOperationRow},
    {.Id = "y-median", .Caption = "Y Median", .Menu = "Image/Binning", .Operation = 46,
     .Params = "FIRST LAST", .Help = "as y-average with the median", .Run = RunOperationRow},
    {.Id = "bin-1.5", .Caption = "Pixel 1.5 x 1.5", .Menu = "Image/Binning",
     .Help = "sum pixels into 1.5 x 1.5 pixels", .Run = RunBin, .Fixed = 1},
    {.Id = "bin-2", .Caption = "Pixel 2 x 2", .Menu = "Image/Binning", .Help = "sum pixels into 2 x 2 pixels",
     .Run = RunBin, .Fixed = 2},
    {.Id = "bin-3", .Caption = "Pixel 3 x 3", .Menu = "Image/Binning", .Help = "sum pixels into 3 x 3 pixels",
     .Run = RunBin, .Fixed = 3},
    {.Id = "bin", .Caption = "Binning", .Params = "1.5|2|3",
     .Help = "sum pixels into larger pixels", .Run = RunBin},
    // Operations no menu of the viewer reaches.
    {.Id = "add-offset", .Caption = "Add offset", .Operation = 0, .Params = "V", .Help = "add V",
     .Run = RunOperationRow},
    {.Id = "add-pedestal", .Caption = "Add pedestal", .Operation = 1, .Params = "V",
     .Help = "add V, whole numbers", .Run = RunOperationRow},
    {.Id = "multiply", .Caption = "Multiply", .Operation = 2, .Params = "K",
     .Help = "multiply by K", .Run = RunOperationRow},
    {.Id = "divide", .Caption = "Divide", .Operation = 3, .Params = "K", .Help = "divide by K",
     .Run = RunOperationRow},
    {.Id = "normalize", .Caption = "Linear scaling", .Operation = 4, .Params = "MAX",
     .Help = "scale the data to 0..MAX", .Run = RunOperationRow},
    {.Id = "log-scale", .Caption = "Logaritmic scaling", .Operation = 5, .Params = "K",
     .Help = "logarithmic scaling", .Run = RunOperationRow},
    {.Id = "exp-scale", .Caption = "Exponential scaling", .Operation = 6, .Params = "K",
     .Help = "exponential scaling", .Run = RunOperationRow},
    {.Id = "red-channel", .Caption = "Red channel", .Needs = kNeedsImage | kNeedsColor,
     .Operation = 15, .Help = "keep the red plane as a grey image", .Run = RunOperationRow},
    {.Id = "green-channel", .Caption = "Green channel", .Needs = kNeedsImage | kNeedsColor,
     .Operation = 16, .Help = "keep the green plane", .Run = RunOperationRow},
    {.Id = "blue-channel", .Caption = "Blue channel", .Needs = kNeedsImage | kNeedsColor,
     .Operation = 17, .Help = "keep the blue plane", .Run = RunOperationRow},
    {.Id = "flip-rows", .Caption = "Flip rows", .Operation = 33,
     .Help = "swap the rows of each pair", .Run = RunOperationRow},
    {.Id = "clamp-min", .Caption = "Clamp minimum", .Operation = 49, .Params = "T V",
     .Help = "values below T become V", .Run = RunOperationRow},
    {.Id = "clamp-max", .Caption = "Clamp maximum", .Operation = 50, .Params = "T V",
     .Help = "values above T become V", .Run = RunOperationRow},
    {.Id = "add-image", .Caption = "Add image", .Needs = kNeedsImage | kNeedsTwoImages,
     .Operation = 61, .Params = "FILE", .Help = "add the image of FILE (same size)", .Run = RunOperationRow},
    {.Id = "subtract-image", .Caption = "Subtract", .Needs = kNeedsImage | kNeedsTwoImages,
     .Operation = 62, .Params = "FILE", .Help = "subtract the image of FILE", .Run = RunOperationRow},
    {.Id = "min-image", .Caption = "Minimum", .Needs = kNeedsImage | kNeedsTwoImages,
     .Operation = 65, .Params = "FILE", .Help = "the smaller of the two values", .Run = RunOperationRow},
    {.Id = "max-image", .Caption = "Maximum", .Needs = kNeedsImage | kNeedsTwoImages,
     .Operation = 66, .Params = "FILE", .Help = "the larger of the two values", .Run = RunOperationRow},
    {.Id = "distance-image", .Caption = "Distance", .Needs = kNeedsImage | kNeedsTwoImages,
     .Operation = 67, .Params = "FILE", .Help = "the absolute difference", .Run = RunOperationRow},
    {.Id = "average-image", .Caption = "Average", .Needs = kNeedsImage | kNeedsTwoImages,
     .Operation = 68, .Params = "FILE", .Help = "the mean of the two images", .Run = RunOperationRow},
    // Series of open images (the command line: nubila-cli align, combine).
    {.Id = "align-series", .Caption = "Align series", .Menu = "Image", .Needs = kNeedsImage | kNeedsTwoImages,
     .Help = "copies of the open images aligned on the first", .Run = RunSeriesRow,
     .Fixed = static_cast<int>(TSeriesTask::Align), .CommandLine = false},
    {.Id = "combine", .Caption = "Combine", .Menu = "Image", .Needs = kNeedsImage | kNeedsTwoImages,
     .Help = "one image from the open images", .Run = RunSeriesRow,
     .Fixed = static_cast<int>(TSeriesTask::Combine), .CommandLine = false},
    {.Id = "track-combine", .Caption = "Track and combine", .Menu = "Image",
     .Needs = kNeedsImage | kNeedsTwoImages, .Help = "the open images combined along a moving object's track",
     .Run = RunSeriesRow, .Fixed = static_cast<int>(TSeriesTask::Track), .CommandLine = false},
    // The command line has its own door with hints and JSON (nubila-cli solve).
    {.Id = "plate-solve", .Caption = "Plate solve", .Menu = "Image",
     .Help = "the astrometric solution of the image from its stars, written into its header",
     .Run = RunPlateSolveRow, .CommandLine = false},
};

}  // namespace

const std::vector<TCommand>& CommandTable() { return kTable; }

const TCommand* FindCommand(std::string_view id) {
  for (const TCommand& row : kTable)
    if (id == row.Id) return &row;
  return nullptr;
}

bool CommandEnabled(const TCommand& row, const TAstroDocument* doc, int imageCount) {
  const uint32_t n = row.Needs;
  if ((n & kNeedsImage) && !doc) return false;
  if ((n & kNeedsColor) && !(doc && doc->Image->IsColor())) return false;
  if ((n & kNeedsTwoImages) && imageCount < 2) return false;
  if ((n & kNeedsAnnotations) && !(doc && doc->Annotations.Count() > 0)) return false;
  if ((n & kNeedsClipboard) && !PasteAvailable()) return false;
  if (n & kNeedsSelection) {
    int x1, x2, y1, y2;
    if (!doc || !(doc->GetSelectionRect(x1, x2, y1, y2) || doc->Image->Mask.IsActive())) return false;
  }
  return true;
}

TCommandStatus RunCommand(const TCommand& row, TCommandCall& call) {
  if (call.WithArgs && !*row.Params && !call.Args.empty()) return Usage(row, call);
  return row.Run(row, call);
}

TCommandStatus RunCommandArgs(TAstroDocument& doc, const std::string& id,
                              const std::vector<std::string>& args,
                              TAstroDocument*& result, std::string& message) {
  const TCommand* row = FindCommand(id);
  if (!row || !row->CommandLine) {
    message = "unknown operation '" + id + "' (nubila-cli --help lists them)";
    return TCommandStatus::Usage;
  }
  TCommandCall call;
  call.Doc = &doc;
  call.Args = args;
  call.WithArgs = true;
  const TCommandStatus status = RunCommand(*row, call);
  result = call.NewDocument;
  message = call.Message;
  return status;
}

std::string CommandUsage(const TCommand& row) {
  std::string u = std::string("usage: apply IN OUT ") + row.Id;
  if (*row.Params) u += std::string(" ") + row.Params;
  return u;
}
