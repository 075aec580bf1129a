#include "astro/FindOptions.h"

TFindOptions& FindOptions() {
  static TFindOptions options;
  return options;
}
