// The in-memory image: one grey or three colour planes, mask, header, view and statistics.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/ImaBW.h"
#include "core/ImaHeader.h"
#include "core/ImaMask.h"
#include "core/ImaVisuData.h"

class TSkyWcs;

// Status bits OR-ed into TAImage::LoadFlags by the readers and the loader.
namespace LoadFlag {
inline constexpr uint32_t Picture8 = 0x01;
inline constexpr uint32_t FitsHeader = 0x02;
inline constexpr uint32_t Range8Bit = 0x04;
inline constexpr uint32_t PreviewDrawn = 0x08;
// A colour filter mosaic meant to stay grey (a camera raw file read for calibration): its
// BAYERPAT does not make it colour on open.
inline constexpr uint32_t KeepMosaic = 0x10;
inline constexpr uint32_t Loaded = 0x80;
inline constexpr uint32_t Failed = 0x100;
inline constexpr uint32_t TooLarge = 0x200;
inline constexpr uint32_t Unsupported = 0x400;
inline constexpr uint32_t NoMemory = 0x800;
}  // namespace LoadFlag

inline constexpr int kMaxDimension = 20000;

// The part of its file an image was read from: which HDU (0 the primary, 1 the first
// extension...), which plane of a cube (1-based) and how many planes the cube has. A file of
// one plain image gives 0, 1, 1; a colour image (three planes shown together) 0, 1, 3 with
// Colour set. The image window's plane selector and the choice of image build on it.
struct TImageSource {
  int Hdu = 0;
  int Plane = 1;
  int Planes = 1;
  bool Colour = false;
  // The planes are the frames of a video (a SER file): "frame k of n".
  bool Video = false;
  // Saving over the file would lose the rest of it: other HDUs, other planes.
  bool IsPartOfFile() const { return Hdu != 0 || (Planes > 1 && !Colour); }
};
// The status line's "plane k of n" for one plane of a cube ("frame k of n" for a video);
// empty for anything else.
std::string PlaneStatusText(const TImageSource& source);

// Integer-format rounding: nearest, ties to even; huge floats are integral already.
float RoundIntegral(float v);

struct TRGB {
  float R = 0, G = 0, B = 0;
};

// Luminance weights used wherever colour must yield one value.
inline double Luma(double g, double r, double b) { return 0.59 * g + 0.30 * r + 0.11 * b; }

class TAImage {
 public:
  TAImage();  // 16 x 16 grey, 0..255 linear, then ViewLow = ViewHigh = 0
  ~TAImage();
  TAImage(const TAImage&) = delete;
  TAImage& operator=(const TAImage&) = delete;

  TAMask Mask;
  int32_t Serial = 0;
  int32_t TransferCode = 0;
  uint32_t LoadFlags = 0;
  float ViewLow = 0, ViewHigh = 0;
  float DataMin = 0, DataMax = 1, Background = 0;
  TBWImage MainPlane;
  std::unique_ptr<TBWImage> RedPlane, BluePlane;
  bool HasAstrometry = false, HasPhotometry = false, IsFloat = false, Modified = false,
       OutOfMemory = false;
  TFitsStrings Header;
  TVisu Visu;
  double Astrometry[8] = {};
  // The header's full solution where it says more than Astrometry's gnomonic one (another
  // projection, SIP or TPV distortion); Astrometry then holds its linear part, and geometric
  // operations keep moving only Astrometry (core/SkyWcs.h).
  std::shared_ptr<const TSkyWcs> Sky;
  double Photometry[2] = {};
  TImageSource Source;
  // Set by a reader that computed DataMin, DataMax and Background while converting the pixels,
  // with the results RecomputeMinMaxForFormat and RecomputeBackground would give; the load's
  // statistics step (RecomputeLoadStatistics) then skips its pass and clears the flag.
  bool StatisticsValid = false;
  // A reader that refuses a file for a reason of its own ("The file holds no image") leaves
  // the text here; the loader reports it instead of "Incompatible file format".
  std::string LoadMessage;

  // Size and colour.
  void SetSize(int width, int height, bool color);
  // Throws EImageError("Out of memory") when this request fails (an earlier failure that left
  // OutOfMemory set does not make later requests throw).
  void Allocate(int width, int height, bool color);
  int Width() const { return MainPlane.Width; }
  int Height() const { return MainPlane.Height; }
  int Count() const { return MainPlane.Count; }
  bool IsColor() const { return RedPlane && BluePlane; }
  bool SameSize(const TAImage& o, bool checkColor) const;
  bool IsVectorSized() const { return MainPlane.IsVectorSized(); }
  bool IsThreadSized() const;
  // To colour throws EImageError("Out of memory"), image left grey. The new red and blue planes
  // are copies of the grey one, or, with fill false, unwritten (for a caller that writes every
  // pixel of them).
  void SetColor(bool color, bool fill = true);
  void KeepChannel(int role);

  // Pixels.
  float GetPixel(int x, int y) const { return MainPlane.GetPixel(x, y); }
  float Luminance(int x, int y) const;
  float LuminanceMirror(int x, int y) const;
  TRGB GetRGB(int x, int y) const;
  void SetPixelRGB(int x, int y, float red, float green, float blue);
  void SetPixelAll(int x, int y, float v);
  void CopyPixelFrom(const TAImage& src, int sx, int sy, int dx, int dy);
  void SetOutsideValue(float v);
  float OutsideValue() const { return MainPlane.OutsideValue; }

  // Copies.
  void CopyTo(TAImage& dst) const;
  // Exchanges every field with other (planes, mask, header, view, statistics, calibration,
  // serial, source, load state) without copying pixels: the undo swap. Each plane keeps
  // pointing at its own image's mask.
  void Swap(TAImage& other);
  void CloneInto(TAImage& dst) const;
  void CopyAttributes(TAImage& dst, bool withHeader, bool withPalette, bool withCalibration) const;
  void StoreBackup();
  void RestoreBackup();
  void ExtractTo(TAImage& dst, int x0, int y0, bool withCalibration) const;

  // Plane-wise operations.
  void MirrorX();
  void MirrorY();
  void SwapRowPairs();
  void AddConst(float v);
  void AddConstWrap(float v);
  void MulConst(float v);
  void Affine(float a, float b);
  void ExpScale(float k);
  void LogScale(float k);
  void ReplaceBelow(float v, float t);
  void ReplaceAbove(float v, float t);
  void Fill(float v);  // also sets DataMin, DataMax and Background
  void Add(const TAImage& o);
  void Subtract(const TAImage& o);
  void AbsDiff(const TAImage& o);
  void Min(const TAImage& o);
  void Max(const TAImage& o);
  void Blend(const TAImage& o, float a, float b);
  void MergeMasked(const TAImage& saved, int margin);
  void Divide(const TAImage& o, float kMain, float kRed, float kBlue);
  void Multiply(const TAImage& o, float kMain, float kRed, float kBlue);
  void RoundAll();

  // Blank pixels (core/ImaBlank.h), over all planes.
  bool HasBlanks() const;
  bool IsBlank(int x, int y) const;
  int64_t BlankCount() const;  // pixels blank in at least one plane

  // Statistics. Blank pixels are left out.
  void RecomputeMinMax();
  void RecomputeMinMaxForFormat();
  void RecomputeBackground();
  // The statistics of a fresh load: nothing when the reader left them (StatisticsValid, which
  // is cleared), else RecomputeMinMaxForFormat and RecomputeBackground.
  void RecomputeLoadStatistics();
  void SumAndStdDev(double& sum, double& stdDev) const;

  // Positions.
  void ClampToView(int& x, int& y, int marginY, int marginX) const;
  void BrightestIn(int x1, int x2, int y1, int y2, int& bx, int& by) const;
  void CentroidIn(const TPlaneRect& r, float t, double& cx, double& cy) const;
  float LocalBackground(int x, int y) const;

  // Calibration (header <-> fields).
  void ReadCalibration();
  // The astrometric part alone: Astrometry, HasAstrometry and Sky from the header.
  void ReadSolution();
  void ClearCalibration();
  void SetDefaultHeader(int bitpix = 32);

  // Sky coordinates; degrees.
  void PixelToSky(double x, double y, double& ra, double& dec) const;
  void PixelToSkyRad(double x, double y, double& ra, double& dec) const;
  void SkyToPixel(double ra, double dec, double& x, double& y) const;
  // SkyToPixel without its rounding to 1/100 pixel; false where there is no position.
  bool SkyToPixelExact(double ra, double dec, double& x, double& y) const;
  double NorthAngle() const;
  // Moving the solution with the pixels (only while HasAstrometry).
  void RotateSolution(double c, double s, double ox, double oy);
  void ScaleSolution(double sx, double sy, double ox, double oy);

  double FluxToMagnitude(double f) const;
  double MagnitudeToFlux(double m) const;
  bool JulianDate(double& jd) const { return Header.JulianDate(jd); }

  std::string StatusText() const;

  // Plane by role index 0 = main, 1 = red, 2 = blue (null when absent).
  TBWImage* Plane(int i);
  const TBWImage* Plane(int i) const;

  static int32_t NextSerial();

 private:
  void RecomputeMinMaxOf(bool integer);
  explicit TAImage(int32_t serial);
  // SetSize; returns false when this request ran out of memory.
  bool Resize(int width, int height, bool color);
  // Back to the empty 16 x 16 grey state with Serial 0 (the emptied undo copy).
  void ResetEmpty();
  template <class F>
  void EachPlane(F f);
  // f(plane, operand plane, index); a grey operand stands for all three planes.
  template <class F>
  void EachPlaneWith(const TAImage& o, F f);
  friend TAImage& BackupImage();
  friend TAImage& ClipImage();
};

// Process-wide images, created on first use from the user interface thread.
TAImage& BackupImage();
TAImage& ClipImage();
TBWImage& ScratchPlane();

// A value as the status texts show it: "%.7g" below a million, else scaled with the suffix
// M, G, T or P ("1.5M"). The C locale's decimal point whatever the process locale is.
std::string StatusNumber(double v);
