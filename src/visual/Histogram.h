// The histogram window's engine: what it counts, what it plots where, and what each of its
// controls does to the view. The window only forwards events here and paints the plot model;
// every view change it makes goes through the document's SetVisualization.
//
// Coordinates are those of the plot (the window's plot panel): x to the right, y downwards,
// w x h pixels. Values are pixel values (ADU).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ImaVisuData.h"

class TAImage;

inline constexpr int kHistoMinBins = 10;
inline constexpr int kHistoMaxBins = 2049;
inline constexpr int kSliderSteps = 20000;
inline constexpr double kHistoMinSpan = 1.0;
inline constexpr double kHistoMaxSpan = 3e14;

// "Split RGB": process-wide, kept from one histogram window to the next.
bool HistoSplitRGB();
void SetHistoSplitRGB(bool on);

// x rounded to the step p, 2p or 5p (p a power of ten) nearest below it on the log scale:
// the grid step of the plot.
double NiceStep(double x);
// The "BIT" button's label for a plotted span: "13 BIT", " 8 BIT", "  0..1".
std::string BitLabel(double span);
// "ADU = 12.5": label and number joined by " = ", by one blank when the number takes 8 or 9
// characters, the number alone when longer.
std::string ReadoutText(const std::string& label, const std::string& number);
// The number text of a readout: the value rounded to 2 decimals, shortest general form.
std::string ReadoutNumber(double value);

// The view an action asks for (the window passes it to SetVisualization: code, high, low).
struct THistoView {
  int32_t Code = 0;
  float High = 0, Low = 0;
};

// What the window does after forwarding an event:
// - Curve set: the image's user curve becomes *Curve first;
// - View set: SetVisualization(View), redraw the plot, UpdateViews of the other windows;
// - Recount: the plotted range changed, count again (Count) and redraw;
// - Redraw: the plot alone.
struct THistoAction {
  std::optional<THistoView> View;
  std::optional<TCurve> Curve;
  bool Recount = false;
  bool Redraw = false;
  bool Any() const { return View || Curve || Recount || Redraw; }
};

// The two readouts under the plot.
struct THistoReadouts {
  std::string Value = "ADU = 0";
  std::string Count = "CNT = 0";
};

enum class THistoButton { Bit, Lum, Contrast, Exp, Equ };

// A colour of the plot, 0x00RRGGBB.
using THistoColour = uint32_t;

// Everything the plot shows for one size, top to bottom in drawing order.
struct THistoPlot {
  int Width = 0, Height = 0;
  // Background: horizontal bands, rows Top ... Bottom - 1.
  struct TBand {
    int Top = 0, Bottom = 0;
    THistoColour Colour = 0;
  };
  std::vector<TBand> Bands;
  // Border lines along row 0 and column 0.
  THistoColour BorderColour = 0;
  // Grid: a vertical line over the whole height at Column; its label (8-point "Arial",
  // transparent background) with its top-left corner at (LabelX, LabelY).
  struct TGridLine {
    int Column = 0;
    int LabelX = 0, LabelY = 0;
    std::string Label;
  };
  std::vector<TGridLine> Grid;
  THistoColour GridColour = 0, LabelColour = 0;
  // Bars: column Column filled from row Top down to row Bottom (both included).
  struct TBar {
    int Column = 0, Top = 0, Bottom = 0;
    THistoColour Colour = 0;
  };
  std::vector<TBar> Bars;
  // The transfer curve: points joined by anti-aliased line segments.
  struct TPoint {
    double X = 0, Y = 0;
  };
  std::vector<TPoint> Curve;
  THistoColour CurveColour = 0;
  // Curve handles (code 1002 only): centres of the 11 x 11 markers.
  std::vector<TPoint> Handles;
  // "LIN", "LOG" or "EXP" for the transfer button; empty: leave it as it is.
  std::string TransferLabel;
  // Slider positions 0 ... 20000 (TBMin below the plot, TBMax above it).
  int SliderLow = 0, SliderHigh = 0;
};

class THistogram {
 public:
  // The transfer code to go back to from a special code (equalized, Gaussian, curve).
  int32_t RememberedCode = 0;
  // The plotted range: values RangeStart ... RangeStart + RangeSpan across the plot.
  double RangeStart = 0, RangeSpan = 255;
  // Bins of the main (green), red and blue planes; BinCount of each are in use.
  int BinCount = 0;
  std::array<std::vector<int32_t>, 3> Bins;
  bool Color = false;
  int64_t PixelCount = 0;

  // The window opens on image: the plotted range from the view, the remembered code, bins
  // cleared.
  void Open(const TAImage& image);
  // Counts the image over the plotted range for a plot w pixels wide (red and blue on two
  // worker threads when permitted; the counts never depend on it).
  void Count(const TAImage& image, int plotWidth);
  // The plot for a plot panel of w x h pixels with the image's current view. Keeps the handle
  // positions for the mouse.
  THistoPlot Plot(const TAImage& image, int w, int h);

  // Sliders.
  double SliderValue(int position) const;
  int SliderPosition(double value) const;
  // The user moved a slider (upper: TBMax) to position; otherPosition is the other slider's
  // position, brought to the same place when the two would cross.
  THistoAction MoveSlider(const TAImage& image, bool upper, int position, int& otherPosition);

  // A half of an up/down button: right = true for the right half ("14 BIT" doubles, LUM
  // brightens, CNT raises the contrast, LOG goes towards the logarithm).
  THistoAction Press(const TAImage& image, THistoButton button, bool right);
  // The toggles between a special code and the remembered one: 1000, 1001 and 1002.
  THistoAction ToggleCode(const TAImage& image, int32_t special);
  // "Split RGB".
  THistoAction ToggleSplit();
  // A view taken from a transfer-function file or another image.
  THistoAction TakeView(int32_t code, double high, double low) const;

  // Readouts for the pointer at x (nothing while a typed value holds them, 2 s).
  std::optional<THistoReadouts> Hover(int x, int w, int64_t nowMs) const;
  // A typed value: its readouts, held for 2 s from nowMs.
  THistoReadouts TypedValue(double value, int64_t nowMs);
  // The value under column x of a plot w wide (rounded to 2 decimals) and the count of its bin
  // (summed over the planes; 0 outside the plotted range).
  double ValueAt(int x, int w) const;
  int64_t CountAt(double value) const;

  // Mouse on the plot. IsOverHandle: the pointer shows a hand (within 4 pixels, code 1002).
  bool IsOverHandle(const TAImage& image, int x, int y) const;
  THistoAction MouseDown(const TAImage& image, int x, int y, int w, int h);
  THistoAction MouseMove(const TAImage& image, int x, int y, int w, int h);
  void MouseUp();
  bool Dragging() const { return Drag.Mode != TDragMode::None; }

 private:
  enum class TDragMode { None, Undecided, Pan, Zoom, Point };
  struct TDrag {
    TDragMode Mode = TDragMode::None;
    int StartX = 0, StartY = 0;
    double StartRangeStart = 0, StartRangeSpan = 0;
    int PointIndex = -1;
    float PointX = 0, PointY = 0;
  };
  TDrag Drag;
  std::vector<THistoPlot::TPoint> HandlePositions;
  int64_t HeldUntilMs = -1;
  int HandleNear(int x, int y, double radius) const;
};
