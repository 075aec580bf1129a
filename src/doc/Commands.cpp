#include "doc/Commands.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/ImaColor.h"
#include "core/Notify.h"
#include "doc/DocClipboard.h"
#include "doc/DocOpen.h"
#include "doc/KOMaster.h"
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

// Answers the registry's prompts from the command line's arguments, and records why an answer
// was refused so the user reads the range.
class TArgumentPrompts : public TPromptHost {
 public:
  std::vector<double> Values;
  TFillAnswer Fill;
  TAstroDocument* Other = nullptr;
  std::string Refused;

  bool AskNumbers(const TPromptSetup& setup, double values[3]) override {
    if (!Refused.empty() || static_cast<int>(Values.size()) < setup.FieldCount) return false;
    for (int i = 0; i < setup.FieldCount; ++i) values[i] = Values[static_cast<size_t>(i)];
    Fields = setup.Fields;
    Count = setup.FieldCount;
    return true;
  }
  bool AskText(const TPromptSetup&, std::string&) override { return false; }
  bool AskFill(const TFillPrompt& p, TFillAnswer& a) override {
    if (!Refused.empty()) return false;
    a = Fill;
    MaxX = p.MaxX, MaxY = p.MaxY;
    return true;
  }
  TAstroDocument* FindDocument(const std::string&) override { return Other; }
  TAstroDocument* ChooseDocument(TAstroDocument*, const std::string&) override { return Other; }
  void ShowInvalid(const std::string&, const std::string&) override {
    std::string why = "incorrect value";
    if (Count > 0) {
      why += " (";
      for (int i = 0; i < Count; ++i) {
        char range[96];
        std::snprintf(range, sizeof range, "%s%g..%g", i ? ", " : "", Fields[i].Min, Fields[i].Max);
        why += range;
      }
      why += ")";
    } else if (MaxX >= 0) {
      why += " (the rectangle lies within 0.." + std::to_string(MaxX) + ", 0.." +
             std::to_string(MaxY) + ", the noise is 0 or more)";
    }
    Refused = why;
  }

 private:
  const TPromptField* Fields = nullptr;
  int Count = 0;
  int MaxX = -1, MaxY = -1;
};

bool ParseFillMode(const std::string& s, int& mode) {
  static const char* const kModes[] = {"overwrite", "add", "subtract"};
  for (int i = 0; i < 3; ++i)
    if (s == kModes[i]) {
      mode = i;
      return true;
    }
  return ParseInt(s, mode) && mode >= 0 && mode <= 2;
}

// Numbered operations of the registry.
TCommandStatus RunNumbered(const TCommand& row, TCommandCall& call) {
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
  TArgumentPrompts prompts;
  const std::vector<std::string>& a = call.Args;
  if (op == 59 || op == 60) {
    int mode = 0, x1, y1, x2, y2;
    double v, noise;
    if (a.size() != 7 || !ParseNumber(a[0], v) || !ParseNumber(a[1], noise) ||
        !ParseFillMode(a[2], mode) || !ParseInt(a[3], x1) || !ParseInt(a[4], y1) ||
        !ParseInt(a[5], x2) || !ParseInt(a[6], y2))
      return Usage(row, call);
    prompts.Fill = TFillAnswer{v, noise, mode, x1, y1, x2, y2};
  } else if (IsTwoImageOperation(op)) {
    if (a.size() != 1) return Usage(row, call);
    TOpenResult other = OpenDocumentFile(a[0]);
    if (!other.Document) {
      call.Message = other.Message + ": " + a[0];
      return TCommandStatus::Failed;
    }
    prompts.Other = other.Document.get();
    call.Keep.push_back(std::move(other.Document));
  } else {
    int expected = 0;
    for (const char* p = row.Params; *p; ++p)
      if (*p != ' ' && (p == row.Params || p[-1] == ' ')) ++expected;
    if (static_cast<int>(a.size()) != expected) return Usage(row, call);
    for (const std::string& s : a) {
      double v;
      if (!ParseNumber(s, v)) return Usage(row, call, "'" + s + "' is not a number");
      prompts.Values.push_back(v);
    }
  }
  // Without a window the operation always works on this image, never on a duplicate.
  TDocOptions options = DocOptions();
  options.DuplicateOneOps = false;
  TOperationOutcome r = ApplyOperationToDocument(doc, op, &prompts, options);
  if (r.Cancelled) return Usage(row, call, prompts.Refused.empty() ? "refused" : prompts.Refused);
  if (r.Failed) {
    call.Message = r.Message.empty() ? std::string(OpName(op)) + " failed" : r.Message;
    return TCommandStatus::Failed;
  }
  return TCommandStatus::Done;
}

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
  MasterImage().Rotate180(call.Doc);
  return TCommandStatus::Done;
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
    for (int i = 0; i < 4; ++i) {
      int n;
      if (!ParseInt(call.Args[static_cast<size_t>(i)], n)) return Usage(row, call, "crop takes whole numbers");
      v[i] = n;
    }
  }
  return NewDocumentStatus(call, MasterImage().CropToNew(v[0], v[1], v[2], v[3], call.Doc, call.Prompts), row);
}

TCommandStatus RunBin(const TCommand& row, TCommandCall& call) {
  int mode = static_cast<int>(row.Fixed);
  if (row.Fixed == kAskUser) {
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
  MasterImage().ConvertDataFormat(static_cast<int>(row.Fixed), call.Doc);
  return TCommandStatus::Done;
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
    Debayer(image, mosaic, static_cast<TDebayerMethod>(static_cast<int>(row.Fixed)));
    if (!image.IsFloat) image.RoundAll();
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

constexpr double kNoValue = kAskUser;

// Shorthands for the rows below.
constexpr uint32_t I = kNeedsImage;

const std::vector<TCommand> kTable = {
    // id, caption, menu, needs, operation, parameters, help, run, fixed value, command line
    {"new", "New", "File", kNeedsNothing, -1, "", "create a new image", RunNewImage, kNoValue, false},
    {"undo", "Undo/Redo", "Edit", I, -1, "", "cancel or restore the last change", RunUndo, kNoValue, false},
    {"copy", "Copy", "Edit", I, -1, "", "Copy image to the clipboard", RunCopy, kNoValue, false},
    {"paste-new", "As new image", "Edit/Paste", kNeedsClipboard, -1, "",
     "a new image from the clipboard", RunPasteAsNew, kNoValue, false},
    {"paste-into", "Into selection", "Edit/Paste", I | kNeedsClipboard, -1, "",
     "paste centred into the selection", RunPasteIntoSelection, kNoValue, false},
    {"empty-clipboard", "Empty clipboard", "Edit", kNeedsNothing, -1, "",
     "Delete the image stored in the clipboard to recover memory", RunEmptyClipboard, kNoValue,
     false},
    {"select-point", "Point", "Edit/Select", I, -1, "", "select a point by its coordinates",
     RunSelectPoint, kNoValue, false},
    {"select-rect", "Rectangle", "Edit/Select", I, -1, "", "select a rectangle by its corners",
     RunSelectRect, kNoValue, false},
    {"delete-annotations", "Delete all", "Edit/Annotations", I | kNeedsAnnotations, -1, "",
     "delete every annotation", RunDeleteAnnotations, kNoValue, true},
    {"to-int", "Integer", "Edit/Data format", I, -1, "", "integer data (values rounded)", RunFormat, 0, true},
    {"to-float", "Floating point", "Edit/Data format", I, -1, "", "floating-point data", RunFormat, 1, true},
    {"to-grey", "Graytones", "Edit/Data format", I, -1, "", "one grey plane (0.59 G + 0.30 R + 0.11 B)",
     RunFormat, 2, true},
    {"to-color", "Color", "Edit/Data format", I, -1, "", "three planes", RunFormat, 3, true},
    {"debayer-bilinear", "Bilinear", "Image/Debayer", I, -1, "",
     "colour from a one-shot-colour mosaic (BAYERPAT) by bilinear interpolation", RunDebayer, 0, true},
    {"debayer-ahd", "AHD", "Image/Debayer", I, -1, "",
     "colour from a one-shot-colour mosaic (BAYERPAT) by AHD, sharper at edges", RunDebayer, 1, true},
    {"duplicate", "Duplicate", "Image", I, -1, "", "a copy of the image in a new window", RunDuplicate,
     kNoValue, false},
    {"flip-h", "Horizontal", "Image/Flip", I, 31, "", "mirror left-right", RunNumbered, kNoValue, true},
    {"flip-v", "Vertical", "Image/Flip", I, 32, "", "mirror top-bottom", RunNumbered, kNoValue, true},
    {"rotate-left", "90° left", "Image/Rotate", I, -1, "", "quarter turn counter-clockwise, new size",
     RunRotate90, 1, true},
    {"rotate-right", "90° right", "Image/Rotate", I, -1, "", "quarter turn clockwise, new size",
     RunRotate90, 0, true},
    {"rotate180", "180°", "Image/Rotate", I, -1, "", "half turn", RunRotate180, kNoValue, true},
    {"rotate", "Angle", "Image/Rotate", I, -1, "ANGLE",
     "turn by ANGLE degrees (-360..360) counter-clockwise, new size", RunRotate, kNoValue, true},
    {"resize", "Resize", "Image", I, -1, "SCALE|WxH [bilinear|gauss|bicubic|none]",
     "resample by a factor or to W x H pixels", RunResize, kNoValue, true},
    {"crop", "Crop", "Image", I, -1, "X1 Y1 X2 Y2", "keep the rectangle, corners included", RunCrop,
     kNoValue, true},
    {"shift", "Shift", "Image", I, 47, "DX DY", "move the picture right and up, fractions interpolated",
     RunNumbered, kNoValue, true},
    {"fill-inside", "Inside", "Image/Fill", I, 59, "V NOISE MODE X1 Y1 X2 Y2",
     "fill the rectangle (or the selection) with V plus noise; MODE overwrite|add|subtract",
     RunNumbered, kNoValue, true},
    {"fill-outside", "Outside", "Image/Fill", I, 60, "V NOISE MODE X1 Y1 X2 Y2",
     "the same outside the rectangle", RunNumbered, kNoValue, true},
    {"repair-col", "Column", "Image/Repair", I, 9, "X", "column X becomes the mean of its neighbours",
     RunNumbered, kNoValue, true},
    {"repair-row", "Row", "Image/Repair", I, 8, "Y", "row Y becomes the mean of its neighbours",
     RunNumbered, kNoValue, true},
    {"x-average", "X Average", "Image/Binning", I, 43, "FIRST LAST",
     "every row becomes the mean of its columns FIRST..LAST", RunNumbered, kNoValue, true},
    {"y-average", "Y Average", "Image/Binning", I, 44, "FIRST LAST",
     "every column becomes the mean of its rows FIRST..LAST", RunNumbered, kNoValue, true},
    {"x-median", "X Median", "Image/Binning", I, 45, "FIRST LAST", "as x-average with the median",
     RunNumbered, kNoValue, true},
    {"y-median", "Y Median", "Image/Binning", I, 46, "FIRST LAST", "as y-average with the median",
     RunNumbered, kNoValue, true},
    {"bin-1.5", "Pixel 1.5 x 1.5", "Image/Binning", I, -1, "", "sum pixels into 1.5 x 1.5 pixels",
     RunBin, 1, true},
    {"bin-2", "Pixel 2 x 2", "Image/Binning", I, -1, "", "sum pixels into 2 x 2 pixels", RunBin, 2, true},
    {"bin-3", "Pixel 3 x 3", "Image/Binning", I, -1, "", "sum pixels into 3 x 3 pixels", RunBin, 3, true},
    {"bin", "Binning", "", I, -1, "1.5|2|3", "sum pixels into larger pixels", RunBin, kNoValue, true},
    // Operations no menu of the viewer reaches.
    {"add-offset", "Add offset", "", I, 0, "V", "add V", RunNumbered, kNoValue, true},
    {"add-pedestal", "Add pedestal", "", I, 1, "V", "add V, whole numbers", RunNumbered, kNoValue, true},
    {"multiply", "Multiply", "", I, 2, "K", "multiply by K", RunNumbered, kNoValue, true},
    {"divide", "Divide", "", I, 3, "K", "divide by K", RunNumbered, kNoValue, true},
    {"normalize", "Linear scaling", "", I, 4, "MAX", "scale the data to 0..MAX", RunNumbered, kNoValue, true},
    {"log-scale", "Logaritmic scaling", "", I, 5, "K", "logarithmic scaling", RunNumbered, kNoValue, true},
    {"exp-scale", "Exponential scaling", "", I, 6, "K", "exponential scaling", RunNumbered, kNoValue, true},
    {"red-channel", "Red channel", "", I | kNeedsColor, 15, "", "keep the red plane as a grey image",
     RunNumbered, kNoValue, true},
    {"green-channel", "Green channel", "", I | kNeedsColor, 16, "", "keep the green plane",
     RunNumbered, kNoValue, true},
    {"blue-channel", "Blue channel", "", I | kNeedsColor, 17, "", "keep the blue plane", RunNumbered,
     kNoValue, true},
    {"flip-rows", "Flip rows", "", I, 33, "", "swap the rows of each pair", RunNumbered, kNoValue, true},
    {"clamp-min", "Clamp minimum", "", I, 49, "T V", "values below T become V", RunNumbered, kNoValue, true},
    {"clamp-max", "Clamp maximum", "", I, 50, "T V", "values above T become V", RunNumbered, kNoValue, true},
    {"add-image", "Add image", "", I | kNeedsTwoImages, 61, "FILE", "add the image of FILE (same size)",
     RunNumbered, kNoValue, true},
    {"subtract-image", "Subtract", "", I | kNeedsTwoImages, 62, "FILE", "subtract the image of FILE",
     RunNumbered, kNoValue, true},
    {"min-image", "Minimum", "", I | kNeedsTwoImages, 65, "FILE", "the smaller of the two values",
     RunNumbered, kNoValue, true},
    {"max-image", "Maximum", "", I | kNeedsTwoImages, 66, "FILE", "the larger of the two values",
     RunNumbered, kNoValue, true},
    {"distance-image", "Distance", "", I | kNeedsTwoImages, 67, "FILE", "the absolute difference",
     RunNumbered, kNoValue, true},
    {"average-image", "Average", "", I | kNeedsTwoImages, 68, "FILE", "the mean of the two images",
     RunNumbered, kNoValue, true},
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
