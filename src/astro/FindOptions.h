// The preference fields the coordinates dialog reads, in one place. The preferences object
// fills the process-wide instance when it loads and whenever the user changes them; until
// then the defaults below, which are the preferences' defaults, apply.
#pragma once

#include <array>
#include <string>

struct TFindOptions {
  // [AtlasOptions]: the last four accepted entries, most recent first (LastFind1 .. LastFind4).
  std::array<std::string, 4> LastFind{"18 53.7  +33 06", "M 51", "N 4565", "Vesta"};
  // Folder of the element files; empty means the user data folder (the preferences' "C:\"
  // has no meaning here).
  std::string MPCOrbDir;
  // Comets keep their packed designation in the long name.
  bool MPCPackedFormat = false;

  // [ObservatoryOptions]
  bool UseCoordinatesParallax = false;
  double Lon = -77.5, Lat = 38.5;

  // [FileOptions]: hours added to the observation time read from the header.
  double FITSTimeOffset = 0;
};

// The process-wide instance (user interface thread).
TFindOptions& FindOptions();

// The minor planets and comets a command needs: the loaded catalogue, or else the element
// files of the preferences' folder (MPCOrbDir), loaded now. False when none could be read;
// folder is the one that was (or would have been) read.
bool EnsureMinorPlanets(std::string& folder);
