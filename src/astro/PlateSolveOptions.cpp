/*
 * Keeps one options instance for the process and turns it into solver inputs: scale and parity
 * hints, and the index folder.
 */
#include "astro/PlateSolveOptions.h"

TPlateSolveOptions& PlateSolveOptions() {
  static TPlateSolveOptions options;
  return options;
}

void ApplyPlateSolveOptions(TSolveHints& hints, int imageWidth, const TPlateSolveOptions& options) {
  // Only the horizontal field width, its error and the mirrored flag reach the hints.
  ApplyPlateSolveOptions(hints, imageWidth, options.FieldX, options.ErrorPercX, options.Flipped);
}

std::string IndexFolderOf(const TPlateSolveOptions& options) {
  // An empty folder setting falls back to the default folder.
  return options.IndexFolder.empty() ? std::string(kDefaultIndexFolder) : options.IndexFolder;
}
