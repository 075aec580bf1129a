// The histogram window's engine: counts against a direct count, the log-scale bars, the plot
// geometry, what sliders, buttons and the mouse do to the view and the plotted range, and the
// transfer-function files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "files/SafeFile.h"
#include "visual/Histogram.h"
#include "visual/TransferFile.h"
#include "visual/Visu.h"

namespace {

// Integer data 0 ... 2999 from a fixed generator, a few values below and above any range.
void FillKnown(TAImage& img, int w, int h, bool color, uint32_t seed = 7) {
  img.Allocate(w, h, color);
  uint32_t s = seed;
  for (int p = 0; p < (color ? 3 : 1); ++p) {
    float* d = img.Plane(p)->Data;
    for (int i = 0; i < img.Count(); ++i) {
      s = s * 1664525u + 1013904223u;
      d[i] = float((s >> 8) % 3000);
    }
    d[0] = -50;
    d[1] = 1e6f;
  }
  img.RecomputeMinMax();
  img.RecomputeBackground();
  SetViewRange(img, 0, 2000, 100);
}

struct TPermits {
  bool MT = PermitMT(), SSE = PermitSSE();
  ~TPermits() {
    SetPermitMT(MT);
    SetPermitSSE(SSE);
  }
};

TEST(Histogram, CountsEqualADirectCountWithAndWithoutThreadsAndVectors) {
  for (bool color : {false, true}) {
    TAImage img;
    FillKnown(img, 400, 300, color);  // above 100,000 pixels: the vector path is in play
    THistogram h;
    h.Open(img);
    // One bin per integer: bin = value - start, clipped to the ends.
    h.RangeStart = 500;
    h.RangeSpan = 1000;
    const int plotWidth = 1003;  // 1001 bins
    std::vector<std::vector<int32_t>> runs;
    TPermits keep;
    for (int mode = 0; mode < 4; ++mode) {
      SetPermitMT(mode & 1);
      SetPermitSSE(mode & 2);
      h.Count(img, plotWidth);
      ASSERT_EQ(h.BinCount, 1001);
      std::vector<int32_t> all;
      for (int p = 0; p < (color ? 3 : 1); ++p)
        all.insert(all.end(), h.Bins[p].begin(), h.Bins[p].begin() + h.BinCount);
      runs.push_back(all);
    }
    for (int mode = 1; mode < 4; ++mode) EXPECT_EQ(runs[mode], runs[0]) << "mode " << mode;
    for (int p = 0; p < (color ? 3 : 1); ++p) {
      std::vector<int32_t> direct(1001, 0);
      const float* d = img.Plane(p)->Data;
      for (int i = 0; i < img.Count(); ++i)
        ++direct[size_t(std::clamp(int(d[i]) - 500, 0, 1000))];
      std::vector<int32_t> got(h.Bins[p].begin(), h.Bins[p].begin() + 1001);
      EXPECT_EQ(got, direct) << "plane " << p << " colour " << color;
    }
    // The count under a value: summed over the planes, 0 outside the plotted range.
    int64_t sum = 0;
    for (int p = 0; p < (color ? 3 : 1); ++p) sum += h.Bins[p][700];
    EXPECT_EQ(h.CountAt(1200), sum);
    EXPECT_EQ(h.CountAt(499.5), 0);
    EXPECT_EQ(h.CountAt(1500.5), 0);
  }
}

TEST(Histogram, BinCountFollowsThePlotWidth) {
  TAImage img;
  FillKnown(img, 50, 40, false);
  THistogram h;
  h.Open(img);
  for (auto [w, n] : {std::pair{5, 10}, {300, 298}, {4000, 2049}}) {
    h.Count(img, w);
    EXPECT_EQ(h.BinCount, n) << w;
  }
}

TEST(Histogram, LogScaleBarsInAMillionPixelImage) {
  TAImage img;
  img.Allocate(1000, 1000, false);
  img.MainPlane.Fill(0);
  img.MainPlane.SetPixel(3, 3, 5);  // one pixel in bin 5
  img.RecomputeMinMax();
  SetViewRange(img, 0, 10, 0);
  THistogram h;
  h.Open(img);
  h.RangeStart = 0;
  h.RangeSpan = 99;
  const int w = 102, hgt = 200;  // 100 bins, column i shows bin i - 1
  h.Count(img, w);
  const THistoPlot plot = h.Plot(img, w, hgt);
  auto barAt = [&](int column) -> const THistoPlot::TBar* {
    for (const auto& b : plot.Bars)
      if (b.Column == column) return &b;
    return nullptr;
  };
  const double s = (hgt - 1) / std::log(30000.0);
  // One pixel: ln(1 + 4) > 1.5 draws a short bar; empty bins (ln 4 < 1.5) draw nothing.
  const int one = int(std::trunc((std::log(5.0) - 1.5) * s));
  ASSERT_NE(barAt(6), nullptr);
  EXPECT_GT(one, 0);
  EXPECT_EQ(barAt(6)->Top, hgt - one - 1);
  EXPECT_EQ(barAt(6)->Bottom, hgt - 1);
  EXPECT_EQ(barAt(7), nullptr);
  // Every other pixel in bin 0: the count is capped at 29999 after scaling to a million.
  const int full = int(std::trunc((std::log(29999.0) - 1.5) * s));
  ASSERT_NE(barAt(1), nullptr);
  EXPECT_EQ(barAt(1)->Top, hgt - full - 1);
  EXPECT_EQ(barAt(1)->Colour, 0xF0F0E8u);
}

TEST(Histogram, ColourBarsSummedOrSplitInThreeStrips) {
  TAImage img;
  img.Allocate(10, 10, true);
  img.MainPlane.Fill(1);
  img.RedPlane->Fill(1);
  img.BluePlane->Fill(2);
  img.RecomputeMinMax();
  SetViewRange(img, 0, 3, 0);
  THistogram h;
  h.Open(img);
  h.RangeStart = 0;
  h.RangeSpan = 9;
  const int w = 12, hgt = 90;  // 10 bins
  h.Count(img, w);
  SetHistoSplitRGB(false);
  THistoPlot plot = h.Plot(img, w, hgt);
  // Bin 1 holds green and red (200 counts), bin 2 blue: tints by the share of each channel.
  ASSERT_EQ(plot.Bars.size(), 2u);
  EXPECT_EQ(plot.Bars[0].Column, 2);
  EXPECT_EQ(plot.Bars[0].Colour, (210u << 16) | (210u << 8) | 180u);
  EXPECT_EQ(plot.Bars[1].Colour, (180u << 16) | (180u << 8) | 240u);
  h.ToggleSplit();
  plot = h.Plot(img, w, hgt);
  SetHistoSplitRGB(false);
  // Red strip on top (rows 0 ... 29), green in the middle, blue at the bottom.
  ASSERT_EQ(plot.Bars.size(), 3u);
  for (const auto& b : plot.Bars) {
    const int bottom = b.Colour == 0xF0B4B4u ? 29 : b.Colour == 0xB4F0B4u ? 59 : 89;
    EXPECT_EQ(b.Bottom, bottom);
    EXPECT_LT(b.Top, b.Bottom);
  }
}

TEST(Histogram, OpeningRange) {
  struct Case {
    const char* What;
    bool IsFloat;
    float Low, High, DataMax;
    double Span, Start;
  } cases[] = {
      {"integer, twice the top raised to 255", false, 20, 100, 4000, 255, 0},
      {"integer, twice the top", false, 1000, 3000, 65535, 6000, 250},
      {"float 0..1: capped by the data maximum", true, 0.1f, 0.8f, 1, 1, 0},
      {"the data maximum wins over the minimum span", false, 0, 50, 60, 60, 0},
      {"no positive value: the minimum span", false, -500, -100, -20, 255, 0},
  };
  for (const Case& c : cases) {
    TAImage img;
    img.Allocate(4, 4, false);
    img.IsFloat = c.IsFloat;
    img.DataMax = c.DataMax;
    SetViewRange(img, 0, c.High, c.Low);
    THistogram h;
    h.Open(img);
    EXPECT_DOUBLE_EQ(h.RangeSpan, c.Span) << c.What;
    EXPECT_DOUBLE_EQ(h.RangeStart, c.Start) << c.What;
  }
}

TEST(Histogram, LabelsAndSteps) {
  EXPECT_EQ(NiceStep(1000), 1000);
  EXPECT_EQ(NiceStep(2500), 2000);
  EXPECT_EQ(NiceStep(7000), 5000);
  EXPECT_EQ(NiceStep(0.3), 0.2);
  EXPECT_EQ(BitLabel(8192), "13 BIT");
  EXPECT_EQ(BitLabel(255), " 8 BIT");
  EXPECT_EQ(BitLabel(1), "  0..1");
  EXPECT_EQ(ReadoutText("ADU", "12.5"), "ADU = 12.5");
  EXPECT_EQ(ReadoutText("CNT", "12345678"), "CNT 12345678");
  EXPECT_EQ(ReadoutText("CNT", "1234567890"), "1234567890");
  EXPECT_EQ(ReadoutNumber(1234.5678), "1234.57");
}

TEST(Histogram, GridLinesAndLabels) {
  TAImage img;
  img.Allocate(4, 4, false);
  SetViewRange(img, 0, 100, 0);
  THistogram h;
  h.RangeStart = 0;
  h.RangeSpan = 6000;  // step 1000
  THistoPlot p = h.Plot(img, 601, 100);
  ASSERT_EQ(p.Grid.size(), 5u);  // 0 is the left edge, 6000 falls beyond the last column
  EXPECT_EQ(p.Grid[0].Column, 101);  // Round(1000 * 600 / 6000) + 1
  // Every label on one scale, thousands with their unit ("1000, 2, 3" read as a new scale).
  EXPECT_EQ(p.Grid[0].Label, "1k");
  EXPECT_EQ(p.Grid[1].Label, "2k");
  EXPECT_EQ(p.Grid[0].LabelY, 12);
  // A narrow range far from zero: the few lines inside, found at once.
  h.RangeStart = 1e14;
  h.RangeSpan = 6;
  p = h.Plot(img, 601, 100);
  EXPECT_GE(p.Grid.size(), 5u);
  EXPECT_LE(p.Grid.size(), 7u);
  // Half steps and large values.
  h.RangeStart = 0;
  h.RangeSpan = 3000;  // step 500
  p = h.Plot(img, 601, 100);
  ASSERT_GE(p.Grid.size(), 4u);
  EXPECT_EQ(p.Grid[0].Label, "500");
  EXPECT_EQ(p.Grid[2].Label, "1.5k");
  h.RangeSpan = 6e6;
  p = h.Plot(img, 601, 100);
  EXPECT_EQ(p.Grid[0].Label, "1M");
}

TEST(Histogram, CurveAndSlidersFollowTheView) {
  TAImage img;
  img.Allocate(4, 4, false);
  SetViewRange(img, 0, 1100, 100);
  THistogram h;
  h.RangeStart = 0;
  h.RangeSpan = 2000;
  const int w = 202, hgt = 258;  // one column per 10 ADU; level 0 at row 256, 255 at row 1
  THistoPlot p = h.Plot(img, w, hgt);
  ASSERT_EQ(p.Curve.size(), size_t(w - 1));
  EXPECT_DOUBLE_EQ(p.Curve[5].Y, 256);      // 50 ADU, below the range
  EXPECT_DOUBLE_EQ(p.Curve[150].Y, 1);      // 1500 ADU, above it
  EXPECT_NEAR(p.Curve[60].Y, 256 - 127.5, 0.6);  // 600 ADU, half way
  EXPECT_EQ(p.SliderLow, 1000);
  EXPECT_EQ(p.SliderHigh, 11000);
  EXPECT_EQ(p.TransferLabel, "LIN");
  EXPECT_TRUE(p.Handles.empty());
  SetViewRange(img, kCodeCurve, 1100, 100);
  p = h.Plot(img, w, hgt);
  ASSERT_EQ(p.Handles.size(), 1u);  // the default curve's one point at x = 0.3
  EXPECT_NEAR(p.Handles[0].X, 40, 1e-4);  // x = 0.3f
  EXPECT_EQ(p.TransferLabel, "");
}

TEST(Histogram, SliderMovesGiveTheViewRange) {
  TAImage img;
  img.Allocate(4, 4, false);
  SetViewRange(img, -15, 1000, 200);
  THistogram h;
  h.RangeStart = 0;
  h.RangeSpan = 2000;
  int other = h.SliderPosition(img.ViewHigh);
  THistoAction a = h.MoveSlider(img, false, 4000, other);
  ASSERT_TRUE(a.View);
  EXPECT_EQ(a.View->Code, -15);
  EXPECT_EQ(a.View->Low, 400);
  EXPECT_EQ(a.View->High, 1000);
  EXPECT_EQ(other, 10000);
  // The lower slider pushed past the upper one takes it along; the upper end stays the
  // image's until the view is set (SetVisualization then lowers the low end to it).
  a = h.MoveSlider(img, false, 15000, other);
  EXPECT_EQ(other, 15000);
  EXPECT_EQ(a.View->Low, 1500);
  EXPECT_EQ(a.View->High, 1000);
}

TEST(Histogram, ButtonActions) {
  TAImage img;
  img.Allocate(4, 4, false);
  img.MainPlane.Fill(500);
  img.IsFloat = true;
  SetViewRange(img, 0, 1100, 100);
  THistogram h;
  h.RangeStart = 0;
  h.RangeSpan = 4096;
  THistoAction a = h.Press(img, THistoButton::Bit, true);
  EXPECT_TRUE(a.Recount);
  EXPECT_EQ(h.RangeSpan, 8192);
  EXPECT_EQ(h.RangeStart, 100 - 1024);
  EXPECT_EQ(BitLabel(h.RangeSpan), "13 BIT");
  h.RangeSpan = 1.5;
  h.Press(img, THistoButton::Bit, false);
  EXPECT_EQ(h.RangeSpan, 1);  // clamped

  h.RangeSpan = 2000;
  a = h.Press(img, THistoButton::Lum, true);  // brighter: d = 1000/150 + 2000/200
  ASSERT_TRUE(a.View);
  EXPECT_FLOAT_EQ(a.View->Low, float(100 - (1000.0 / 150 + 10)));
  EXPECT_FLOAT_EQ(a.View->High, float(1100 - (1000.0 / 150 + 10)));
  a = h.Press(img, THistoButton::Contrast, true);
  EXPECT_FLOAT_EQ(a.View->Low, 600 - 500 * 0.98f);
  EXPECT_FLOAT_EQ(a.View->High, 600 + 500 * 0.98f);
  a = h.Press(img, THistoButton::Contrast, false);
  EXPECT_FLOAT_EQ(a.View->High, float(600 + 500 / 0.98));

  // Two clicks on the left half of LOG from linear: code 2, "EXP".
  for (int i = 0; i < 2; ++i) {
    a = h.Press(img, THistoButton::Exp, false);
    SetViewRange(img, a.View->Code, a.View->High, a.View->Low);
  }
  EXPECT_EQ(img.TransferCode, 2);
  EXPECT_EQ(h.Plot(img, 100, 50).TransferLabel, "EXP");
  for (int i = 0; i < 30; ++i) {
    a = h.Press(img, THistoButton::Exp, true);
    SetViewRange(img, a.View->Code, a.View->High, a.View->Low);
  }
  EXPECT_EQ(img.TransferCode, -20);
  // EQU remembers the code it replaces and goes back to it; LOG from an equalized view starts
  // from the remembered code.
  a = h.Press(img, THistoButton::Equ, true);
  EXPECT_EQ(a.View->Code, kCodeEqualized);
  EXPECT_EQ(h.RememberedCode, -20);
  SetViewRange(img, a.View->Code, a.View->High, a.View->Low);
  a = h.Press(img, THistoButton::Exp, false);
  EXPECT_EQ(a.View->Code, -19);
  a = h.Press(img, THistoButton::Equ, false);
  EXPECT_EQ(a.View->Code, -20);
  a = h.ToggleCode(img, kCodeGauss);
  EXPECT_EQ(a.View->Code, kCodeGauss);
}

TEST(Histogram, ContrastStillNarrowsASmallIntegerRange) {
  TAImage img;
  img.Allocate(4, 4, false);
  SetViewRange(img, 0, 40, 0);
  THistogram h;
  h.RangeSpan = 255;
  THistoAction a = h.Press(img, THistoButton::Contrast, true);
  SetViewRange(img, a.View->Code, a.View->High, a.View->Low);
  EXPECT_EQ(img.ViewLow, 1);
  EXPECT_EQ(img.ViewHigh, 39);
  a = h.Press(img, THistoButton::Contrast, false);
  SetViewRange(img, a.View->Code, a.View->High, a.View->Low);
  EXPECT_EQ(img.ViewLow, 0);
  EXPECT_EQ(img.ViewHigh, 40);
}

TEST(Histogram, MouseDragsPanZoomAndMoveCurvePoints) {
  TAImage img;
  img.Allocate(4, 4, false);
  SetViewRange(img, 0, 1000, 0);
  THistogram h;
  h.RangeStart = 800;
  h.RangeSpan = 4000;
  const int w = 400, hgt = 200;
  h.MouseDown(img, 100, 100, w, hgt);
  EXPECT_FALSE(h.MouseMove(img, 102, 101, w, hgt).Any());  // not decided yet
  THistoAction a = h.MouseMove(img, 150, 104, w, hgt);     // horizontal: pan
  EXPECT_TRUE(a.Recount);
  EXPECT_DOUBLE_EQ(h.RangeStart, 800 - 50.0 / 400 * 4000);
  a = h.MouseMove(img, 150, 50, w, hgt);  // still a pan: the direction is decided once
  EXPECT_DOUBLE_EQ(h.RangeSpan, 4000);
  h.MouseUp();

  h.RangeStart = 800;
  h.MouseDown(img, 100, 100, w, hgt);
  a = h.MouseMove(img, 101, 50, w, hgt);  // 50 pixels up: the span grows by e^(4 * 50 / 200)
  EXPECT_NEAR(h.RangeSpan, 4000 * std::exp(1.0), 1e-6);
  EXPECT_NEAR(h.RangeStart + h.RangeSpan / 8, 800 + 4000 / 8.0, 1e-6);
  h.MouseUp();

  // A curve point follows the pointer by the fraction of the plot it moved.
  SetViewRange(img, kCodeCurve, 1000, 0);
  h.RangeStart = 0;
  h.RangeSpan = 1000;
  const THistoPlot p = h.Plot(img, w, hgt);
  ASSERT_EQ(p.Handles.size(), 1u);
  const int hx = int(std::lround(p.Handles[0].X)), hy = int(std::lround(p.Handles[0].Y));
  EXPECT_TRUE(h.IsOverHandle(img, hx + 3, hy));
  h.MouseDown(img, hx, hy, w, hgt);
  a = h.MouseMove(img, hx + 40, hy - 20, w, hgt);
  ASSERT_TRUE(a.Curve);
  EXPECT_FLOAT_EQ(a.Curve->CurveX[0], 0.3f + 0.1f);
  EXPECT_FLOAT_EQ(a.Curve->CurveY[0], 0.65f + 0.1f);
  EXPECT_EQ(a.View->Code, kCodeCurve);
  EXPECT_DOUBLE_EQ(h.RangeStart, 0);  // a point drag leaves the plotted range
  h.MouseUp();
  // Pressing near (but not on) a handle does nothing.
  h.MouseDown(img, hx + 7, hy, w, hgt);
  EXPECT_FALSE(h.Dragging());
}

TEST(Histogram, ReadoutsUnderThePointerAndHeldAfterTyping) {
  TAImage img;
  FillKnown(img, 400, 300, false);
  THistogram h;
  h.Open(img);
  h.RangeStart = 500;
  h.RangeSpan = 1000;
  h.Count(img, 1003);
  auto r = h.Hover(301, 1003, 0);  // (300 / 1001) * 1000 + 500 = 799.70
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Value, "ADU = 799.7");
  EXPECT_EQ(r->Count, "CNT = " + std::to_string(h.CountAt(799.7)));
  const THistoReadouts t = h.TypedValue(1000, 10000);
  EXPECT_EQ(t.Value, "ADU = 1000");
  EXPECT_FALSE(h.Hover(10, 1003, 11999));
  EXPECT_TRUE(h.Hover(10, 1003, 12000));
}

TEST(TransferFile, TextAndRoundTrip) {
  EXPECT_EQ(TransferFunctionText(-15, 4000, 100),
            "Celestor compressed transfer function\n100 4000 -15\n");
  const std::string dir = testutil::ScratchDir();
  const std::string path = dir + "/view.trf";
  ASSERT_TRUE(SaveTransferFunction(path, 1002, 65535, -12.5));
  TTransferFunction t;
  std::string message;
  ASSERT_TRUE(OpenTransferFunction(path, t, message));
  EXPECT_EQ(t.Code, 1002);
  EXPECT_EQ(t.Low, -12.5);
  EXPECT_EQ(t.High, 65535);
  // Files written elsewhere: CR LF, a code with a fraction (rounded).
  testutil::WriteFile(path, "whatever title\r\n  0.25\t1e3  7.6\r\n");
  ASSERT_TRUE(OpenTransferFunction(path, t, message));
  EXPECT_EQ(t.Low, 0.25);
  EXPECT_EQ(t.High, 1000);
  EXPECT_EQ(t.Code, 8);
  // Text after the three numbers is not read.
  testutil::WriteFile(path, "Celestor compressed transfer function\n100 4000 -15 7 a note\n");
  ASSERT_TRUE(OpenTransferFunction(path, t, message));
  EXPECT_EQ(t.Low, 100);
  EXPECT_EQ(t.High, 4000);
  EXPECT_EQ(t.Code, -15);
}

TEST(TransferFile, MalformedFilesChangeNothing) {
  const std::string dir = testutil::ScratchDir();
  const std::string path = dir + "/bad.trf";
  const char* bad[] = {
      "",
      "Celestor compressed transfer function",
      "Celestor compressed transfer function\n",
      "Celestor compressed transfer function\n100 4000\n",
      "Celestor compressed transfer function\n100,5 4000 -15\n",
      "Celestor compressed transfer function\n100 4000 abc\n",
      "Celestor compressed transfer function\n100 nan -15\n",
      "Celestor compressed transfer function\n100 4000 1e12\n",
      "Celestor compressed transfer function\n\n100 4000 -15\n",
  };
  for (const char* text : bad) {
    testutil::WriteFile(path, text);
    TTransferFunction t{77, 1, 2};
    std::string message;
    EXPECT_FALSE(OpenTransferFunction(path, t, message)) << text;
    EXPECT_EQ(message, "Incompatible file format\n" + path);
    EXPECT_EQ(t.Code, 77);
    EXPECT_EQ(t.Low, 1);
  }
  TTransferFunction t;
  std::string message;
  EXPECT_FALSE(OpenTransferFunction(dir + "/missing.trf", t, message));
  EXPECT_FALSE(OpenTransferFunction(dir, t, message));  // a folder
}

TEST(TransferFile, FailedSaveKeepsTheOldFile) {
  const std::string dir = testutil::ScratchDir();
  const std::string path = dir + "/keep.trf";
  ASSERT_TRUE(SaveTransferFunction(path, 0, 255, 0));
  TSafeFileFaults f;
  f.FailWriteCall = 1;
  SetSafeFileFaults(f);
  EXPECT_FALSE(SaveTransferFunction(path, 5, 999, 9));
  ClearSafeFileFaults();
  EXPECT_EQ(testutil::ReadFile(path), TransferFunctionText(0, 255, 0));
  EXPECT_FALSE(SaveTransferFunction(dir + "/no/such/folder.trf", 0, 1, 0));
}

}  // namespace
