// info FILE: the image's size, statistics, view settings and header as one JSON object. Scripts
// read it: keep its keys, their order and formats stable.
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "core/ImaColor.h"
#include "doc/uAstroDoc.h"

namespace {

std::string InfoJson(const TAImage& img) {
  std::string out = "{";
  AppendKey(out, "width", true);
  AppendNumber(out, img.Width());
  AppendKey(out, "height");
  AppendNumber(out, img.Height());
  AppendKey(out, "color");
  out += img.IsColor() ? "true" : "false";
  AppendKey(out, "bitpix");
  bool found = false;
  double bitpix = img.Header.ReadNumber("BITPIX", found);
  if (found)
    AppendNumber(out, bitpix);
  else
    out += "null";
  AppendKey(out, "is_float");
  out += img.IsFloat ? "true" : "false";
  AppendKey(out, "min");
  AppendNumber(out, img.DataMin);
  AppendKey(out, "max");
  AppendNumber(out, img.DataMax);
  AppendKey(out, "background");
  AppendNumber(out, img.Background);
  AppendKey(out, "view_low");
  AppendNumber(out, img.ViewLow);
  AppendKey(out, "view_high");
  AppendNumber(out, img.ViewHigh);
  AppendKey(out, "transfer");
  AppendNumber(out, img.TransferCode);
  AppendKey(out, "header");
  out += '[';
  for (int i = 0; i < img.Header.Count(); ++i) {
    if (i) out += ',';
    AppendString(out, img.Header[i]);
  }
  out += "]}\n";
  return out;
}

}  // namespace

int CliInfo(const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError("info takes one FILE");
  std::string message;
  auto doc = LoadDocument(args[0], message);
  if (!doc) return Fail(message, args[0]);
  return WriteOut(InfoJson(*doc->Image)) ? 0 : 1;
}
