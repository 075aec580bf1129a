// nubila_ephem: the in-process half of bench/compare_ephem.py. It makes a synthetic
// "MPCORB.DAT" of the full catalogue's size and times loading it and resolving its last entry.
//
//   nubila_ephem make DIR [LINES]   DIR/MPCORB.DAT with LINES element lines (default 1,400,000),
//                                   kept when it is already there with that many lines
//   nubila_ephem load DIR           one load: "load_ms", "entries", "skipped", memory per entry
//   nubila_ephem resolve DIR N      load, then N rounds of Resolve of the last entry by number
//                                   and by name: medians in microseconds
// Figures are printed as "name value" lines.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "astro/MpcDesignation.h"
#include "astro/Resolve.h"
#include "astro/uMinorPn.h"

namespace {

double Now() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long RssBytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * ::sysconf(_SC_PAGESIZE);
}

long PeakRssBytes() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss * 1024L;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One element line as the Minor Planet Center writes them, with varied elements.
std::string Line(long i) {
  const long n = i + 1;
  const bool numbered = n <= 750000;
  std::string desig, readable;
  if (numbered) {
    desig = PackNumber(n);
    readable.assign(1, '(');
    readable += std::to_string(n);
    readable += ") ";
    readable += n % 40 == 0 ? "Name" : "2001 AB";
    readable += std::to_string(n % 40 == 0 ? n : n % 600);
  } else {
    const long k = n - 750000;
    const char half = "ABCDEFGHJKLMNOPQRSTUVWXY"[k % 24];
    const char second = "ABCDEFGHJKLMNOPQRSTUVWXYZ"[(k / 24) % 25];
    const long cycle = (k / 600) % 620;
    readable = std::to_string(1990 + (k / 372000) % 35) + " " + half + second + (cycle ? std::to_string(cycle) : "");
    desig = PackProvisional(readable);
  }
  const double a = 1.5 + (n % 3571) * 0.001, e = (n % 997) * 0.0005, M = std::fmod(n * 7.31, 360.0);
  char buf[400];
  std::snprintf(buf, sizeof buf,
                "%-7s %5.2f %5.2f K2455 %9.5f  %9.5f  %9.5f  %9.5f  %9.7f %11.8f %11.7f  0 MPO123456  1234  12 1801-2024 0.60 M-v 30k MPCLINUX   0000",
                desig.c_str(), 8 + (n % 1000) * 0.01, 0.15, M, std::fmod(n * 3.7, 360.0), std::fmod(n * 1.3, 360.0),
                (n % 300) * 0.1, e, 0.9856076686 / (a * std::sqrt(a)), a);
  std::string line = buf;
  line.resize(166, ' ');
  char tail[64];
  std::snprintf(tail, sizeof tail, "%-28s 20240101", readable.c_str());
  return line + tail;
}

int Make(const std::string& dir, long lines) {
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/MPCORB.DAT";
  const std::string stamp = dir + "/MPCORB.lines";
  std::ifstream s(stamp);
  long have = 0;
  if (s >> have && have == lines && std::filesystem::exists(path)) return 0;
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return 1;
  std::fputs("MINOR PLANET CENTER ORBIT DATABASE (MPCORB)\n(a synthetic file of the real one's size)\n", f);
  std::fputs(std::string(202, '-').c_str(), f);
  std::fputc('\n', f);
  for (long i = 0; i < lines; ++i) {
    const std::string l = Line(i);
    std::fputs(l.c_str(), f);
    std::fputc('\n', f);
  }
  if (std::fclose(f) != 0) return 1;
  std::ofstream(stamp) << lines;
  std::printf("bytes %ld\n", static_cast<long>(std::filesystem::file_size(path)));
  return 0;
}

int Load(const std::string& dir) {
  TMinorPlanetCatalog cat;
  const long before = RssBytes();
  const double t0 = Now();
  if (!cat.Load(dir)) return 1;
  const double ms = Now() - t0;
  const long after = RssBytes();
  const double n = cat.Count();
  std::printf("load_ms %.1f\nentries %d\nskipped %lld\n", ms, cat.Count(),
              cat.MpcorbStats().Skipped + cat.CometStats().Skipped);
  std::printf("rss_per_entry %.1f\nheld_per_entry %.1f\npeak_rss_per_entry %.1f\n", (after - before) / n,
              cat.MemoryBytes() / n, (PeakRssBytes() - before) / n);
  return 0;
}

int ResolveRounds(const std::string& dir, int rounds) {
  TMinorPlanetCatalog& cat = MinorPlanets();
  if (!cat.Load(dir)) return 1;
  const int last = cat.Count() - 1;
  const std::string byKey = UnpackMinorKey(cat.KeyText(last));
  std::string number = byKey;
  if (!number.empty() && number.front() == '(') number = number.substr(1, number.size() - 2);
  // A named body near the end for the name search.
  int named = last;
  while (named > 0 && cat.Name(named).empty()) --named;
  const std::string name = cat.Name(named);
  std::vector<double> k, m;
  const double jd = 2460384.75;
  for (int r = 0; r < rounds; ++r) {
    double t0 = Now();
    TResolveResult a = Resolve(number, jd + r * 1e-3, &cat, TFindOptions());
    double t1 = Now();
    TResolveResult b = Resolve(name, jd + r * 1e-3, &cat, TFindOptions());
    double t2 = Now();
    if (!a.Resolved || a.MinorPlanetIndex != last || !b.Resolved) {
      std::fprintf(stderr, "nubila_ephem: the last entry did not resolve (%s, %s)\n", number.c_str(), name.c_str());
      return 1;
    }
    k.push_back((t1 - t0) * 1000.0);
    m.push_back((t2 - t1) * 1000.0);
  }
  std::printf("resolve_key_us %.2f\nresolve_name_us %.2f\n", Median(k), Median(m));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() >= 2 && a[0] == "make") return Make(a[1], a.size() > 2 ? std::atol(a[2].c_str()) : 1400000);
  if (a.size() == 2 && a[0] == "load") return Load(a[1]);
  if (a.size() == 3 && a[0] == "resolve") return ResolveRounds(a[1], std::max(1, std::atoi(a[2].c_str())));
  std::fputs("usage: nubila_ephem make DIR [LINES] | load DIR | resolve DIR N\n", stderr);
  return 2;
}
