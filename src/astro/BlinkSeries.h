// The frames of a blink: a series put in time order and brought onto its first frame, so that
// what stays on the screen while the frames change is the sky and what jumps is what moved.
//
// Every frame gets its own copy to show (aligned by the series aligner, or as it is when it
// does not align), so that its view range can be set without touching the open image; the
// difference against the first frame is made when it is first asked for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ops/IPCombine.h"

class TAImage;

struct TBlinkFrame {
  int Input = 0;           // position in the list given
  bool HaveTime = false;
  double MidJD = 0;        // mid-exposure, universal time
  std::string Time;        // DATE-OBS as written (with TIME-OBS when the date has no time)
  bool Aligned = false;    // the first frame counts as aligned
  TFrameWarp Warp;         // first frame's pixel -> this frame's pixel (identity unless aligned)
  std::string Note;        // why the frame is shown unaligned
  std::unique_ptr<TAImage> Shown;       // what the window shows for this frame
  std::unique_ptr<TAImage> Difference;  // Shown minus the first frame's, once made
};

// The frames in order of mid-exposure time (those without a readable time after the others,
// in the order given), each aligned on the first.
std::vector<TBlinkFrame> PrepareBlinkSeries(const std::vector<const TAImage*>& images);

// frame minus reference pixel by pixel (each plane; blank where either is blank), floating
// point with frame's header; false when the two differ in size or colour-ness.
bool MakeDifferenceImage(const TAImage& frame, const TAImage& reference, TAImage& out);
