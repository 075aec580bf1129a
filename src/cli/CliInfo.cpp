// info FILE: the image's size, statistics, view settings and header as one JSON object; images
// FILE: the images a FITS file holds. Scripts read both: keep their keys, their order and
// formats stable (new keys go at the end).
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "core/ImaColor.h"
#include "doc/uAstroDoc.h"
#include "files/ImaFiles.h"
#include "files/ImaFits.h"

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
  out += ']';
  // Where in its file the image came from, and its pixels without data.
  AppendKey(out, "hdu");
  AppendNumber(out, img.Source.Hdu);
  AppendKey(out, "plane");
  AppendNumber(out, img.Source.Plane);
  AppendKey(out, "planes");
  AppendNumber(out, img.Source.Planes);
  AppendKey(out, "blank_pixels");
  AppendNumber(out, static_cast<double>(img.BlankCount()));
  out += "}\n";
  return out;
}

std::string ImagesJson(const std::vector<TFitsImageInfo>& images) {
  std::string out = "[";
  for (size_t i = 0; i < images.size(); ++i) {
    const TFitsImageInfo& m = images[i];
    if (i) out += ',';
    out += '{';
    AppendKey(out, "hdu", true);
    AppendNumber(out, m.Hdu);
    AppendKey(out, "name");
    AppendString(out, m.Name);
    AppendKey(out, "width");
    AppendNumber(out, m.Width);
    AppendKey(out, "height");
    AppendNumber(out, m.Height);
    AppendKey(out, "planes");
    AppendNumber(out, static_cast<double>(m.Planes));
    AppendKey(out, "bitpix");
    AppendNumber(out, m.Bitpix);
    AppendKey(out, "type");
    AppendString(out, m.Type);
    AppendKey(out, "compression");
    AppendString(out, m.Compression);
    out += '}';
  }
  out += "]\n";
  return out;
}

}  // namespace

int CliInfo(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  TLoadOptions options;
  std::string why;
  if (!TakeImageChoice(args, options, why)) return UsageError(why);
  if (args.size() != 1) return UsageError("info takes one FILE");
  std::string message;
  auto doc = LoadDocument(args[0], message, options);
  if (!doc) return Fail(message, args[0]);
  return WriteOut(InfoJson(*doc->Image)) ? 0 : 1;
}

int CliImages(const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError("images takes one FILE");
  std::vector<TFitsImageInfo> images;
  std::string message;
  if (!ListFitsImages(args[0], images, message)) return Fail(message, args[0]);
  return WriteOut(ImagesJson(images)) ? 0 : 1;
}
