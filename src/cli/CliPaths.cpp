// paths: where this copy of Nubila finds its parts (the decoder helper, the text plugin, the
// data folder with the sample and the help page), as one JSON object; for checking an
// installation, which looks for them relative to its own folder (core/InstallPaths.h).
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/CliCommon.h"
#include "core/DecodeRun.h"
#include "core/InstallPaths.h"
#include "core/TextRaster.h"

namespace {

// The path when a file is there, else JSON null.
void AppendFound(std::string& out, const char* key, const std::string& path) {
  struct stat st;
  AppendKey(out, key);
  if (!path.empty() && stat(path.c_str(), &st) == 0)
    AppendString(out, path);
  else
    out += "null";
}

}  // namespace

int CliPaths(const std::vector<std::string>& args) {
  if (!args.empty()) return UsageError("paths takes no arguments");
  std::string out = "{";
  AppendKey(out, "version", true);
  AppendString(out, NUBILA_VERSION);
  AppendKey(out, "program_folder");
  AppendString(out, ProgramFolder());
  AppendFound(out, "helper", DecoderProgram());
  AppendFound(out, "text_plugin", TextPluginPath());
  AppendFound(out, "data_folder", DataFolder());
  AppendFound(out, "help_page", DataFolder() + "/help/index.html");
  AppendFound(out, "sample", DataFolder() + "/sample.fits");
  out += "}\n";
  return WriteOut(out) ? 0 : 1;
}
