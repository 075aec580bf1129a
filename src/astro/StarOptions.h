// The preference fields the star tools read, in one place. The preferences object fills the
// process-wide instances when it loads and whenever the user changes them; until then the
// defaults below, which are the preferences' defaults, apply. The field names are the
// configuration keys of the [StarOptions] and [CameraImageOptions] sections.
#pragma once

#include <cstdint>

struct TStarOptions {
  // Aperture diameter (1..200), gap between aperture and background ring (pixels of radius),
  // background ring width (pixels of diameter).
  int32_t R1 = 7, R2 = 1, R3 = 10;
  // Signal-to-noise model: gain, read-out noise, dark-current term.
  double SNGain = 3.5, SNReadout = 0, SNDarkCurrent = 0;
  // Detection limits of the pointer readout: width band and smallest signal-to-noise ratio.
  double DetectFWMin = 1.2, DetectFWMax = 10.5, DetectSNMin = 1.5;
  // Background ring estimated iteratively (else its median).
  bool IterativeBkg = true;
  // Ring drawing: corner ticks instead of rings at 100 % and below; the gap's and the ring's
  // outer circles.
  bool DrawRingsOnlyZoomed = true, DrawR2 = false, DrawR3 = true;
  int32_t FindCount = 10;

  // The noise variance term of the signal-to-noise ratio.
  double Variance() const { return SNReadout * SNReadout + SNDarkCurrent; }
};

struct TCameraImageOptions {
  // Star marking: the lowest peak of a marked star, and the peak from which a star is marked
  // as saturated.
  int32_t ShowSaturateV1 = 55000, ShowSaturateV2 = 65000;
};

// The process-wide instances (user interface thread).
TStarOptions& StarOptions();
TCameraImageOptions& CameraImageOptions();
