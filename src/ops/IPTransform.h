// Geometric operations of the Image menu on whole images: flips, quarter and half turns,
// rotation by any angle, resize, crop, shift, pixel binning and the row/column collapse.
// Every plane gets the same mapping, the selection mask follows the pixels and the astrometric
// solution is moved so that a sky position stays on the same image feature. Each operation
// also tells where the pixels went (TGeoMap), so that the document can move what it owns
// (annotations, the selection rectangle, marked points and stars) the same way.
#pragma once

#include <cstdint>

#include "core/ImaColor.h"

// Interpolation choices of the Resize window, in its order.
enum class TResizeMethod : int { Bilinear = 0, Gauss = 1, Bicubic = 2, None = 3 };
inline constexpr int kResizeMethodCount = 4;

enum class TGeoKind : uint8_t {
  Identity,
  Shift,
  FlipX,
  FlipY,
  Rotate180,
  Rotate90Left,
  Rotate90Right,
  Rotate,  // any angle
  Resize,
  Bin,
  Crop,
};

// Where the pixels of an operation went. The pixel centre (x, y) of the old image lies at
//   x' = A·x + B·y + C,  y' = D·x + E·y + F
// in the new one (0-based pixel coordinates, y up). Lengths along x and y are multiplied by
// ScaleX and ScaleY (new pixels per old pixel; negative for a mirror along that axis), and the
// picture turns counter-clockwise on screen by AngleDeg. An annotation point is moved with
// Apply; a circle radius with LengthScale; a figure that cannot be mirrored (text) checks
// IsMirror.
struct TGeoMap {
  TGeoKind Kind = TGeoKind::Identity;
  int OldWidth = 0, OldHeight = 0;
  int NewWidth = 0, NewHeight = 0;
  double A = 1, B = 0, C = 0;
  double D = 0, E = 1, F = 0;
  double AngleDeg = 0;
  double ScaleX = 1, ScaleY = 1;

  void Apply(double x, double y, double& nx, double& ny) const;
  // The old position of a new one; false for a degenerate map.
  bool Invert(double nx, double ny, double& x, double& y) const;
  double Determinant() const { return A * E - B * D; }
  bool IsMirror() const { return Determinant() < 0; }
  // Factor for lengths that have no direction (radii): sqrt(|det|).
  double LengthScale() const;
  // The result is another image (a new document) rather than the same one changed in place.
  bool ChangesSize() const { return OldWidth != NewWidth || OldHeight != NewHeight; }
  // The smallest integer rectangle holding the mapped corners of r (inclusive pixel bounds).
  TPlaneRect ApplyRect(const TPlaneRect& r) const;
};

// The maps alone, for callers that need them before or without the pixel work.
TGeoMap MapFlipX(int width, int height);
TGeoMap MapFlipY(int width, int height);
TGeoMap MapRotate180(int width, int height);
TGeoMap MapRotate90(int width, int height, bool left);
// angle in degrees, positive counter-clockwise on screen.
TGeoMap MapRotate(double angle, int width, int height);
// The exact-half bilinear resize is a 2 x 2 binning and maps as one.
TGeoMap MapResize(int width, int height, int newWidth, int newHeight, TResizeMethod method);
// factor 1 = 1.5 x 1.5, 2, 3.
TGeoMap MapBin(int width, int height, int factor);
TGeoMap MapCrop(int width, int height, const TPlaneRect& r);
TGeoMap MapShift(int width, int height, double dx, double dy);

// Moves the astrometric solution of image (already holding the old one) so that it describes
// the pixels after map. Nothing without a solution.
void MoveSolution(TAImage& image, const TGeoMap& map);

// --- In place -------------------------------------------------------------------------------

// Flip horizontal / vertical (operations 31, 32): planes, mask and solution.
TGeoMap FlipImage(TAImage& image, bool horizontal);
// The half turn: both flips.
TGeoMap Rotate180(TAImage& image);
// Operation 47: whole-pixel shifts move pixels (the vacated area takes the outside value),
// fractional ones interpolate bilinearly. A positive dx moves the picture right, dy up.
// The mask moves by the same amount (vacated weights 0); with moveCalibration the solution too.
TGeoMap ShiftFast(TAImage& image, bool integerOnly, bool moveCalibration, double dx, double dy);
// Operations 43-46: every row (alongY false) or column (true) becomes the mean or lower median
// of its pixels first..last (put in ascending order, clamped to [0, 1e8]) over that band and 0
// elsewhere; with an active selection each pixel blends by its weight. False when cancelled
// (the image is then partly changed: the caller restores the undo copy).
bool BinFilter(TAImage& image, int first, int last, bool median, bool alongY);

// --- Into a new image -------------------------------------------------------------------------
// dst is sized by the operation (EImageError "Out of memory" when that fails) and receives the
// source's attributes without its header (the document gives the new one its header). The
// source must not be dst.

// Quarter turn: dst becomes Height x Width. Without moveCalibration dst keeps no solution.
// False when cancelled.
bool Rotate90(TAImage& dst, const TAImage& src, bool left, bool moveCalibration);

// Bounding size of the picture turned by angle degrees (at least 1 x 1).
void RotatedSize(double angle, int width, int height, int& newWidth, int& newHeight);
// Rotation about the centre into a dst of RotatedSize, bilinear, outside value beyond the source.
// False when cancelled.
bool RotateImage(TAImage& dst, const TAImage& src, double angle, bool moveCalibration);
// As RotateImage, for a source that nobody reads again (the command line's): the memory of
// each source row goes back to the system as soon as no destination row still to come reads
// it, so that source and result are never whole in memory together. src is left empty
// (1 x 1, its attributes kept) whatever the outcome.
bool RotateImageSpendingSource(TAImage& dst, TAImage& src, double angle, bool moveCalibration);
// One plane: dst pixel (x, y) = src.Bilinear(cx + c·dx + s·dy, cy − s·dx + c·dy), with
// (dx, dy) taken from the centre of dst (from (cx, cy) when both have the same size). With
// spend (which must be &src) the source rows are given back as they are read for the last time.
bool RotateByPixBW(TBWImage& dst, const TBWImage& src, double angle, double cx, double cy,
                   TBWImage* spend = nullptr);

// Both sides 1 .. kMaxDimension.
bool ResizeSizeValid(int width, int height);
// dst becomes width x height; every plane resampled. Throws EImageError for a size outside
// ResizeSizeValid. False when cancelled (dst is then incomplete).
bool ResizeImage(TAImage& dst, const TAImage& src, int width, int height, TResizeMethod method);
// As ResizeImage, for a source that nobody reads again (the command line's): the memory of each
// source row goes back to the system once no destination row still to come reads it. src is
// left empty (1 x 1, its attributes kept) whatever the outcome.
bool ResizeImageSpendingSource(TAImage& dst, TAImage& src, int width, int height,
                               TResizeMethod method);
// One plane into a dst of any size; false when cancelled. With spend (which must be &src) the
// source rows are given back as they are read for the last time.
bool CopyResizeBW(TBWImage& dst, const TBWImage& src, TResizeMethod method,
                  TBWImage* spend = nullptr);

// Size after binning: factor 1 = 1.5 x 1.5 (2/3 of each side), 2, 3. Throws EImageError
// "Binning mode" for another factor.
void BinnedSize(const TAImage& image, int factor, int& width, int& height);
// Sums of source pixels into larger pixels; the view range grows by the pixels summed.
// Throws EImageError "Binning mode" for a bad factor and "Image too small" when a side would
// become 0. False when cancelled.
bool BinPixels(TAImage& dst, const TAImage& src, int factor);

// The rectangle of the given size centred on a marked point, as the crop prompt proposes it.
TPlaneRect RectAroundPoint(int px, int py, int width, int height);
// dst becomes the rectangle x1..x2, y1..y2 (inclusive) of src; parts outside src take its
// outside value, mask weights outside are 0. Throws EImageError for an empty or oversized
// rectangle.
TGeoMap CropImage(TAImage& dst, const TAImage& src, const TPlaneRect& r);
