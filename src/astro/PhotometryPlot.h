// The photometry plot of a text table: one point per line of numbers (an observation time,
// the flux of the target star and optionally fluxes of comparison stars), magnitude against
// time or against the line's running number. This is everything the graph window shows and
// does short of drawing: the chart window only puts these numbers on its axes.
#pragma once

#include <string>
#include <vector>

// The date scale of the options dialog ("MJD", "JD", "UT").
enum class TDateMode : int { MJD = 0, JD = 1, UT = 2 };

struct TPhotometryPoint {
  double X = 0, Y = 0;  // abscissa (date or running number), magnitude
  std::string Label;    // the calendar date and time in UT mode, else empty
  int Line = 0;         // the table line it comes from, 1-based
};

struct TPhotometrySeries {
  // "Instrumental magnitude", "Differential magnitude" or "Differential ensemble magnitude"
  // (by the first plotted line's count of numbers), then " + " and the offset ("%6.3f") when
  // the offset is not 0; "Graph" when nothing was plotted.
  std::string Title = "Graph";
  std::vector<TPhotometryPoint> Points;
  // A flat curve (at least two points, all of one magnitude) gets two hidden points one
  // magnitude above and below, so that the magnitude axis spans two magnitudes; they are null
  // points of the chart (not drawn, no marker, not clickable).
  std::vector<TPhotometryPoint> Hidden;
  // Lines that gave no point: not empty and not a "#" comment, but not starting with a digit,
  // or with fewer than two numbers, or giving no finite magnitude.
  int Skipped = 0;
  TDateMode DateMode = TDateMode::MJD;
  double Offset = 0;
  // The magnitude axis is inverted (brighter, smaller magnitudes higher).
  static constexpr bool InvertedMagnitudeAxis = true;
};

// The defaults of the options dialog "Photometry plot" (kept for the run by the window).
struct TPhotometryOptions {
  double MagnitudeOffset = 15;  // -100 ... 100, step 0.1
  TDateMode DateMode = TDateMode::MJD;
  std::string Format = "yy/mm/dd hh:nn:ss";
};

// Reads the table. A line counts when, trimmed, it starts with a digit and holds at least two
// numbers N1, N2, ... (the program's number scanner: "," or "." as decimal point, at most 100
// numbers): the flux ratio r is N2, or N2 over the mean of N3 ... Nm (a mean below 1e-12 taken
// as 1e-12), a ratio below 1e-12 taken as 1e-12; y = offset - 2.5 log10 r; x is the date of N1
// (MJD = N1 - 2400000.5, or N1 - 2400000 for JD and UT) or, when N1 is 0, the running number of
// the point. Nothing in the text can make it fail.
TPhotometrySeries PlotPhotometry(const std::vector<std::string>& lines, TDateMode mode,
                                 const std::string& format, double offset);

// The message for skipped lines ("" when none).
std::string SkippedLinesMessage(const TPhotometrySeries& series);

// The information box of a click on point i (title "Point"): "Magnitude = %7.4f" and a line
// with the dates (MJD, JD and the UT calendar form) when the point has a date, else
// "Image #" and its number.
std::string PointInfoText(const TPhotometrySeries& series, int i);

// Save as text: "; Celestor graph file" and one magnitude a line (up to 15 significant digits).
std::vector<std::string> GraphTextLines(const TPhotometrySeries& series);
// The chosen save name with ".txt" (text) or ".bmp" (picture) appended when it has no
// extension.
std::string GraphSavePath(const std::string& name, bool asText);

// A Julian date as calendar date and time in the style of a date format: yyyy, yy, m, mm,
// mmm, mmmm, d, dd, h, hh, n, nn (m right after an hour is minutes too), s, ss, z, zzz,
// "/" and ":" as separators, text in quotes literal. The date is taken as the day count
// jd - 2415018.5 from 30 December 1899, 0 h.
std::string FormatJulianDate(const std::string& format, double jd);
// "2020-05-31T00:00:00"; "?" for 0 and 2451545 (no date).
std::string IsoJulianDate(double jd);

// "Default size": the new client width so that one unit of the horizontal axis takes 2 x zoom
// screen pixels.
int DefaultSizeClientWidth(int clientWidth, double axisMin, double axisMax, int zoom,
                           int plotWidth);
// The mouse wheel's zoom factor: 1.2 for a step away from the user, 1/1.2 towards; with Shift
// the fourth root of these.
double WheelZoomFactor(bool away, bool shift);
