// The minor-planet catalogue: the Minor Planet Center's element files "MPCORB.DAT" (minor
// planets), "CometEls.txt" or "COMET.DAT" (comets), read as a stream, the search by
// designation or name, and positions with light time, optional parallax and magnitudes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "astro/Orbit.h"

// One catalogue entry (64 bytes). Angles in 1e-5 degree, the eccentricity and the
// inclination's cosine and sine in 1e-7, times and distances as doubles (a distance in 1e-7
// au would overflow 32 bits beyond 214 au, where many distant objects lie).
struct TMinorEntry {
  double T0 = 0;  // epoch (minor planets) or perihelion time (comets), Julian date TT
  double AQ = 0;  // semi-major axis (minor planets) or perihelion distance (comets), au
  int32_t M0 = 0, Peri = 0, Node = 0;
  int32_t Ecc = 0, CosI = 0, SinI = 0;
  int16_t Mag1 = 0, Mag2 = 0;  // 0.01: H and G, or g and k for comets
  uint32_t NameOffset = 0;
  uint8_t NameLength = 0;
  uint8_t Flags = 0;
  char Key[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
};

enum : uint8_t { kMinorComet = 1, kMinorNoMagnitude = 2 };

// Where the observer is: the geocentre unless Parallax is set.
struct TObserverSite {
  bool Parallax = false;
  double Lat = 38.5, Lon = -77.5;  // degrees, east positive
};

struct TBodyPosition {
  int32_t RaMicro = 0, DecMicro = 0;  // millionths of a degree, J2000
  int32_t MagTenths = 0;              // tenths of a magnitude
  bool HasMagnitude = false;
  double Delta = 0, R = 0;            // distance from the observer and from the Sun, au
};

struct TCatalogFileStats {
  bool Opened = false;
  bool ReadError = false;
  long long Lines = 0;    // lines read
  long long Entries = 0;  // entries taken
  long long Skipped = 0;  // element lines that did not parse (headers and blank lines are not counted)
};

class TMinorPlanetCatalog {
 public:
  // Empties the catalogue and reads the files of folder; true when anything was read. A read
  // error or lack of memory counts as failure and leaves the catalogue empty.
  bool Load(const std::string& folder);
  // The single files, appended to the catalogue (Load calls them, then BuildIndex).
  TCatalogFileStats LoadMpcorb(const std::string& path);
  TCatalogFileStats LoadComets(const std::string& path);
  void BuildIndex();
  void Clear();

  int Count() const { return static_cast<int>(Entries.size()); }
  const TMinorEntry& Entry(int index) const { return Entries[static_cast<size_t>(index)]; }
  // Index of the first entry (in file order) whose key equals the text's key or whose name
  // equals the text (letter case ignored); -1 when none, when the text is empty or has a
  // blank at position 2, 3 or 4 ("M 51" is a catalogue designation, not a minor planet).
  int FindEntry(const std::string& text, bool cometsOnly) const;
  bool IsComet(int index) const;
  std::string Name(int index) const;
  std::string KeyText(int index) const;
  // Readable designation, a blank and the name; comets keep their packed designation when
  // packedComets is set.
  std::string LongName(int index, bool packedComets) const;
  TOrbit OrbitOf(int index) const;
  // Position at a universal time Julian date; false for an index outside the catalogue.
  bool PositionAt(int index, double jd, const TObserverSite& site, TBodyPosition& out) const;

  const TCatalogFileStats& MpcorbStats() const { return MpcStats; }
  const TCatalogFileStats& CometStats() const { return CmtStats; }
  // Bytes held by the entries, names and indexes.
  size_t MemoryBytes() const;

 private:
  std::vector<TMinorEntry> Entries;
  std::string Names;
  std::vector<uint32_t> ByKey;   // entry indexes sorted by key, then file order
  std::vector<uint32_t> ByName;  // named entries sorted by the hash of the upper-case name, then file order
  TCatalogFileStats MpcStats, CmtStats;
  // The Earth for the last terrestrial time asked for.
  mutable double EarthJD = -1e300;
  mutable double EarthE[3] = {0, 0, 0}, EarthR = 1;

  void Append(const TMinorEntry& e, const char* name, size_t nameLength);
  int FirstByKey(const char key[8], bool cometsOnly) const;
  int FirstByName(const std::string& upperName, bool cometsOnly) const;
};

// The process-wide catalogue, empty until the dialog's "Open MPCORB" (user interface thread).
TMinorPlanetCatalog& MinorPlanets();

// The folder of the element files: MPCOrbDir, or the user data folder when that is empty;
// ends with "/".
std::string MinorPlanetFolder(const std::string& mpcOrbDir);
// The text of the failure box: "MPCORB.dat - " + notFound + ". " + folder.
std::string CatalogNotFoundText(const std::string& folder, const std::string& notFound = "Not found");

// Greenwich mean sidereal time in degrees 0..360 at a Julian date.
double SiderealTimeDeg(double jd);
