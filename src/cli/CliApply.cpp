// apply IN OUT OPERATION [PARAMS...]: one command of the Image and Edit menus, run through the
// command table with the parameters given instead of asked for, then the result saved.
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "core/Errors.h"
#include "doc/Commands.h"
#include "doc/uAstroDoc.h"
#include "files/ImaFiles.h"

std::string CliApplyIntro() {
  return "run one operation of the Image and Edit menus on IN and write the\n"
      "result to OUT (format by OUT's extension); the annotations and the\n"
      "astrometric solution move with the pixels. Coordinates are pixels,\n"
      "0-based, x to the right, y up. OPERATION is one of:";
}

std::string CliApplyHelp() {
  std::string h = CliApplyIntro();
  for (const TCommand& row : CommandTable()) {
    if (!row.CommandLine) continue;
    std::string left = "  " + std::string(row.Id);
    if (*row.Params) left += std::string(" ") + row.Params;
    h += "\n" + left;
    h += left.size() < 34 ? std::string(34 - left.size(), ' ') : std::string("\n") + std::string(34, ' ');
    h += row.Help;
  }
  return h;
}

int CliApply(const std::vector<std::string>& args) {
  if (args.size() < 3) return UsageError("apply takes IN, OUT and an OPERATION");
  const std::string& in = args[0];
  const std::string& out = args[1];
  const std::vector<std::string> params(args.begin() + 3, args.end());
  const TCommand* row = FindCommand(args[2]);
  if (!row || !row->CommandLine)
    return UsageError("unknown operation '" + args[2] + "' (nubila-cli --help lists them)");
  std::string message;
  auto doc = LoadDocument(in, message);
  if (!doc) return Fail(message, in);
  // Nobody can undo here: without the copy an operation in place needs the memory of one image,
  // one into a new image that of two. A failed operation may leave the image half changed, but
  // then nothing is written.
  doc->KeepsUndo = false;
  // Nor is the source read again once an operation has made a new image from it.
  doc->PixelsReadOnce = true;
  // A new image belongs to the headless document set.
  TAstroDocument* result = nullptr;
  const TCommandStatus status = RunCommandArgs(*doc, row->Id, params, result, message);
  if (status == TCommandStatus::Usage) return UsageError(message);
  if (status != TCommandStatus::Done)
    return !message.empty() ? Fail(message)
           : CliErrorShown() ? 1
                             : Fail(std::string(row->Id) + " did not run");
  // The source of a new image is not needed for the save.
  if (result) doc.reset();
  TAstroDocument& target = result ? *result : *doc;
  target.PrepareHeaderForSave(DocOptions());
  return SaveData(*target.Image, out);
}
