// Statistics of an image, a rectangle or a mask: every value against plain reference loops,
// the first-occurrence rule for extremes, the background sample, the sky lines and the text
// layout of the statistics window.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "DocTestUtil.h"
#include "core/AreaStats.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "doc/DocStats.h"
#include "doc/uAstroDoc.h"

namespace {

// Builds a blank document with a fixed file name, so that the caption, the Name line and the Path
// line have known text: "m42.fits" and "/data/night1/".
std::unique_ptr<TAstroDocument> Blank(int w, int h, bool color) {
  auto doc = TAstroDocument::NewBlank(w, h, color, true);
  doc->FileName = "/data/night1/m42.fits";
  return doc;
}

// Returns the value of the first line with this label. A missing label gives a text that names it,
// so a failed comparison shows which line was absent.
std::string Line(const TStatisticsReport& r, const std::string& label) {
  for (const TStatsLine& l : r.Lines)
    if (l.Label == label) return l.Value;
  return "(no line " + label + ")";
}

// Labels in report order, so a test can check which lines appear and where.
std::vector<std::string> Labels(const TStatisticsReport& r) {
  std::vector<std::string> out;
  for (const TStatsLine& l : r.Lines) out.push_back(l.Label);
  return out;
}

// Values 0 ... levels - 1 from a fixed generator: repeats, so that first occurrences matter.
void FillQuantized(TAImage& img, int levels, uint32_t seed) {
  // Each plane continues the same linear congruential sequence, so the planes differ. With 37
  // levels the values run from -3 to 15 in steps of 0.5. Writing Count() floats from Data assumes
  // each plane is one contiguous block.
  uint32_t s = seed;
  for (int p = 0; p < (img.IsColor() ? 3 : 1); ++p) {
    float* d = img.Plane(p)->Data;
    for (int i = 0; i < img.Count(); ++i) {
      s = s * 1664525u + 1013904223u;
      d[i] = float((s >> 9) % uint32_t(levels)) * 0.5f - 3.0f;
    }
  }
}

// The statistics by the plain reading of their definition: scan rows bottom to top, each left
// to right, skipping unselected pixels.
struct TReference {
  // N, S and Q are the count, the sum and the sum of squares of the grey or luminance value. Min
  // and Max cover all planes; LMin and LMax cover luminance. The ±1e300 starting values make the
  // first selected pixel replace them.
  int64_t N = 0;
  double S = 0, Q = 0;
  TValueAt Min{1e300}, Max{-1e300}, LMin{1e300}, LMax{-1e300};
  float Background = 0;
};

TReference Reference(const TAImage& im, TPlaneRect r, bool useMask) {
  TReference ref;
  // A pixel counts only if its mask weight is at least one half: 32768 counts, 32767 does not.
  auto selected = [&](int x, int y) { return !useMask || im.Mask.Weight(x, y) >= 32768; };
  // Strict comparisons keep the earliest pixel in scan order on ties. Across planes, a tie keeps
  // the lower plane index.
  for (int p = 0; p < (im.IsColor() ? 3 : 1); ++p) {
    TValueAt mn{1e300}, mx{-1e300};
    for (int y = r.Y1; y <= r.Y2; ++y)
      for (int x = r.X1; x <= r.X2; ++x) {
        if (!selected(x, y)) continue;
        const double v = im.Plane(p)->At(x, y);
        if (v < mn.Value) mn = {v, x, y};
        if (v > mx.Value) mx = {v, x, y};
      }
    if (mn.Value < ref.Min.Value) ref.Min = mn;
    if (mx.Value > ref.Max.Value) ref.Max = mx;
  }
  std::vector<float> all;
  for (int y = r.Y1; y <= r.Y2; ++y)
    for (int x = r.X1; x <= r.X2; ++x) {
      if (!selected(x, y)) continue;
      const double v = im.IsColor() ? Luma(im.MainPlane.At(x, y), im.RedPlane->At(x, y),
                                           im.BluePlane->At(x, y))
                                    : im.MainPlane.At(x, y);
      ++ref.N;
      ref.S += v;
      ref.Q += v * v;
      if (v < ref.LMin.Value) ref.LMin = {v, x, y};
      if (v > ref.LMax.Value) ref.LMax = {v, x, y};
      all.push_back(float(v));
    }
  // Background: pixel i of the scan at place round(i * s), later ones replacing earlier ones.
  const int64_t n = ref.N;
  // s maps scan index to a sample place. For n ≤ 5000, s = 1 and each pixel gets its own place.
  // For n = 10000, s = 0.5: pixel 3 goes to round(1.5) = 2, then pixel 4 also goes to 2 and
  // replaces it. Index 5000 can be reached when n > 10000, hence 5001 slots.
  const double s = std::min(1.0, 5000.0 / double(std::max<int64_t>(n, 1)));
  std::vector<float> places(5001);
  for (int64_t i = 0; i < n; ++i) places[size_t(std::nearbyint(double(i) * s))] = all[size_t(i)];
  // k is n rounded down to even and capped at 5000, so place 5000 never enters the median. With 3
  // pixels, k = 2 and only the first two pixels are used.
  const int64_t k = std::min<int64_t>(n & ~int64_t(1), 5000);
  ref.Background = k < 2 ? 0.0f : SelectMedian(places.data(), int(k));
  return ref;
}

// Sum and mean must match within a relative 1e-9. The standard deviation is the population one,
// sqrt(Q/N - mean²). Extremes must match in value and position, and the background must match
// exactly.
void ExpectMatches(const TAreaStatistics& st, const TReference& ref, bool color,
                   const std::string& what) {
  EXPECT_EQ(st.Count, ref.N) << what;
  EXPECT_NEAR(st.Sum, ref.S, 1e-9 * std::max(1.0, std::fabs(ref.S))) << what;
  const double mean = ref.S / ref.N;
  EXPECT_NEAR(st.Mean, mean, 1e-9 * std::max(1.0, std::fabs(mean))) << what;
  EXPECT_NEAR(st.StdDev, std::sqrt(ref.Q / ref.N - mean * mean), 1e-7) << what;
  auto same = [&](const TValueAt& a, const TValueAt& b, const char* name) {
    EXPECT_EQ(a.Value, b.Value) << what << " " << name;
    EXPECT_EQ(a.X, b.X) << what << " " << name;
    EXPECT_EQ(a.Y, b.Y) << what << " " << name;
  };
  same(st.Min, ref.Min, "min");
  same(st.Max, ref.Max, "max");
  if (color) {
    same(st.LumMin, ref.LMin, "luminance min");
    same(st.LumMax, ref.LMax, "luminance max");
  }
  EXPECT_EQ(st.Background, ref.Background) << what;
}

// Values 1 to 9 fill the data in order, so 1 is at (0,0) and 9 at (2,2). The deviation is
// sqrt(285/9 - 25) = sqrt(20/3) = 2.5819889. With no solution and no pointing there are no extra
// lines.
TEST(Statistics, NineValuesWithoutSelection) {
  auto doc = Blank(3, 3, false);
  for (int i = 0; i < 9; ++i) doc->Image->MainPlane.Data[i] = float(i + 1);
  const TStatisticsReport r = StatisticsReport(*doc);
  EXPECT_EQ(r.Caption(), "Statistics m42.fits");
  EXPECT_EQ(Labels(r), (std::vector<std::string>{"Name", "Path", "Size", "Pixels", "Min", "Max",
                                                 "Background", "Average", "Sum",
                                                 "Std.deviation"}));
  EXPECT_EQ(r.Text(),
            " Name  ...........  m42.fits\n"
            " Path  ...........  /data/night1/\n"
            " Size  ...........  3 x 3\n"
            " Pixels  .........  9\n"
            " Min  ............  1 @ 0,0\n"
            " Max  ............  9 @ 2,2\n"
            " Background  .....  5\n"
            " Average  ........  5\n"
            " Sum  ............  45\n"
            " Std.deviation  ..  2.5819889");
  EXPECT_EQ(r.ExtraLines, 0);
}

// Every pixel is equal, so the first occurrence (0,0) is both min and max.
TEST(Statistics, ConstantImageAndEmptyArea) {
  auto doc = Blank(5, 4, false);
  doc->Image->MainPlane.Fill(7.25f);
  doc->Image->IsFloat = true;
  const TStatisticsReport r = StatisticsReport(*doc);
  EXPECT_EQ(Line(r, "Min"), "7.25 @ 0,0");
  EXPECT_EQ(Line(r, "Max"), "7.25 @ 0,0");
  EXPECT_EQ(Line(r, "Std.deviation"), "0");
  // A mask selecting nothing: every value 0.
  doc->Image->Mask.Activate();
  const TStatisticsReport m = StatisticsReport(*doc);
  EXPECT_EQ(Line(m, "Pixels"), "0");
  EXPECT_EQ(Line(m, "Min"), "0 @ 0,0");
  EXPECT_EQ(Line(m, "Average"), "0");
  EXPECT_EQ(Line(m, "Mask"), "0.00%");
}

// The selection is one row of three pixels: the sum is 30 + 10 + 20 = 60, and the minimum 10 is at
// (5,2).
TEST(Statistics, RectangleOfThreePixelsUsesTwoForItsBackground) {
  auto doc = Blank(10, 10, false);
  float* d = doc->Image->MainPlane.Data;
  for (int i = 0; i < 100; ++i) d[i] = 100;
  d[2 * 10 + 4] = 30;  // (4, 2), (5, 2), (6, 2)
  d[2 * 10 + 5] = 10;
  d[2 * 10 + 6] = 20;
  doc->SelRect = {4, 2, 6, 2};
  doc->SetSelectionKind(1);
  const TStatisticsReport r = StatisticsReport(*doc);
  EXPECT_EQ(r.Caption(), "Statistics m42.fits (Rectangle)");
  EXPECT_EQ(Line(r, "Rectangle"), "[4,2] [6,2]");
  EXPECT_EQ(Line(r, "Pixels"), "3");
  EXPECT_EQ(Line(r, "Background"), "10");  // lower median of 30 and 10
  EXPECT_EQ(Line(r, "Min"), "10 @ 5,2");
  EXPECT_EQ(Line(r, "Sum"), "60");
  EXPECT_EQ(Labels(r)[2], "Pixels");  // no size, path or sky lines with a selection
}

// 50 x 50 selected out of 100 x 100 gives 2500 pixels, which is 25.00%.
TEST(Statistics, MaskShareAndMaskedValues) {
  auto doc = Blank(100, 100, false);
  TAImage& im = *doc->Image;
  for (int i = 0; i < im.Count(); ++i) im.MainPlane.Data[i] = float(i % 1000);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) im.Mask.SetWeight(x, y, 32768);
  im.Mask.SetWeight(70, 70, 32767);  // a soft edge below one half does not count
  const TStatisticsReport r = StatisticsReport(*doc);
  EXPECT_EQ(r.Caption(), "Statistics m42.fits (Mask)");
  EXPECT_EQ(Line(r, "Mask"), "25.00%");
  EXPECT_EQ(Line(r, "Pixels"), "2500");
  // Checks the whole report against the reference loops, with the mask applied over the whole
  // image.
  TStatsArea a = WholeImage(im);
  a.UseMask = true;
  ExpectMatches(r.Stats, Reference(im, a.Rect, true), false, "mask");
}

// The plane extremes come from the three components 10, 20 and 30. Each luminance line follows its
// plane line in the layout.
TEST(Statistics, ColourPixelAloneAndLuminance) {
  auto doc = Blank(1, 1, true);
  doc->Image->IsFloat = true;
  doc->Image->SetPixelRGB(0, 0, 10, 20, 30);
  const TStatisticsReport r = StatisticsReport(*doc);
  EXPECT_EQ(Line(r, "Min"), "10 @ 0,0");
  EXPECT_EQ(Line(r, "Max"), "30 @ 0,0");
  EXPECT_EQ(Line(r, "Min (Lum)"), "18.1 @ 0,0");
  EXPECT_EQ(Line(r, "Max (Lum)"), "18.1 @ 0,0");
  EXPECT_EQ(Labels(r), (std::vector<std::string>{"Name", "Path", "Size", "Pixels", "Min",
                                                 "Min (Lum)", "Max", "Max (Lum)", "Background",
                                                 "Average", "Sum", "Std.deviation"}));
}

TEST(Statistics, RectanglesAndMasksAgainstReferenceLoops) {
  struct Case {
    const char* What;
    int W, H;
    bool Color, Mask;
    TPlaneRect Rect;
  } cases[] = {
      {"grey rectangle", 301, 203, false, false, {17, 9, 250, 180}},
      {"grey rectangle with mask", 301, 203, false, true, {0, 0, 300, 202}},
      {"colour rectangle", 190, 170, true, false, {3, 5, 180, 160}},
      {"colour mask", 190, 170, true, true, {0, 0, 189, 169}},
      {"one column", 50, 40, false, false, {7, 0, 7, 39}},
      // Big enough for worker threads and for a sampled background (n > 5000).
      {"large grey", 1700, 1300, false, false, {0, 0, 1699, 1299}},
      {"large colour with mask", 1000, 800, true, true, {0, 0, 999, 799}},
  };
  // The thread and vector settings are saved here and restored after the four runs, so later tests
  // see the original state.
  const bool mt = PermitMT(), sse = PermitSSE();
  for (const Case& c : cases) {
    TAImage im;
    im.Allocate(c.W, c.H, c.Color);
    FillQuantized(im, 37, uint32_t(c.W * 7 + c.H));
    if (c.Mask) {
      uint32_t s = 99;
      for (int y = 0; y < c.H; ++y)
        for (int x = 0; x < c.W; ++x) {
          // Random weights inside the selected blocks mean only those at 32768 or above count.
          s = s * 1103515245u + 12345u;
          // Blocks of selection with soft, random weights inside.
          if ((x / 13 + y / 7) % 3 != 0) im.Mask.SetWeight(x, y, uint16_t(s >> 16));
        }
    }
    TStatsArea a;
    a.Rect = c.Rect;
    a.UseMask = c.Mask;
    const TReference ref = Reference(im, c.Rect, c.Mask);
    std::vector<TAreaStatistics> runs;
    // Bit 0 of mode switches threads and bit 1 switches vector code, so the four runs cover every
    // combination.
    for (int mode = 0; mode < 4; ++mode) {
      SetPermitMT(mode & 1);
      SetPermitSSE(mode & 2);
      runs.push_back(ComputeAreaStatistics(im, a));
    }
    SetPermitMT(mt);
    SetPermitSSE(sse);
    ExpectMatches(runs[0], ref, c.Color, c.What);
    EXPECT_EQ(AreaBackground(im, a), ref.Background) << c.What;
    // memcmp demands the same bits, not just near values, so every mode must add in the same
    // order.
    for (int mode = 1; mode < 4; ++mode) {
      // Bit for bit the same whatever threads and vector code do.
      EXPECT_EQ(std::memcmp(&runs[mode].Sum, &runs[0].Sum, sizeof(double)), 0) << c.What;
      EXPECT_EQ(std::memcmp(&runs[mode].StdDev, &runs[0].StdDev, sizeof(double)), 0) << c.What;
      EXPECT_EQ(runs[mode].Min.X, runs[0].Min.X);
      EXPECT_EQ(runs[mode].Background, runs[0].Background);
    }
  }
}

// The rectangle spans x 10 to 29 and y 10 to 19. The mask covers x < 20, so 10 columns by 10 rows
// give 100 pixels.
TEST(Statistics, RectangleAndMaskTogether) {
  // The rectangle decides the caption; the mask still picks the pixels inside it, and the
  // count is of the pixels examined (not the whole mask), so the average stays an average.
  auto doc = Blank(40, 40, false);
  TAImage& im = *doc->Image;
  for (int i = 0; i < im.Count(); ++i) im.MainPlane.Data[i] = float(i);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 20; ++x) im.Mask.SetWeight(x, y, 65535);
  doc->SelRect = {10, 10, 29, 19};
  doc->SetSelectionKind(1);
  const TStatisticsReport r = StatisticsReport(*doc);
  EXPECT_EQ(r.Area, TStatsAreaKind::Rectangle);
  EXPECT_EQ(r.Stats.Count, 10 * 10);
  ExpectMatches(r.Stats, Reference(im, doc->SelRect, true), false, "rectangle and mask");
}

TEST(Statistics, FieldOfViewScaleAndCentreFromTheSolution) {
  auto doc = Blank(200, 100, false);
  TAImage& im = *doc->Image;
  im.MainPlane.Fill(1);
  const double s = 1.5 / 3600 * M_PI / 180;  // 1.5 arcseconds per pixel, north up
  // A reference RA of π is 12 h and Dec is 0. The offsets -100s and -50s put the reference at the
  // image centre.
  const double a[8] = {M_PI, 0, s, 0, -s * 100, 0, s, -s * 50};
  std::copy(a, a + 8, im.Astrometry);
  im.HasAstrometry = true;
  const TStatisticsReport r = StatisticsReport(*doc);
  // The expected widths trace as 1.5 x 199 x 201 / 200 / 60 ≈ 4.99986' and 1.5 x 99 x 101 / 100 /
  // 60 ≈ 2.49975'. These display as 5.00' and 2.50'.
  EXPECT_NEAR(r.FieldWidthArcmin, 1.5 * 199 * 201 / 200 / 60, 1e-6);
  EXPECT_NEAR(r.FieldHeightArcmin, 1.5 * 99 * 101 / 100 / 60, 1e-6);
  EXPECT_EQ(Line(r, "Field of view"), "5.00' x 2.50' , 0.0\u00b0");
  EXPECT_EQ(Line(r, "Pixel scale"), "1.50\" x 1.50\"");
  EXPECT_EQ(Line(r, "Center"), "12 00 00.0  +00 00 00");
  // Three extra lines are field of view, pixel scale and centre. They follow Name, Path and Size,
  // hence index 3.
  EXPECT_EQ(r.ExtraLines, 3);
  EXPECT_EQ(Labels(r)[3], "Field of view");
  // A selection drops the sky lines.
  doc->SelRect = {0, 0, 10, 10};
  doc->SetSelectionKind(1);
  EXPECT_EQ(StatisticsReport(*doc).ExtraLines, 0);
}

TEST(Statistics, TelescopeLineFromTheHeaderPointing) {
  auto doc = Blank(20, 20, false);
  doc->Image->SetDefaultHeader(16);
  doc->Image->Header.WriteString("RA", "05 35 17.3", true);
  doc->Image->Header.WriteString("DEC", "-05 23 28", true);
  const TStatisticsReport r = StatisticsReport(*doc);
  // The seconds 17.3 become 0.288 minutes, so RA shows 35.3 minutes. Dec drops its seconds.
  EXPECT_EQ(Line(r, "Telescope"), "05 35.3  -05 23");
  EXPECT_EQ(r.ExtraLines, 1);
  doc->Image->Header.WriteString("DEC", "-05 23", true);  // two numbers: no line
  EXPECT_EQ(Line(StatisticsReport(*doc), "Telescope"), "(no line Telescope)");
}

TEST(Statistics, TextLayout) {
  // A label cell is 20 characters wide: a space, the label, two spaces, dots, and two spaces. A
  // longer label is cut to 17 characters.
  EXPECT_EQ(AlignStr("Pixels"), " Pixels  .........  ");
  EXPECT_EQ(AlignStr("A label far longer than the column"), " A label far longe  ");
  // Translated labels are cut by characters, not bytes.
  EXPECT_EQ(AlignStr("Écart-type"), " Écart-type  .....  ");
  // Just under 360 degrees wraps to 00 00 00.0, not 24 h. 83.82208 / 15 = 5.588139 h, which gives
  // 05 35 17.3.
  EXPECT_EQ(CentreRaText(359.9999999), "00 00 00.0");
  EXPECT_EQ(CentreRaText(83.82208), "05 35 17.3");
  EXPECT_EQ(CentreDecText(-5.391111), "-05 23 28");
  TStatisticsReport r;
  r.Name = "x.fit";
  r.Lines = {{"Pixels", "9"}, {"Background", "5"}};
  const TTranslate tr = [](const std::string& s) { return "<" + s + ">"; };
  // As expected here, the Pixels label passes through the translator but Background does not. The
  // caption translates only the word Statistics.
  EXPECT_EQ(r.Text(tr), AlignStr("<Pixels>") + "9\n" + AlignStr("Background") + "5");
  EXPECT_EQ(r.Caption(tr), "<Statistics> x.fit");
}

}  // namespace
