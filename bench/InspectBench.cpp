// The inspection windows' engine on an 8000 x 6000 frame: counting the histogram (grey and all
// three colour planes) against RenderTo of the same image, the histogram plot model, the engine
// part of the live slider loop (new view, render, plot), and the statistics of a 16-megapixel
// selection against a plain sum/min/max loop over the same pixels, measured in the same run.
// Arguments: mt:0 one thread, mt:1 worker threads permitted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/AreaStats.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "doc/DocStats.h"
#include "doc/uAstroDoc.h"
#include "visual/Histogram.h"
#include "visual/ImaRender.h"
#include "visual/Visu.h"

namespace {

constexpr int kW = 8000, kH = 6000;
constexpr int kPlotW = 1000, kPlotH = 300;

// A camera-like 16-bit frame: sky near 1000 with noise (most pixels in a few dozen bins, the
// hard case for counting), stars up to 60000.
void FillFrame(TAImage& img, bool color) {
  img.Allocate(kW, kH, color);
  uint32_t h = color ? 977 : 12345;
  for (int p = 0; p < (color ? 3 : 1); ++p) {
    float* d = img.Plane(p)->Data;
    for (int64_t i = 0; i < img.Count(); ++i) {
      h = h * 1664525u + 1013904223u;
      const uint32_t n = (h & 63) + ((h >> 6) & 63) + ((h >> 12) & 63) + ((h >> 18) & 63);
      d[i] = float(900 + n + ((h >> 24) == 0 ? (h >> 8) % 59000 : 0));
    }
  }
  img.RecomputeMinMax();
  img.RecomputeBackground();
  AutoViewRange(img);
}

TAImage& Frame(bool color) {
  static std::unique_ptr<TAImage> grey, rgb;
  std::unique_ptr<TAImage>& f = color ? rgb : grey;
  if (!f) {
    f = std::make_unique<TAImage>();
    FillFrame(*f, color);
  }
  return *f;
}

class TThreads {
 public:
  explicit TThreads(const benchmark::State& s) : Was(PermitMT()) { SetPermitMT(s.range(0) != 0); }
  ~TThreads() { SetPermitMT(Was); }

 private:
  bool Was;
};

void Pixels(benchmark::State& state, const TAImage& img) {
  state.SetItemsProcessed(state.iterations() * int64_t(img.Count()) * (img.IsColor() ? 3 : 1));
}

// --- Histogram ------------------------------------------------------------------------------

// range(1) = 1 plots the range the grey frame opens with (sky spread over ~100 bins) instead of
// the image's own: the colour frame's automatic view is wide (0 ... 56000 plotted), which puts
// the whole sky in five bins, the slowest case for counting.
void BM_HistogramCount(benchmark::State& state, bool color) {
  TAImage& img = Frame(color);
  TThreads t(state);
  THistogram h;
  h.Open(state.range(1) ? Frame(false) : img);
  for (auto _ : state) {
    h.Count(img, kPlotW);
    benchmark::DoNotOptimize(h.Bins[0].data());
  }
  Pixels(state, img);
}
void BM_HistogramCountGrey(benchmark::State& s) { BM_HistogramCount(s, false); }
void BM_HistogramCountColour(benchmark::State& s) { BM_HistogramCount(s, true); }

void BM_RenderTo(benchmark::State& state, bool color) {
  TAImage& img = Frame(color);
  TThreads t(state);
  TBitmap32 out(kW, kH);
  for (auto _ : state) {
    RenderTo(img, out);
    benchmark::ClobberMemory();
  }
  Pixels(state, img);
}
void BM_RenderToGrey(benchmark::State& s) { BM_RenderTo(s, false); }
void BM_RenderToColour(benchmark::State& s) { BM_RenderTo(s, true); }

void BM_HistogramPlot(benchmark::State& state) {
  TAImage& img = Frame(true);
  THistogram h;
  h.Open(img);
  h.Count(img, kPlotW);
  for (auto _ : state) benchmark::DoNotOptimize(h.Plot(img, kPlotW, kPlotH));
}

// The engine half of one slider step: the new view (tables rebuilt), the image rendered again
// (range(1): 0 the whole frame, 1 a 1920 x 1080 visible part) and the plot model redrawn. The
// histogram itself is not counted again: a slider changes the view, not the plotted range.
void BM_SliderLoop(benchmark::State& state, bool color) {
  TAImage& frame = Frame(color);
  TThreads t(state);
  std::unique_ptr<TAImage> part;
  TAImage* img = &frame;
  if (state.range(1) == 1) {
    part = std::make_unique<TAImage>();
    part->Allocate(1920, 1080, color);
    frame.CopyAttributes(*part, false, true, false);
    frame.ExtractTo(*part, 3000, 2500, false);
    img = part.get();
  }
  THistogram h;
  h.Open(frame);
  h.Count(frame, kPlotW);
  TBitmap32 out(img->Width(), img->Height());
  const float low = frame.ViewLow, high = frame.ViewHigh;
  int step = 0;
  for (auto _ : state) {
    int other = h.SliderPosition(high);
    const int pos = h.SliderPosition(low) + (++step & 7) * 20;
    const THistoAction a = h.MoveSlider(frame, false, pos, other);
    SetViewRange(*img, a.View->Code, a.View->High, a.View->Low);
    RenderTo(*img, out);
    benchmark::DoNotOptimize(h.Plot(*img, kPlotW, kPlotH));
  }
  SetViewRange(*img, frame.TransferCode, high, low);
}
void BM_SliderLoopGrey(benchmark::State& s) { BM_SliderLoop(s, false); }
void BM_SliderLoopColour(benchmark::State& s) { BM_SliderLoop(s, true); }

// --- Statistics -----------------------------------------------------------------------------

// 4000 x 4000 = 16 megapixels in the middle of the frame.
TStatsArea Selection(bool mask) {
  TStatsArea a;
  a.Rect = {2000, 1000, 5999, 4999};
  a.UseMask = mask;
  return a;
}

TAImage& MaskedFrame() {
  TAImage& img = Frame(false);
  if (!img.Mask.IsActive()) {
    // A disc selection covering the selection's rectangle, soft outside it.
    for (int y = 1000; y < 5000; ++y)
      for (int x = 2000; x < 6000; ++x) {
        const double dx = x - 4000.0, dy = y - 3000.0;
        img.Mask.SetWeight(x, y, dx * dx + dy * dy < 2000.0 * 2000.0 ? 65535 : 20000);
      }
  }
  return img;
}

void BM_PlainSumMinMax(benchmark::State& state, bool color) {
  const TAImage& img = Frame(color);
  const TStatsArea a = Selection(false);
  for (auto _ : state) {
    double s = 0;
    float mn = 1e30f, mx = -1e30f;
    for (int y = a.Rect.Y1; y <= a.Rect.Y2; ++y) {
      const float* g = img.MainPlane.Row(y);
      if (!color) {
        for (int x = a.Rect.X1; x <= a.Rect.X2; ++x) {
          const float v = g[x];
          s += v;
          mn = v < mn ? v : mn;
          mx = v > mx ? v : mx;
        }
      } else {
        const float* r = img.RedPlane->Row(y);
        const float* b = img.BluePlane->Row(y);
        for (int x = a.Rect.X1; x <= a.Rect.X2; ++x) {
          s += Luma(g[x], r[x], b[x]);
          mn = std::min({mn, g[x], r[x], b[x]});
          mx = std::max({mx, g[x], r[x], b[x]});
        }
      }
    }
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(mn);
    benchmark::DoNotOptimize(mx);
  }
  state.SetItemsProcessed(state.iterations() * 16000000LL * (color ? 3 : 1));
}
void BM_PlainSumMinMaxGrey(benchmark::State& s) { BM_PlainSumMinMax(s, false); }
void BM_PlainSumMinMaxColour(benchmark::State& s) { BM_PlainSumMinMax(s, true); }

void BM_AreaStatistics(benchmark::State& state, bool color, bool mask) {
  const TAImage& img = mask ? MaskedFrame() : Frame(color);
  TThreads t(state);
  const TStatsArea a = Selection(mask);
  for (auto _ : state) benchmark::DoNotOptimize(ComputeAreaStatistics(img, a));
  state.SetItemsProcessed(state.iterations() * 16000000LL * (color ? 3 : 1));
}
void BM_AreaStatisticsGrey(benchmark::State& s) { BM_AreaStatistics(s, false, false); }
void BM_AreaStatisticsColour(benchmark::State& s) { BM_AreaStatistics(s, true, false); }
void BM_AreaStatisticsMasked(benchmark::State& s) { BM_AreaStatistics(s, false, true); }

// The whole window report of a 16-megapixel image, with the recomputed image statistics.
void BM_StatisticsReport(benchmark::State& state) {
  auto doc = TAstroDocument::NewBlank(4000, 4000, false, true);
  const TAImage& f = Frame(false);
  for (int y = 0; y < 4000; ++y)
    std::copy(f.MainPlane.Row(y + 1000) + 2000, f.MainPlane.Row(y + 1000) + 6000,
              doc->Image->MainPlane.Row(y));
  TThreads t(state);
  for (auto _ : state) benchmark::DoNotOptimize(StatisticsReport(*doc));
  state.SetItemsProcessed(state.iterations() * 16000000LL);
}

}  // namespace

BENCHMARK(BM_RenderToGrey)->ArgName("mt")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistogramCountGrey)->ArgNames({"mt", "skyrange"})->Args({0, 0})->Args({1, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderToColour)->ArgName("mt")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistogramCountColour)->ArgNames({"mt", "skyrange"})->Args({0, 0})->Args({1, 0})
    ->Args({0, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistogramPlot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SliderLoopGrey)->ArgNames({"mt", "part"})->Args({0, 0})->Args({1, 0})->Args({0, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliderLoopColour)->ArgNames({"mt", "part"})->Args({0, 0})->Args({1, 0})->Args({0, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSumMinMaxGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AreaStatisticsGrey)->ArgName("mt")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AreaStatisticsMasked)->ArgName("mt")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSumMinMaxColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AreaStatisticsColour)->ArgName("mt")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatisticsReport)->ArgName("mt")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
