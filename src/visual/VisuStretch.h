// The continuous form of the view mapping: data stretched through the view range and transfer
// function into 0 ... outMax, for 16-bit view output and for applying the view to the data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/PictureRows.h"
#include "visual/Visu.h"

class TAImage;
class TBWImage;

// The continuous mapping of one view (code, tables, range) onto 0 ... outMax, made once and
// applied to any number of values.
class TStretchFunction {
 public:
  TStretchFunction(int32_t code, const uint8_t* table, const TCurve& curve, float outMax,
                   float high, float low);
  float operator()(float v) const;
  // out[i] = the stretch of in[i]; in and out may be the same array.
  void Apply(const float* in, float* out, size_t n) const;

 private:
  enum { kLinear, kTable, kCurve, kArc, kPower } Kind = kLinear;
  double X = 1, Low = 0, High = 1, LnX = 0;
  bool Flat = false;
  std::vector<float> F;
  double C1 = 0, C2 = 0, S1 = 0, S2 = 1, G = 1;
};

// Replaces every pixel of plane by its stretched value in 0 ... outMax (below 1 taken as 1);
// table is the image's ByteTable (codes 1000, 1001), curve its Curve (code 1002). With saved,
// the result is then merged with it by the selection weights.
void StretchPlane(TBWImage& plane, int32_t code, const uint8_t* table, const TCurve& curve,
                  float outMax, float high, float low, const TBWImage* saved = nullptr);
// StretchPlane on every plane of image with the image's own view.
void StretchImage(TAImage& image, float outMax);

// A 16-bit stretched view of an image, read pixel by pixel; holds 64 stretched rows at a time.
class TVisualStretch16 {
 public:
  TVisualStretch16();
  ~TVisualStretch16();
  TVisualStretch16(const TVisualStretch16&) = delete;
  TVisualStretch16& operator=(const TVisualStretch16&) = delete;

  // source must outlive the reads. Without memory for the strip every read gives 0.
  void Attach(const TAImage& source);
  // Values in 0 ... 65535; a grey image gives the same value three times; 0, 0, 0 outside.
  void GetValues(int col, int row, float& red, float& green, float& blue);

  int32_t StripIndex = -1;
  std::unique_ptr<TAImage> StripImage;

 private:
  const TAImage* Source = nullptr;
  std::unique_ptr<TStretchFunction> Stretch;
};

// The 16-bit stretched view as sample rows for the writers, a band at a time (the stretch of a
// band is exactly that of the same rows in TVisualStretch16 and StretchImage). The source must
// outlive it and keep its view while it is used.
class TStretchRows : public TSampleRows {
 public:
  explicit TStretchRows(const TAImage& source);
  int Width() const override;
  int Height() const override;
  bool Color() const override;
  bool Band(int y0, int count, const float*& red, const float*& green, const float*& blue) override;

 private:
  const TAImage& Source;
  TStretchFunction Stretch;
  std::vector<float> Buffer[3];  // main, red, blue
};

// The 16-bit view save as PNG: the values of the image's 16-bit stretched view, with the header
// text and (withMask) the active selection as alpha. False on any failure; an existing file is
// then left as it was.
bool WritePngStretched16(TAImage& image, const std::string& path, const std::string& headerText,
                         bool withMask);
