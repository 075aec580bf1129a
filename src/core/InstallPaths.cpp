#include "core/InstallPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

// The build passes these as paths relative to the program folder (see src/CMakeLists.txt).
#ifndef NUBILA_PRIVATE_FROM_BIN
#define NUBILA_PRIVATE_FROM_BIN "../libexec/nubila"
#endif
#ifndef NUBILA_DATA_FROM_BIN
#define NUBILA_DATA_FROM_BIN "../share/nubila"
#endif

namespace {

// "/usr/bin/../share/nubila" as "/usr/share/nubila", for messages and the help page's URL.
std::string Clean(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string ProgramFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  const std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::vector<std::string> PrivateFolders() {
  const std::string bin = ProgramFolder();
  if (bin.empty()) return {};
  return {bin, Clean(bin + "/" NUBILA_PRIVATE_FROM_BIN)};
}

std::string DataFolder() {
  const std::string bin = ProgramFolder();
  if (bin.empty()) return std::string();
  const std::string installed = Clean(bin + "/" NUBILA_DATA_FROM_BIN);
  if (IsFolder(installed)) return installed;
  return Clean(bin + "/../share/nubila");  // the build tree: build/src/ beside build/share/
}
