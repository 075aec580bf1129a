// Aligning a series of frames on a reference frame, and following a moving object through it.
//
// Alignment: the star pattern search (PatternFinder) finds how each frame is turned and moved
// against the reference from the brightest stars; the transform is then fitted again by least
// squares over every star the two frames share (a few hundred, not the thirty of the pattern),
// which is what brings it to a few hundredths of a pixel. The result is a warp from reference
// pixels to frame pixels, ready for resampling or combining (ops/IPCombine.h).
//
// Tracking: a motion in arcseconds per minute at a position angle (north through east) becomes
// pixels per minute through the reference frame's astrometric solution, or through a plain
// scale for an unsolved frame (north up, east left); each frame's mid-exposure time then gives
// the shift that brings the object back to where it stood in the reference.
#pragma once

#include <memory>
#include <string>

#include "astro/uPhotom.h"
#include "ops/IPCombine.h"

class TAImage;
class TFitsStrings;

struct TFrameAlignment {
  bool Found = false;
  TFrameWarp Warp;        // reference pixel -> frame pixel
  double DX = 0, DY = 0;  // where the reference's centre lies in the frame, less the centre
  double Rotation = 0;    // degrees the frame's stars are turned, counter-clockwise
  double Scale = 1;       // frame pixels per reference pixel
  int Stars = 0;          // stars found in the frame
  int Matched = 0;        // stars of the final fit
  double Residual = 0;    // RMS distance of those stars after the fit, pixels
  std::string Note;       // why a frame was not aligned
};

class TSeriesAligner {
 public:
  // Finds the reference's stars once (at most maxStars, brightest first).
  explicit TSeriesAligner(const TAImage& reference, int maxStars = 300);
  ~TSeriesAligner();
  // The frame's transform against the reference; a frame of another size, or one whose stars
  // do not match, is not Found (Note says why).
  TFrameAlignment Align(const TAImage& frame) const;
  int ReferenceStars() const;

 private:
  std::unique_ptr<TStarList> Reference;
  int Width = 0, Height = 0, MaxStars = 0;
};

// The middle of the exposure as a Julian date (universal time): DATE-OBS (with TIME-OBS or UT
// when the date holds no time) plus half of EXPTIME (or EXPOSURE) seconds. False without a
// readable DATE-OBS.
bool MidExposureJD(const TFitsStrings& header, double& jd);

// Pixels per minute (x right, y up) of a motion of rate arcseconds per minute at position angle
// pa degrees (from north through east): through image's astrometric solution (false without
// one), or through scale arcseconds per pixel with north up and east left.
bool MotionPixelsFromSolution(const TAImage& image, double rate, double pa, double& vx, double& vy);
void MotionPixelsFromScale(double scale, double rate, double pa, double& vx, double& vy);
