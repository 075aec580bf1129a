// A synthetic solved frame of the Pleiades' field (2 x 1.5 degrees, 9"/px) whose stars stand at
// the index catalogue's places with fluxes from their V magnitudes and a known zero point, every
// fifth 0.8 mag too faint (a variable, a wrong entry), and one object of V 11.37 away from them.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "astro/IndexStars.h"
#include "astro/StarField.h"
#include "core/ImaColor.h"

namespace catalogtest {

inline constexpr double kZeroPoint = 21.3;  // V of a total flux of 1
inline constexpr double kObjectMag = 11.37;

struct TCatalogField {
  std::unique_ptr<TAImage> Image;  // null when the index files are missing
  std::string Index;               // the index file the stars came from
  int Rendered = 0, Wrong = 0;     // catalogue stars drawn, of them too faint
  double ObjectX = 0, ObjectY = 0;
};

inline TCatalogField MakeCatalogField() {
  TCatalogField f;
  startest::TFieldSpec spec;
  spec.Width = 800, spec.Height = 600, spec.Sky = 900, spec.ReadNoise = 5, spec.Integer = false;
  TAImage blank;
  blank.Allocate(spec.Width, spec.Height, false);
  blank.SetDefaultHeader(-32);
  TFitsStrings& h = blank.Header;
  h.WriteString("CTYPE1", "RA---TAN", true);
  h.WriteString("CTYPE2", "DEC--TAN", true);
  h.WriteNumber("CRVAL1", true, 56.75);
  h.WriteNumber("CRVAL2", true, 24.1);
  h.WriteNumber("CRPIX1", true, (spec.Width + 1) / 2.0);
  h.WriteNumber("CRPIX2", true, (spec.Height + 1) / 2.0);
  h.WriteNumber("CD1_1", true, -9.0 / 3600);
  h.WriteNumber("CD1_2", true, 0);
  h.WriteNumber("CD2_1", true, 0);
  h.WriteNumber("CD2_2", true, 9.0 / 3600);
  blank.ReadSolution();
  const TCatalogStars catalogue = IndexStarsInFrame(blank);
  if (!catalogue.Ok) return f;
  f.Index = catalogue.Index;
  auto flux = [](double mag) { return std::pow(10.0, -0.4 * (mag - kZeroPoint)); };
  std::vector<startest::TTrueStar> stars;
  for (const TCatalogStar& c : catalogue.Stars) {
    if (!std::isfinite(c.Mag)) continue;
    const bool off = ++f.Rendered % 5 == 0;
    f.Wrong += off;
    stars.push_back({c.X, c.Y, flux(c.Mag + (off ? 0.8 : 0)), 3.2});
  }
  for (double x = 60; x < spec.Width - 60 && f.ObjectX == 0; x += 13)
    for (double y = 60; y < spec.Height - 60 && f.ObjectX == 0; y += 11) {
      bool clear = true;
      for (const TCatalogStar& c : catalogue.Stars) clear = clear && std::hypot(c.X - x, c.Y - y) > 30;
      if (clear) f.ObjectX = x + 0.3, f.ObjectY = y - 0.2;
    }
  stars.push_back({f.ObjectX, f.ObjectY, flux(kObjectMag), 3.2});
  f.Image = startest::MakeField(spec, stars);
  f.Image->Header = blank.Header;
  f.Image->Header.WriteString("DATE-OBS", "2024-03-15T01:00:00", true);
  f.Image->Header.WriteNumber("EXPTIME", true, 60);
  f.Image->ReadSolution();
  return f;
}

}  // namespace catalogtest
