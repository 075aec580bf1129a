/*
 * Maps operation names given on a command line to the viewer's operations, and runs them on a
 * document without a window. Entries holds one row per name: how the operation runs, a code passed
 * on, and how many numbers it expects. ApplyNamedOperation checks the count and the syntax. It
 * then either feeds the numbers through TArgumentPrompts into ApplyOperationToDocument, which asks
 * for them as it would ask a user, or calls a direct document step. RunApplyCommand adds loading
 * and saving around this; status 2 marks a usage error and 1 a failure.
 */
#include "doc/DocApply.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/Errors.h"
#include "doc/DocGeometry.h"
#include "doc/DocOpen.h"
#include "doc/uFilMan.h"
#include "files/ImaFiles.h"

namespace {

// Numbered entries go through the operation registry with their Code. Format entries cast Code to
// TDataFormat. The remaining runs call a document routine directly.
enum class TRun { Numbered, Flip180, Turn90L, Turn90R, Rotate, Resize, Crop, Bin, Format };

struct TEntry {
  TNamedOperation Public;
  TRun Run;
  int Code;        // operation number, or format / bin code
  int ParamCount;  // numbers expected (-1: parsed by the command itself)
};

// The order of rows is the order in which NamedOperations lists them.
const std::vector<TEntry>& Entries() {
  static const std::vector<TEntry> kEntries = {
      {{"flip-h", "", "mirror left-right (Image > Flip > Horizontal)"}, TRun::Numbered, 31, 0},
      {{"flip-v", "", "mirror top-bottom (Image > Flip > Vertical)"}, TRun::Numbered, 32, 0},
      {{"rotate180", "", "half turn (Image > Rotate > 180)"}, TRun::Flip180, 0, 0},
      {{"rotate-left", "", "quarter turn counter-clockwise, new size"}, TRun::Turn90L, 0, 0},
      {{"rotate-right", "", "quarter turn clockwise, new size"}, TRun::Turn90R, 0, 0},
      {{"rotate", "ANGLE", "turn by ANGLE degrees (-360..360) counter-clockwise, new size"},
       TRun::Rotate, 0, 1},
      {{"resize", "SCALE|WxH [bilinear|gauss|bicubic|none]",
        "resample by a factor or to W x H pixels"}, TRun::Resize, 0, -1},
      {{"crop", "X1 Y1 X2 Y2", "keep the rectangle, corners included"}, TRun::Crop, 0, 4},
      {{"bin", "1.5|2|3", "sum pixels into larger pixels"}, TRun::Bin, 0, -1},
      {{"shift", "DX DY", "move the picture right and up, fractions interpolated"},
       TRun::Numbered, 47, 2},
      {{"x-average", "FIRST LAST", "every row becomes the mean of its columns FIRST..LAST"},
       TRun::Numbered, 43, 2},
      {{"y-average", "FIRST LAST", "every column becomes the mean of its rows FIRST..LAST"},
       TRun::Numbered, 44, 2},
      {{"x-median", "FIRST LAST", "as x-average with the median"}, TRun::Numbered, 45, 2},
      {{"y-median", "FIRST LAST", "as y-average with the median"}, TRun::Numbered, 46, 2},
      {{"repair-row", "Y", "row Y becomes the mean of its neighbours"}, TRun::Numbered, 8, 1},
      {{"repair-col", "X", "column X becomes the mean of its neighbours"}, TRun::Numbered, 9, 1},
      {{"fill-inside", "V NOISE MODE X1 Y1 X2 Y2",
        "fill the rectangle (or the selection) with V plus noise; MODE overwrite|add|subtract"},
       TRun::Numbered, 59, -1},
      {{"fill-outside", "V NOISE MODE X1 Y1 X2 Y2", "the same outside the rectangle"},
       TRun::Numbered, 60, -1},
      {{"to-int", "", "integer data (values rounded)"}, TRun::Format, 0, 0},
      {{"to-float", "", "floating-point data"}, TRun::Format, 1, 0},
      {{"to-grey", "", "one grey plane (0.59 G + 0.30 R + 0.11 B)"}, TRun::Format, 2, 0},
      {{"to-color", "", "three planes"}, TRun::Format, 3, 0},
      {{"add-offset", "V", "add V"}, TRun::Numbered, 0, 1},
      {{"add-pedestal", "V", "add V, whole numbers"}, TRun::Numbered, 1, 1},
      {{"multiply", "K", "multiply by K"}, TRun::Numbered, 2, 1},
      {{"divide", "K", "divide by K"}, TRun::Numbered, 3, 1},
      {{"normalize", "MAX", "scale the data to 0..MAX"}, TRun::Numbered, 4, 1},
      {{"log-scale", "K", "logarithmic scaling"}, TRun::Numbered, 5, 1},
      {{"exp-scale", "K", "exponential scaling"}, TRun::Numbered, 6, 1},
      {{"red-channel", "", "keep the red plane as a grey image"}, TRun::Numbered, 15, 0},
      {{"green-channel", "", "keep the green plane"}, TRun::Numbered, 16, 0},
      {{"blue-channel", "", "keep the blue plane"}, TRun::Numbered, 17, 0},
      {{"flip-rows", "", "swap the rows of each pair"}, TRun::Numbered, 33, 0},
      {{"clamp-min", "T V", "values below T become V"}, TRun::Numbered, 49, 2},
      {{"clamp-max", "T V", "values above T become V"}, TRun::Numbered, 50, 2},
  };
  return kEntries;
}

// The whole string must be consumed, so "3x" fails. Infinities and NaN are refused as well.
bool ParseNumber(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && std::isfinite(v);
}

bool ParseInt(const std::string& s, int& v) {
  double d;
  // Only whole values within ±2e9 pass, so the cast fits in int: "1e3" gives 1000, while "2.5" is
  // refused.
  if (!ParseNumber(s, d) || d != std::trunc(d) || std::fabs(d) > 2e9) return false;
  v = static_cast<int>(d);
  return true;
}

// Answers the registry's prompts from the command line's numbers.
class TArgumentPrompts : public TPromptHost {
 public:
  // The numbers in command-line order; AskNumbers hands out the first FieldCount of them.
  std::vector<double> Values;
  TFillAnswer Fill;
  // Once ShowInvalid has set this, every later prompt refuses, so the operation ends as cancelled
  // and this text becomes its message.
  std::string Refused;

  // Too few numbers for the prompt's fields counts as a refusal, which surfaces as a cancelled
  // operation.
  bool AskNumbers(const TPromptSetup& setup, double values[3]) override {
    if (!Refused.empty() || static_cast<int>(Values.size()) < setup.FieldCount) return false;
    for (int i = 0; i < setup.FieldCount; ++i) values[i] = Values[static_cast<size_t>(i)];
    Caption = setup.Caption;
    // The prompt's fields are kept so that ShowInvalid can list their ranges.
    Fields = setup.Fields;
    Count = setup.FieldCount;
    return true;
  }
  // No command takes text, so a text prompt always refuses.
  bool AskText(const TPromptSetup&, std::string&) override { return false; }
  bool AskFill(const TFillPrompt& p, TFillAnswer& a) override {
    if (!Refused.empty()) return false;
    a = Fill;
    // The limits are kept for the rectangle message in ShowInvalid.
    MaxX = p.MaxX, MaxY = p.MaxY;
    return true;
  }
  void ShowInvalid(const std::string&, const std::string&) override {
    std::string why = "incorrect value";
    if (Count > 0) {
      why += " (";
      for (int i = 0; i < Count; ++i) {
        char range[96];
        // With two fields ranging 0..100 and 1..10, the message becomes "incorrect value (0..100,
        // 1..10)".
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
  std::string Caption;
  const TPromptField* Fields = nullptr;
  int Count = 0;
  // -1 means no fill prompt has been seen yet.
  int MaxX = -1, MaxY = -1;
};

bool ParseFillMode(const std::string& s, int& mode) {
  static const char* const kModes[] = {"overwrite", "add", "subtract"};
  for (int i = 0; i < 3; ++i)
    if (s == kModes[i]) {
      mode = i;
      return true;
    }
  // Names or digits are accepted: "add" and "1" both give 1, while "3" is refused.
  return ParseInt(s, mode) && mode >= 0 && mode <= 2;
}

bool ParseMethod(const std::string& s, TResizeMethod& m) {
  static const char* const kMethods[] = {"bilinear", "gauss", "bicubic", "none"};
  // The names follow TResizeMethod's order, and only these exact words match.
  for (int i = 0; i < kResizeMethodCount; ++i)
    if (s == kMethods[i]) {
      m = static_cast<TResizeMethod>(i);
      return true;
    }
  return false;
}

// For crop this gives "usage: apply IN OUT crop X1 Y1 X2 Y2"; an entry with empty Params adds
// nothing.
std::string Usage(const TEntry& e) {
  std::string u = std::string("usage: apply IN OUT ") + e.Public.Name;
  if (*e.Public.Params) u += std::string(" ") + e.Public.Params;
  return u;
}

}  // namespace

const std::vector<TNamedOperation>& NamedOperations() {
  // Built once, on first use, from the same table that the lookup uses.
  static const std::vector<TNamedOperation> kList = [] {
    std::vector<TNamedOperation> l;
    for (const TEntry& e : Entries()) l.push_back(e.Public);
    return l;
  }();
  return kList;
}

int ApplyNamedOperation(TAstroDocument& doc, const std::string& name,
                        const std::vector<std::string>& params,
                        std::unique_ptr<TAstroDocument>& result, std::string& message) {
  const TEntry* entry = nullptr;
  for (const TEntry& e : Entries())
    if (name == e.Public.Name) entry = &e;
  if (!entry) {
    message = "unknown operation '" + name + "' (nubila-cli --help lists them)";
    return 2;
  }
  const TEntry& e = *entry;
  // The two fill entries take a mode word and whole-number corners, so they are parsed by hand
  // below rather than as plain numbers.
  const bool fill = e.Run == TRun::Numbered && (e.Code == 59 || e.Code == 60);
  // Only fixed counts are checked here; entries with -1 check their own arguments.
  if (e.ParamCount >= 0 && static_cast<int>(params.size()) != e.ParamCount) {
    message = Usage(e);
    return 2;
  }
  std::vector<double> numbers;
  // Entries with -1 skip this step, so for them numbers stays empty.
  if (e.ParamCount > 0) {
    for (const std::string& p : params) {
      double v;
      if (!ParseNumber(p, v)) {
        message = "'" + p + "' is not a number; " + Usage(e);
        return 2;
      }
      numbers.push_back(v);
    }
  }
  try {
    switch (e.Run) {
      case TRun::Numbered: {
        TArgumentPrompts prompts;
        prompts.Values = numbers;
        if (fill) {
          int mode = 0, x1, y1, x2, y2;
          double v, noise;
          // Seven arguments are required: the value and noise as numbers, the mode as a word or
          // 0..2, and four whole-number corners.
          if (params.size() != 7 || !ParseNumber(params[0], v) || !ParseNumber(params[1], noise) ||
              !ParseFillMode(params[2], mode) || !ParseInt(params[3], x1) || !ParseInt(params[4], y1) ||
              !ParseInt(params[5], x2) || !ParseInt(params[6], y2)) {
            message = Usage(e);
            return 2;
          }
          prompts.Fill = TFillAnswer{v, noise, mode, x1, y1, x2, y2};
        }
        // Headless: the operation always works on this image, never on a duplicate.
        TDocOptions options = DocOptions();
        options.DuplicateOneOps = false;
        TOperationOutcome r = ApplyOperationToDocument(&doc, e.Code, &prompts, options);
        if (r.Cancelled) {
          // A refusal either comes from the prompt's range check, in which case it carries its
          // ranges, or is plain "refused".
          message = (prompts.Refused.empty() ? std::string("refused") : prompts.Refused) + "; " + Usage(e);
          return 2;
        }
        if (r.Failed) {
          message = r.Message.empty() ? std::string(OpName(e.Code)) + " failed" : r.Message;
          return 1;
        }
        return 0;
      }
      // In-place steps return at once. The quarter, free, resize, crop and bin runs break out
      // instead, so that an empty result is checked below.
      case TRun::Flip180: Rotate180Document(doc); return 0;
      case TRun::Turn90L:
      case TRun::Turn90R: result = Rotate90ToNew(doc, e.Run == TRun::Turn90L); break;
      case TRun::Rotate:
        if (!(std::fabs(numbers[0]) <= 360)) {
          message = "the angle lies within -360..360";
          return 2;
        }
        // A zero angle leaves result empty and still succeeds, without reaching the empty-result
        // check.
        if (numbers[0] == 0) return 0;  // no effect, as in the viewer
        result = RotateToNew(doc, numbers[0]);
        break;
      case TRun::Resize: {
        if (params.empty() || params.size() > 2) {
          message = Usage(e);
          return 2;
        }
        TResizeMethod method = TResizeMethod::Bilinear;
        if (params.size() == 2 && !ParseMethod(params[1], method)) {
          message = "unknown interpolation '" + params[1] + "'; " + Usage(e);
          return 2;
        }
        int w = 0, h = 0;
        const std::string& size = params[0];
        // A size with 'x' is read as W x H in whole pixels, for example "640x480". Without it, the
        // size is a factor: 0.5 on a 1000 x 800 image gives 500 x 400.
        const size_t x = size.find('x');
        double scale;
        if (x != std::string::npos) {
          if (!ParseInt(size.substr(0, x), w) || !ParseInt(size.substr(x + 1), h)) {
            message = Usage(e);
            return 2;
          }
        } else if (ParseNumber(size, scale) && scale > 0) {
          // The product is capped at 1e9 before the cast, so a huge factor cannot overflow int and
          // is then refused by the size check instead.
          w = static_cast<int>(std::min(std::nearbyint(scale * doc.Image->Width()), 1e9));
          h = static_cast<int>(std::min(std::nearbyint(scale * doc.Image->Height()), 1e9));
        } else {
          message = Usage(e);
          return 2;
        }
        if (!ResizeSizeValid(w, h)) {
          message = "the new size " + std::to_string(w) + " x " + std::to_string(h) +
                    " lies outside 1 x 1 .. 20000 x 20000";
          return 2;
        }
        result = ResizeToNew(doc, w, h, method);
        break;
      }
      case TRun::Crop: {
        int v[4];
        for (int i = 0; i < 4; ++i)
          if (!ParseInt(params[static_cast<size_t>(i)], v[i])) {
            message = "crop takes whole numbers; " + Usage(e);
            return 2;
          }
        result = CropToNew(doc, TPlaneRect{v[0], v[1], v[2], v[3]});
        break;
      }
      case TRun::Bin: {
        if (params.size() != 1) {
          message = Usage(e);
          return 2;
        }
        // Only the exact strings match, so "2.0" is refused.
        const int factor = params[0] == "1.5" ? 1 : params[0] == "2" ? 2 : params[0] == "3" ? 3 : 0;
        if (!factor) {
          message = Usage(e);
          return 2;
        }
        result = BinToNew(doc, factor);
        break;
      }
      case TRun::Format: ConvertDocumentFormat(doc, static_cast<TDataFormat>(e.Code)); return 0;
    }
  } catch (const EImageError& ex) {
    message = ex.what();
    return 1;
  } catch (const std::bad_alloc&) {
    message = kMsgOutOfMemory;
    return 1;
  }
  // Reached only by the runs that build a new document; an empty result counts as a failure.
  if (!result) {
    message = std::string(e.Public.Name) + " failed";
    return 1;
  }
  return 0;
}

int RunApplyCommand(const std::string& in, const std::string& out, const std::string& name,
                    const std::vector<std::string>& params, std::string& message) {
  // A load failure with no text of its own reports the incompatible-file message.
  TLoadResult loaded = LoadImage(in);
  if (!loaded.Image) {
    message = (loaded.Message.empty() ? std::string(kMsgIncompatible) : loaded.Message) + ": " + in;
    return 1;
  }
  const bool fitsHeader = (loaded.Flags & LoadFlag::FitsHeader) != 0;
  auto doc = TAstroDocument::FromImage(std::move(loaded.Image));
  // A document without its view counts as out of memory, like a failed FromImage.
  if (!doc || !doc->CreateView(0)) {
    message = kMsgOutOfMemory;
    return 1;
  }
  doc->FileName = in;
  // Annotations are read only from images that came with a FITS header.
  if (fitsHeader) doc->ReadAnnotationsFromHeader();
  std::unique_ptr<TAstroDocument> result;
  const int status = ApplyNamedOperation(*doc, name, params, result, message);
  if (status != 0) return status;
  // Size-changing operations save their new document; in-place ones save the loaded one.
  TAstroDocument& target = result ? *result : *doc;
  target.PrepareHeaderForSave(DocOptions());
  std::string why;
  if (!SaveImageFile(*target.Image, out, why)) {
    message = (why.empty() ? std::string(kMsgCannotWrite) : why) + ": " + out;
    return 1;
  }
  target.FileName = out;
  // Saved, so the document under the output name no longer counts as changed.
  target.ClearModified();
  return 0;
}
