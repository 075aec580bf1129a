// The panel without its window: layout with and without bars, the conversions at every zoom
// step, the centre kept across zoom changes, fit steps, and the zoomed copy (nearest,
// dropping, box averaging) against a plain per-pixel reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Bitmap32.h"
#include "core/LibThreads.h"
#include "visual/ImaPanel.h"

namespace {

TPanelModel Laid(int w, int h, int step, int cw, int ch, bool bars = true) {
  TPanelModel m;
  m.ShowBars = bars;
  m.Resize(cw, ch);
  m.SetImage(w, h, step);
  return m;
}

TEST(PanelLayout, Table) {
  struct Case {
    int W, H, Step, CW, CH;
    bool Bars;
    bool HBar, VBar;
    int Left, Top, BoxW, BoxH;
  } cases[] = {
      // Half size shows all 500 columns without a bar, centred: 3 + (594 - 500) / 2.
      {1000, 500, -1, 600, 400, true, false, false, 50, 75, 500, 250},
      // 16 x 16 at 1600 % is 256 x 256: no bars from 262 x 262 on ...
      {16, 16, 7, 262, 262, true, false, false, 3, 3, 256, 256},
      // ... one pixel less and both bars are needed (the horizontal one takes room from the
      // height, which then needs the vertical one); the box keeps whole 16-pixel blocks.
      {16, 16, 7, 261, 262, true, true, true, 3 + (255 - 16) % 16 / 2, 3 + (256 - 16) % 16 / 2, 224, 240},
      // A large picture at 100 %: both bars, the box fills what they leave.
      {2000, 1000, 0, 600, 400, true, true, true, 3, 3, 578, 378},
      // The same without bars: the box takes the whole client less the frame.
      {2000, 1000, 0, 600, 400, false, false, false, 3, 3, 594, 394},
      // Zoomed in 3x: visible extents are whole multiples of 3.
      {1000, 1000, 2, 500, 300, true, true, true, 3 + (478 % 3) / 2, 3 + (278 % 3) / 2, 477, 276},
      // Only the vertical bar: 100 wide fits even after the bar takes 16.
      {100, 1000, 0, 200, 300, true, false, true, 3 + (194 - 16 - 100) / 2, 3, 100, 294},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " step " << c.Step << " client "
                                    << c.CW << "x" << c.CH << " bars " << c.Bars);
    const TPanelModel m = Laid(c.W, c.H, c.Step, c.CW, c.CH, c.Bars);
    EXPECT_EQ(m.HBar.Visible, c.HBar);
    EXPECT_EQ(m.VBar.Visible, c.VBar);
    EXPECT_EQ(m.BoxLeft, c.Left);
    EXPECT_EQ(m.BoxTop, c.Top);
    EXPECT_EQ(m.BoxWidth, c.BoxW);
    EXPECT_EQ(m.BoxHeight, c.BoxH);
    if (m.HBar.Visible) {
      EXPECT_EQ(m.HBar.Range, m.ZoomedWidth() - m.BoxWidth);
      EXPECT_LE(m.HBar.Page, 0.99);
      // A new view starts centred.
      EXPECT_EQ(m.HBar.Position, m.HBar.Range / 2 / MagnificationOf(c.Step) * MagnificationOf(c.Step));
    } else if (m.ZoomedWidth() <= m.BoxWidth) {
      EXPECT_EQ(m.ScrollX, 0);
    }
    EXPECT_EQ(m.HBar.SmallStep, ZoomFactorOf(c.Step) / 48);
  }
}

TEST(PanelCoordinates, EdgeCaseOfTheZoomTable) {
  TPanelModel m = Laid(1000, 800, 2, 400, 300);
  m.ScrollTo(10, 20, false, true);
  ASSERT_EQ(m.ScrollX, 10);
  ASSERT_EQ(m.ScrollY, 20);
  EXPECT_EQ(m.ScreenToImage(0, 0), (TPanelPoint{10, 800 - 21}));
  EXPECT_EQ(m.ImageToScreen(10, 800 - 21), (TPanelPoint{1, 1}));
}

TEST(PanelCoordinates, BothWaysAtEveryStep) {
  for (int step = kZoomMin; step <= kZoomMax; ++step) {
    SCOPED_TRACE(step);
    const int u = MagnificationOf(step), d = ReductionOf(step);
    TPanelModel m = Laid(5000, 4000, step, 700, 500);
    m.ScrollTo(1234, 987, false, true);
    ASSERT_EQ(m.ScrollX % d, 0);
    ASSERT_EQ(m.ScrollY % d, 0);
    // Every visible pixel of the box maps to the image pixel the blit shows there ...
    for (int y = 0; y < m.BoxHeight; y += 7)
      for (int x = 0; x < m.BoxWidth; x += 5) {
        const TPanelPoint p = m.ScreenToImage(x, y);
        ASSERT_EQ(p.X, m.ScrollX + (d > 1 ? x * d : x / u));
        ASSERT_EQ(p.Y, 4000 - 1 - (m.ScrollY + (d > 1 ? y * d : y / u)));
        // ... and back to the centre of its zoomed pixel (the block's corner when reduced).
        const TPanelPoint s = m.ImageToScreen(p.X, p.Y);
        ASSERT_EQ(s.X, (x / u) * u + u / 2);
        ASSERT_EQ(s.Y, (y / u) * u + u / 2);
        ASSERT_EQ(m.ScreenToImage(s.X, s.Y), p);
        ASSERT_EQ(m.ImageToScreenReal(p.X, p.Y), s);
      }
    // A rectangle starts on the first device pixel of its corner pixels and reaches the
    // last one.
    const TPanelPoint a = m.ScreenToImage(u * 3, u * 4), b = m.ScreenToImage(u * 9, u * 2);
    const TPanelRect r = m.ImageRectToScreen(a.X, a.Y, b.X, b.Y);
    if (d == 1) {
      EXPECT_EQ(r.Left, u * 3);
      EXPECT_EQ(r.Top, u * 2);
      EXPECT_GE(r.Right, u * 9 + u - 1);
      EXPECT_GE(r.Bottom, u * 4 + u - 1);
      EXPECT_LE(r.Right, u * 9 + u + 1);
    }
  }
}

TEST(PanelZoom, CentreKeptAcrossZoomChanges) {
  TPanelModel m = Laid(4000, 3000, 0, 800, 600);
  m.ScrollTo(1500, 900, false, false);
  const TPanelPoint c0 = m.PaintCentreInImage();
  ASSERT_TRUE(m.SetZoom(1));
  EXPECT_EQ(m.PaintCentreInImage(), c0) << "100 % to 200 % keeps the centre pixel";
  // Up and down the whole table the centre stays within one reduced block.
  for (int step : {2, 4, 7, 3, 0, -1, -3, -2, 0}) {
    SCOPED_TRACE(step);
    m.SetZoom(step);
    const TPanelPoint c = m.PaintCentreInImage();
    const int tolerance = 2 * ReductionOf(step) + 1;
    EXPECT_NEAR(c.X, c0.X, tolerance);
    EXPECT_NEAR(c.Y, c0.Y, tolerance);
  }
  // Zooming over a point keeps that point under the pointer.
  m.SetZoom(0);
  const TPanelPoint p = m.ScreenToImage(100, 80);
  m.ZoomAt(2, p.X, p.Y, 100, 80);
  EXPECT_EQ(m.ScreenToImage(100, 80), p);
}

TEST(PanelZoom, StepsAndFitClamped) {
  TPanelModel m = Laid(100, 100, 0, 300, 300);
  EXPECT_FALSE(m.SetZoom(0));
  EXPECT_TRUE(m.SetZoom(99));
  EXPECT_EQ(m.ZoomIndex, 7);
  EXPECT_FALSE(m.SetZoom(8)) << "nothing happens at the limit";
  EXPECT_EQ(m.ZoomPercent(), 1600);
  m.SetZoom(-99);
  EXPECT_EQ(m.ZoomIndex, -7);
  EXPECT_EQ(m.ZoomPercent(), 6);
  // Fit to window on a 100 x 100 image in a 500 x 500 client with a 16-pixel bottom panel.
  EXPECT_EQ(FitStep(500 - 7, 500 - 16 - 7, 100, 100), 3);
  EXPECT_EQ(FitStep(10, 10, 20000, 20000), -7);
  EXPECT_EQ(FitStep(100000, 100000, 2, 2), 7);
  EXPECT_EQ(FitStep(800, 600, 800, 600), 0);
  EXPECT_EQ(FitStep(799, 600, 800, 600), -1);
}

// ---- the zoomed copy ----

uint32_t Word(int x, int y) {
  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
  h ^= h >> 11;
  return h & 0xFFFFFFu;
}

TBitmap32 Pattern(int w, int h) {
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.Row(y)[x] = Word(x, y);
  return b;
}

// Box pixel (i, j) the plain way: the view pixel ScreenToImage names, or the mean of the
// block it starts.
uint32_t Reference(const TBitmap32& v, int sx, int sy, int step, bool smooth, int i, int j) {
  const int u = MagnificationOf(step), d = ReductionOf(step);
  const int c = sx + (d > 1 ? i * d : i / u), r = sy + (d > 1 ? j * d : j / u);
  if (c >= v.Width || r >= v.Height) return 0;
  if (d == 1 || !smooth) return v.ScanLine(r)[c];
  int n = 0, sum[3] = {0, 0, 0};
  for (int y = r; y < std::min(r + d, v.Height); ++y)
    for (int x = c; x < std::min(c + d, v.Width); ++x) {
      const uint32_t w = v.ScanLine(y)[x];
      sum[0] += RedOf(w), sum[1] += GreenOf(w), sum[2] += BlueOf(w);
      ++n;
    }
  return Rgb32((sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n);
}

TEST(PanelBlit, TwentyFivePercentDropsOrAverages) {
  // Rows and columns of four: only the first of each four is kept when dropping.
  TBitmap32 v(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) v.ScanLine(y)[x] = (x % 4 == 0 && y % 4 == 0) ? 0xFFFFFFu : 0u;
  std::vector<uint32_t> out(4, 0xDEAD);
  TPaintTarget t{out.data(), 2, 0, 0, 2, 2};
  BlitView(v, 0, 0, -3, false, t);
  EXPECT_EQ(out, std::vector<uint32_t>(4, 0xFFFFFFu));
  BlitView(v, 0, 0, -3, true, t);
  // One white pixel in 16: 255 / 16 = 15.9 -> 16.
  EXPECT_EQ(out, std::vector<uint32_t>(4, Rgb32(16, 16, 16)));
}

TEST(PanelBlit, SixteenBySixteenAtSixteenHundredPercent) {
  const TBitmap32 v = Pattern(16, 16);
  TPanelModel m = Laid(16, 16, 7, 262, 262);
  std::vector<uint32_t> out(size_t(m.BoxWidth) * m.BoxHeight);
  BlitView(v, m.ScrollX, m.ScrollY, 7, false, {out.data(), m.BoxWidth, 0, 0, m.BoxWidth, m.BoxHeight});
  for (int j = 0; j < 256; ++j)
    for (int i = 0; i < 256; ++i) ASSERT_EQ(out[size_t(j) * 256 + i], v.ScanLine(j / 16)[i / 16]);
}

TEST(PanelBlit, EveryStepMatchesThePlainReference) {
  struct TSwitch {
    bool Mt = PermitMT();
    ~TSwitch() { SetPermitMT(Mt); }
  } keep;
  const TBitmap32 v = Pattern(1203, 905);
  const int bw = 640, bh = 480;
  for (int step = kZoomMin; step <= kZoomMax; ++step)
    for (bool smooth : {false, true})
      for (auto [sx, sy] : {std::pair{0, 0}, std::pair{37, 11}, std::pair{1190, 900}}) {
        SCOPED_TRACE(testing::Message() << "step " << step << " smooth " << smooth << " scroll "
                                        << sx << "," << sy);
        // A part of the box only, as an expose event asks for.
        const int x0 = 13, y0 = 7, x1 = bw - 5, y1 = bh - 3;
        std::vector<uint32_t> one(size_t(bw) * bh, 0xABCDEFu), many = one;
        SetPermitMT(false);
        BlitView(v, sx, sy, step, smooth, {one.data(), bw, x0, y0, x1, y1});
        SetPermitMT(true);
        BlitView(v, sx, sy, step, smooth, {many.data(), bw, x0, y0, x1, y1});
        ASSERT_EQ(one, many) << "threads change nothing";
        for (int j = 0; j < bh; ++j)
          for (int i = 0; i < bw; ++i) {
            const bool inside = i >= x0 && i < x1 && j >= y0 && j < y1;
            const uint32_t want = inside ? Reference(v, sx, sy, step, smooth, i, j) : 0xABCDEFu;
            ASSERT_EQ(one[size_t(j) * bw + i], want) << i << "," << j;
          }
      }
}

}  // namespace
