// convert IN OUT and sample OUT: the data written by the output's extension.
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "core/ImaColor.h"
#include "doc/uAstroDoc.h"
#include "files/ImaFiles.h"
#include "visual/SampleField.h"

int CliConvert(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  TLoadOptions options;
  std::string why;
  if (!TakeImageChoice(args, options, why)) return UsageError(why);
  if (args.size() != 2) return UsageError("convert takes IN and OUT");
  std::string message;
  auto doc = LoadDocument(args[0], message, options);
  if (!doc) return Fail(message, args[0]);
  return SaveData(*doc->Image, args[1]);
}

int CliSample(const std::vector<std::string>& args) {
  if (args.size() != 1) return UsageError("sample takes OUT");
  TAImage img;
  MakeSampleStarField(img);
  return SaveData(img, args[0]);
}
