/*
 * Builds the marks drawn over a solved image: the built-in bright stars that fall inside the
 * frame, and the index catalogue's stars, where any star matching a bright star is folded into
 * that bright star's mark. When the header gives a time and a catalogue is passed, it adds minor
 * planets and comets at mid-exposure. The marks stay in those three groups in that order, with the
 * first and last sorted by magnitude; SkyMarkAt picks a mark by pixel and SkyMarkText describes
 * one.
 */
#include "astro/SkyOverlay.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "astro/BrightStars.h"
#include "astro/Resolve.h"
#include "astro/SeriesAlign.h"
#include "core/ImaColor.h"

namespace {

// "al dhanab" -> "Al Dhanab".
std::string TitleCase(const char* name) {
  std::string s = name;
  bool start = true;
  for (char& c : s) {
    if (start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    start = c == ' ' || c == '-';
  }
  return s;
}

// Magnitudes ascending, unknown ones last; equal ones keep their order.
void SortByMagnitude(std::vector<TSkyMark>::iterator begin, std::vector<TSkyMark>::iterator end) {
  std::stable_sort(begin, end, [](const TSkyMark& a, const TSkyMark& b) {
    // Unknown magnitudes are NaN, which compares false: a sorts first only when it alone is known,
    // and two unknowns count as equal so their order stands.
    if (std::isnan(a.Mag) || std::isnan(b.Mag)) return !std::isnan(a.Mag) && std::isnan(b.Mag);
    return a.Mag < b.Mag;
  });
}

// A bright star and its index star are one object when this close (arcseconds): the names'
// positions are Hipparcos ones at J2000, Tycho-2's agree to well under this.
constexpr double kSameStarArcsec = 20;

}  // namespace

TSkyOverlay BuildSkyOverlay(const TAImage& image, const TMinorPlanetCatalog* catalog,
                            const TSkyOverlayOptions& options) {
  TSkyOverlay o;
  double cra, cdec, radius;
  if (!image.HasAstrometry || !FrameCircle(image, cra, cdec, radius)) {
    o.Message = "The image has no astrometric solution: solve it first";
    return o;
  }
  // A little beyond the corners; the pixel test decides.
  radius = std::min(radius * 1.02, 90.0);
  // The cheap separation test runs first; then comes the exact projection, which may fail and
  // fills X and Y, and last the bounds test.
  auto place = [&](TSkyMark& m) {
    return SkySeparation(cra, cdec, m.Ra, m.Dec) <= radius && image.SkyToPixelExact(m.Ra, m.Dec, m.X, m.Y) &&
           PixelInFrame(image, m.X, m.Y);
  };

  for (int i = 0; i < kBrightStarCount; ++i) {
    const TBrightStar& b = kBrightStars[i];
    if (!b.Known) continue;
    TSkyMark m;
    m.Kind = TSkyMarkKind::BrightStar;
    m.Name = TitleCase(b.Name);
    m.Ra = b.RaHours * 15.0;
    m.Dec = b.DecDeg;
    // Two names for one star: the first (the lookup's order) stays.
    bool twice = false;
    // Marks less than one arcsecond apart count as the same star.
    for (const TSkyMark& seen : o.Marks) twice = twice || SkySeparation(seen.Ra, seen.Dec, m.Ra, m.Dec) * 3600 < 1;
    if (!twice && place(m)) o.Marks.push_back(m);
  }
  const size_t brightCount = o.Marks.size();

  const TCatalogStars stars = IndexStarsInFrame(image, options.StarMagLimit, options.MaxStars, options.IndexFolder);
  o.Index = stars.Index;
  o.StarsMessage = stars.Ok ? "" : stars.Message;
  // The index's record of a named star (the nearest within reach) gives the name its magnitude
  // instead of a second ring; a close companion keeps its own.
  std::vector<bool> named(stars.Stars.size(), false);
  // Bright stars claim index stars in their list order, each index star at most once, so a bright
  // star whose nearest neighbour was taken gets the next one within 20 arcseconds, or else keeps
  // no magnitude.
  for (size_t b = 0; b < brightCount; ++b) {
    TSkyMark& m = o.Marks[b];
    int nearest = -1;
    double best = kSameStarArcsec;
    for (size_t i = 0; i < stars.Stars.size(); ++i) {
      const double d = SkySeparation(m.Ra, m.Dec, stars.Stars[i].Ra, stars.Stars[i].Dec) * 3600;
      if (d < best && !named[i]) {
        best = d;
        nearest = static_cast<int>(i);
      }
    }
    if (nearest < 0) continue;
    named[static_cast<size_t>(nearest)] = true;
    m.Mag = stars.Stars[static_cast<size_t>(nearest)].Mag;
  }
  // Unclaimed index stars keep the pixel positions the index query gave, without going through
  // place.
  for (size_t i = 0; i < stars.Stars.size(); ++i) {
    if (named[i]) continue;
    const TCatalogStar& s = stars.Stars[i];
    TSkyMark m;
    m.Kind = TSkyMarkKind::Star;
    m.Mag = s.Mag;
    m.Ra = s.Ra;
    m.Dec = s.Dec;
    m.X = s.X;
    m.Y = s.Y;
    o.Marks.push_back(m);
  }
  // Only the bright stars are sorted here; the index stars keep the order the index gave.
  SortByMagnitude(o.Marks.begin(), o.Marks.begin() + static_cast<long>(brightCount));

  o.HasTime = MidExposureJD(image.Header, o.MidJD);
  if (o.HasTime && catalog) {
    const size_t first = o.Marks.size();
    for (int i = 0; i < catalog->Count(); ++i) {
      TBodyPosition p;
      if (!catalog->PositionAt(i, o.MidJD, options.Site, p)) continue;
      TSkyMark m;
      m.Kind = catalog->IsComet(i) ? TSkyMarkKind::Comet : TSkyMarkKind::MinorPlanet;
      m.Ra = p.RaMicro / 1e6;
      m.Dec = p.DecMicro / 1e6;
      if (!place(m)) continue;
      m.Name = catalog->LongName(i, false);
      if (p.HasMagnitude) m.Mag = p.MagTenths / 10.0;
      o.Marks.push_back(m);
    }
    // Sorting starts at first, so the star groups are left untouched.
    SortByMagnitude(o.Marks.begin() + static_cast<long>(first), o.Marks.end());
  }
  o.Ok = true;
  return o;
}

int SkyMarkAt(const TSkyOverlay& overlay, double x, double y, double radius) {
  int best = -1;
  double bestD = radius;
  for (size_t i = 0; i < overlay.Marks.size(); ++i) {
    const double d = std::hypot(overlay.Marks[i].X - x, overlay.Marks[i].Y - y);
    // The test is inclusive, so a mark at exactly radius counts, and among equally near marks the
    // last one wins; the result is -1 when none lies within reach.
    if (d <= bestD) {
      bestD = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

const char* SkyMarkKindName(TSkyMarkKind kind) {
  switch (kind) {
    case TSkyMarkKind::BrightStar: return "bright star";
    case TSkyMarkKind::Star: return "star";
    case TSkyMarkKind::MinorPlanet: return "minor planet";
    case TSkyMarkKind::Comet: return "comet";
  }
  // Reached only for a value outside the named kinds.
  return "star";
}

std::string SkyMarkText(const TSkyMark& m) {
  std::string s;
  if (!m.Name.empty())
    s = m.Name;
  else {
    s = SkyMarkKindName(m.Kind);
    s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  }
  if (!std::isnan(m.Mag)) {
    char buf[32];
    const bool stars = m.Kind == TSkyMarkKind::BrightStar || m.Kind == TSkyMarkKind::Star;
    // Stars show a V magnitude to two decimals and solar-system bodies an m to one, e.g. ", V =
    // 0.03" against ", m = 9.5".
    std::snprintf(buf, sizeof buf, stars ? ", V = %.2f" : ", m = %.1f", m.Mag);
    s += buf;
  }
  const auto labels = PositionLabels(m.Ra, m.Dec);
  s += ", RA " + labels[0] + ", Dec " + labels[3];
  return s;
}
