// A series combined in one call, as the viewer's Image > "Combine" and "Track and combine"
// run it: optionally aligned on the first frame (frames that do not align are left out),
// optionally shifted along a moving object's track, then combined.
//
// The motion of a minor planet comes from its orbit: its positions at the first and the last
// frame's times, placed through the first frame's astrometric solution.
#pragma once

#include <string>
#include <vector>

#include "astro/SeriesAlign.h"
#include "ops/IPCombine.h"

class TMinorPlanetCatalog;

struct TSeriesCombineSetup {
  TCombineOptions Options;
  bool Align = false;
  bool Track = false;
  double VX = 0, VY = 0;  // the track, first frame's pixels per minute (x right, y up)
};

struct TSeriesFrameReport {
  bool Used = true;
  TFrameAlignment Alignment;  // Found for every frame when not aligning
  bool HaveTime = false;
  double MidJD = 0;
  double TrackX = 0, TrackY = 0;  // the track's shift, first frame's pixels
};

// Combines frames (the first is the reference) into out (and count, when given). False with
// why for a series that cannot be combined: no time to follow a track by, fewer than one frame
// left after alignment, frames that do not fit together.
bool CombineSeries(const std::vector<const TAImage*>& frames, const TSeriesCombineSetup& setup,
                   TAImage& out, TAImage* count, std::vector<TSeriesFrameReport>& report,
                   std::string& why);

// The pixel motion (per minute, first frame's pixels) of catalogue entry name between the
// Julian dates jd0 and jd1, through reference's astrometric solution. False with why without
// a solution, an entry of that name, or two distinct times.
bool MinorPlanetMotion(const TMinorPlanetCatalog& catalog, const std::string& name,
                       const TAImage& reference, double jd0, double jd1, double& vx, double& vy,
                       std::string& why);
