/*
 * Builds the user's data folder from XDG_DATA_HOME or HOME.
 */
#include "core/UserFolders.h"

#include <cstdlib>

std::string UserDataRoot() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "") + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/Nubila";
}
