// convert IN OUT and sample OUT: the data written by the output's extension.
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "core/Errors.h"
#include "core/ImaColor.h"
#include "doc/uAstroDoc.h"
#include "files/ImaFiles.h"
#include "files/uXisf.h"
#include "ops/IPDebayer.h"
#include "visual/SampleField.h"

namespace {

// Takes "--name VALUE" out of args; false when the option is there without a value.
bool TakeOption(std::vector<std::string>& args, const char* name, std::string& value, bool& given) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != name) continue;
    if (i + 1 >= args.size()) return false;
    value = args[i + 1];
    given = true;
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    return true;
  }
  return true;
}

}  // namespace

int CliConvert(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  TLoadOptions options;
  std::string why, debayer, compress;
  bool hasDebayer = false, hasCompress = false;
  if (!TakeImageChoice(args, options, why)) return UsageError(why);
  if (!TakeOption(args, "--debayer", debayer, hasDebayer))
    return UsageError("--debayer takes bilinear, ahd, rcd or none");
  if (!TakeOption(args, "--compress", compress, hasCompress))
    return UsageError("--compress takes none, zlib, lz4, lz4hc or zstd (+sh to shuffle bytes)");
  if (args.size() != 2) return UsageError("convert takes IN and OUT");
  TDebayerMethod method = TDebayerMethod::RCD;
  if (hasDebayer && debayer != "none" && !ParseDebayerMethod(debayer, method))
    return UsageError("--debayer takes bilinear, ahd, rcd or none");
  TXisfWriteOptions xisf;
  if (hasCompress && (!ParseXisfCompression(compress, xisf) || LowerCaseExtension(args[1]) != ".xisf"))
    return UsageError("--compress takes none, zlib, lz4, lz4hc or zstd (+sh to shuffle bytes), for an .xisf OUT");
  // With --debayer the mosaic is read as it is and made colour here, by the method asked for.
  if (hasDebayer) options.DebayerOnOpen = false;
  std::string message;
  auto doc = LoadDocument(args[0], message, options);
  if (!doc) return Fail(message, args[0]);
  TAImage& image = *doc->Image;
  if (hasDebayer && debayer != "none") {
    TMosaic mosaic;
    if (image.IsColor() || !MosaicOfHeader(image.Header, image.Height(), mosaic))
      return Fail("No colour filter mosaic (BAYERPAT) in a grey image", args[0]);
    Debayer(image, mosaic, method);  // integer data comes out rounded
  }
  if (hasCompress) {
    if (!WriteXisf(image, args[1], xisf)) return Fail(kMsgCannotWrite, args[1]);
    return 0;
  }
  return SaveData(image, args[1]);
}

int CliSample(const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError("sample takes OUT");
  TAImage img;
  MakeSampleStarField(img);
  return SaveData(img, args[0]);
}
