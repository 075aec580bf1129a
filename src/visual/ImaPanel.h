// The zooming, scrolling image panel without its window: zoom steps, layout of the paint box
// and scroll bars, conversions between paint-box and image coordinates, and the zoomed copy of
// a rendered view into a paint buffer. The widget (src/widgets/ImaPanelWidget.h) and the
// full-screen view drive it; tests and benchmarks use it without a display.
//
// All panel lengths are device pixels: at a screen scale of 2 the margins and bar thickness
// are given doubled and one image pixel at 100 % is one device pixel.
#pragma once

#include <cstddef>
#include <cstdint>

class TBitmap32;

inline constexpr int kZoomMin = -7, kZoomMax = 7;
// Screen pixels per 48 image pixels, and the percentage shown, for steps -7 ... 7.
inline constexpr int kZoomTable[15] = {3, 4, 6, 8, 12, 16, 24, 48, 96, 144, 192, 288, 384, 576, 768};
inline constexpr int kZoomPercent[15] = {6, 8, 12, 16, 25, 33, 50, 100, 200, 300, 400, 600, 800, 1200, 1600};

int ClampZoom(int step);
inline int ZoomFactorOf(int step) { return kZoomTable[ClampZoom(step) - kZoomMin]; }
inline int ZoomPercentOf(int step) { return kZoomPercent[ClampZoom(step) - kZoomMin]; }
// Device pixels per image pixel when zoomed in (1 at 100 % and below) ...
inline int MagnificationOf(int step) { return ZoomFactorOf(step) < 49 ? 1 : ZoomFactorOf(step) / 48; }
// ... and image pixels per device pixel when zoomed out (1 at 100 % and above). Every step of
// the table is an integer ratio, so the blit is exact integer arithmetic at every zoom.
inline int ReductionOf(int step) { return ZoomFactorOf(step) >= 48 ? 1 : 48 / ZoomFactorOf(step); }
// "Fit to window": the largest step whose factor does not exceed
// min(availWidth * 48 / imageWidth, availHeight * 48 / imageHeight), within -7 ... 7.
int FitStep(int availWidth, int availHeight, int imageWidth, int imageHeight);

struct TPanelPoint {
  int X = 0, Y = 0;
  bool operator==(const TPanelPoint& o) const { return X == o.X && Y == o.Y; }
};
// Inclusive corners.
struct TPanelRect {
  int Left = 0, Top = 0, Right = -1, Bottom = -1;
  int Width() const { return Right - Left + 1; }
  int Height() const { return Bottom - Top + 1; }
  bool operator==(const TPanelRect& o) const {
    return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
  }
};

struct TPanelBar {
  bool Visible = false;
  int Position = 0;   // device pixels of the zoomed picture left (or above) the box
  int Range = 1;      // last position, at least 1
  double Page = 0.99; // visible fraction, at most 0.99
  int SmallStep = 0;  // device pixels per image pixel, 0 when zoomed out
};

class TPanelModel {
 public:
  // ---- inputs ----
  int ImageWidth = 50, ImageHeight = 50;
  bool ShowBars = true;
  int Margin = 3;        // frame around the paint box on each side
  int BarThickness = 16;
  int OriginX = 0, OriginY = 0;  // added to ScrollTo requests made relative to it

  // Stores the size and the step (clamped) and lays the panel out; the previous step is kept
  // for the centre rule.
  void SetImage(int width, int height, int step);
  // Clamped into -7 ... 7; false (nothing done) when the zoom already is that step.
  bool SetZoom(int step);
  // Sets the zoom and then the scroll so that image point (imageX, imageY) (real, pixel
  // centres at integers) stays under paint-box point (boxX, boxY).
  bool ZoomAt(int step, double imageX, double imageY, int boxX, int boxY);
  bool ZoomIn() { return SetZoom(ZoomIndex + 1); }
  bool ZoomOut() { return SetZoom(ZoomIndex - 1); }
  // The panel's client size changed.
  void Resize(int clientWidth, int clientHeight);
  void Relayout();
  // Moves the bars to Z * x / 48 (x plus the origin when relative) - only visible bars unless
  // force - and takes the scroll from the bar positions.
  void ScrollTo(int x, int y, bool relative, bool force);
  // The user moved a bar.
  void BarsMoved(int hPosition, int vPosition);
  // Sets the scroll in image pixels directly (the full-screen arrow keys), kept within the
  // picture; the bars follow.
  void SetScroll(int x, int y);

  int ZoomIndex = 0, PreviousZoom = 0;
  int ZoomFactor() const { return ZoomFactorOf(ZoomIndex); }
  int ZoomPercent() const { return ZoomPercentOf(ZoomIndex); }
  int ClientWidth = 0, ClientHeight = 0;

  // ---- layout results ----
  // The first visible image column, and the first visible row counted from the top.
  int ScrollX = 0, ScrollY = 0;
  TPanelBar HBar, VBar;
  int BoxLeft = 0, BoxTop = 0, BoxWidth = 0, BoxHeight = 0;  // the paint box in the client
  // Zoomed picture size.
  int ZoomedWidth() const { return ZoomFactor() * ImageWidth / 48; }
  int ZoomedHeight() const { return ZoomFactor() * ImageHeight / 48; }
  // Largest scroll that keeps the box inside the picture.
  int MaxScrollX() const;
  int MaxScrollY() const;

  // ---- coordinates (paint-box pixels; integer division truncates) ----
  TPanelPoint ScreenToImage(int x, int y) const;
  // To the centre of the zoomed pixel.
  TPanelPoint ImageToScreen(int x, int y) const;
  TPanelPoint ImageToScreenReal(double x, double y) const;
  // The same mapping unrounded: where a drawing at fractional device pixels is centred.
  void ImageToScreenExact(double x, double y, double& sx, double& sy) const;
  // Both corners converted, sorted, grown by Z/96 on each side, plus one pixel on the right
  // and bottom for steps 1 and 3 and above (an even magnification).
  TPanelRect ImageRectToScreen(int x1, int y1, int x2, int y2) const;
  TPanelPoint PaintCentreInImage() const;
  // Real image position under a paint-box pixel centre (for zooming over the pointer).
  void ScreenToImageReal(double x, double y, double& ix, double& iy) const;

 private:
  void ClampScroll();
  bool HadHBar = false, HadVBar = false;
  int PreviousBoxWidth = 0, PreviousBoxHeight = 0;
  bool LaidOut = false;
};

// ---- overlay geometry ----
// The grid in image coordinates: the centre lines (with a gap of 8 pixels around the image
// centre) first, then pairs at W/2 +- k W/gridX while inside W - 1, likewise horizontally.
struct TGridLine {
  double X1, Y1, X2, Y2;
  bool Centre;
};
void GridLines(int width, int height, double gridX, double gridY, TGridLine* out, int& count,
               int capacity);
// The grid's colour off the centre lines: 32 darker on each channel, not below 0.
uint32_t GridDarker(uint32_t colour);
// Screen directions (radians, y downwards) of north and east at the image centre from the
// astrometric solution; false without one.
class TAImage;
bool CompassAngles(const TAImage& img, double& north, double& east);

// ---- the zoomed copy ----
// dst points at the paint box's top-left device pixel, stride words per scan line (top-down).
// Only box pixels [x0, x1) x [y0, y1) are written; pixels that fall outside the picture are 0.
struct TPaintTarget {
  uint32_t* Bits = nullptr;
  ptrdiff_t Stride = 0;
  int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  // ORed into every word TViewTiles::Blit writes (0xFF000000 for an opaque RGB32 picture): done
  // while each row is still in the cache rather than as a second pass over the whole box.
  uint32_t Alpha = 0;
};

// BlitView from a full view bitmap (bottom-up rows, as RenderTo makes it): nearest pixel
// when zoomed in or at 100 %, the d x d box mean when zoomed out and smooth, else the first
// pixel of each d x d block (dropping). Large copies run on the parallel kit; the words are
// the same with any number of threads.
void BlitView(const TBitmap32& view, int scrollX, int scrollY, int step, bool smooth,
              const TPaintTarget& target);

// The kernels, shared with the tiled view. A source hands out contiguous runs of one scan
// line: Run(column, row, n) points at (column, row) (rows counted from the top) and sets n to
// the pixels available from there to the right.
namespace PanelKernels {
// out[k] = mean of the block of columns [c0 + k d, c0 + k d + d) (clipped at width) over the
// given rows, per channel, rounded half up.
void AverageBlocks(const uint32_t* const* rows, int rowCount, int c0, int d, int width, int n,
                   uint32_t* out);
// out[k] = row[c0 + k d].
void SampleEvery(const uint32_t* row, int c0, int d, int n, uint32_t* out);
// out[k] = row[(phase + k) / u] for k = 0 ... n - 1, phase in [0, u): each pixel u times.
void Magnify(const uint32_t* row, int phase, int u, int n, uint32_t* out);
}  // namespace PanelKernels
