// Row/column repair and fill inside/outside, with and without a (soft) selection.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "OpsTestUtil.h"
#include "ops/IPRepair.h"

using namespace opstest;

namespace {

// Cases cover an interior line and both edges. At an edge the missing neighbour is read through
// GetPixel with the outside value -50, so row 0 at x 3 becomes (-50 + 1003) / 2 = 476.5.
TEST(Repair, RowAndColumnAreMeansOfNeighbours) {
  struct Case {
    bool row;
    int index;
  } cases[] = {{true, 10}, {true, 0}, {true, 19}, {false, 7}, {false, 0}, {false, 14}};
  for (const auto& c : cases)
    for (bool color : {false, true}) {
      SCOPED_TRACE(std::string(c.row ? "row " : "column ") + std::to_string(c.index) + (color ? " colour" : ""));
      TAImage im, ref;
      FillDistinct(im, 15, 20, color);
      // A second, identical image keeps the original values, because the repair changes im in
      // place.
      FillDistinct(ref, 15, 20, color);
      im.SetOutsideValue(-50);
      ref.SetOutsideValue(-50);
      if (c.row)
        RepairRowImage(im, c.index);
      else
        RepairColumnImage(im, c.index);
      for (int i = 0; i < (color ? 3 : 1); ++i)
        for (int y = 0; y < 20; ++y)
          for (int x = 0; x < 15; ++x) {
            const TBWImage& r = *ref.Plane(i);
            float want = r.At(x, y);
            // For interior lines of this linear data the mean equals the old value, for example
            // (9003 + 11003) / 2 = 10003 at x 3, row 10; only the edges really change.
            if (c.row && y == c.index) want = (r.GetPixel(x, y - 1) + r.GetPixel(x, y + 1)) * 0.5f;
            if (!c.row && x == c.index) want = (r.GetPixel(x - 1, y) + r.GetPixel(x + 1, y)) * 0.5f;
            ASSERT_EQ(im.Plane(i)->At(x, y), want) << x << "," << y;
          }
    }
}

TEST(Repair, OutsideIndexChangesNothingAndSelectionLimitsIt) {
  TAImage im, ref;
  FillDistinct(im, 8, 6, false);
  FillDistinct(ref, 8, 6, false);
  // Row 6 of a 6-row image, row -1 and column 8 of an 8-wide image all lie outside the image and
  // must leave it bit-identical.
  RepairRowImage(im, 6);
  RepairRowImage(im, -1);
  RepairColumnImage(im, 8);
  EXPECT_TRUE(SameBits(im, ref));
  // RepairIndexParam rounds half to even (2.5 to 2, 3.5 to 4), clamps negatives to 0 and huge
  // values to 1000000, and maps NaN to 0.
  EXPECT_EQ(RepairIndexParam(2.5), 2);
  EXPECT_EQ(RepairIndexParam(3.5), 4);
  EXPECT_EQ(RepairIndexParam(-4), 0);
  EXPECT_EQ(RepairIndexParam(5e9), 1000000);
  EXPECT_EQ(RepairIndexParam(NAN), 0);
  // Only the selected part of the row changes; a half weight blends half.
  im.Mask.SetWeight(2, 3, 65535);
  im.Mask.SetWeight(3, 3, 32768);
  RepairRowImage(im, 3);
  const float mean2 = (ref.GetPixel(2, 2) + ref.GetPixel(2, 4)) * 0.5f, mean3 = (ref.GetPixel(3, 2) + ref.GetPixel(3, 4)) * 0.5f;
  // 32768 / 65535 is about 0.500008, so pixel (3, 3) becomes almost exactly half the neighbour
  // mean and half its old value.
  const float w = 32768 / 65535.0f;
  EXPECT_EQ(im.GetPixel(2, 3), mean2);
  EXPECT_EQ(im.GetPixel(3, 3), mean3 * w + (1 - w) * ref.GetPixel(3, 3));
  EXPECT_EQ(im.GetPixel(4, 3), ref.GetPixel(4, 3));
}

// The rectangle from (10, 20) to (19, 29) is inclusive: 10 × 10 = 100 pixels inside and 1600 - 100
// = 1500 outside per plane.
TEST(Fill, RectangleModes) {
  struct Case {
    TFillMode mode;
    float value;
    bool outside;
  } cases[] = {{TFillMode::Overwrite, 100, false}, {TFillMode::Add, 7, false},
               {TFillMode::Subtract, 50, false}, {TFillMode::Overwrite, -3, true},
               {TFillMode::Subtract, 2, true}};
  for (const auto& c : cases)
    for (bool color : {false, true}) {
      SCOPED_TRACE(std::to_string(int(c.mode)) + (c.outside ? " outside" : " inside") + (color ? " colour" : ""));
      TAImage im, ref;
      FillDistinct(im, 40, 40, color);
      FillDistinct(ref, 40, 40, color);
      TFillParams p;
      p.Mode = c.mode;
      p.Value = c.value;
      p.X1 = 10;
      p.Y1 = 20;
      p.X2 = 19;
      p.Y2 = 29;
      if (c.outside)
        FillOutside(im, p);
      else
        FillInside(im, p);
      int changed = 0;
      for (int i = 0; i < (color ? 3 : 1); ++i)
        for (int y = 0; y < 40; ++y)
          for (int x = 0; x < 40; ++x) {
            const bool inRect = x >= 10 && x <= 19 && y >= 20 && y <= 29;
            const float old = ref.Plane(i)->At(x, y);
            float want = old;
            if (inRect != c.outside) {
              // Subtract takes the fill value off the old pixel, so Subtract 50 turns 10020 into
              // 9970.
              want = c.mode == TFillMode::Overwrite ? c.value
                     : c.mode == TFillMode::Add     ? c.value + old
                                                    : -c.value + old;
              ++changed;
            }
            ASSERT_EQ(im.Plane(i)->At(x, y), want) << x << "," << y;
          }
      EXPECT_EQ(changed, (color ? 3 : 1) * (c.outside ? 1500 : 100));
    }
}

TEST(Fill, ClippedReversedAndWholeRectangles) {
  TAImage im, ref;
  FillDistinct(im, 10, 10, false);
  FillDistinct(ref, 10, 10, false);
  TFillParams p;
  p.Value = 1;
  p.X1 = 0, p.Y1 = 0, p.X2 = 9, p.Y2 = 9;
  // A rectangle that covers the whole image leaves nothing outside, so FillOutside must change
  // nothing.
  FillOutside(im, p);  // the whole image as rectangle: nothing outside
  EXPECT_TRUE(SameBits(im, ref));
  // With X1 greater than X2 the rectangle is empty: FillInside changes nothing and FillOutside
  // fills every pixel.
  p.X1 = 5, p.X2 = 4;  // reversed: nothing inside, everything outside
  FillInside(im, p);
  EXPECT_TRUE(SameBits(im, ref));
  FillOutside(im, p);
  EXPECT_EQ(im.GetPixel(5, 5), 1);
  EXPECT_EQ(im.GetPixel(0, 9), 1);
  FillDistinct(im, 10, 10, false);
  // Clipped to the image, the rectangle covers x 0 to 2 and y 8 to 9, which is the 3 × 2 pixels
  // counted below.
  p.X1 = -5, p.Y1 = 8, p.X2 = 2, p.Y2 = 500;  // partly outside
  p.Value = -1;
  FillInside(im, p);
  int filled = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) filled += im.GetPixel(x, y) == -1;
  EXPECT_EQ(filled, 3 * 2);
  // The last four entries give the rectangle: 1.5 and 2.5 both round to 2, -3.5 rounds to the even
  // -4, and 1e12 clamps to 2000000000.
  const double rec[8] = {2.5, 1, 7, 0, 1.5, 2.5, -3.5, 1e12};
  const TFillParams q = FillParamsFromRecord(rec, 9);
  EXPECT_EQ(q.Mode, TFillMode::Subtract);  // clamped
  EXPECT_EQ(q.X1, 2);
  EXPECT_EQ(q.Y1, 2);
  EXPECT_EQ(q.X2, -4);
  EXPECT_EQ(q.Y2, 2000000000);
}

// Each pixel becomes f·value + (1 - f)·old, with f = weight / 65535 inside and 1 minus that
// outside. With value 0, the pixel at x 2 keeps about half of 200 + i.
TEST(Fill, SoftSelectionBlendsByWeight) {
  for (bool outside : {false, true}) {
    SCOPED_TRACE(outside);
    TAImage im;
    FillImage(im, 5, 1, true, [](int, int, int i) { return 200.0f + i; });
    const uint16_t w[5] = {0, 16384, 32768, 49152, 65535};
    for (int x = 0; x < 5; ++x) im.Mask.SetWeight(x, 0, w[x]);
    TFillParams p;  // value 0, the rectangle is ignored with a selection
    // The rectangle covers only x 3, so if it were used instead of the selection, the pixels at x
    // 0 to 2 would come out differently.
    p.X1 = 3, p.X2 = 3, p.Y1 = 0, p.Y2 = 0;
    if (outside)
      FillOutside(im, p);
    else
      FillInside(im, p);
    for (int i = 0; i < 3; ++i)
      for (int x = 0; x < 5; ++x) {
        const float f = (outside ? 65535 - w[x] : w[x]) / 65535.0f;
        EXPECT_FLOAT_EQ(im.Plane(i)->At(x, 0), 0 * f + (1 - f) * (200.0f + i)) << x;
      }
    EXPECT_TRUE(im.Mask.IsActive());
    EXPECT_EQ(im.Mask.Weight(1, 0), 16384);  // weights unchanged
  }
}

TEST(Fill, NoiseHasTheAskedDeviationAndIsReproducible) {
  TAImage a, b, c;
  for (TAImage* im : {&a, &b, &c}) FillImage(*im, 300, 300, true, [](int, int, int) { return 1000.0f; });
  TFillParams p;
  p.Mode = TFillMode::Add;
  p.Noise = 10;
  p.X1 = 0, p.Y1 = 0, p.X2 = 299, p.Y2 = 299;
  p.Seed = 42;
  FillInside(a, p);
  // The same seed on equal images must give the same noise bit for bit; a different seed must give
  // different noise.
  FillInside(b, p);
  EXPECT_TRUE(SameBits(a, b));
  p.Seed = 43;
  FillInside(c, p);
  EXPECT_FALSE(SameBits(a, c));
  for (int i = 0; i < 3; ++i) {
    double s = 0, s2 = 0;
    const TBWImage& pl = *a.Plane(i);
    for (int k = 0; k < pl.Count; ++k) {
      s += pl.Data[k];
      s2 += double(pl.Data[k]) * pl.Data[k];
    }
    const double mean = s / pl.Count, sd = std::sqrt(s2 / pl.Count - mean * mean);
    EXPECT_NEAR(mean, 1000, 0.1);
    // The measured deviation over 90000 pixels per plane must be near 10.05, within 0.15.
    EXPECT_NEAR(sd, 10.05, 0.15);
  }
  // Planes get independent noise.
  EXPECT_NE(a.MainPlane.At(5, 5) - 1000, a.RedPlane->At(5, 5) - 1000);
  // The seven-uniform sum: within ±3.5, centred, sqrt(7/12) deviation.
  SeedGaussNoise(7);
  // 200000 draws after a fixed seed: each must lie in [-3.5, 3.5), the mean must be within 0.01 of
  // 0, and the RMS within 0.01 of sqrt(7/12), about 0.764.
  double s = 0, s2 = 0;
  for (int k = 0; k < 200000; ++k) {
    const float g = GaussNoise();
    ASSERT_GE(g, -3.5f);
    ASSERT_LT(g, 3.5f);
    s += g;
    s2 += double(g) * g;
  }
  EXPECT_NEAR(s / 200000, 0, 0.01);
  EXPECT_NEAR(std::sqrt(s2 / 200000), std::sqrt(7.0 / 12), 0.01);
}

}  // namespace
