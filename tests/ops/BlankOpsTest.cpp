// Blank marks through the operations: values given by an operation replace "no data", pixels
// moved or resampled keep their values and lose the marks, mirrors and crops carry them.
#include <gtest/gtest.h>

#include <vector>

#include "OpsTestUtil.h"
#include "core/ImaColor.h"
#include "ops/IPRepair.h"
#include "ops/IPTransform.h"

namespace {

std::vector<int> Marks(const TAImage& im) {
  std::vector<int> out;
  if (im.MainPlane.Blanks) ForEachBlank(*im.MainPlane.Blanks, [&](int64_t i) { out.push_back(int(i)); });
  return out;
}

// 6 x 4 with blank pixels at (1, 1), (4, 1) and (2, 3): indexes 7, 10, 20.
void Make(TAImage& im) {
  opstest::FillDistinct(im, 6, 4, false);
  for (int i : {7, 10, 20}) im.MainPlane.MarkBlanks().Set(i);
}

}  // namespace

TEST(BlankOps, GivenValuesReplaceTheMarksMovedPixelsDropThem) {
  {
    TAImage im;
    Make(im);
    TFillParams p;
    p.Value = 5;
    p.X1 = 0, p.Y1 = 0, p.X2 = 2, p.Y2 = 1;  // covers (1, 1) only
    FillInside(im, p);
    EXPECT_EQ(Marks(im), (std::vector<int>{10, 20}));
    FillOutside(im, p);
    EXPECT_TRUE(Marks(im).empty());
  }
  {
    TAImage im;
    Make(im);
    RepairColumnImage(im, 4);
    EXPECT_EQ(Marks(im), (std::vector<int>{7, 20}));
    RepairRowImage(im, 3);
    EXPECT_EQ(Marks(im), (std::vector<int>{7}));
  }
  {
    TAImage im;
    Make(im);
    BinFilter(im, 1, 2, false, false);  // every pixel gets a band value or 0
    EXPECT_FALSE(im.HasBlanks());
  }
  {
    TAImage im, turned, rotated, cropped;
    Make(im);
    Rotate90(turned, im, true, false);
    RotateImage(rotated, im, 10, false);
    EXPECT_FALSE(turned.HasBlanks());
    EXPECT_FALSE(rotated.HasBlanks());
    CropImage(cropped, im, TPlaneRect{1, 1, 4, 2});  // (1, 1) -> 0, (4, 1) -> 3
    EXPECT_EQ(Marks(cropped), (std::vector<int>{0, 3}));
    Rotate180(im);  // index i -> 23 - i
    EXPECT_EQ(Marks(im), (std::vector<int>{3, 13, 16}));
    ShiftFast(im, true, false, 1, 0);
    EXPECT_FALSE(im.HasBlanks());
  }
}
