// Blank pixels in the core: the statistics leave them out, operations keep, move or drop their
// marks as ImaBlank.h says, and an image without them carries no map at all.
#include <gtest/gtest.h>

#include <vector>

#include "core/AreaStats.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "PlainOps.h"

namespace {

// w x h grey image, values 100 + i, with blank pixels at the given indexes (value 0, as a NaN
// becomes on load).
void Make(TAImage& img, int w, int h, const std::vector<int>& blanks) {
  img.Allocate(w, h, false);
  img.IsFloat = true;
  for (int i = 0; i < img.Count(); ++i) img.MainPlane.Data[i] = 100.0f + float(i);
  for (int i : blanks) {
    img.MainPlane.Data[i] = 0.0f;
    img.MainPlane.MarkBlanks().Set(i);
  }
}

std::vector<int> Marks(const TBWImage& p) {
  std::vector<int> out;
  if (p.Blanks) ForEachBlank(*p.Blanks, [&](int64_t i) { out.push_back(int(i)); });
  return out;
}

}  // namespace

TEST(BlankPixels, StatisticsLeaveThemOut) {
  for (bool vec : {false, true}) {
    SetPermitSSE(vec);
    TAImage img;
    // 400 x 300: big enough for the vector paths; the blank pixels hold 0, far below the data.
    Make(img, 400, 300, {0, 1, 2, 399, 70000, 119999});
    img.RecomputeMinMaxForFormat();
    img.RecomputeBackground();
    EXPECT_EQ(img.DataMin, 103.0f);
    EXPECT_EQ(img.DataMax, 100.0f + 119998.0f);
    EXPECT_GT(img.Background, 100.0f);
    double sum, sd;
    img.SumAndStdDev(sum, sd);
    double want = 0;
    for (int i = 0; i < img.Count(); ++i)
      if (!img.MainPlane.IsBlankAt(i)) want += img.MainPlane.Data[i];
    EXPECT_EQ(sum, want);
    EXPECT_DOUBLE_EQ(img.MainPlane.Mean(), want / (img.Count() - 6));
    // Histograms count only data.
    std::vector<int32_t> bins(4098);
    img.MainPlane.HistogramFull(bins.data(), int(bins.size()), true, vec, 200000.0f, 0.0f, 4096);
    int64_t counted = 0;
    for (int i = 0; i <= 4096; ++i) counted += bins[size_t(i)];
    EXPECT_EQ(counted, img.Count() - 6);
    EXPECT_EQ(bins[0], 0);
  }
  SetPermitSSE(true);
}

TEST(BlankPixels, AnImageOfNothingButBlanksHasZeroStatistics) {
  TAImage img;
  Make(img, 3, 2, {0, 1, 2, 3, 4, 5});
  img.RecomputeMinMax();
  img.RecomputeBackground();
  EXPECT_EQ(img.DataMin, 0.0f);
  EXPECT_EQ(img.DataMax, 0.0f);
  EXPECT_EQ(img.Background, 0.0f);
  EXPECT_EQ(img.MainPlane.Mean(), 0.0);
}

TEST(BlankPixels, OperationsKeepMoveOrDropTheMarks) {
  const int w = 4, h = 3;
  // Index 1 is (1, 0), 6 is (2, 1).
  auto fresh = [&](TAImage& img) { Make(img, w, h, {1, 6}); };
  {
    TAImage img;
    fresh(img);
    img.AddConst(5);
    img.MulConst(2);
    img.ReplaceBelow(-1, 50);
    EXPECT_EQ(Marks(img.MainPlane), (std::vector<int>{1, 6})) << "point operations keep";
  }
  {
    TAImage img;
    fresh(img);
    img.MirrorX();  // (1, 0) -> (2, 0) = 2; (2, 1) -> (1, 1) = 5
    EXPECT_EQ(Marks(img.MainPlane), (std::vector<int>{2, 5}));
    img.MirrorY();  // row 0 <-> row 2: 2 -> 10; row 1 stays: 5
    EXPECT_EQ(Marks(img.MainPlane), (std::vector<int>{5, 10}));
    img.SwapRowPairs();  // rows 0 and 1 swap, row 2 stays: 5 -> 1
    EXPECT_EQ(Marks(img.MainPlane), (std::vector<int>{1, 10}));
  }
  {
    TAImage img;
    fresh(img);
    oracle::Shift(img, 1, 0, true, false);
    EXPECT_FALSE(img.HasBlanks()) << "moved pixels take their values";
    fresh(img);
    oracle::RepairRow(img, 1);
    EXPECT_EQ(Marks(img.MainPlane), (std::vector<int>{1})) << "the repaired row has values";
    img.Fill(3);
    EXPECT_FALSE(img.HasBlanks());
  }
  {
    TAImage a, b;
    fresh(a);
    Make(b, w, h, {0});
    a.Add(b);
    EXPECT_EQ(Marks(a.MainPlane), (std::vector<int>{0, 1, 6})) << "either operand without data";
  }
  {
    TAImage img, crop;
    fresh(img);
    crop.Allocate(2, 2, false);
    img.ExtractTo(crop, 1, 0, false);  // (1..2, 0..1): (1, 0) -> 0, (2, 1) -> 3
    EXPECT_EQ(Marks(crop.MainPlane), (std::vector<int>{0, 3}));
    TAImage copy;
    img.CloneInto(copy);
    EXPECT_EQ(Marks(copy.MainPlane), (std::vector<int>{1, 6})) << "the undo copy keeps them";
    copy.SetSize(5, 5, false);
    EXPECT_FALSE(copy.HasBlanks()) << "a new size drops them";
  }
  {
    // Colour: the grey luminance of a pixel with a blank channel is blank; a channel kept
    // keeps its own marks.
    TAImage img;
    fresh(img);
    img.SetColor(true);
    EXPECT_EQ(Marks(*img.RedPlane), (std::vector<int>{1, 6}));
    img.RedPlane->DropBlanks();
    img.MainPlane.DropBlanks();
    img.BluePlane->DropBlanks();
    img.BluePlane->MarkBlanks().Set(0);
    EXPECT_TRUE(img.IsBlank(0, 0));
    EXPECT_EQ(img.BlankCount(), 1);
    TAImage grey;
    img.CloneInto(grey);
    grey.SetColor(false);
    EXPECT_EQ(Marks(grey.MainPlane), (std::vector<int>{0}));
    img.KeepChannel(2);  // red: no marks
    EXPECT_FALSE(img.HasBlanks());
  }
}

TEST(BlankPixels, MergeWithTheUndoCopyTakesTheMarksOfWhatWasMerged) {
  TAImage img, saved;
  Make(img, 4, 1, {});
  Make(saved, 4, 1, {0, 1});
  img.Mask.Activate();
  uint16_t* w = img.Mask.WeightData();
  w[0] = 65535;  // fully the new value: its mark (none)
  w[1] = 0;      // fully the old value: the old mark
  w[2] = 30000;  // half and half: no mark on either side
  w[3] = 0;
  img.Mask.Changed();
  img.MergeMasked(saved, 0);
  EXPECT_EQ(Marks(img.MainPlane), (std::vector<int>{1}));
}

TEST(BlankPixels, AnImageWithoutBlankPixelsHasNoMap) {
  TAImage img;
  Make(img, 8, 8, {});
  img.AddConst(1);
  img.MirrorX();
  img.RecomputeMinMax();
  EXPECT_FALSE(img.HasBlanks());
  EXPECT_EQ(img.MainPlane.Blanks, nullptr);
}

TEST(ImageSource, PlaneTextAndWhatSavingOverTheFileWouldLose) {
  EXPECT_EQ(PlaneStatusText(TImageSource{0, 3, 7, false}), "plane 3 of 7");
  EXPECT_EQ(PlaneStatusText(TImageSource{0, 1, 3, true}), "");
  EXPECT_EQ(PlaneStatusText(TImageSource{}), "");
  EXPECT_FALSE((TImageSource{}).IsPartOfFile());
  EXPECT_FALSE((TImageSource{0, 1, 3, true}).IsPartOfFile());
  EXPECT_TRUE((TImageSource{1, 1, 1, false}).IsPartOfFile());
  EXPECT_TRUE((TImageSource{0, 2, 4, false}).IsPartOfFile());
}

TEST(BlankPixels, AreaStatisticsLeaveThemOut) {
  for (bool vec : {false, true}) {
    SetPermitSSE(vec);
    TAImage img;
    Make(img, 20, 10, {0, 5, 199});  // values 100 + i; the blank ones hold 0
    TStatsArea whole = WholeImage(img);
    TAreaStatistics st = ComputeAreaStatistics(img, whole);
    EXPECT_EQ(st.Count, 197);
    EXPECT_EQ(st.Min.Value, 101.0);
    EXPECT_EQ(st.Max.Value, 298.0);
    EXPECT_GT(AreaBackground(img, whole), 100.0f);
    // Within a mask too: the selected data pixels only.
    img.Mask.Activate();
    uint16_t* w = img.Mask.WeightData();
    for (int i = 0; i < 10; ++i) w[i] = 65535;  // selects 0 .. 9 of which 0 and 5 are blank
    img.Mask.Changed();
    TStatsArea masked = whole;
    masked.UseMask = true;
    st = ComputeAreaStatistics(img, masked);
    EXPECT_EQ(st.Count, 8);
    EXPECT_EQ(st.Min.Value, 101.0);
  }
  SetPermitSSE(true);
}
