/*
 * Combines a series after reading each frame's mid-exposure time, optionally aligning frames 1
 * onward on frame 0 and dropping those that fail, and optionally shifting each frame's warp by the
 * track's motion since frame 0's time. Only the used frames and their warps reach CombineFrames,
 * whose image errors come back as why. The report holds one entry per input frame.
 */
#include "astro/SeriesCombine.h"

#include <memory>

#include "astro/uMinorPn.h"
#include "core/Errors.h"
#include "core/ImaColor.h"

bool CombineSeries(const std::vector<const TAImage*>& frames, const TSeriesCombineSetup& setup,
                   TAImage& out, TAImage* count, std::vector<TSeriesFrameReport>& report,
                   std::string& why) {
  report.assign(frames.size(), {});
  if (frames.empty()) {
    why = "no frames to combine";
    return false;
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    report[i].HaveTime = MidExposureJD(frames[i]->Header, report[i].MidJD);
    // Marked aligned up front so that, without alignment, every frame is used; with alignment,
    // Align overwrites this for frames 1 onward.
    report[i].Alignment.Found = true;
    if (setup.Track && !report[i].HaveTime) {
      why = "frame " + std::to_string(i + 1) + " has no observation time (DATE-OBS) to follow the track by";
      return false;
    }
  }
  // A single frame needs no alignment and stays used.
  if (setup.Align && frames.size() > 1) {
    TSeriesAligner aligner(*frames[0]);
    report[0].Alignment.Stars = report[0].Alignment.Matched = aligner.ReferenceStars();
    for (size_t i = 1; i < frames.size(); ++i) {
      report[i].Alignment = aligner.Align(*frames[i]);
      // A frame that does not line up would smear the result: it is left out.
      report[i].Used = report[i].Alignment.Found;
    }
  }
  std::vector<const TAImage*> used;
  std::vector<TFrameWarp> warps;
  for (size_t i = 0; i < frames.size(); ++i) {
    TSeriesFrameReport& r = report[i];
    if (!r.Used) continue;
    TFrameWarp w = setup.Align ? r.Alignment.Warp : TFrameWarp();
    if (setup.Track) {
      // Minutes since the first frame: 0.01 day is 14.4 minutes, so VX 0.5 gives TrackX 7.2
      // pixels.
      const double minutes = (r.MidJD - report[0].MidJD) * 1440;
      r.TrackX = setup.VX * minutes;
      r.TrackY = setup.VY * minutes;
      w = w.ShiftedBy(r.TrackX, r.TrackY);
    }
    used.push_back(frames[i]);
    warps.push_back(w);
  }
  try {
    CombineFrames(used, warps, setup.Options, out, count);
  } catch (const EImageError& e) {
    why = e.what();
    return false;
  }
  return true;
}

bool MinorPlanetMotion(const TMinorPlanetCatalog& catalog, const std::string& name,
                       const TAImage& reference, double jd0, double jd1, double& vx, double& vy,
                       std::string& why) {
  if (!reference.HasAstrometry) {
    why = "the first frame has no astrometric solution to place the object by";
    return false;
  }
  if (!(jd1 != jd0)) {
    why = "the frames need two distinct observation times";
    return false;
  }
  // This catalogue search is not limited to comets.
  const int index = catalog.FindEntry(name, false);
  if (index < 0) {
    why = catalog.Count() == 0 ? "no minor planet elements are loaded (MPCORB)"
                               : "\"" + name + "\" is not in the loaded minor planet elements (MPCORB)";
    return false;
  }
  TObserverSite site;
  TBodyPosition p0, p1;
  if (!catalog.PositionAt(index, jd0, site, p0) || !catalog.PositionAt(index, jd1, site, p1)) {
    why = "no position for \"" + name + "\"";
    return false;
  }
  double x0, y0, x1, y1;
  reference.SkyToPixel(p0.RaMicro * 1e-6, p0.DecMicro * 1e-6, x0, y0);
  reference.SkyToPixel(p1.RaMicro * 1e-6, p1.DecMicro * 1e-6, x1, y1);
  // An object moving 12 pixels in x over 0.05 day (72 minutes) gives vx = 0.1667.
  const double minutes = (jd1 - jd0) * 1440;
  vx = (x1 - x0) / minutes;
  vy = (y1 - y0) / minutes;
  return true;
}
