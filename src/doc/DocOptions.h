// The preference fields the document and the operation registry read, in one place. The
// preferences object fills the process-wide instance (DocOptions) when it loads and whenever
// the user changes them; until then the defaults below, which are the preferences' defaults,
// apply. The command line and the tests use the defaults or set fields themselves.
#pragma once

#include <string>

#include "core/ImaBW.h"
#include "core/ImaHeader.h"

enum class TOutsideMode : int { omConstant = 0, omBackground = 1 };

struct TDocOptions : TObservatory {
  // [ImageOptions]
  // Operations work on a duplicate of the image instead of the image itself.
  bool DuplicateOneOps = false;
  // The value of pixels read outside the image by the operations: OutSideValue, or the
  // image's background.
  TOutsideMode OutSideMode = TOutsideMode::omConstant;
  double OutSideValue = 0;

  // [FileOptions]: header keywords written on save.
  bool AddObsKeysOnSave = false;
  bool AddInsKeysOnSave = false;
  // Observatory and instrument keywords do not replace cards already in the header.
  bool DontOverwriteKeys = true;
  bool AddVisuKeys = true;
  bool AddPolyKeys = true;
  // Hours added to the observation time read from the header.
  double FITSTimeOffset = 0;
  // Save view: JPEG quality is 101 - JpegCompress (1 ... 100); the north-east mark is drawn
  // into saved pictures of images with a solution.
  int JpegCompress = 10;
  bool SaveNEMark = false;

  // Views draw the annotations (the process-wide display flag of the annotations).
  bool ShowAnnotations = true;

  // [ObservatoryOptions]: the observatory fields come from TObservatory.

  // Run-time only (never written to disk): the last selection shapes, proposed by later
  // prompts.
  TPlaneRect LastRect{0, 0, 0, 0};
  int RememberedX1 = 0, RememberedY1 = 0, RememberedX2 = 0, RememberedY2 = 0;
};

// The process-wide instance (user interface thread).
TDocOptions& DocOptions();
