// The element files of the minor-planet catalogue and the coordinates dialog's text: the
// input, cut at its first NUL byte, becomes "MPCORB.DAT" and "CometEls.txt"; the catalogue
// is loaded, searched with pieces of the input and asked for positions; the input's first
// line is resolved as typed text.
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzUtil.h"
#include "astro/MpcDesignation.h"
#include "astro/Resolve.h"
#include "astro/uMinorPn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::Setup();
  const std::string all(reinterpret_cast<const char*>(data), size);
  const size_t cut = all.find('\0');
  const std::string mpc = all.substr(0, cut);
  const std::string comets = cut == std::string::npos ? std::string() : all.substr(cut + 1);
  fuzzutil::WriteInput("MPCORB.DAT", reinterpret_cast<const uint8_t*>(mpc.data()), mpc.size());
  fuzzutil::WriteInput("CometEls.txt", reinterpret_cast<const uint8_t*>(comets.data()), comets.size());

  TMinorPlanetCatalog cat;
  (void)cat.Load(fuzzutil::WorkDir());
  const TObserverSite site{true, 45.0, 10.0};
  for (int i = 0; i < cat.Count() && i < 50; ++i) {
    TBodyPosition p;
    (void)cat.PositionAt(i, 2460384.75, site, p);
    (void)cat.PositionAt(i, 2451545.0 + 36525.0 * (i % 7 - 3), TObserverSite(), p);
    (void)cat.LongName(i, i % 2 == 0);
    (void)cat.FindEntry(cat.Name(i), false);
    (void)cat.FindEntry(cat.KeyText(i), i % 3 == 0);
  }
  const std::string line = all.substr(0, std::min<size_t>(all.find('\n'), 120));
  (void)cat.FindEntry(line, false);
  bool provisional;
  (void)QueryKey(line, provisional);
  (void)UnpackMinorKey(line);
  (void)UnpackCometKey(line);
  const TResolveResult r = Resolve(line, 2460384.75, &cat, TFindOptions());
  (void)r.KindText();
  return 0;
}
