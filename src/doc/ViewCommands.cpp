/*
 * Runs the rows of the view families: each resolves the document, works out a range, transfer code
 * or palette, stores it, and on success redraws through Refresh. RangeOfRow is shared by the range
 * rows and by ViewCommandIsCurrent, so a check mark compares exactly what the row would set.
 * ViewCommandFor turns command-line words into a row and its arguments. RunViewCommand and
 * ApplyPaletteFile wrap RunCommand for menus and callers without a row at hand.
 */
#include "doc/ViewCommands.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "core/ImaColor.h"
#include "doc/KOMaster.h"
#include "doc/uAstroDoc.h"
#include "doc/uFilMan.h"
#include "visual/Palette.h"
#include "visual/Visu.h"

namespace {

// The members of the view range family, by their Fixed value.
enum TRangeKind { kRangeAuto = 0, kRangeMinMax = 1, kRangeCcd = 2, kRangeUser = 3 };

// Every Done path ends here so that the views and the caption show the new settings.
void Refresh(TAstroDocument& doc) {
  doc.UpdateViews();
  doc.UpdateCaption(false);
}

// Usage is for malformed arguments, Failed for well-formed ones that cannot be carried out; both
// leave the reason in call.Message.
TCommandStatus Usage(TCommandCall& call, std::string why) {
  call.Message = std::move(why);
  return TCommandStatus::Usage;
}

TCommandStatus Failed(TCommandCall& call, std::string why) {
  call.Message = std::move(why);
  return TCommandStatus::Failed;
}

// The view is copied to a std::string because strtod needs a terminated string. The whole text
// must be consumed and the result must be finite, so "3x", "1e400" and "nan" are all rejected.
bool ParseDouble(std::string_view s, double& v) {
  const std::string text(s);
  if (text.empty()) return false;
  char* end = nullptr;
  v = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(v);
}

// A whole number, a leading "+" allowed.
bool ParseCode(std::string_view s, int32_t& v) {
  // std::from_chars does not accept '+', so it is skipped by hand. A lone "+" fails the b != e
  // test, "-3" passes and "12a" fails.
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  return b != e && r.ec == std::errc() && r.ptr == e;
}

// Either prompt's one number, or false when cancelled.
bool AskOne(TPromptSetup& setup, TPromptHost* prompts, double& value) {
  // The first value is seeded with the field's default before the prompt runs.
  double values[3] = {setup.Fields[0].Default, 0, 0};
  std::string text;
  if (!RunPrompt(setup, prompts, values, text)) return false;
  value = values[0];
  return true;
}

// Only the code changes; the current high and low are passed back unchanged.
TCommandStatus SetTransfer(TAstroDocument* doc, int32_t code) {
  const TAImage& im = *doc->Image;
  doc->SetVisualization(code, im.ViewHigh, im.ViewLow);
  Refresh(*doc);
  return TCommandStatus::Done;
}

// Looks up "family-word" and accepts the row only when its Run is one of the given functions. For
// example, "transfer-auto" matches through b with RunAutoTransfer.
const TCommand* FamilyRow(std::string_view family, std::string_view word, TCommandRun a,
                          TCommandRun b = nullptr) {
  const TCommand* row = FindCommand(std::string(family) + "-" + std::string(word));
  return row && (row->Run == a || (b && row->Run == b)) ? row : nullptr;
}

// The range a view range row sets now (false for User defined), as SetVisualization stores it.
bool RangeOfRow(int kind, const TAImage& im, float& high, float& low) {
  // For CCD, data above 255 or below 0 give 0 ... 65535, otherwise 0 ... 255. A DataMax of 4000
  // gives 65535.
  switch (kind) {
    case kRangeAuto: {
      const TAutoView a = ComputeAutoView(im.MainPlane, im.RedPlane.get(), im.BluePlane.get());
      high = a.High, low = a.Low;
      break;
    }
    case kRangeMinMax: high = im.DataMax, low = im.DataMin; break;
    case kRangeCcd: high = im.DataMax > 255 || im.DataMin < 0 ? 65535.0f : 255.0f, low = 0; break;
    default: return false;
  }
  // The same min and rounding that stored values get are applied here, so ShowsRange can compare
  // the floats with ==.
  low = std::min(low, high);
  if (!im.IsFloat) high = RoundIntegral(high), low = RoundIntegral(low);
  return true;
}

}  // namespace

TCommandStatus RunViewRange(const TCommand& row, TCommandCall& call) {
  TAstroDocument* doc = ResolveDocument(call.Doc);
  if (!doc) return TCommandStatus::Cancelled;
  TAImage& im = *doc->Image;
  const int32_t code = im.TransferCode;
  const int kind = static_cast<int>(row.Fixed);
  float rowHigh = 0, rowLow = 0;
  // Auto, Min->Max and CCD apply at once; only User defined reads a LOW,HIGH pair.
  if (RangeOfRow(kind, im, rowHigh, rowLow)) {
    doc->SetVisualization(kind == kRangeCcd ? 0 : code, rowHigh, rowLow);  // CCD: linear
  } else {
    double low = 0, high = 0;
    if (call.WithArgs) {
      // Anything but exactly one argument becomes an empty string, which fails the comma test
      // below.
      const std::string& a = call.Args.size() == 1 ? call.Args[0] : std::string();
      const size_t comma = a.find(',');
      // "10,200" gives low 10 and high 200. strtod skips leading blanks, so "10, 200" passes, but
      // "10 ,200" fails on the trailing blank.
      if (comma == std::string::npos || !ParseDouble(std::string_view(a).substr(0, comma), low) ||
          !ParseDouble(std::string_view(a).substr(comma + 1), high))
        return Usage(call, "LOW,HIGH takes two numbers");
      // Equal or reversed bounds are rejected.
      if (!(low < high)) return Usage(call, "LOW,HIGH needs HIGH above LOW");
    } else {
      TPromptSetup setup;
      setup.Kind = TPromptKind::Ask2f;
      setup.Caption = "Min , Max  Visualization range ?";
      setup.FieldCount = 2;
      setup.Fields[0].Min = setup.Fields[1].Min = -1e25;
      setup.Fields[0].Max = setup.Fields[1].Max = 1e25;
      setup.Fields[0].Default = im.ViewLow;
      setup.Fields[1].Default = im.ViewHigh;
      // The fields start at the current range, not at remembered values of another image.
      setup.Remember = false;
      double values[3] = {0, 0, 0};
      std::string text;
      if (!RunPrompt(setup, call.Prompts, values, text)) return TCommandStatus::Cancelled;
      low = values[0], high = values[1];
      // In the prompt, reversed or equal bounds cancel quietly instead of reporting usage.
      if (!(low < high)) return TCommandStatus::Cancelled;
    }
    doc->SetVisualization(code, static_cast<float>(high), static_cast<float>(low));
  }
  Refresh(*doc);
  return TCommandStatus::Done;
}

TCommandStatus RunTransfer(const TCommand& row, TCommandCall& call) {
  TAstroDocument* doc = ResolveDocument(call.Doc);
  if (!doc) return TCommandStatus::Cancelled;
  int32_t code = static_cast<int32_t>(row.Fixed);
  // The plain "transfer" row has no fixed code and takes its code from its one argument.
  if (row.Fixed == kNoFixedValue) {
    // The command line's own code.
    if (!call.WithArgs || call.Args.size() != 1 || !ParseCode(call.Args[0], code))
      return Usage(call, "CODE is a whole number");
  }
  return SetTransfer(doc, code);
}

TCommandStatus RunAutoTransfer(const TCommand&, TCommandCall& call) {
  TAstroDocument* doc = ResolveDocument(call.Doc);
  if (!doc) return TCommandStatus::Cancelled;
  const TAImage& im = *doc->Image;
  // Only the computed code is used; the range stays as it was.
  return SetTransfer(doc, ComputeAutoView(im.MainPlane, im.RedPlane.get(), im.BluePlane.get()).Code);
}

TCommandStatus ChoosePalette(const TCommand& row, TCommandCall& call, TAPalette& palette) {
  if (row.Fixed == kNoFixedValue) {
    // A palette file: a failed read may leave part of it behind, so it is read into a copy.
    if (!call.WithArgs) return TCommandStatus::Cancelled;
    if (call.Args.size() != 1) return Usage(call, "a palette file takes its path");
    std::string path = call.Args[0];
    std::error_code ec;
    // The path is tried as given first, then under the palette folder. The error_code keeps a
    // missing path from throwing; it just yields false.
    if (!std::filesystem::is_regular_file(path, ec)) {
      const std::string inFolder = PaletteFolder() + "/" + path;
      if (std::filesystem::is_regular_file(inFolder, ec)) path = inFolder;
    }
    TAPalette loaded;
    if (!LoadPaletteFile(loaded, path)) return Failed(call, "Incompatible file format");
    loaded.CopyTo(palette);
    return TCommandStatus::Done;
  }
  const int kind = static_cast<int>(row.Fixed);
  int cycles = 0;
  // Cycles come from a prompt of 2 ... 50 (default 4) in a menu, or from the one argument on the
  // command line. An empty argument list keeps 4.
  if (kind == PaletteKind::SawTooth) {
    double n = 4;
    if (!call.WithArgs) {
      TPromptSetup setup;
      setup.Kind = TPromptKind::Ask1f;
      setup.Caption = "Cycles ?";
      setup.FieldCount = 1;
      setup.Fields[0].Min = 2, setup.Fields[0].Max = 50, setup.Fields[0].Default = 4;
      if (!AskOne(setup, call.Prompts, n)) return TCommandStatus::Cancelled;
    } else if (!call.Args.empty()) {
      int32_t given = 0;
      // The leading '+' that ParseCode allows is refused here, so "+5" fails; "0" and "51" are out
      // of range.
      if (call.Args.size() != 1 || call.Args[0].empty() || call.Args[0][0] == '+' ||
          !ParseCode(call.Args[0], given) || given < 2 || given > 50)
        return Failed(call, "the saw-tooth palette takes 2 ... 50 cycles");
      n = given;
    }
    // The prompt's value is truncated, so 4.7 gives 4 cycles. Other kinds keep 0 cycles.
    cycles = static_cast<int>(n);
  }
  palette.SetKind(kind, cycles);
  return TCommandStatus::Done;
}

TCommandStatus RunPalette(const TCommand& row, TCommandCall& call) {
  TAstroDocument* doc = ResolveDocument(call.Doc);
  if (!doc) return TCommandStatus::Cancelled;
  // Writes into the document image's own palette; the document is redrawn only when the choice
  // succeeded.
  const TCommandStatus status = ChoosePalette(row, call, doc->Image->Visu.Palette);
  if (status == TCommandStatus::Done) Refresh(*doc);
  return status;
}

const TCommand* ViewCommandFor(std::string_view family, std::string_view value,
                               std::vector<std::string>& args) {
  args.clear();
  if (family == "view") {
    if (const TCommand* row = FamilyRow(family, value, RunViewRange)) return row;
    // Any other value with a comma goes to view-user whole. It is parsed only when the row runs,
    // so "a,b" ends in Usage there.
    if (value.find(',') == std::string_view::npos) return nullptr;
    args.emplace_back(value);
    return FindCommand("view-user");
  }
  if (family == "transfer") {
    if (const TCommand* row = FamilyRow(family, value, RunTransfer, RunAutoTransfer)) return row;
    // Unnamed values become the code argument of the plain "transfer" row and are checked when it
    // runs.
    args.emplace_back(value);
    return FindCommand("transfer");
  }
  if (family != "palette") return nullptr;
  std::string lower(value);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The aliases are matched after lower-casing, so "GREY" and "Colour" both work.
  if (lower == "grey") lower = "gray";
  if (lower == "colour") lower = "color";
  // "sawtooth:5": a row that takes a number after a colon.
  const size_t colon = lower.find(':');
  if (colon != std::string::npos) {
    const TCommand* row = FamilyRow(family, std::string_view(lower).substr(0, colon), RunPalette);
    // "sawtooth:5" gives the fixed row for "sawtooth" with the argument "5", provided that row
    // declares parameters.
    if (row && *row->Params && row->Fixed != kNoFixedValue) {
      args.push_back(lower.substr(colon + 1));
      return row;
    }
  } else if (const TCommand* row = FamilyRow(family, lower, RunPalette);
             row && row->Fixed != kNoFixedValue) {
    return row;
  }
  // Everything else, including a colon form whose row does not qualify, is treated as a palette
  // file, keeping the value's original case.
  args.emplace_back(value);
  return FindCommand("palette-file");
}

namespace {

bool ShowsRange(int kind, const TAImage& im) {
  float high = 0, low = 0;
  return RangeOfRow(kind, im, high, low) && im.ViewHigh == high && im.ViewLow == low;
}

}  // namespace

bool ViewCommandIsCurrent(const TCommand& row, const TAstroDocument& doc) {
  if (!doc.Image || row.Fixed == kNoFixedValue) return false;
  const TAImage& im = *doc.Image;
  const int fixed = static_cast<int>(row.Fixed);
  if (row.Run == RunPalette) return im.Visu.Palette.Kind() == fixed;
  if (row.Run == RunTransfer) return im.TransferCode == fixed;
  if (row.Run != RunViewRange) return false;
  // One row is current when ranges coincide: the first of these that the view shows (the cheap
  // ones first), User defined when none.
  for (int kind : {kRangeMinMax, kRangeCcd, kRangeAuto}) {
    // Kinds are tried in the order Min->Max, CCD, Auto. When the image shows 0 ... 255 and its
    // data span 0 ... 255, Min->Max matches first, so the CCD row returns false even though its
    // range also coincides. Reaching the row's own kind without a match also means false.
    if (ShowsRange(kind, im)) return kind == fixed;
    if (kind == fixed) return false;
  }
  // User defined is current only when none of the three computed ranges is shown.
  return fixed == kRangeUser;
}

bool RunViewCommand(std::string_view id, TAstroDocument* doc, TPromptHost* prompts) {
  const TCommand* row = FindCommand(id);
  if (!row) return false;
  // No arguments are given, so rows that need values ask through prompts.
  TCommandCall call;
  call.Doc = doc;
  call.Prompts = prompts;
  return RunCommand(*row, call) == TCommandStatus::Done;
}

bool ApplyPaletteFile(TAstroDocument* doc, const std::string& path) {
  // The path goes through the palette-file row with arguments, so no prompt is shown and the
  // palette-folder lookup applies.
  TCommandCall call;
  call.Doc = doc;
  call.Args = {path};
  call.WithArgs = true;
  return RunCommand(*FindCommand("palette-file"), call) == TCommandStatus::Done;
}
