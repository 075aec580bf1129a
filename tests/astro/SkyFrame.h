// A blank frame with a known gnomonic solution written as the usual WCS cards, and the pixel
// of a sky position through that solution computed here (not through the engine).
#pragma once

#include <cmath>

#include "core/ImaColor.h"

namespace skyframe {

struct TFrame {
  int W = 800, H = 600;
  double Ra = 0, Dec = 0;            // at the frame's centre, degrees
  double Scale = 10, Rotation = 0;   // "/px; degrees
  bool Flipped = false;              // east to the right

  // CD, degrees per pixel.
  void Cd(double cd[4]) const {
    const double s = Scale / 3600, c = std::cos(Rotation * M_PI / 180), n = std::sin(Rotation * M_PI / 180);
    const double east = Flipped ? 1 : -1;
    cd[0] = east * s * c;
    cd[1] = s * n;
    cd[2] = -east * s * n;
    cd[3] = s * c;
  }

  // A flat frame of this size with the solution.
  void Make(TAImage& im) const {
    im.Allocate(W, H, false);
    im.SetDefaultHeader(-32);
    im.Fill(100);
    Solve(im);
  }

  // The solution's cards written into im's header (of this size) and read.
  void Solve(TAImage& im) const {
    double cd[4];
    Cd(cd);
    TFitsStrings& hd = im.Header;
    hd.WriteString("CTYPE1", "RA---TAN", true);
    hd.WriteString("CTYPE2", "DEC--TAN", true);
    hd.WriteNumber("CRVAL1", true, Ra);
    hd.WriteNumber("CRVAL2", true, Dec);
    hd.WriteNumber("CRPIX1", true, (W + 1) / 2.0);
    hd.WriteNumber("CRPIX2", true, (H + 1) / 2.0);
    hd.WriteNumber("CD1_1", true, cd[0]);
    hd.WriteNumber("CD1_2", true, cd[1]);
    hd.WriteNumber("CD2_1", true, cd[2]);
    hd.WriteNumber("CD2_2", true, cd[3]);
    im.ReadSolution();
  }

  // The 0-based pixel of (ra, dec); false behind the tangent plane.
  bool Pixel(double ra, double dec, double& x, double& y) const {
    const double k = M_PI / 180, a = ra * k, d = dec * k, a0 = Ra * k, d0 = Dec * k;
    const double h = std::sin(d0) * std::sin(d) + std::cos(d0) * std::cos(d) * std::cos(a - a0);
    if (h <= 0) return false;
    const double xi = std::cos(d) * std::sin(a - a0) / h / k;
    const double eta = (std::cos(d0) * std::sin(d) - std::sin(d0) * std::cos(d) * std::cos(a - a0)) / h / k;
    double cd[4];
    Cd(cd);
    const double det = cd[0] * cd[3] - cd[1] * cd[2];
    x = (W - 1) / 2.0 + (cd[3] * xi - cd[1] * eta) / det;
    y = (H - 1) / 2.0 + (cd[0] * eta - cd[2] * xi) / det;
    return true;
  }
};

}  // namespace skyframe
