// The image window's paint and pointer paths on an 8000 x 6000 star field in a 1920 x 1080
// paint box:
// - SlicedRebuild: after a view change (Page Up at the step that fits the frame, averaged),
//   the time until the first paint is on screen (previews) and until the last slice is done,
//   against making every tile in one paint; counters give the slices and the longest one.
// - MaskOutline: the marching ants of a mask covering most of the frame, at several steps.
// - PointerReadout: what one pointer move costs (the star found and measured near the pointer,
//   the three status texts), over stars and over the sky.
// - StarRings: the ring geometry of 200 measured stars at 400 %.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "astro/StarRings.h"
#include "astro/StarTable.h"
#include "astro/uFinder.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "doc/PointerReadout.h"
#include "doc/uAstroDoc.h"
#include "visual/SampleField.h"
#include "visual/ImaPanel.h"
#include "visual/MaskOutline.h"
#include "visual/ViewTiles.h"
#include "visual/Visu.h"

namespace {

constexpr int kW = 8000, kH = 6000;
constexpr int kBoxW = 1920, kBoxH = 1080;

TAstroDocument& Doc() {
  static std::unique_ptr<TAstroDocument> doc;
  if (!doc) {
    auto im = std::make_unique<TAImage>();
    MakeSampleStarField(*im, kW, kH, 3);
    im->RecomputeMinMax();
    im->RecomputeBackground();
    AutoViewRange(*im);
    doc = TAstroDocument::FromImage(std::move(im));
  }
  return *doc;
}

TPanelModel Panel(int step) {
  TPanelModel m;
  m.Resize(kBoxW + 2 * m.Margin + m.BarThickness, kBoxH + 2 * m.Margin + m.BarThickness);
  m.SetImage(kW, kH, step);
  return m;
}

using TClock = std::chrono::steady_clock;
double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Arguments: budget in microseconds (-1: every tile in the first paint).
void BM_SlicedRebuild(benchmark::State& state) {
  const int budget = int(state.range(0));
  TAImage& im = *Doc().Image;
  const int step = FitStep(kBoxW, kBoxH, kW, kH);
  const TPanelModel m = Panel(step);
  TViewTiles tiles(size_t(64) << 20);
  tiles.SetContent({&im, nullptr, true, TMaskOverlay::None});
  std::vector<uint32_t> box(size_t(kBoxW) * kBoxH);
  const TPaintTarget t{box.data(), kBoxW, 0, 0, m.BoxWidth, m.BoxHeight};
  double first = 0, total = 0, longest = 0, slices = 0;
  for (auto _ : state) {
    tiles.Changed();
    const auto start = TClock::now();
    bool done = tiles.Blit(m.ScrollX, m.ScrollY, step, true, t, budget);
    const auto firstEnd = TClock::now();
    double worst = Ms(firstEnd - start);
    int n = 1;
    while (!done) {
      const auto s = TClock::now();
      done = tiles.Blit(m.ScrollX, m.ScrollY, step, true, t, budget);
      worst = std::max(worst, Ms(TClock::now() - s));
      ++n;
    }
    first += Ms(firstEnd - start);
    total += Ms(TClock::now() - start);
    longest = std::max(longest, worst);
    slices += n;
    benchmark::DoNotOptimize(box.data());
  }
  const double it = double(state.iterations());
  state.counters["first_ms"] = first / it;
  state.counters["total_ms"] = total / it;
  state.counters["longest_ms"] = longest;
  state.counters["slices"] = slices / it;
  state.counters["step"] = step;
}

TAMask& BigMask() {
  static std::unique_ptr<TAMask> m;
  if (!m) {
    m = std::make_unique<TAMask>();
    m->SetSize(kW, kH);
    // A tilted frame's mask: everything but wedges at the corners, with a ragged edge.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool in = x + y > 900 && (kW - x) + (kH - y) > 900 && x - y < kW - 900 && y - x < kH - 900;
        if (in) m->SetWeight(x, y, 65535);
      }
  }
  return *m;
}

void BM_MaskOutline(benchmark::State& state) {
  const TAMask& mask = BigMask();
  TPanelModel m = Panel(int(state.range(0)));
  m.SetScroll(0, 0);
  std::vector<uint32_t> box(size_t(kBoxW) * kBoxH);
  int phase = 0;
  for (auto _ : state) {
    PaintMaskOutline(mask, m, phase++, 4, {box.data(), kBoxW, 0, 0, m.BoxWidth, m.BoxHeight});
    benchmark::DoNotOptimize(box.data());
  }
}

void BM_PointerReadout(benchmark::State& state) {
  TAstroDocument& doc = Doc();
  static std::vector<std::pair<int, int>> stars, sky;
  if (stars.empty()) {
    auto list = FindBrightStars(*doc.Image, 100, 0);
    for (const TStarItem& s : list->Items) stars.push_back({s.X + 1, s.Y});
    for (int i = 0; i < 100; ++i) sky.push_back({200 + 71 * i, 300 + 53 * i});
  }
  const auto& at = state.range(0) ? stars : sky;
  size_t i = 0;
  size_t chars = 0;
  for (auto _ : state) {
    const auto [x, y] = at[i++ % at.size()];
    TStarItem found;
    int fx, fy;
    std::string panel2, panel1;
    if (doc.FindStarNear(x, y, true, fx, fy, &found)) {
      panel2 = StarValueReadout(found, false);
      panel1 = StarSkyReadout(found, "Star");
    } else {
      panel1 = PixelSkyReadout(*doc.Image, x, y, "RA DEC");
    }
    panel2 += PixelReadout(*doc.Image, x, y, "Value");
    chars += panel1.size() + panel2.size();
  }
  benchmark::DoNotOptimize(chars);
}

void BM_StarRings(benchmark::State& state) {
  TAstroDocument& doc = Doc();
  static TStarList list;
  if (list.IsEmpty()) {
    auto found = FindBrightStars(*doc.Image, 200, 0);
    for (const TStarItem& s : found->Items) {
      TStarItem& t = list.Add(s);
      t.R1 = 7, t.R2 = 1, t.R3 = 10;
    }
  }
  const TPanelModel m = Panel(3);
  TRingPanel p{3, m.ZoomFactor(), m.ScrollX, m.ScrollY, kH, m.BoxWidth, m.BoxHeight, false};
  TStarOptions o;
  for (auto _ : state) benchmark::DoNotOptimize(StarRingStrokes(list, p, o).size());
}

}  // namespace

BENCHMARK(BM_SlicedRebuild)->Name("Window/SlicedRebuild")->ArgName("budget_us")->Arg(-1)->Arg(12000)->Arg(4000)
    ->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MaskOutline)->Name("Window/MaskOutline")->ArgName("step")->Arg(-5)->Arg(0)->Arg(3)->Arg(7)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointerReadout)->Name("Window/PointerReadout")->ArgName("on_star")->Arg(1)->Arg(0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StarRings)->Name("Window/StarRings")->Unit(benchmark::kMicrosecond);
