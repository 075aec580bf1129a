/*
 * Keeps the installed font engine in a global pointer. It can load one from nubila-text.so with
 * dlopen and keeps the plugin's close function for ReleaseTextPlugin. FindPlugin tries each
 * private folder, then a build-time path, then the bare name, which leaves the search to dlopen.
 */
#include "core/TextRaster.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "core/InstallPaths.h"

namespace {

TTextRasterizer* gRasterizer = nullptr;
TTextPluginClose gPluginClose = nullptr;

std::string FindPlugin() {
  for (const std::string& folder : PrivateFolders()) {
    const std::string path = folder + "/nubila-text.so";
    struct stat st;
    // Only existence is checked; a file that cannot be loaded fails later in dlopen.
    if (stat(path.c_str(), &st) == 0) return path;
  }
#ifdef NUBILA_TEXT_PLUGIN_BUILD_PATH
  return NUBILA_TEXT_PLUGIN_BUILD_PATH;
#else
  return "nubila-text.so";
#endif
}

}  // namespace

std::string TextPluginPath() { return FindPlugin(); }

void SetTextRasterizer(TTextRasterizer* rasterizer) { gRasterizer = rasterizer; }
TTextRasterizer* GetTextRasterizer() { return gRasterizer; }

bool LoadTextPlugin(std::string& why) {
  if (gRasterizer) return true;
  const std::string path = FindPlugin();
  // RTLD_NOW resolves every symbol at once, so a plugin with missing symbols fails here;
  // RTLD_LOCAL keeps its symbols from later libraries.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* e = dlerror();
    why = e ? e : path + ": cannot be loaded";
    return false;
  }
  auto open = reinterpret_cast<TTextPluginOpen>(dlsym(lib, kTextPluginOpen));
  auto close = reinterpret_cast<TTextPluginClose>(dlsym(lib, kTextPluginClose));
  // The engine is opened only when both entry points are present.
  TTextRasterizer* r = open && close ? open() : nullptr;
  if (!r) {
    why = path + ": no font engine in it";
    return false;
  }
  gRasterizer = r;
  gPluginClose = close;
  return true;
}

void ReleaseTextPlugin() {
  // Nothing happens when no plugin was loaded, and an engine installed with SetTextRasterizer
  // stays.
  if (!gPluginClose) return;
  // The engine pointer is cleared before the plugin's close runs, so GetTextRasterizer no longer
  // returns it.
  gRasterizer = nullptr;
  gPluginClose();
  gPluginClose = nullptr;
}
