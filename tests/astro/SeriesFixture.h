// A synthetic series of frames of one star field: each frame turned and moved a little against
// the first, with its own noise, a mid-exposure time in its header, and one faint object
// moving at a known rate across the field.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "astro/StarField.h"
#include "core/ImaColor.h"

namespace seriestest {

struct TSeriesFrameTruth {
  double Angle = 0;      // degrees the frame's stars turn counter-clockwise about the centre
  double TX = 0, TY = 0;  // then moved by
  double Minutes = 0;    // mid-exposure time after the first frame's
};

struct TSeries {
  int Width = 320, Height = 320;
  std::vector<startest::TTrueStar> Stars;  // in the first frame's pixels
  std::vector<TSeriesFrameTruth> Frames;
  // The mover: at (MoverX, MoverY) of the first frame's pixels at its time, moving VX, VY
  // pixels per minute in those pixels.
  double MoverX = 100, MoverY = 180, VX = 0.9, VY = -0.45, MoverFlux = 2500;
  // Or, when given, the mover's place in each frame's time (first frame's pixels).
  std::vector<double> MoverXs, MoverYs;
  double ExposureSeconds = 60;

  // Where a point of the first frame's pixels lies in frame i.
  void ToFrame(size_t i, double x, double y, double& u, double& v) const {
    const TSeriesFrameTruth& f = Frames[i];
    const double a = f.Angle * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
    const double cx = Width / 2, cy = Height / 2;
    u = cx + c * (x - cx) - s * (y - cy) + f.TX;
    v = cy + s * (x - cx) + c * (y - cy) + f.TY;
  }
  double MoverXAt(size_t i) const { return i < MoverXs.size() ? MoverXs[i] : MoverX + VX * Frames[i].Minutes; }
  double MoverYAt(size_t i) const { return i < MoverYs.size() ? MoverYs[i] : MoverY + VY * Frames[i].Minutes; }

  // Frame i's gnomonic solution (TAImage::Astrometry's terms) from the first frame's: its
  // pixels taken back to the first frame's, then through that solution.
  void FrameSolution(size_t i, const double first[8], double out[8]) const {
    const TSeriesFrameTruth& f = Frames[i];
    const double t = f.Angle * 3.14159265358979323846 / 180, c = std::cos(t), s = std::sin(t);
    const double cx = Width / 2, cy = Height / 2;
    // First-frame (x, y) = (c u + s v + x0, -s u + c v + y0) of frame pixel (u, v).
    const double x0 = cx - c * (cx + f.TX) - s * (cy + f.TY), y0 = cy + s * (cx + f.TX) - c * (cy + f.TY);
    out[0] = first[0];
    out[1] = first[1];
    for (int row = 2; row <= 5; row += 3) {
      const double a = first[row], b = first[row + 1];
      out[row] = a * c - b * s;
      out[row + 1] = a * s + b * c;
      out[row + 2] = a * x0 + b * y0 + first[row + 2];
    }
  }

  std::unique_ptr<TAImage> Frame(size_t i, bool withMover = true) const {
    std::vector<startest::TTrueStar> stars;
    for (const startest::TTrueStar& s : Stars) {
      startest::TTrueStar t = s;
      ToFrame(i, s.X, s.Y, t.X, t.Y);
      stars.push_back(t);
    }
    if (withMover) {
      startest::TTrueStar m;
      ToFrame(i, MoverXAt(i), MoverYAt(i), m.X, m.Y);
      m.Flux = MoverFlux;
      m.Fwhm = 3;
      stars.push_back(m);
    }
    startest::TFieldSpec spec;
    spec.Width = Width;
    spec.Height = Height;
    spec.Sky = 800;
    spec.ReadNoise = 6;
    spec.Integer = false;
    spec.Seed = 100 + i;
    auto im = startest::MakeField(spec, stars);
    im->SetDefaultHeader(-32);
    // Start 2024-03-15 01:00:00 UT; each frame's start is its mid-exposure time less half the
    // exposure.
    const double startSeconds = 3600 + Frames[i].Minutes * 60 - ExposureSeconds / 2;
    const int hh = static_cast<int>(startSeconds / 3600), mm = static_cast<int>(std::fmod(startSeconds, 3600) / 60);
    const double ss = startSeconds - hh * 3600 - mm * 60;
    char date[40];
    std::snprintf(date, sizeof date, "2024-03-15T%02d:%02d:%06.3f", hh, mm, ss);
    im->Header.WriteString("DATE-OBS", date, true);
    im->Header.WriteNumber("EXPTIME", true, ExposureSeconds);
    return im;
  }
};

// Five frames: small shifts and turns, two minutes apart.
inline TSeries FiveFrames() {
  TSeries s;
  // No star near the mover's path, so that its light is its own.
  for (const startest::TTrueStar& t : startest::GridStars(s.Width, s.Height, 26, 3.0, false, 7, 8000, 300000))
    if (std::hypot(t.X - 104, t.Y - 178) > 16) s.Stars.push_back(t);
  const TSeriesFrameTruth frames[] = {{0, 0, 0, 0},
                                      {0.8, 3.4, -2.2, 2},
                                      {-0.6, -4.7, 1.3, 4},
                                      {1.5, 1.25, 5.6, 6},
                                      {-1.1, -2.3, -3.9, 8}};
  s.Frames.assign(std::begin(frames), std::end(frames));
  return s;
}

// A plain solution: north up, east left, 1"/px about the centre, at RA 150 deg, Dec 20 deg.
inline void SolveNorthUp(TAImage& im) {
  const double rad = 3.14159265358979323846 / 180, s = 1.0 / 3600 * rad;
  const double cx = im.Width() / 2.0, cy = im.Height() / 2.0;
  const double v[8] = {150 * rad, 20 * rad, -s, 0, s * cx, 0, s, -s * cy};
  std::copy(v, v + 8, im.Astrometry);
  im.HasAstrometry = true;
}

}  // namespace seriestest
