// One plane of 32-bit float pixels and the sampling/statistics primitives on it.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/ImaBlank.h"

class TAMask;

// Rounding of floats to integers used everywhere: nearest, ties to even.
// (The process never changes the default rounding mode, so nearbyint is that.)
double RoundEven(double x);
// Same result as nearbyintf in the default rounding mode, but inline, so that loops over
// pixels turn it into vector code.
inline float RoundEvenF(float x) {
  float a = std::fabs(x);
  if (a < 8388608.0f) a = (a + 8388608.0f) - 8388608.0f;
  return std::copysign(a, x);
}
inline void RoundEvenRow(float* row, int n) {
  for (int x = 0; x < n; ++x) row[x] = RoundEvenF(row[x]);
}

// Sorting and selection helpers shared by the statistics code.
void QuickSortFloat(float* values, int first, int last);
void QuickSortFloatWithKeys(float* values, int32_t* keys, int first, int last);
// Returns the element of 0-based rank (n - 1) / 2, reordering the array.
float SelectMedian(float* values, int n);
// x rounded to a multiple of 10^p, p clamped into [-10, 10].
double RoundTo(double x, int p);

// Raw sample layouts understood by ConvertRawInPlace (also the FITS sample kinds 0..5).
enum class TRawKind : int {
  UInt8 = 0,
  Int16 = 1,
  UInt16 = 2,
  Int32 = 3,
  UInt32 = 4,
  Float32 = 5,
  Int64 = 6,    // read row by row by the callers, not handled in place
  Float64 = 7,  // likewise
  Int8 = 8,     // signed bytes (raw files)
};

int RawKindBytes(TRawKind kind);

struct TPlaneRect {
  int X1 = 0, Y1 = 0, X2 = -1, Y2 = -1;  // inclusive bounds
};

class TBWImage {
 public:
  TBWImage();  // 16 x 16, role 0, outside value 0
  ~TBWImage();
  TBWImage(const TBWImage&) = delete;
  TBWImage& operator=(const TBWImage&) = delete;

  // Process-wide serial counter; ScratchPlane forces 0.
  static int32_t NextSerial();

  float* Block = nullptr;  // owning pointer to the raw allocation
  size_t BlockFloats = 0;  // size of the allocation in floats
  TAMask* Mask = nullptr;  // owning image's mask, may be null
  int32_t Width = 0, Height = 0, Count = 0;
  int32_t Serial = 0;
  float OutsideValue = 0.0f;
  float* Data = nullptr;   // first pixel, 16-byte aligned
  uint8_t PlaneRole = 0;   // 0 grey/free, 1 green (main), 2 red, 3 blue
  // Pixels holding no data (core/ImaBlank.h); null while the plane has none. A size change
  // drops it; the operations below keep, move or drop it as ImaBlank.h describes.
  std::unique_ptr<TBlankMap> Blanks;

  void ChannelOf(int& index, int& count) const;

  // Blank pixels.
  bool HasBlanks() const { return Blanks != nullptr; }
  bool IsBlankAt(int64_t i) const { return Blanks && Blanks->Test(i); }
  bool IsBlank(int x, int y) const {
    return Blanks && static_cast<unsigned>(x) < static_cast<unsigned>(Width) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(Height) &&
           Blanks->Test(int64_t(y) * Width + x);
  }
  // The map, created without marks when missing (throws std::bad_alloc).
  TBlankMap& MarkBlanks();
  void DropBlanks() { Blanks.reset(); }
  // Drops a map that no longer marks anything.
  void PruneBlanks();
  int64_t BlankCount() const { return Blanks ? Blanks->Population() : 0; }
  // Pixels that hold data.
  int64_t DataCount() const { return int64_t(Count) - BlankCount(); }

  void SetSize(int width, int height);
  bool IsAllocated() const { return Block != nullptr; }
  bool SameSize(const TBWImage& o) const { return Width == o.Width && Height == o.Height; }
  bool IsVectorSized() const;
  bool IsThreadSized() const;
  // Makes the four floats after the last pixel repeat it.
  void PadTail();
  // Gives the memory of the whole pages inside rows y0..y1-1 back to the system, for a plane
  // that nobody reads again (an operation spending its source). Those pixels are undefined
  // after it.
  void ReleaseRows(int y0, int y1);

  // Pixel access.
  float GetPixel(int x, int y) const {
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(Width) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(Height))
      return OutsideValue;
    return Data[static_cast<size_t>(y) * Width + x];
  }
  float At(int x, int y) const { return Data[static_cast<size_t>(y) * Width + x]; }
  float* Row(int y) { return Data + static_cast<size_t>(y) * Width; }
  const float* Row(int y) const { return Data + static_cast<size_t>(y) * Width; }
  float GetPixelMirror(int x, int y) const;
  float GetPixelClamp(int x, int y) const;
  void SetPixel(int x, int y, float v) {
    if (static_cast<unsigned>(x) < static_cast<unsigned>(Width) &&
        static_cast<unsigned>(y) < static_cast<unsigned>(Height))
      Data[static_cast<size_t>(y) * Width + x] = v;
  }
  void SetPixelMasked(int x, int y, bool useMask, float v);
  float BoxMean9(int x, int y, int size) const;
  float Convolve3x3(int x, int y, const float k[9]) const;
  float Bilinear(double x, double y) const;
  float BilinearClamp(double x, double y) const;
  float BilinearWeights(int x, int y, float w00, float w10, float w01, float w11) const;
  float GridMean16(int x, int y, float limit) const;

  // Copies and transfers.
  void CopyTo(TBWImage& dst) const;
  TBWImage* Clone() const;
  void ExtractTo(TBWImage& dst, int x0, int y0) const;
  void LoadInt16(const void* src, bool isSigned, bool rowsPadded);
  void LoadInt32(const void* src, bool isSigned);
  void ConvertRawInPlace(TRawKind kind, bool swap);
  void Swap32();

  // Point operations.
  void Fill(float v);
  void AddConst(float v);
  void AddConstWrap(float v);
  void MulConst(float v);
  void Affine(float a, float b);
  void ExpScale(float k);
  void LogScale(float k);
  void ReplaceBelow(float v, float t);
  void ReplaceAbove(float v, float t);

  // Operations with a second plane of equal size (nothing otherwise).
  void Add(const TBWImage& o);
  void Subtract(const TBWImage& o);
  void AbsDiff(const TBWImage& o);
  void Min(const TBWImage& o);
  void Max(const TBWImage& o);
  void Blend(const TBWImage& o, float a, float b);
  void Multiply(const TBWImage& o, float k);
  void Divide(const TBWImage& o, float k);

  // Geometry.
  void MirrorX();
  void MirrorY();
  void SwapRowPairs();
  void ShiftInt(int dx, int dy);
  void Shift(double dx, double dy, bool integerOnly);
  // Exchanges size, pixels, serial, outside value, role and blank marks with other; the mask
  // pointer stays.
  void Swap(TBWImage& other);
  // Exchanges only the pixels with a plane of the same size (false, nothing done, otherwise):
  // an operation that reads its source while it writes the plane anew takes the source this
  // way instead of copying it.
  bool SwapPixels(TBWImage& other);

  // Statistics. Blank pixels are left out of all of them (sums and means divide by the
  // pixels that hold data).
  double Sum() const;
  double Mean() const;
  void SumAndStdDev(double& sum, double& stdDev) const;
  void MinMax(bool useVector, float& mn, float& mx);
  void MinMaxInteger(bool useVector, float& mn, float& mx);
  float Background() const;
  void Percentiles3(double f1, double f2, double f3, float& r1, float& r2, float& r3) const;
  void CentroidAbove(float t, double& cx, double& cy) const;
  // bins must hold n entries. clip: out-of-range values go to the end bins.
  void HistogramSampled(int32_t* bins, bool clip, float hi, float lo, int maxSamples, int n) const;
  // bins holds size entries, size >= n + 2.
  void HistogramFull(int32_t* bins, int size, bool plainCount, bool useVector, float hi, float lo,
                     int n) const;
  int SortedSample(float* dst, int capacity, int n) const;
  void RoundAll();
  TPlaneRect SelectionBounds() const;
  void MergeMasked(const TBWImage& saved, int margin);

 private:
  void ReleaseBlock();
};
