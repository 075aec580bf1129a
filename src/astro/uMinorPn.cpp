/*
 * The minor planet catalogue's lookups and positions. Entries carry packed 8-byte keys, and their
 * names sit in one shared string. BuildIndex builds two index arrays over the entries, one by key
 * bytes and one by name hash, and must run after the entries are loaded and before any lookup.
 * FindEntry combines key, comet-provisional and name lookups and prefers the lowest entry index.
 * OrbitOf turns an entry's scaled integer elements into an orbit, and PositionAt combines that
 * orbit with the Earth's position, cached per instant, to give equatorial coordinates, distances
 * and magnitude in fixed integer units.
 */
#include "astro/uMinorPn.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "annot/uAnnotate.h"
#include "astro/Calendar.h"
#include "astro/EarthVsop87.h"
#include "astro/MpcDesignation.h"
#include "core/TextTrim.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// Keys compared as big-endian 64-bit numbers sort like their bytes.
uint64_t KeyNumber(const char key[8]) {
  uint64_t v = 0;
  // Each byte is shifted in below the earlier ones, so the first byte that differs decides the
  // comparison, as in a byte-wise compare; the unsigned cast keeps bytes above 127 from setting
  // the higher bits through sign extension.
  for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(key[i]);
  return v;
}

// Letter case is ignored for the ASCII letters, as the catalogue's names are written.
inline char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(const char* a, size_t na, const char* b, size_t nb) {
  // Comparing the lengths first means the loop never reads past the shorter name.
  if (na != nb) return false;
  for (size_t i = 0; i < na; ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// FNV-1a of the upper-case name: the name index is ordered by it, as only equality is asked.
uint64_t NameHash(const char* s, size_t n) {
  uint64_t h = 1469598103934665603ULL;
  for (size_t i = 0; i < n; ++i) {
    // Upper is applied here as in SameName, so "abc" and "ABC" get the same hash and land in the
    // same run of ByName.
    h ^= static_cast<unsigned char>(Upper(s[i]));
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace

void TMinorPlanetCatalog::Clear() {
  // Swapping with empty containers also releases their capacity, which clear() would keep, so
  // MemoryBytes drops to nothing after Clear.
  std::vector<TMinorEntry>().swap(Entries);
  std::string().swap(Names);
  std::vector<uint32_t>().swap(ByKey);
  std::vector<uint32_t>().swap(ByName);
  MpcStats = TCatalogFileStats();
  CmtStats = TCatalogFileStats();
}

void TMinorPlanetCatalog::BuildIndex() {
  const size_t n = Entries.size();
  {
    std::vector<std::pair<uint64_t, uint32_t>> keys(n);
    for (size_t i = 0; i < n; ++i) keys[i] = {KeyNumber(Entries[i].Key), static_cast<uint32_t>(i)};
    // The pairs sort by key number, then by entry index, so entries with equal keys stay in file
    // order within ByKey.
    std::sort(keys.begin(), keys.end());
    ByKey.resize(n);
    for (size_t i = 0; i < n; ++i) ByKey[i] = keys[i].second;
  }
  {
    // By the hash of the upper-case name, then by file order: equal names lie together with
    // the first in the file first.
    std::vector<std::pair<uint64_t, uint32_t>> names;
    names.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const TMinorEntry& e = Entries[i];
      // Unnamed entries are left out of ByName, so FirstByName can never return them.
      if (e.NameLength == 0) continue;
      names.push_back({NameHash(Names.data() + e.NameOffset, e.NameLength), static_cast<uint32_t>(i)});
    }
    std::sort(names.begin(), names.end());
    ByName.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) ByName[i] = names[i].second;
  }
}

int TMinorPlanetCatalog::FirstByKey(const char key[8], bool cometsOnly) const {
  const uint64_t want = KeyNumber(key);
  // Finds the first entry of the run of equal keys; the loop below then takes the first one that
  // passes the comet filter.
  auto it = std::lower_bound(ByKey.begin(), ByKey.end(), want,
                             [this](uint32_t i, uint64_t k) { return KeyNumber(Entries[i].Key) < k; });
  for (; it != ByKey.end() && KeyNumber(Entries[*it].Key) == want; ++it)
    if (!cometsOnly || (Entries[*it].Flags & kMinorComet)) return static_cast<int>(*it);
  return -1;
}

int TMinorPlanetCatalog::FirstByName(const std::string& name, bool cometsOnly) const {
  // An empty name or one longer than 255 characters is never looked up.
  if (name.empty() || name.size() > 255) return -1;
  const uint64_t want = NameHash(name.data(), name.size());
  auto hashOf = [this](uint32_t i) { return NameHash(Names.data() + Entries[i].NameOffset, Entries[i].NameLength); };
  auto it = std::lower_bound(ByName.begin(), ByName.end(), want,
                             [&](uint32_t i, uint64_t h) { return hashOf(i) < h; });
  // Within one hash the entries are in file order; a different name of the same hash is passed over.
  for (; it != ByName.end() && hashOf(*it) == want; ++it) {
    const TMinorEntry& e = Entries[*it];
    if (!SameName(Names.data() + e.NameOffset, e.NameLength, name.data(), name.size())) continue;
    if (!cometsOnly || (e.Flags & kMinorComet)) return static_cast<int>(*it);
  }
  return -1;
}

int TMinorPlanetCatalog::FindEntry(const std::string& textIn, bool cometsOnly) const {
  const std::string text = TrimBlanks(textIn);
  if (text.empty()) return -1;
  for (size_t pos = 1; pos <= 3 && pos < text.size(); ++pos)
    if (text[pos] == ' ') return -1;
  bool provisional = false;
  const std::string key = QueryKey(text, provisional);
  int best = -1;
  // Only a query key of exactly 8 bytes is looked up by key.
  if (key.size() == 8) best = FirstByKey(key.data(), cometsOnly);
  // "C 2020 F3": a comet's provisional designation without its type letter.
  if (cometsOnly) {
    const std::string packed = PackCometProvisional(text);
    if (!packed.empty())
      for (char type : {'C', 'P', 'D', 'X', 'A', 'I'}) {
        const std::string k = type + packed;
        const int i = FirstByKey(k.data(), true);
        if (i >= 0 && (best < 0 || i < best)) best = i;
      }
  }
  const int byName = FirstByName(text, cometsOnly);
  if (byName >= 0 && (best < 0 || byName < best)) best = byName;
  return best;
}

bool TMinorPlanetCatalog::IsComet(int index) const {
  return index >= 0 && index < Count() && (Entry(index).Flags & kMinorComet);
}

std::string TMinorPlanetCatalog::Name(int index) const {
  if (index < 0 || index >= Count()) return "";
  const TMinorEntry& e = Entry(index);
  return Names.substr(e.NameOffset, e.NameLength);
}

std::string TMinorPlanetCatalog::KeyText(int index) const {
  if (index < 0 || index >= Count()) return "";
  return std::string(Entry(index).Key, 8);
}

std::string TMinorPlanetCatalog::LongName(int index, bool packedComets) const {
  if (index < 0 || index >= Count()) return "";
  const std::string key = KeyText(index);
  std::string designation;
  if (IsComet(index))
    designation = packedComets ? TrimBlanks(key) : UnpackCometKey(key);
  else
    designation = UnpackMinorKey(key);
  const std::string name = Name(index);
  return name.empty() ? designation : designation + " " + name;
}

TOrbit TMinorPlanetCatalog::OrbitOf(int index) const {
  // Entry is read without a range check; PositionAt checks the index before calling this.
  const TMinorEntry& e = Entry(index);
  TOrbit o;
  o.T0 = e.T0;
  // Divisions, not products with 1e-7: 10,000,000 units must give an eccentricity of exactly
  // 1 (a parabola), which 1e7 * 1e-7 does not promise.
  o.M0 = e.M0 / 1e5 * kDeg;
  o.AQ = e.AQ;
  o.E = e.Ecc / 1e7;
  o.CosI = e.CosI / 1e7;
  o.SinI = e.SinI / 1e7;
  o.Peri = e.Peri / 1e5 * kDeg;
  o.Node = e.Node / 1e5 * kDeg;
  o.Comet = (e.Flags & kMinorComet) != 0;
  return o;
}

double SiderealTimeDeg(double jd) {
  const double d = jd - 2451545.0;
  const double T = d / 36525.0;
  // The polynomial can go negative for instants well before its epoch; the fmod result then keeps
  // its sign and gets 360 added below.
  double s = 280.46061837 + 360.98564736629 * d + 0.000387933 * T * T - T * T * T / 38710000.0;
  s = std::fmod(s, 360.0);
  return s < 0 ? s + 360.0 : s;
}

bool TMinorPlanetCatalog::PositionAt(int index, double jd, const TObserverSite& site,
                                     TBodyPosition& out) const {
  if (index < 0 || index >= Count() || !std::isfinite(jd)) return false;
  const double jdTT = jd + DeltaTOrbitSeconds(jd) / 86400.0;
  // The Earth's vector is recomputed only when the TT instant changes, so many bodies at one
  // instant share one evaluation; EarthJD, EarthE and EarthR are written even though this method
  // is const.
  if (jdTT != EarthJD) {
    EarthVector(jdTT, EarthE, EarthR);
    EarthJD = jdTT;
  }
  const double* E = EarthE;
  double offset[3] = {0, 0, 0};
  // The site offset places the observer on a spherical Earth of radius kRho in equatorial axes;
  // subtracting it below turns geocentric coordinates into topocentric ones.
  if (site.Parallax) {
    constexpr double kRho = 0.00004260110429283814;  // the Earth's radius in au
    const double theta = (SiderealTimeDeg(jdTT) + site.Lon) * kDeg, phi = site.Lat * kDeg;
    offset[0] = kRho * std::cos(phi) * std::cos(theta);
    offset[1] = kRho * std::cos(phi) * std::sin(theta);
    offset[2] = kRho * std::sin(phi);
  }
  const TOrbit o = OrbitOf(index);
  double p[3], r;
  HeliocentricPosition(o, jdTT - o.T0, p, r);
  const double d0 = std::hypot(p[0] - E[0], p[1] - E[1], p[2] - E[2]);
  // Light time; the Earth stays where it is.
  const double tau = 0.0057755183 * d0 + 1e-9;
  HeliocentricPosition(o, jdTT - o.T0 - tau, p, r);
  const double x = p[0] - E[0], y = p[1] - E[1], z = p[2] - E[2];
  constexpr double kSinEps = 0.397777155931914, kCosEps = 0.917482062069182;
  const double xe = x - offset[0];
  // Rotation about the x axis from ecliptic to equatorial axes, with the site offset removed
  // afterwards.
  const double ye = y * kCosEps - z * kSinEps - offset[1];
  const double ze = y * kSinEps + z * kCosEps - offset[2];
  double alpha = std::atan2(ye, xe);
  if (alpha < 0) alpha += 2 * kPi;
  const double delta = std::atan2(ze, std::hypot(xe, ye));
  const double dist = std::hypot(xe, ye, ze);
  // Elements far outside any real orbit can leave nothing to measure.
  if (!std::isfinite(alpha) || !std::isfinite(delta) || !std::isfinite(dist)) return false;
  constexpr double kMicro = 57295779.51308232;  // millionths of a degree per radian
  // In millionths of a degree, alpha = pi gives 180,000,000; the full circle of 360,000,000 fits
  // in int32_t.
  out.RaMicro = static_cast<int32_t>(std::nearbyint(alpha * kMicro));
  out.DecMicro = static_cast<int32_t>(std::nearbyint(delta * kMicro));
  out.Delta = dist;
  out.R = r;
  const TMinorEntry& e = Entry(index);
  out.HasMagnitude = !(e.Flags & kMinorNoMagnitude);
  double m = 0;
  if (out.HasMagnitude) {
    m = o.Comet ? CometMagnitude(e.Mag1 / 100.0, e.Mag2 / 100.0, r, dist)
                : AsteroidMagnitude(e.Mag1 / 100.0, e.Mag2 / 100.0, r, dist, EarthR);
    if (!std::isfinite(m)) {
      out.HasMagnitude = false;
      m = 0;
    }
  }
  // The clamp keeps the conversion within int32_t; m = 12.34 gives 123, and a missing magnitude
  // gives 0.
  out.MagTenths = static_cast<int32_t>(std::nearbyint(std::clamp(10 * m, -1e6, 1e6)));
  return true;
}

size_t TMinorPlanetCatalog::MemoryBytes() const {
  // Capacities, not sizes, count the memory actually held, including unused reserve.
  return Entries.capacity() * sizeof(TMinorEntry) + Names.capacity() +
         (ByKey.capacity() + ByName.capacity()) * sizeof(uint32_t);
}

TMinorPlanetCatalog& MinorPlanets() {
  // A function-local static: the one catalogue is made on the first call and shared by every
  // caller.
  static TMinorPlanetCatalog catalog;
  return catalog;
}

std::string MinorPlanetFolder(const std::string& mpcOrbDir) {
  std::string folder = mpcOrbDir.empty() ? UserDataFolder() : mpcOrbDir;
  // The slash lets file names be appended directly; an empty folder stays empty.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string CatalogNotFoundText(const std::string& folder, const std::string& notFound) {
  // For example, notFound "not found" and folder "/data/" give "MPCORB.dat - not found. /data/".
  return "MPCORB.dat - " + notFound + ". " + folder;
}
