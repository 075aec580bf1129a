// The image panel on an 8000 x 6000 frame in a 1920 x 1080 paint box: RepaintView (the blit
// of the visible part from the view's cached tiles) at every zoom step, nearest and averaging,
// against a plain memcpy of the same bytes in the same run; the blit from a whole view bitmap
// (what the full-screen view does); a zoom change (layout + blit, first visit and repeat);
// and RebuildView (dropping the tiles and painting the box again) against RenderTo.
//
// Counters: "bytes" is the paint box's size in bytes (the memcpy row copies as many).
// One core unless a name ends in /mt.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "visual/ImaPanel.h"
#include "visual/ImaRender.h"
#include "visual/ViewTiles.h"
#include "visual/Visu.h"

namespace {

constexpr int kW = 8000, kH = 6000;
constexpr int kBoxW = 1920, kBoxH = 1080;

TAImage& Frame() {
  static std::unique_ptr<TAImage> f;
  if (!f) {
    f = std::make_unique<TAImage>();
    f->Allocate(kW, kH, false);
    uint32_t h = 777;
    float* d = f->MainPlane.Data;
    for (int64_t i = 0; i < f->Count(); ++i) {
      h = h * 1664525u + 1013904223u;
      d[i] = float(1000 + (h >> 24) + ((h >> 8) % 499 == 0 ? 30000 : 0));
    }
    f->RecomputeMinMax();
    AutoViewRange(*f);
  }
  return *f;
}

const TBitmap32& FullView() {
  static std::unique_ptr<TBitmap32> b;
  if (!b) {
    b = std::make_unique<TBitmap32>(kW, kH);
    RenderTo(Frame(), *b);
  }
  return *b;
}

// The panel laid out for the box at a step, scrolled to the middle of the picture.
TPanelModel Panel(int step) {
  TPanelModel m;
  m.Resize(kBoxW + 2 * m.Margin + m.BarThickness, kBoxH + 2 * m.Margin + m.BarThickness);
  m.SetImage(kW, kH, step);
  return m;
}

struct TPaint {
  std::vector<uint32_t> Bits = std::vector<uint32_t>(size_t(kBoxW) * kBoxH);
  TPaintTarget Target(const TPanelModel& m) {
    return {Bits.data(), kBoxW, 0, 0, m.BoxWidth, m.BoxHeight};
  }
};

struct TOneCore {
  bool Mt = PermitMT();
  explicit TOneCore(bool mt = false) { SetPermitMT(mt); }
  ~TOneCore() { SetPermitMT(Mt); }
};

void SetBytes(benchmark::State& state, const TPanelModel& m) {
  state.counters["bytes"] = double(m.BoxWidth) * m.BoxHeight * 4;
  state.counters["box_w"] = m.BoxWidth;
  state.counters["box_h"] = m.BoxHeight;
}

// RepaintView: blit of the box from warm tiles. Arguments: step, smooth.
void BM_RepaintView(benchmark::State& state) {
  TOneCore one;
  const int step = int(state.range(0));
  const bool smooth = state.range(1) != 0;
  TViewTiles tiles;
  tiles.SetContent({&Frame(), nullptr, true, TMaskOverlay::None});
  const TPanelModel m = Panel(step);
  TPaint p;
  tiles.Blit(m.ScrollX, m.ScrollY, step, smooth, p.Target(m));  // first show renders
  for (auto _ : state) {
    tiles.Blit(m.ScrollX, m.ScrollY, step, smooth, p.Target(m));
    benchmark::DoNotOptimize(p.Bits.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, m);
}

// The same number of bytes through memcpy (source and destination as large as the box).
void BM_MemcpyBox(benchmark::State& state) {
  const TPanelModel m = Panel(int(state.range(0)));
  const size_t n = size_t(m.BoxWidth) * m.BoxHeight;
  std::vector<uint32_t> src(n, 0x123456u), dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n * 4);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, m);
}

// BlitView straight from the whole 8000 x 6000 view bitmap (no tiles).
void BM_BlitFromViewBitmap(benchmark::State& state) {
  TOneCore one;
  const int step = int(state.range(0));
  const bool smooth = state.range(1) != 0;
  const TBitmap32& view = FullView();
  const TPanelModel m = Panel(step);
  TPaint p;
  for (auto _ : state) {
    BlitView(view, m.ScrollX, m.ScrollY, step, smooth, p.Target(m));
    benchmark::DoNotOptimize(p.Bits.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, m);
}

// A zoom change: SetZoom (layout, centre kept) and the blit of the new box. First visit: the
// tiles of the new step are rendered (nothing cached); repeat: they are cached.
void ZoomChange(benchmark::State& state, bool firstVisit, bool mt) {
  TOneCore one(mt);
  const int step = int(state.range(0));
  const bool smooth = state.range(1) != 0;
  TViewTiles tiles(size_t(64) << 20);
  tiles.SetContent({&Frame(), nullptr, true, TMaskOverlay::None});
  TPanelModel m = Panel(step - 1);
  TPaint p;
  tiles.Blit(m.ScrollX, m.ScrollY, m.ZoomIndex, smooth, p.Target(m));
  for (auto _ : state) {
    state.PauseTiming();
    m = Panel(step - 1);
    if (firstVisit) tiles.Changed();
    tiles.Blit(m.ScrollX, m.ScrollY, m.ZoomIndex, smooth, p.Target(m));
    state.ResumeTiming();
    m.SetZoom(step);
    tiles.Blit(m.ScrollX, m.ScrollY, step, smooth, p.Target(m));
    benchmark::DoNotOptimize(p.Bits.data());
  }
  SetBytes(state, m);
}
void BM_ZoomChangeRepeat(benchmark::State& s) { ZoomChange(s, false, false); }
void BM_ZoomChangeFirstVisit(benchmark::State& s) { ZoomChange(s, true, false); }
void BM_ZoomChangeFirstVisit_mt(benchmark::State& s) { ZoomChange(s, true, true); }

// RebuildView at the step that fits the whole frame in the box: the tiles are dropped and the
// box painted again (rendering what it shows), against RenderTo of the whole frame.
void RebuildView(benchmark::State& state, bool mt) {
  TOneCore one(mt);
  const bool smooth = state.range(0) != 0;
  const int step = FitStep(kBoxW, kBoxH, kW, kH);
  TViewTiles tiles;
  tiles.SetContent({&Frame(), nullptr, true, TMaskOverlay::None});
  const TPanelModel m = Panel(step);
  TPaint p;
  for (auto _ : state) {
    tiles.Changed();
    tiles.Blit(m.ScrollX, m.ScrollY, step, smooth, p.Target(m));
    benchmark::DoNotOptimize(p.Bits.data());
  }
  state.counters["step"] = step;
  SetBytes(state, m);
}
void BM_RebuildViewFit(benchmark::State& s) { RebuildView(s, false); }
void BM_RebuildViewFit_mt(benchmark::State& s) { RebuildView(s, true); }

// RebuildView at 100 %: the visible 1920 x 1080 of the frame only.
void BM_RebuildView100(benchmark::State& state) {
  TOneCore one;
  TViewTiles tiles;
  tiles.SetContent({&Frame(), nullptr, true, TMaskOverlay::None});
  const TPanelModel m = Panel(0);
  TPaint p;
  for (auto _ : state) {
    tiles.Changed();
    tiles.Blit(m.ScrollX, m.ScrollY, 0, false, p.Target(m));
    benchmark::DoNotOptimize(p.Bits.data());
  }
  SetBytes(state, m);
}

void RenderWhole(benchmark::State& state, bool mt) {
  TOneCore one(mt);
  TBitmap32 b(kW, kH);
  for (auto _ : state) {
    RenderTo(Frame(), b);
    benchmark::DoNotOptimize(b.Bits());
  }
}
void BM_RenderToWhole(benchmark::State& s) { RenderWhole(s, false); }
void BM_RenderToWhole_mt(benchmark::State& s) { RenderWhole(s, true); }

void Steps(benchmark::internal::Benchmark* b) {
  for (int step = kZoomMin; step <= kZoomMax; ++step) {
    b->Args({step, 0});
    if (step < 0) b->Args({step, 1});
  }
}
void StepsOnly(benchmark::internal::Benchmark* b) {
  for (int step = kZoomMin; step <= kZoomMax; ++step) b->Args({step});
}
void ZoomSteps(benchmark::internal::Benchmark* b) {
  for (int step : {-5, -3, -1, 0, 1, 3, 7}) {
    b->Args({step, 0});
    if (step < 0) b->Args({step, 1});
  }
}

}  // namespace

BENCHMARK(BM_RepaintView)->Apply(Steps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyBox)->Apply(StepsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitFromViewBitmap)->Apply(Steps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomChangeRepeat)->Apply(ZoomSteps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomChangeFirstVisit)->Apply(ZoomSteps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomChangeFirstVisit_mt)->Apply(ZoomSteps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildViewFit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildViewFit_mt)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildView100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderToWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderToWhole_mt)->Unit(benchmark::kMillisecond);
