/*
 * Keeps one options instance, and loads the minor planet catalogue from its folder only while
 * still empty.
 */
#include "astro/FindOptions.h"

#include "astro/uMinorPn.h"

TFindOptions& FindOptions() {
  static TFindOptions options;
  return options;
}

bool EnsureMinorPlanets(std::string& folder) {
  folder = MinorPlanetFolder(FindOptions().MPCOrbDir);
  TMinorPlanetCatalog& catalog = MinorPlanets();
  return catalog.Count() > 0 || catalog.Load(folder);
}
