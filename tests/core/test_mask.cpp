// The selection mask and the masked merge of a plane with its saved copy.
#include <gtest/gtest.h>

#include <vector>

#include "core/ImaBW.h"
#include "core/ImaMask.h"

namespace {

void ExpectRect(const TPlaneRect& r, int x1, int y1, int x2, int y2) {
  EXPECT_EQ(r.X1, x1);
  EXPECT_EQ(r.Y1, y1);
  EXPECT_EQ(r.X2, x2);
  EXPECT_EQ(r.Y2, y2);
}

}  // namespace

TEST(Mask, WeightsBoundsAndCount) {
  TAMask m;
  m.SetSize(10, 8);
  EXPECT_FALSE(m.IsActive());
  EXPECT_LT(m.Bounds().X2, m.Bounds().X1);  // empty
  EXPECT_EQ(m.Weight(3, 3), 0);

  m.SetWeight(4, 2, 100);  // activates
  EXPECT_TRUE(m.IsActive());
  ExpectRect(m.Bounds(), 4, 2, 4, 2);
  m.SetWeight(1, 6, 65535);
  m.SetWeight(8, 3, 32768);
  m.SetWeight(20, 3, 65535);  // outside: ignored
  ExpectRect(m.Bounds(), 1, 2, 8, 6);
  EXPECT_EQ(m.SelectedCount(), 2);  // 100 is below half weight
  EXPECT_EQ(m.Weight(-1, 0), 0);
  EXPECT_EQ(m.Weight(10, 0), 0);

  // Direct writes are seen after Changed().
  m.WeightData()[0] = 5;
  m.Changed();
  ExpectRect(m.Bounds(), 0, 0, 8, 6);
  m.SetWeight(0, 0, 0);
  m.SetWeight(1, 6, 0);
  ExpectRect(m.Bounds(), 4, 2, 8, 3);

  TAMask copy;
  copy.SetSize(10, 8);
  copy.CopyFrom(m);
  EXPECT_EQ(copy.Weight(8, 3), 32768);
  ExpectRect(copy.Bounds(), 4, 2, 8, 3);

  m.SetSize(10, 8);  // any size change drops the selection
  EXPECT_FALSE(m.IsActive());
  EXPECT_EQ(m.WeightData(), nullptr);
  EXPECT_EQ(m.Weight(8, 3), 0);
  EXPECT_LT(m.Bounds().X2, m.Bounds().X1);
  copy.CopyFrom(m);  // inactive source: inactive copy
  EXPECT_FALSE(copy.IsActive());
}

TEST(Mask, SelectionBoundsOfPlane) {
  TBWImage p;
  TAMask m;
  p.SetSize(12, 9);
  m.SetSize(12, 9);
  ExpectRect(p.SelectionBounds(), 0, 0, 11, 8);  // no mask at all
  p.Mask = &m;
  ExpectRect(p.SelectionBounds(), 0, 0, 11, 8);  // inactive mask
  m.SetWeight(3, 4, 1);
  m.SetWeight(5, 7, 1);
  ExpectRect(p.SelectionBounds(), 3, 4, 5, 7);
  m.SetSize(11, 9);  // mask of another size is ignored
  m.SetWeight(3, 4, 1);
  ExpectRect(p.SelectionBounds(), 0, 0, 11, 8);
}

TEST(Mask, MergeMaskedWithSoftEdge) {
  const int w = 8, h = 10;
  TBWImage result, saved;
  TAMask m;
  result.SetSize(w, h);
  saved.SetSize(w, h);
  m.SetSize(w, h);
  result.Mask = &m;
  result.Fill(100);  // the operation's output
  saved.Fill(20);    // the image before the operation

  // Inactive mask: nothing happens.
  result.MergeMasked(saved, 1);
  EXPECT_EQ(result.At(0, 0), 100.0f);

  m.SetWeight(2, 5, 65535);
  m.SetWeight(3, 5, 32768);
  m.SetWeight(4, 5, 16384);
  result.MergeMasked(saved, 1);  // rows 4..6 are merged
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float expect = 100;
      if (y >= 4 && y <= 6) {
        const float f = m.Weight(x, y) / 65535.0f;
        expect = 100 * f + (1 - f) * 20;
      }
      EXPECT_FLOAT_EQ(result.At(x, y), expect) << x << "," << y;
    }
  EXPECT_EQ(result.At(2, 5), 100.0f);  // full weight keeps the result exactly
  EXPECT_EQ(result.At(0, 5), 20.0f);   // zero weight restores exactly

  // A saved plane of another size is ignored.
  TBWImage other;
  other.SetSize(w, h + 1);
  other.Fill(0);
  result.Fill(100);
  result.MergeMasked(other, 20000);
  EXPECT_EQ(result.At(0, 5), 100.0f);
  // Margin wider than the plane clamps to it.
  result.MergeMasked(saved, 20000);
  EXPECT_EQ(result.At(0, 0), 20.0f);
  EXPECT_EQ(result.At(7, 9), 20.0f);
}
