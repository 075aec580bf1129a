// render IN OUT: the view written as File > Save view writes it, by OUT's extension: the 8-bit
// picture the viewer shows at 100 % (with the header's annotations), or with --depth 16 the
// same stretch at 16-bit resolution. Rows are streamed from the renderer into the encoder.
#include <cmath>
#include <cstdio>
#include <memory>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/TextRaster.h"
#include "annot/uAnnotate.h"
#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "doc/Commands.h"
#include "doc/DocSaveView.h"
#include "doc/ViewCommands.h"
#include "doc/uAstroDoc.h"
#include "files/ImaFiles.h"
#include "visual/TransferFile.h"

namespace {

// The view options run the View menu's commands (doc/ViewCommands.h) on the image as loaded.
// Returns the exit code of a refused value, 0 when it ran.
int RunViewOption(TAstroDocument& doc, std::string_view family, std::string_view value) {
  std::vector<std::string> args;
  const TCommand* row = ViewCommandFor(family, value, args);
  TCommandCall call;
  call.Doc = &doc;
  call.Args = args;
  call.WithArgs = true;
  const TCommandStatus status = row ? RunCommand(*row, call) : TCommandStatus::Usage;
  if (status == TCommandStatus::Done) return 0;
  if (family == "palette") return Fail(call.Message.empty() ? "no such palette" : call.Message, std::string(value));
  if (family == "view")
    return UsageError(row && !call.Message.empty() ? "--view " + call.Message
                                                   : "--view takes auto, minmax, ccd or LOW,HIGH");
  return UsageError("--transfer takes lin, log, exp, equ, gau, auto or a whole number");
}

}  // namespace

int CliRender(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  TLoadOptions loadOptions;
  std::string choiceWhy;
  if (!TakeImageChoice(args, loadOptions, choiceWhy)) return UsageError(choiceWhy);
  if (args.size() < 2) return UsageError("render takes IN and OUT");
  const std::string& in = args[0];
  const std::string& out = args[1];
  std::string_view view, transfer, palette, depth, quality, trf;
  bool annotations = true, mark = false;
  for (size_t i = 2; i < args.size(); ++i) {
    std::string_view opt = args[i];
    if (opt == "--no-annotations") {
      annotations = false;
      continue;
    }
    if (opt == "--ne-mark") {
      mark = true;
      continue;
    }
    std::string_view* slot = opt == "--view" ? &view : opt == "--transfer" ? &transfer
                             : opt == "--palette" ? &palette : opt == "--depth" ? &depth
                             : opt == "--quality" ? &quality : opt == "--trf" ? &trf : nullptr;
    if (!slot || i + 1 >= args.size()) return UsageError("unknown or incomplete option '" + std::string(opt) + "'");
    *slot = args[++i];
  }
  bool sixteen = false;
  if (!depth.empty()) {
    if (depth != "8" && depth != "16") return UsageError("--depth takes 8 or 16");
    sixteen = depth == "16";
  }
  const TViewOutput output = ViewOutputFor(out, sixteen);
  if (output == TViewOutput::None)
    return UsageError("render writes .png, .tif, .tiff, .jpg, .jpeg or .bmp files");
  if (sixteen && output != TViewOutput::Png16 && output != TViewOutput::Tiff16)
    return UsageError("--depth 16 is for PNG and TIFF files");
  TViewSaveOptions options;
  options.ShowAnnotations = annotations;
  options.NorthEastMark = mark;
  if (!quality.empty()) {
    double q = 0;
    if (!ParseNumber(quality, q) || q != std::floor(q) || q < 1 || q > 100)
      return UsageError("--quality takes a whole number from 1 to 100");
    options.JpegCompress = 101 - static_cast<int>(q);
  }

  std::string message;
  auto doc = LoadDocument(in, message, loadOptions);
  if (!doc) return Fail(message, in);
  std::string why;
  if (!trf.empty()) {
    // As "Open transfer function" does: the file's view through SetVisualization.
    TTransferFunction t;
    if (!OpenTransferFunction(std::string(trf), t, why)) return Fail(kMsgIncompatible, std::string(trf));
    doc->SetVisualization(t.Code, static_cast<float>(t.High), static_cast<float>(t.Low));
  }
  const std::pair<const char*, std::string_view> viewOptions[] = {
      {"view", view}, {"transfer", transfer}, {"palette", palette}};
  for (const auto& [family, value] : viewOptions)
    if (!value.empty())
      if (const int code = RunViewOption(*doc, family, value)) return code;
  // Labels and the letters of the mark need Qt's font engine, loaded for them alone (the
  // plugin nubila-text.so); without it the figures and lines are drawn all the same.
  bool labels = false;
  if (annotations)
    for (const auto& a : doc->Annotations.Items) labels = labels || (a->TextPosition < 5 && !a->Text.empty());
  const bool text = !sixteen && (labels || ViewWantsNorthEastMark(*doc, options));
  bool font = false;
  if (text) {
    std::string why;
    font = LoadTextPlugin(why);
    if (!font) std::fprintf(stderr, "nubila-cli: labels left out: %s\n", why.c_str());
  }
  const bool ok = WriteViewFile(*doc, out, sixteen, options);
  doc.reset();
  if (font) ReleaseTextPlugin();
  return ok ? 0 : Fail(kMsgCannotWrite, out);
}
