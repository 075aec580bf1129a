// TBWImage storage, pixel reads, interpolation, geometry and point operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <algorithm>
#include <vector>

#include "core/ImaBW.h"
#include "core/ImaMask.h"
#include "PlainOps.h"
#include "TestUtil.h"

namespace {

// Distinct, exactly representable values: p(x, y) = x + 100 y + 1.
void FillRamp(TBWImage& p) {
  // Values stay below 2^24, so they are exact in float. The +1 keeps pixel (0, 0) different from
  // zero.
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x) p.SetPixel(x, y, float(x + 100 * y + 1));
}

size_t DataOffsetBytes(const TBWImage& p) {
  return size_t(reinterpret_cast<const char*>(p.Data) - reinterpret_cast<const char*>(p.Block));
}

// Data must be 16-byte aligned, lie 1 to 16 bytes past Block, and be followed by room for at least
// Width + Height + 1088 more floats.
void ExpectLayout(const TBWImage& p) {
  ASSERT_NE(p.Data, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p.Data) % 16, 0u);
  EXPECT_GE(DataOffsetBytes(p), 1u);
  EXPECT_LE(DataOffsetBytes(p), 16u);
  EXPECT_EQ(p.Count, p.Width * p.Height);
  EXPECT_GE(p.BlockFloats, size_t(p.Count) + p.Width + p.Height + 1088);
}

// The first Width + Height + 1024 floats after the pixels must all read 1.0.
void ExpectSlackOnes(const TBWImage& p) {
  const int n = p.Width + p.Height + 1024;
  int bad = 0;
  for (int i = 0; i < n; ++i) bad += p.Data[p.Count + i] != 1.0f;
  EXPECT_EQ(bad, 0) << "slack after " << p.Width << "x" << p.Height;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Allocation

TEST(PlaneAlloc, NewPlaneIs16x16WithFreshSerial) {
  TBWImage a, b;
  EXPECT_EQ(a.Width, 16);
  EXPECT_EQ(a.Height, 16);
  EXPECT_EQ(a.PlaneRole, 0);
  EXPECT_EQ(a.OutsideValue, 0.0f);
  // Each construction takes the next serial, and NextSerial stays ahead of the last one handed
  // out.
  EXPECT_EQ(b.Serial, a.Serial + 1);
  EXPECT_GT(TBWImage::NextSerial(), b.Serial);
  ExpectLayout(a);
  ExpectSlackOnes(a);
}

TEST(PlaneAlloc, SizesBelowOneBecomeOne) {
  struct Case {
    int w, h, ew, eh;
  } cases[] = {{0, 0, 1, 1}, {-5, 3, 1, 3}, {3, -1, 3, 1}, {-2147483647 - 1, 0, 1, 1}};
  for (const Case& c : cases) {
    TBWImage p;
    p.SetSize(c.w, c.h);
    EXPECT_EQ(p.Width, c.ew);
    EXPECT_EQ(p.Height, c.eh);
    ExpectLayout(p);
    ExpectSlackOnes(p);
  }
}

TEST(PlaneAlloc, SameSizeTouchesNothing) {
  TBWImage p;
  p.SetSize(40, 30);
  FillRamp(p);
  // A same-size SetSize keeps the block, the pixels and this changed slack float.
  p.Data[p.Count] = 7.0f;  // a slack float changed by a vector pass
  float* block = p.Block;
  p.SetSize(40, 30);
  EXPECT_EQ(p.Block, block);
  EXPECT_EQ(p.At(39, 29), 39 + 2900 + 1);
  EXPECT_EQ(p.Data[p.Count], 7.0f);
}

// A block is kept when the new count is no larger than the old one and no more than 50,000
// smaller, and the new slack still fits. For example, 1000 x 950 = 950,000 is exactly 1,000,000 -
// 50,000. The 1000000 x 1 case has the same count but needs over a million slack floats.
TEST(PlaneAlloc, BlockReuseRule) {
  struct Case {
    int w, h;
    bool keeps;
  } cases[] = {
      {990, 990, true},       // 980,100 pixels: within 50,000 of the old count
      {1000, 950, true},      // exactly old - 50,000
      {1000, 949, false},     // one row more than that
      {700, 700, false},      // much smaller
      {1001, 1000, false},    // larger
      {1000000, 1, false},    // same count, but the slack would not fit in the old block
  };
  for (const Case& c : cases) {
    TBWImage p;
    p.SetSize(1000, 1000);
    p.Data[0] = 42.0f;
    // The allocator may hand a replaced block's address out again, so a replacement is
    // recognised by the block size it was requested with.
    const size_t blockFloats = p.BlockFloats;
    p.SetSize(c.w, c.h);
    ASSERT_NE(p.Data, nullptr);
    EXPECT_EQ(p.BlockFloats == blockFloats, c.keeps) << c.w << "x" << c.h;
    if (c.keeps) {
      EXPECT_EQ(p.Data[0], 42.0f) << "a reused block is not cleared";
    }
    ExpectLayout(p);
    ExpectSlackOnes(p);
  }
}

TEST(PlaneAlloc, CountOverflowIsAFailedAllocation) {
  TBWImage p;
  // 100000 * 100000 = 1e10 does not fit in an int count, so the plane ends up 0 x 0 with no data.
  p.SetSize(100000, 100000);
  EXPECT_EQ(p.Width, 0);
  EXPECT_EQ(p.Height, 0);
  EXPECT_EQ(p.Count, 0);
  EXPECT_EQ(p.Data, nullptr);
  EXPECT_FALSE(p.IsAllocated());
  // Operations on a failed plane do nothing rather than crash.
  float mn = 1, mx = 1;
  p.MinMax(true, mn, mx);
  p.Fill(3);
  p.ConvertRawInPlace(TRawKind::Int16, true);
  EXPECT_EQ(p.GetPixel(0, 0), p.OutsideValue);
  EXPECT_EQ(p.GetPixelMirror(0, 0), p.OutsideValue);
  EXPECT_EQ(p.Background(), 0.0f);
  // And the plane recovers with the next size.
  p.SetSize(10, 10);
  ExpectLayout(p);
}

// Large planes are page aligned and kept off huge pages: a fresh huge page may cost many
// times a small one to touch (see AllocPixelBlock).
TEST(PlaneAlloc, LargeBlockIsPageAlignedOnSmallPages) {
  TBWImage p;
  p.SetSize(2048, 2048);
  ExpectLayout(p);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p.Block) % 4096, 0u);
  ExpectSlackOnes(p);
  const std::string flags = testutil::MappingFlags(p.Data);
  ASSERT_FALSE(flags.empty());
  // In the Linux smaps VmFlags field, "nh" marks a mapping with huge pages disabled and "hg" one
  // advised to use them.
  EXPECT_NE(flags.find(" nh"), std::string::npos) << flags;
  EXPECT_EQ(flags.find(" hg"), std::string::npos) << flags;
}

TEST(PlaneAlloc, SizeClassesAndPadTail) {
  TBWImage p;
  p.SetSize(320, 240);
  // 320 x 240 counts as vector-sized but not thread-sized, a 20-wide column of 10,000 rows is not
  // vector-sized, and 2000 x 1000 is thread-sized.
  EXPECT_TRUE(p.IsVectorSized());
  EXPECT_FALSE(p.IsThreadSized());
  p.SetSize(20, 10000);
  EXPECT_FALSE(p.IsVectorSized());
  p.SetSize(2000, 1000);
  EXPECT_TRUE(p.IsThreadSized());
  p.SetSize(3, 3);
  FillRamp(p);
  p.PadTail();
  // PadTail copies the last pixel into the four floats after it.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.Data[9 + i], p.At(2, 2));
  for (int role = 0; role < 5; ++role) {
    p.PlaneRole = uint8_t(role);
    int index = -1, count = -1;
    p.ChannelOf(index, count);
    // Roles 1 to 3 give channel role - 1 of 3, and any other role gives channel 0 of 1.
    EXPECT_EQ(index, role >= 1 && role <= 3 ? role - 1 : 0);
    EXPECT_EQ(count, role >= 1 && role <= 3 ? 3 : 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Reads

TEST(PlaneRead, OutsideMirrorAndClamp) {
  TBWImage p;
  p.SetSize(5, 4);
  FillRamp(p);
  p.OutsideValue = -9;
  auto P = [&](int x, int y) { return float(x + 100 * y + 1); };
  // Mirroring reflects without repeating the edge, so -1 becomes 1 and Width becomes Width - 2.
  // Clamping pins to the nearest edge, and plain reads return OutsideValue.
  struct Case {
    int x, y;
    float plain, mirror, clamp;
  } cases[] = {
      {2, 1, P(2, 1), P(2, 1), P(2, 1)},
      {-1, 0, -9, P(1, 0), P(0, 0)},
      {5, 0, -9, P(3, 0), P(4, 0)},      // Width -> Width - 2
      {6, 3, -9, P(2, 3), P(4, 3)},
      {0, -4, -9, P(0, 2), P(0, 0)},     // |c| = 4 = n -> 2n - 4 - 2 = 2
      {-12, 9, -9, P(0, 0), P(0, 3)},    // far outside: edge pixel 0
      {2147483647, -2147483647 - 1, -9, P(0, 0), P(4, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(p.GetPixel(c.x, c.y), c.plain) << c.x << "," << c.y;
    EXPECT_EQ(p.GetPixelMirror(c.x, c.y), c.mirror) << c.x << "," << c.y;
    EXPECT_EQ(p.GetPixelClamp(c.x, c.y), c.clamp) << c.x << "," << c.y;
  }
  // A single-pixel axis mirrors everything onto index 0.
  TBWImage one;
  one.SetSize(1, 3);
  FillRamp(one);
  // With one column, every mirrored x lands on 0. A y equal to Height = 3 also mirrors to 1.
  EXPECT_EQ(one.GetPixelMirror(-1, 1), P(0, 1));
  EXPECT_EQ(one.GetPixelMirror(1, 1), P(0, 1));
  EXPECT_EQ(one.GetPixelMirror(0, 3), P(0, 1));
}

TEST(PlaneRead, BilinearCases) {
  TBWImage p;
  p.SetSize(6, 5);
  FillRamp(p);
  p.OutsideValue = 1000;
  const double o = 1000;
  auto P = [](int x, int y) { return double(x + 100 * y + 1); };
  struct Case {
    // Each of the four taps that falls outside contributes OutsideValue by its weight. At -0.6 the
    // left tap is outside with weight 0.6, and at -1.2 both taps are outside.
    double x, y, expect;
  } cases[] = {
      {2.0, 3.0, P(2, 3)},                                  // exact pixel
      {0.0, 0.0, P(0, 0)},
      {5.0, 4.0, P(5, 4)},                                  // last pixel, neighbours outside
      {-0.6, 0.0, 0.6 * o + 0.4 * P(0, 0)},
      {-1.2, 0.0, o},
      {2.25, 1.0, 0.75 * P(2, 1) + 0.25 * P(3, 1)},
      {1.0, 2.5, 0.5 * P(1, 2) + 0.5 * P(1, 3)},
      {1.5, 2.5, 0.25 * (P(1, 2) + P(2, 2) + P(1, 3) + P(2, 3))},
      {5.25, 0.0, 0.75 * P(5, 0) + 0.25 * o},               // right edge reads outside
      {5.6, 0.0, 0.4 * P(5, 0) + 0.6 * o},
      {6.6, 0.0, o},
      {0.0, -0.75, 0.75 * o + 0.25 * P(0, 0)},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(p.Bilinear(c.x, c.y), float(c.expect)) << c.x << "," << c.y;
  EXPECT_EQ(p.Bilinear(2.0, 3.0), float(P(2, 3)));  // bit-exact
  // A NaN coordinate yields OutsideValue.
  EXPECT_EQ(p.Bilinear(std::nan(""), 1.0), 1000.0f);
  // BilinearClamp pins the coordinates, so points far outside read the corner pixels.
  EXPECT_EQ(p.BilinearClamp(-7.0, -3.0), float(P(0, 0)));
  EXPECT_EQ(p.BilinearClamp(40.0, 40.0), float(P(5, 4)));
}

TEST(PlaneRead, BilinearWeightsAndKernels) {
  TBWImage p;
  p.SetSize(6, 5);
  FillRamp(p);
  p.OutsideValue = 1000;
  auto P = [](int x, int y) { return float(x + 100 * y + 1); };
  // The four weights apply to (x, y), (x+1, y), (x, y+1) and (x+1, y+1) in that order, and any tap
  // outside reads OutsideValue.
  EXPECT_EQ(p.BilinearWeights(1, 2, 0.5f, 0.25f, 0.125f, 0.125f),
            0.5f * P(1, 2) + 0.25f * P(2, 2) + 0.125f * P(1, 3) + 0.125f * P(2, 3));
  EXPECT_EQ(p.BilinearWeights(-1, 0, 0.5f, 0.5f, 0, 0), 0.5f * 1000 + 0.5f * P(0, 0));
  EXPECT_EQ(p.BilinearWeights(5, 4, 1, 0, 0, 0), P(5, 4));
  EXPECT_EQ(p.BilinearWeights(-2, 0, 0, 1, 0, 0), 1000.0f);
  EXPECT_EQ(p.BilinearWeights(0, 7, 1, 0, 0, 0), 1000.0f);

  // Convolution at a corner reads mirrored neighbours.
  const float k[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  float expect = 0;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) expect += k[j * 3 + i] * p.GetPixelMirror(i - 1, j - 1);
  EXPECT_EQ(p.Convolve3x3(0, 0, k), expect);
  EXPECT_EQ(p.Convolve3x3(2, 2, k),
            1 * P(1, 1) + 2 * P(2, 1) + 3 * P(3, 1) + 4 * P(1, 2) + 5 * P(2, 2) + 6 * P(3, 2) +
                7 * P(1, 3) + 8 * P(2, 3) + 9 * P(3, 3));
  // Box mean: the centre is pulled inside so that all nine reads are pixels.
  EXPECT_FLOAT_EQ(p.BoxMean9(0, 0, 2), (P(0, 0) + P(1, 0) + P(2, 0) + P(0, 1) + P(1, 1) +
                                        P(2, 1) + P(0, 2) + P(1, 2) + P(2, 2)) / 9);
  // Grid mean: 4 x 4 mirrored reads a 64th of the size apart, each clipped to the limit.
  TBWImage g;
  g.SetSize(128, 64);
  FillRamp(g);
  float sum = 0;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) sum += std::min(g.GetPixelMirror(126 + 2 * i, 1 + j), 250.0f);
  EXPECT_EQ(g.GridMean16(126, 1, 250.0f), sum / 16);
  EXPECT_LT(sum, 16 * 250.0f);
  EXPECT_GT(sum, 16 * 127.0f);
}

TEST(PlaneRead, MaskedWrite) {
  TBWImage p;
  TAMask m;
  p.SetSize(4, 1);
  m.SetSize(4, 1);
  p.Mask = &m;
  p.Fill(10);
  // With an inactive mask the write is plain. Once weights exist, the new value is blended as (1 -
  // w) * old + w * new with w = weight / 65535. Passing false writes directly.
  p.SetPixelMasked(0, 0, true, 20);  // no selection: whole plane selected
  EXPECT_EQ(p.At(0, 0), 20.0f);
  m.SetWeight(1, 0, 65535);
  m.SetWeight(2, 0, 16384);
  for (int x = 0; x < 4; ++x) p.SetPixelMasked(x, 0, true, 30);
  EXPECT_EQ(p.At(0, 0), 20.0f);  // weight 0 keeps it
  EXPECT_EQ(p.At(1, 0), 30.0f);
  const float w = 16384 / 65535.0f;
  EXPECT_FLOAT_EQ(p.At(2, 0), (1 - w) * 10 + w * 30);
  p.SetPixelMasked(3, 0, false, 5);
  EXPECT_EQ(p.At(3, 0), 5.0f);
}

// ---------------------------------------------------------------------------------------------
// Copies

TEST(PlaneCopy, CloneCopyAndExtract) {
  TBWImage p;
  p.SetSize(7, 5);
  FillRamp(p);
  p.OutsideValue = -1;
  std::unique_ptr<TBWImage> c(p.Clone());
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->SameSize(p));
  EXPECT_EQ(std::memcmp(c->Data, p.Data, sizeof(float) * p.Count), 0);

  TBWImage other;
  other.SetSize(3, 3);
  other.Fill(8);
  // CopyTo needs both planes to be the same size.
  p.CopyTo(other);  // size differs: nothing
  EXPECT_EQ(other.At(0, 0), 8.0f);

  TBWImage e;
  e.SetSize(4, 3);
  // Destination (x, y) takes source (x+5, y-1). Reads off the source give its OutsideValue of -1.
  p.ExtractTo(e, 5, -1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(e.At(x, y), p.GetPixel(5 + x, y - 1)) << x << "," << y;
}

// ---------------------------------------------------------------------------------------------
// Geometry

namespace {

TBWImage* MakeTestPlane(float outside) {
  auto* p = new TBWImage();
  // The values are multiples of 1/8 between 0 and 2, and both sizes are odd.
  p->SetSize(13, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 13; ++x) p->SetPixel(x, y, float((x * 7 + y * 11) % 17) * 0.125f);
  p->OutsideValue = outside;
  return p;
}

}  // namespace

TEST(PlaneGeometry, ShiftIntMatchesOutOfPlaceReference) {
  const int cases[][2] = {{3, 2},  {-3, 2}, {3, -2}, {-3, -2}, {0, 4},  {0, -4},
                          {5, 0},  {-5, 0}, {1, 1},  {12, 8},  {13, 0}, {0, -9},
                          {-20, 3}};
  for (const auto& c : cases) {
    std::unique_ptr<TBWImage> p(MakeTestPlane(-1.5f)), old(MakeTestPlane(-1.5f));
    // The content moves by (dx, dy): new (x, y) is old (x-dx, y-dy), and vacated pixels take
    // OutsideValue. Shifts of the full size or more leave only OutsideValue.
    p->ShiftInt(c[0], c[1]);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 13; ++x)
        ASSERT_EQ(p->At(x, y), old->GetPixel(x - c[0], y - c[1]))
            << "shift " << c[0] << "," << c[1] << " at " << x << "," << y;
  }
}

TEST(PlaneGeometry, FractionalShiftMatchesOutOfPlaceReference) {
  // Quarter shifts on multiples of 1/8 keep every product and sum exact, so the in-place
  // result must equal the reference bit for bit whatever the sweep order.
  const double cases[][2] = {{1.25, 0.5},  {-1.25, 0.5}, {1.25, -0.5}, {-1.25, -0.5},
                             {2.0, 0.75},  {-2.0, 0.75}, {0.5, 0.0},   {0.0, -0.25},
                             {3.75, 2.25}, {-0.25, -3.5}};
  for (const auto& c : cases) {
    std::unique_ptr<TBWImage> p(MakeTestPlane(0)), old(MakeTestPlane(0));
    p->Shift(c[0], c[1], false);
    // The reference samples old at (x - dx, y - dy). For dx = 1.25 this gives ix = floor(-1.25) =
    // -2 and fx = 0.75.
    const int ix = int(std::floor(-c[0])), iy = int(std::floor(-c[1]));
    const float fx = float(-c[0] - ix), fy = float(-c[1] - iy);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 13; ++x) {
        const float e = (1 - fx) * (1 - fy) * old->GetPixel(x + ix, y + iy) +
                        fx * (1 - fy) * old->GetPixel(x + ix + 1, y + iy) +
                        (1 - fx) * fy * old->GetPixel(x + ix, y + iy + 1) +
                        fx * fy * old->GetPixel(x + ix + 1, y + iy + 1);
        ASSERT_EQ(p->At(x, y), e) << "shift " << c[0] << "," << c[1] << " at " << x << "," << y;
      }
  }
}

TEST(PlaneGeometry, ShiftTakesIntegerRouteWhenAsked) {
  struct Case {
    double dx, dy;
    bool integerOnly;
    int ex, ey;
  } cases[] = {{1.6, -2.4, true, 2, -2},
               {2.5, 0.5, true, 2, 0},  // ties to even
               {2.0000000001, -1.0, false, 2, -1}};
  for (const Case& c : cases) {
    std::unique_ptr<TBWImage> p(MakeTestPlane(-1)), q(MakeTestPlane(-1));
    p->Shift(c.dx, c.dy, c.integerOnly);
    q->ShiftInt(c.ex, c.ey);
    EXPECT_EQ(std::memcmp(p->Data, q->Data, sizeof(float) * p->Count), 0) << c.dx << "," << c.dy;
  }
}

TEST(PlaneGeometry, MirrorsAndRepairs) {
  std::unique_ptr<TBWImage> p(MakeTestPlane(0)), old(MakeTestPlane(0));
  p->MirrorX();
  EXPECT_EQ(p->At(0, 3), old->At(12, 3));
  p->MirrorX();
  p->MirrorY();
  EXPECT_EQ(p->At(4, 0), old->At(4, 8));
  EXPECT_EQ(p->At(4, 4), old->At(4, 4));
  p->MirrorY();
  // Rows 0 and 1, 2 and 3, and so on trade places.
  p->SwapRowPairs();
  EXPECT_EQ(p->At(2, 0), old->At(2, 1));
  EXPECT_EQ(p->At(2, 7), old->At(2, 6));
  EXPECT_EQ(p->At(2, 8), old->At(2, 8));  // odd last row stays
  p->SwapRowPairs();
  p->OutsideValue = 4;
  oracle::RepairRow(*p, 0);
  // A repaired row is the mean of its two neighbours, with OutsideValue 4 standing in above row 0.
  // A repaired column averages columns 5 and 7.
  EXPECT_EQ(p->At(5, 0), (4 + old->At(5, 1)) * 0.5f);
  oracle::RepairColumn(*p, 6);
  EXPECT_EQ(p->At(6, 3), (old->At(5, 3) + old->At(7, 3)) * 0.5f);
}

// ---------------------------------------------------------------------------------------------
// Point operations

TEST(PlanePoint, AddConstWrapStaysInRange) {
  struct Case {
    float p, v, e;
  } cases[] = {{65000, 1000, 464},   {10, -20, 65526}, {0, 65536, 0},
               {100, 65536.0f * 3, 100}, {-1e-5f, 1e-9f, 0}, {1, -1.00001f, 0}};
  for (const Case& c : cases) {
    TBWImage p;
    p.SetSize(1, 1);
    p.Data[0] = c.p;
    p.AddConstWrap(c.v);
    EXPECT_GE(p.Data[0], 0.0f);
    EXPECT_LT(p.Data[0], 65536.0f);
    EXPECT_NEAR(p.Data[0], c.e, 0.01) << c.p << " + " << c.v;
  }
}

TEST(PlanePoint, MultiplyAndDivideRules) {
  TBWImage p, q;
  p.SetSize(4, 1);
  q.SetSize(4, 1);
  const float pv[4] = {2, 4, 6, 1e20f}, qv[4] = {1, 0, 1e-7f, 1e10f};
  std::memcpy(p.Data, pv, sizeof pv);
  std::memcpy(q.Data, qv, sizeof qv);

  TBWImage a;
  a.SetSize(4, 1);
  p.CopyTo(a);
  // Multiply computes p * q / k and clamps large results, so 1e20 * 1e10 / 2 becomes 1e25.
  a.Multiply(q, 2);
  EXPECT_EQ(a.Data[0], 1.0f);
  EXPECT_EQ(a.Data[1], 0.0f);
  EXPECT_EQ(a.Data[3], 1e25f);  // clamped

  p.CopyTo(a);
  // Divide computes p * k / q, so 1e20 * 3 / 1e10 = 3e10. Divisors of 0 and 1e-7 leave the pixel
  // unchanged.
  a.Divide(q, 3);
  EXPECT_EQ(a.Data[0], 6.0f);
  EXPECT_EQ(a.Data[1], 4.0f);  // divisor 0: unchanged
  EXPECT_EQ(a.Data[2], 6.0f);  // divisor 1e-7: unchanged
  EXPECT_FLOAT_EQ(a.Data[3], 3e10f);

  // k = 0 takes the divisor's mean; a zero mean skips the pass.
  TBWImage z;
  z.SetSize(4, 1);
  const float zv[4] = {1, -1, 2, -2};
  std::memcpy(z.Data, zv, sizeof zv);
  p.CopyTo(a);
  a.Multiply(z, 0);
  EXPECT_EQ(std::memcmp(a.Data, pv, sizeof pv), 0);
  a.Divide(z, 0);
  EXPECT_EQ(std::memcmp(a.Data, pv, sizeof pv), 0);
  TBWImage two;
  two.SetSize(4, 1);
  two.Fill(2);
  // The mean is 2, so each pixel becomes p * 2 / 2 and keeps its value.
  a.Multiply(two, 0);  // mean 2: p * 2 / 2
  EXPECT_EQ(a.Data[1], 4.0f);
}

TEST(PlanePoint, ScalarOperations) {
  TBWImage p;
  p.SetSize(3, 1);
  const float v[3] = {0.5f, 1.0f, std::exp(2.0f)};
  std::memcpy(p.Data, v, sizeof v);
  // The result is 2 * ln(v), so e^2 becomes 4. Both 0.5 and 1 become 0.
  p.LogScale(2);
  EXPECT_EQ(p.Data[0], 0.0f);
  EXPECT_EQ(p.Data[1], 0.0f);
  EXPECT_FLOAT_EQ(p.Data[2], 4.0f);
  // The value 4 becomes 3 * 4 + 1 = 13, and pixel 1 goes from 0 to 1.
  p.Affine(1, 3);
  EXPECT_FLOAT_EQ(p.Data[2], 13.0f);
  // Pixels below 2, which here are 0 and 1, become -1. Then 13 is above 10 and becomes 9.
  p.ReplaceBelow(-1, 2);
  EXPECT_EQ(p.Data[0], -1.0f);
  p.ReplaceAbove(9, 10);
  EXPECT_EQ(p.Data[2], 9.0f);
  TBWImage q;
  q.SetSize(3, 1);
  q.Fill(4);
  // Pixel 2 becomes 2 * 9 + 0.5 * 4 = 20, and pixel 0 becomes 2 * -1 + 2 = 0.
  p.Blend(q, 0.5f, 2);  // 2p + 0.5q
  EXPECT_EQ(p.Data[2], 20.0f);
  p.Min(q);
  EXPECT_EQ(p.Data[2], 4.0f);
  p.AbsDiff(q);
  EXPECT_EQ(p.Data[0], 4.0f);  // blend gave 0, min kept 0, |0 - 4|
}
