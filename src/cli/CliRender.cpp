// render IN OUT: the view written as File > Save view writes it, by OUT's extension: the 8-bit
// picture the viewer shows at 100 % (with the header's annotations), or with --depth 16 the
// same stretch at 16-bit resolution. Rows are streamed from the renderer into the encoder.
#include <charconv>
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
#include "doc/DocSaveView.h"
#include "doc/uAstroDoc.h"
#include "files/ImaFiles.h"
#include "visual/Palette.h"
#include "visual/TransferFile.h"
#include "visual/Visu.h"

namespace {

// The view options act like the viewer's View menu on the image as loaded.
bool ApplyView(TAImage& img, std::string_view view, std::string& why) {
  int32_t code = img.TransferCode;
  double low = img.ViewLow, high = img.ViewHigh;
  if (view == "auto") {
    TAutoView a = ComputeAutoView(img.MainPlane, img.RedPlane.get(), img.BluePlane.get());
    low = a.Low, high = a.High;
  } else if (view == "minmax") {
    low = img.DataMin, high = img.DataMax;
  } else if (view == "ccd") {
    code = 0;
    low = 0;
    high = img.DataMax > 255 || img.DataMin < 0 ? 65535 : 255;
  } else {
    size_t comma = view.find(',');
    if (comma == std::string_view::npos || !ParseNumber(view.substr(0, comma), low) ||
        !ParseNumber(view.substr(comma + 1), high)) {
      why = "--view takes auto, minmax, ccd or LOW,HIGH";
      return false;
    }
    if (!(high > low)) {
      why = "--view LOW,HIGH needs HIGH above LOW";
      return false;
    }
  }
  SetViewRange(img, code, static_cast<float>(high), static_cast<float>(low));
  return true;
}

bool ApplyTransfer(TAImage& img, std::string_view name, std::string& why) {
  static const struct {
    const char* Name;
    int32_t Code;
  } kNames[] = {{"lin", 0}, {"log", -15}, {"exp", 15}, {"equ", 1000}, {"gau", 1001}};
  int32_t code = 0;
  bool found = false;
  for (const auto& n : kNames)
    if (name == n.Name) code = n.Code, found = true;
  if (!found && name == "auto") {
    code = ComputeAutoView(img.MainPlane, img.RedPlane.get(), img.BluePlane.get()).Code;
    found = true;
  }
  if (!found) {
    const char* b = name.data();
    if (!name.empty() && *b == '+') ++b;
    auto r = std::from_chars(b, name.data() + name.size(), code);
    if (name.empty() || r.ec != std::errc() || r.ptr != name.data() + name.size()) {
      why = "--transfer takes lin, log, exp, equ, gau, auto or a whole number";
      return false;
    }
  }
  float low = img.ViewLow, high = img.ViewHigh;
  if (low > high) low = high;
  SetViewRange(img, code, high, low);
  return true;
}

}  // namespace

int CliRender(const std::vector<std::string>& args) {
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
  auto doc = LoadDocument(in, message);
  if (!doc) return Fail(message, in);
  TAImage* img = doc->Image.get();
  std::string why;
  if (!trf.empty()) {
    // As "Open transfer function" does: the file's view through SetVisualization.
    TTransferFunction t;
    if (!OpenTransferFunction(std::string(trf), t, why)) return Fail(kMsgIncompatible, std::string(trf));
    doc->SetVisualization(t.Code, static_cast<float>(t.High), static_cast<float>(t.Low));
  }
  if (!view.empty() && !ApplyView(*img, view, why)) return UsageError(why);
  if (!transfer.empty() && !ApplyTransfer(*img, transfer, why)) return UsageError(why);
  if (!palette.empty() && !PaletteFromName(std::string(palette), img->Visu.Palette, why))
    return Fail(why, std::string(palette));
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
