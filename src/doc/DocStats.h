// The statistics of a document's image or of its selection, with the text the statistics
// window shows line by line. The window fills its memo with Text() and grows by 12 pixels per
// ExtraLines; nubila-cli stats prints the same report as JSON.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/AreaStats.h"

class TAstroDocument;

// The interface translation (the identity when none is given).
using TTranslate = std::function<std::string(const std::string&)>;

enum class TStatsAreaKind { Image, Rectangle, Mask };

struct TStatsLine {
  std::string Label;  // as written here; Text() translates all but "Background"
  std::string Value;
};

struct TStatisticsReport {
  std::string Name;     // the file name of the document
  std::string Path;     // its folder with the trailing separator
  TStatsAreaKind Area = TStatsAreaKind::Image;
  TPlaneRect Rect;      // the rectangle examined (the whole image without a rectangle)
  int Width = 0, Height = 0;
  double MaskPercent = 0;  // selected pixels against the image's pixel count
  TAreaStatistics Stats;
  float Background = 0;  // as shown: the image's own without a selection
  bool HasFieldOfView = false;
  double FieldWidthArcmin = 0, FieldHeightArcmin = 0, NorthAngle = 0;
  double ScaleX = 0, ScaleY = 0;  // arcseconds per pixel
  bool HasCentre = false;         // from the astrometric solution
  bool HasTelescope = false;      // from the header's pointing
  double CentreRa = 0, CentreDec = 0;  // degrees
  std::vector<TStatsLine> Lines;
  int ExtraLines = 0;

  // "Statistics NAME", with " (Rectangle)" or " (Mask)".
  std::string Caption(const TTranslate& tr = {}) const;
  // The memo: one AlignStr(label) + value line each, joined by line breaks.
  std::string Text(const TTranslate& tr = {}) const;
};

// The label column: " %-17.17s  " of label + "  .................", so that every value starts
// in column 21 (characters, not bytes, are counted).
std::string AlignStr(const std::string& label);

// "%.2d %.2d %.2d.%.1d" of a right ascension in degrees (rounded to a tenth of a second) and
// sign + "%.2d %.2d %.2d" of a declination (rounded to an arcsecond).
std::string CentreRaText(double raDeg);
std::string CentreDecText(double decDeg);

// Recomputes the image's minimum, maximum and background, then examines the rectangle
// selection (when one is active, the mask applied within it when there is one), else the
// mask selection, else the whole image.
TStatisticsReport StatisticsReport(TAstroDocument& doc);
