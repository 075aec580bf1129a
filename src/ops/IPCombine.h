// Combining a series of frames into one image: average, median, sigma-clipped average and
// min/max rejection, pixel by pixel over the frames, with the number of frames each result
// pixel was made of.
//
// Each frame may be resampled on the way (a warp from result pixels to frame pixels: the
// alignment on a reference frame, a shift along a moving object's track, or both), so that
// the series need not be aligned beforehand. A frame's pixel counts only where it holds data:
// blank pixels and positions outside the warped frame are left out of that result pixel, and
// a result pixel no frame covers is blank.
#pragma once

#include <string>
#include <vector>

#include "core/ImaColor.h"

// Where result pixel (x, y) is read in a frame: (A·x + B·y + C, D·x + E·y + F), pixel centres
// at whole numbers, y up.
struct TFrameWarp {
  double A = 1, B = 0, C = 0;
  double D = 0, E = 1, F = 0;

  bool IsIdentity() const { return A == 1 && B == 0 && C == 0 && D == 0 && E == 1 && F == 0; }
  // The warp after moving the result's coordinates by (dx, dy) first: result pixel p is read
  // where this warp reads p + (dx, dy).
  TFrameWarp ShiftedBy(double dx, double dy) const;
  void Apply(double x, double y, double& u, double& v) const {
    u = A * x + B * y + C;
    v = D * x + E * y + F;
  }
};

enum class TCombineMethod { Average, Median, Sigma, MinMax };

struct TCombineOptions {
  TCombineMethod Method = TCombineMethod::Average;
  // Sigma clipping: a value is dropped when it lies more than Kappa standard deviations
  // (population, of the values still kept) from their median; repeated until nothing more is
  // dropped or Iterations passes have run. The result is the mean of the kept values.
  double Kappa = 3;
  int Iterations = 5;
  // Min/max rejection: the RejectLow lowest and RejectHigh highest values are dropped and the
  // rest averaged; a pixel with no more values than that takes their median instead.
  int RejectLow = 1, RejectHigh = 1;
};

// Parses "average", "median", "sigma", "minmax".
bool ParseCombineMethod(const std::string& text, TCombineMethod& method);
const char* CombineMethodName(TCombineMethod method);

// The value of one pixel from its n values (reordered on the way); used counts the values the
// result was made of. NaN with used 0 when n is 0.
double CombineValues(float* values, int n, const TCombineOptions& options, int& used);

// Combines frames (all of one size and all grey or all colour; warps empty or one per frame)
// into out, sized as the frames, floating point, with the first frame's header. count, when
// given, becomes a grey image of the number of values used per pixel (the main plane's).
// Rows run on the worker threads; the result does not depend on their number. Throws
// EImageError with the reason for frames that do not fit together or options out of range.
void CombineFrames(const std::vector<const TAImage*>& frames, const std::vector<TFrameWarp>& warps,
                   const TCombineOptions& options, TAImage& out, TAImage* count = nullptr);

// A frame given a band of rows at a time (a file read where it lies, or an image in memory),
// so that combining many large frames keeps only a band of each in memory.
class TFrameRows {
 public:
  virtual ~TFrameRows() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Rows [top, top + band.Height) (row 0 the first, y up) into band, allocated by the caller
  // to the frame's width; blank pixels marked. Throws EImageError when they cannot be read.
  virtual void ReadRows(int top, TBWImage& band) = 0;
};

// The main plane of an image in memory.
class TImageRows : public TFrameRows {
 public:
  explicit TImageRows(const TAImage& image);
  int Width() const override;
  int Height() const override;
  void ReadRows(int top, TBWImage& band) override;

 private:
  const TAImage& Image;
};

// CombineFrames for grey frames given as row sources, bandRows result rows at a time: the same
// result word for word, holding the result and one band of each frame (a band spans the rows
// its warp reads, so turned frames read a little more). out gets attributes's header, view
// settings and calibrations.
void CombineFramesInBands(const std::vector<TFrameRows*>& frames, const std::vector<TFrameWarp>& warps,
                          const TCombineOptions& options, int bandRows, const TAImage& attributes,
                          TAImage& out, TAImage* count = nullptr);

// One frame resampled through warp into dst (sized as the frame, floating point, its header
// and attributes kept): bilinear, pixels whose samples fall outside the frame or on blank
// pixels become blank.
void WarpFrame(const TAImage& frame, const TFrameWarp& warp, TAImage& dst);
