// Flips, turns, rotation by an angle, crop and shift: where every pixel, weight and sky
// position goes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "OpsTestUtil.h"
#include "core/Errors.h"
#include "ops/IPTransform.h"

using namespace opstest;

namespace {

// An operation under test: fills dst from src (or src in place, then dst = &src) and reports
// the map.
struct ExactCase {
  const char* name;
  std::function<TGeoMap(TAImage& src, TAImage& dst, TAImage*& out)> run;
};

TGeoMap InPlace(TAImage& src, TAImage*& out, const std::function<TGeoMap(TAImage&)>& f) {
  out = &src;
  return f(src);
}

const ExactCase kExact[] = {
    {"FlipX", [](TAImage& s, TAImage&, TAImage*& o) { return InPlace(s, o, [](TAImage& i) { return FlipImage(i, true); }); }},
    {"FlipY", [](TAImage& s, TAImage&, TAImage*& o) { return InPlace(s, o, [](TAImage& i) { return FlipImage(i, false); }); }},
    {"Rotate180", [](TAImage& s, TAImage&, TAImage*& o) { return InPlace(s, o, [](TAImage& i) { return Rotate180(i); }); }},
    {"Rotate90Left", [](TAImage& s, TAImage& d, TAImage*& o) { o = &d; EXPECT_TRUE(Rotate90(d, s, true, true)); return MapRotate90(s.Width(), s.Height(), true); }},
    {"Rotate90Right", [](TAImage& s, TAImage& d, TAImage*& o) { o = &d; EXPECT_TRUE(Rotate90(d, s, false, true)); return MapRotate90(s.Width(), s.Height(), false); }},
    {"Angle90", [](TAImage& s, TAImage& d, TAImage*& o) { o = &d; EXPECT_TRUE(RotateImage(d, s, 90, true)); return MapRotate(90, s.Width(), s.Height()); }},
    {"Angle-90", [](TAImage& s, TAImage& d, TAImage*& o) { o = &d; EXPECT_TRUE(RotateImage(d, s, -90, true)); return MapRotate(-90, s.Width(), s.Height()); }},
    {"Angle180", [](TAImage& s, TAImage& d, TAImage*& o) { o = &d; EXPECT_TRUE(RotateImage(d, s, 180, true)); return MapRotate(180, s.Width(), s.Height()); }},
    {"Angle270", [](TAImage& s, TAImage& d, TAImage*& o) { o = &d; EXPECT_TRUE(RotateImage(d, s, 270, true)); return MapRotate(270, s.Width(), s.Height()); }},
    {"Crop", [](TAImage& s, TAImage& d, TAImage*& o) { o = &d; TPlaneRect r{3, 2, 9, 5}; return CropImage(d, s, r); }},
    {"ShiftInt", [](TAImage& s, TAImage&, TAImage*& o) { return InPlace(s, o, [](TAImage& i) { return ShiftFast(i, false, true, 2, -1); }); }},
    {"ShiftRounded", [](TAImage& s, TAImage&, TAImage*& o) { return InPlace(s, o, [](TAImage& i) { return ShiftFast(i, true, true, -1.4, 2.6); }); }},
};

// Every old pixel that lands inside the new image carries its value, in every plane, and its
// mask weight; every sky position stays; the new size is the map's.
TEST(Transform, ExactMapsMovePixelsMaskAndSolution) {
  for (const auto& c : kExact)
    for (bool color : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (color ? " colour" : " grey"));
      TAImage src, ref, dst;
      FillDistinct(src, 13, 8, color);
      FillDistinct(ref, 13, 8, color);
      src.SetOutsideValue(-7);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 13; ++x) src.Mask.SetWeight(x, y, uint16_t(x * 100 + y * 7 + 1));
      SetSolution(src);
      SetSolution(ref);
      TAImage* out = nullptr;
      const TGeoMap m = c.run(src, dst, out);
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(out->Width(), m.NewWidth);
      EXPECT_EQ(out->Height(), m.NewHeight);
      EXPECT_EQ(out->IsColor(), color);
      ASSERT_TRUE(out->Mask.IsActive());
      int hits = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 13; ++x) {
          double nx, ny;
          m.Apply(x, y, nx, ny);
          ASSERT_EQ(nx, std::round(nx));
          const int ix = int(nx), iy = int(ny);
          if (ix < 0 || iy < 0 || ix >= out->Width() || iy >= out->Height()) continue;
          ++hits;
          for (int i = 0; i < (color ? 3 : 1); ++i)
            ASSERT_EQ(out->Plane(i)->At(ix, iy), ref.Plane(i)->At(x, y)) << x << "," << y;
          ASSERT_EQ(out->Mask.Weight(ix, iy), x * 100 + y * 7 + 1);
          double ra0, de0, ra1, de1;
          ref.PixelToSky(x, y, ra0, de0);
          out->PixelToSky(nx, ny, ra1, de1);
          ASSERT_NEAR(ra1, ra0, 1e-9);
          ASSERT_NEAR(de1, de0, 1e-9);
        }
      EXPECT_GT(hits, 20);
    }
}

TEST(Transform, QuarterTurnOfThreeByTwo) {
  TAImage src, dst;
  FillDistinct(src, 3, 2, false);
  ASSERT_TRUE(Rotate90(dst, src, true, true));
  ASSERT_EQ(dst.Width(), 2);
  ASSERT_EQ(dst.Height(), 3);
  EXPECT_EQ(dst.GetPixel(1, 0), src.GetPixel(0, 0));
  EXPECT_EQ(dst.GetPixel(0, 2), src.GetPixel(2, 1));
  // Left then right is the identity.
  TAImage back;
  ASSERT_TRUE(Rotate90(back, dst, false, true));
  EXPECT_TRUE(SameBits(back, src));
}

TEST(Transform, HalfTurnEqualsBothFlipsAndTwoLeftTurns) {
  TAImage a, b, t1, t2;
  FillDistinct(a, 7, 5, true);
  FillDistinct(b, 7, 5, true);
  Rotate180(a);
  ASSERT_TRUE(Rotate90(t1, b, true, true));
  ASSERT_TRUE(Rotate90(t2, t1, true, true));
  EXPECT_TRUE(SameBits(a, t2));
  FlipImage(b, true);
  FlipImage(b, false);
  EXPECT_TRUE(SameBits(a, b));
  // Each flip twice restores the image exactly.
  TAImage orig;
  FillDistinct(orig, 7, 5, true);
  for (bool horizontal : {true, false}) {
    FlipImage(orig, horizontal);
    EXPECT_FALSE(SameBits(orig, t1));
    FlipImage(orig, horizontal);
  }
  TAImage fresh;
  FillDistinct(fresh, 7, 5, true);
  EXPECT_TRUE(SameBits(orig, fresh));
}

TEST(Transform, RotatedSizes) {
  struct Case {
    double angle;
    int w, h, nw, nh;
  } cases[] = {
      {90, 100, 50, 50, 100}, {-90, 100, 50, 50, 100}, {180, 100, 50, 100, 50},
      {45, 100, 100, 141, 141}, {30, 200, 100, 223, 187}, {1e-9, 1, 1, 1, 1}, {45, 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    int w, h;
    RotatedSize(c.angle, c.w, c.h, w, h);
    EXPECT_EQ(w, c.nw) << c.angle;
    EXPECT_EQ(h, c.nh) << c.angle;
  }
}

// The turns work in tiles; on sizes that are no multiple of a tile every pixel still comes
// from where the formula says, colour planes included.
TEST(Transform, TiledTurnsFollowThePixelFormula) {
  TAImage src;
  FillImage(src, 301, 263, true, [](int x, int y, int i) { return float((x * 7919 + y * 104729 + i * 31) % 65521); });
  src.SetOutsideValue(-3);
  const int W = src.Width(), H = src.Height();
  for (bool left : {true, false}) {
    SCOPED_TRACE(left ? "left" : "right");
    TAImage dst;
    ASSERT_TRUE(Rotate90(dst, src, left, true));
    ASSERT_EQ(dst.Width(), H);
    ASSERT_EQ(dst.Height(), W);
    for (int i = 0; i < 3; ++i)
      for (int y = 0; y < W; ++y)
        for (int x = 0; x < H; ++x) {
          const float want = left ? src.Plane(i)->At(y, H - 1 - x) : src.Plane(i)->At(W - 1 - y, x);
          ASSERT_EQ(dst.Plane(i)->At(x, y), want) << i << " " << x << " " << y;
        }
  }
  for (double angle : {17.5, -123.0}) {
    SCOPED_TRACE(angle);
    TAImage dst;
    ASSERT_TRUE(RotateImage(dst, src, angle, true));
    const double r = angle * 3.14159265358979323846 / 180;
    const float c = float(std::cos(r)), s = float(std::sin(r));
    const float cxs = float((W - 1) / 2.0), cys = float((H - 1) / 2.0);
    const float cxd = float((dst.Width() - 1) / 2.0), cyd = float((dst.Height() - 1) / 2.0);
    for (int i = 0; i < 3; ++i)
      for (int y = 0; y < dst.Height(); ++y)
        for (int x = 0; x < dst.Width(); ++x) {
          const float dx = float(x) - cxd, dy = float(y) - cyd;
          const float want = src.Plane(i)->Bilinear(cxs + c * dx + s * dy, cys - s * dx + c * dy);
          ASSERT_EQ(dst.Plane(i)->At(x, y), want) << i << " " << x << " " << y;
        }
  }
}

// Spending the source gives back the pages of the rows no later band reads: the result must
// still be the plain rotation's, bit for bit, at angles that run the bands along the source
// in either direction, and the source ends empty. Rows of 6 KB leave whole pages to give back;
// no pixel is 0, so a row read after its pages went back would show.
TEST(Transform, RotationSpendingItsSourceGivesTheSameResult) {
  for (double angle : {17.5, -63.0, 100.0, 197.25, 290.0, 45.0, 1.5, -89.25}) {
    SCOPED_TRACE(angle);
    TAImage src, keep, want, got;
    FillImage(src, 1500, 1100, true, [](int x, int y, int i) { return float(1 + (x * 31 + y * 17 + i * 5) % 4093); });
    SetSolution(src);
    src.SetOutsideValue(-2);
    src.CloneInto(keep);
    ASSERT_TRUE(RotateImage(want, keep, angle, true));
    ASSERT_TRUE(RotateImageSpendingSource(got, src, angle, true));
    EXPECT_TRUE(SameBits(got, want));
    for (int k = 0; k < 8; ++k) EXPECT_EQ(got.Astrometry[k], want.Astrometry[k]);
    EXPECT_EQ(src.Width(), 1);
    EXPECT_EQ(src.Height(), 1);
  }
}

// The same for a resize: every kernel, enlargements and reductions (the box and grid means
// reach further), and the source ends empty.
TEST(Transform, ResizeSpendingItsSourceGivesTheSameResult) {
  struct {
    int W, H;
    TResizeMethod Method;
  } cases[] = {{1650, 1050, TResizeMethod::Bilinear}, {1230, 790, TResizeMethod::Gauss},
               {1900, 600, TResizeMethod::Bicubic},  {1300, 1500, TResizeMethod::None},
               {500, 320, TResizeMethod::Bicubic},   {150, 100, TResizeMethod::Gauss}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " method " << int(c.Method));
    TAImage src, keep, want, got;
    // Rows of 4.4 KB: each holds a whole page to give back.
    FillImage(src, 1100, 700, true, [](int x, int y, int i) { return float(1 + (x * 31 + y * 17 + i * 5) % 4093); });
    SetSolution(src);
    src.CloneInto(keep);
    ASSERT_TRUE(ResizeImage(want, keep, c.W, c.H, c.Method));
    ASSERT_TRUE(ResizeImageSpendingSource(got, src, c.W, c.H, c.Method));
    EXPECT_TRUE(SameBits(got, want));
    for (int k = 0; k < 8; ++k) EXPECT_EQ(got.Astrometry[k], want.Astrometry[k]);
    EXPECT_EQ(src.Width(), 1);
    EXPECT_EQ(src.Height(), 1);
  }
}

TEST(Transform, AngleRotationCornersTakeOutsideValue) {
  TAImage src, dst;
  FillImage(src, 100, 100, false, [](int, int, int) { return 500.0f; });
  src.SetOutsideValue(3);
  ASSERT_TRUE(RotateImage(dst, src, 45, true));
  ASSERT_EQ(dst.Width(), 141);
  for (auto [x, y] : {std::pair{0, 0}, {140, 0}, {0, 140}, {140, 140}}) EXPECT_EQ(dst.GetPixel(x, y), 3);
  EXPECT_EQ(dst.GetPixel(70, 70), 500);
  // A positive angle turns counter-clockwise: the right edge's middle goes to the top.
  TAImage mark, turned;
  FillImage(mark, 41, 41, false, [](int x, int y, int) { return x == 40 && y == 20 ? 1.0f : 0.0f; });
  ASSERT_TRUE(RotateImage(turned, mark, 90, false));
  EXPECT_EQ(turned.GetPixel(20, 40), 1.0f);
  EXPECT_FALSE(turned.HasAstrometry);
}

// A star keeps its sky position: its centroid in the new image lies where the map puts it,
// and the moved solution gives the same sky position there.
TEST(Transform, StarKeepsSkyPositionUnderAnyAngle) {
  for (double angle : {30.0, -137.5, 12.25}) {
    SCOPED_TRACE(angle);
    TAImage src, dst;
    FillImage(src, 120, 90, false, [](int, int, int) { return 100.0f; });
    const double sx = 70.3, sy = 31.6;
    AddStar(src, sx, sy, 2.0, 5000);
    SetSolution(src);
    ASSERT_TRUE(RotateImage(dst, src, angle, true));
    const TGeoMap m = MapRotate(angle, 120, 90);
    double nx, ny;
    m.Apply(sx, sy, nx, ny);
    TPlaneRect r{int(nx) - 8, int(ny) - 8, int(nx) + 8, int(ny) + 8};
    double cx, cy;
    dst.CentroidIn(r, 150, cx, cy);
    EXPECT_NEAR(cx, nx, 0.03);
    EXPECT_NEAR(cy, ny, 0.03);
    double ra0, de0, ra1, de1;
    src.PixelToSky(sx, sy, ra0, de0);
    dst.PixelToSky(nx, ny, ra1, de1);
    EXPECT_NEAR(ra1, ra0, 1e-9);
    EXPECT_NEAR(de1, de0, 1e-9);
  }
}

TEST(Transform, RotationOfMaskUsesSampler) {
  TAImage src, dst;
  FillDistinct(src, 20, 20, false);
  for (int y = 5; y < 15; ++y)
    for (int x = 5; x < 15; ++x) src.Mask.SetWeight(x, y, 65535);
  ASSERT_TRUE(RotateImage(dst, src, 90, false));
  // A quarter turn through the sampler keeps whole weights on whole pixels.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(dst.Mask.Weight(x, y), src.Mask.Weight(y, 19 - x));
}

TEST(Transform, CropAroundPointTakesOutsideValue) {
  TAImage src, dst;
  FillImage(src, 400, 300, false, [](int, int, int) { return 9.0f; });
  src.SetOutsideValue(-1);
  const TPlaneRect r = RectAroundPoint(10, 150, 200, 150);
  EXPECT_EQ(r.X1, -90);
  EXPECT_EQ(r.Y1, 75);
  const TGeoMap m = CropImage(dst, src, r);
  ASSERT_EQ(dst.Width(), 200);
  ASSERT_EQ(dst.Height(), 150);
  EXPECT_EQ(m.C, 90);
  for (int y : {0, 149}) {
    EXPECT_EQ(dst.GetPixel(89, y), -1);
    EXPECT_EQ(dst.GetPixel(90, y), 9);
  }
}

TEST(Transform, CropRefusesBadRectangles) {
  TAImage src, dst;
  FillDistinct(src, 10, 10, false);
  const TPlaneRect bad[] = {{5, 5, 4, 9}, {0, 0, 9, -1}, {0, 0, 20000, 5}, {2147483000, 0, 2147483600, 5}};
  for (const auto& r : bad) EXPECT_THROW(CropImage(dst, src, r), EImageError);
  EXPECT_THROW(CropImage(src, src, TPlaneRect{0, 0, 3, 3}), EImageError);
}

TEST(Transform, FractionalShift) {
  TAImage im;
  FillImage(im, 6, 3, true, [](int x, int, int i) { return float(10 * (x + 1) + i); });
  im.SetOutsideValue(100);
  SetSolution(im);
  TAImage ref;
  FillImage(ref, 6, 3, true, [](int x, int, int i) { return float(10 * (x + 1) + i); });
  SetSolution(ref);
  im.Mask.SetWeight(0, 1, 65535);
  const TGeoMap m = ShiftFast(im, false, true, 1.5, 0);
  EXPECT_EQ(m.C, 1.5);
  for (int i = 0; i < 3; ++i) {
    const TBWImage& p = *im.Plane(i);
    EXPECT_FLOAT_EQ(p.At(0, 1), 100);                  // vacated: outside value
    EXPECT_FLOAT_EQ(p.At(1, 1), 0.5f * 100 + 0.5f * (10 + i));
    EXPECT_FLOAT_EQ(p.At(2, 1), 0.5f * (10 + i) + 0.5f * (20 + i));
  }
  // The selected pixel moved 1.5 to the right: half on column 1, half on column 2.
  EXPECT_EQ(im.Mask.Weight(0, 1), 0);
  EXPECT_NEAR(im.Mask.Weight(1, 1), 32767, 1);
  EXPECT_NEAR(im.Mask.Weight(2, 1), 32767, 1);
  double ra0, de0, ra1, de1;
  ref.PixelToSky(2, 1, ra0, de0);
  im.PixelToSky(3.5, 1, ra1, de1);
  EXPECT_NEAR(ra1, ra0, 1e-9);
  EXPECT_NEAR(de1, de0, 1e-9);

  TAImage still, orig;
  FillDistinct(still, 5, 5, false);
  FillDistinct(orig, 5, 5, false);
  ShiftFast(still, false, true, 0, 0);
  EXPECT_TRUE(SameBits(still, orig));
  EXPECT_THROW(ShiftFast(still, false, true, NAN, 0), EImageError);
}

TEST(Transform, MapHelpers) {
  const TGeoMap m = MapRotate(30, 200, 100);
  double x, y, nx, ny;
  m.Apply(12.5, 40, nx, ny);
  ASSERT_TRUE(m.Invert(nx, ny, x, y));
  EXPECT_NEAR(x, 12.5, 1e-9);
  EXPECT_NEAR(y, 40, 1e-9);
  EXPECT_NEAR(m.LengthScale(), 1, 1e-12);
  EXPECT_FALSE(m.IsMirror());
  EXPECT_TRUE(MapFlipX(5, 5).IsMirror());
  EXPECT_NEAR(MapBin(90, 90, 3).LengthScale(), 1.0 / 3, 1e-12);
  const TPlaneRect r = MapRotate90(10, 6, true).ApplyRect(TPlaneRect{1, 2, 3, 4});
  // (x, y) -> (5 - y, x)
  EXPECT_EQ(r.X1, 1);
  EXPECT_EQ(r.X2, 3);
  EXPECT_EQ(r.Y1, 1);
  EXPECT_EQ(r.Y2, 3);
}

}  // namespace
