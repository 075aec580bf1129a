// The star tools on the 4096 x 4096 16-bit star field (the one bench/compare gives Source
// Extractor): the whole-frame search, the star under the pointer, and the shift between two
// frames of the same field, with worker threads permitted (mt:1) and forbidden (mt:0).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "astro/PatternFinder.h"
#include "astro/uFinder.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "doc/uAstroDoc.h"
#include "ops/IPTransform.h"
#include "visual/SampleField.h"

namespace {

constexpr int kSide = 4096;

const TAImage& Field() {
  static std::unique_ptr<TAImage> f;
  if (!f) {
    f = std::make_unique<TAImage>();
    MakeSampleStarField(*f, kSide, kSide, 1);
    f->RecomputeMinMax();
    f->RecomputeBackground();
  }
  return *f;
}

// The same field moved by (12.3, -7.6) pixels.
const TAImage& Shifted() {
  static std::unique_ptr<TAImage> f;
  if (!f) {
    f = std::make_unique<TAImage>();
    Field().CloneInto(*f);
    ShiftFast(*f, false, false, 12.3, -7.6);
    f->RecomputeMinMax();
    f->RecomputeBackground();
  }
  return *f;
}

void Threads(benchmark::State& state) { SetPermitMT(state.range(0) != 0); }

void BM_FindBrightStars(benchmark::State& state) {
  const TAImage& im = Field();
  Threads(state);
  for (auto _ : state) {
    auto list = FindBrightStars(im, 100, 0);
    benchmark::DoNotOptimize(list->Count());
  }
  SetPermitMT(true);
}

void BM_FindCandidates(benchmark::State& state) {
  const TAImage& im = Field();
  Threads(state);
  for (auto _ : state) {
    TStarFinder f;
    f.FindCandidates(im, 100, 11);
    benchmark::DoNotOptimize(f.Count);
  }
  SetPermitMT(true);
}

void BM_FindImageShift(benchmark::State& state) {
  const TAImage &a = Field(), &b = Shifted();
  Threads(state);
  for (auto _ : state) {
    const TImageShift r = FindImageShift(b, a);
    benchmark::DoNotOptimize(r.DX);
  }
  SetPermitMT(true);
}

// The pointer moving over the image: detection and measurement at the pixel under it, over
// stars (range 1) or over the sky (range 0), cycling through a hundred places.
void BM_StarUnderPointer(benchmark::State& state) {
  static std::unique_ptr<TAstroDocument> doc;
  static std::vector<std::pair<int, int>> stars, sky;
  if (!doc) {
    auto im = std::make_unique<TAImage>();
    Field().CloneInto(*im);
    doc = TAstroDocument::FromImage(std::move(im));
    auto list = FindBrightStars(*doc->Image, 100, 0);
    for (const TStarItem& s : list->Items) stars.push_back({s.X, s.Y});
    for (int i = 0; i < 100; ++i) sky.push_back({200 + 37 * i, 300 + 29 * i});
  }
  const auto& at = state.range(0) ? stars : sky;
  size_t i = 0;
  int found = 0;
  for (auto _ : state) {
    const auto [x, y] = at[i++ % at.size()];
    int fx, fy;
    found += doc->FindStarNear(x, y, true, fx, fy) ? 1 : 0;
  }
  benchmark::DoNotOptimize(found);
  state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}

void BM_MeasureStar(benchmark::State& state) {
  const TAImage& im = Field();
  static std::vector<TStarItem> stars;
  if (stars.empty()) {
    const auto list = FindBrightStars(im, 100, 0);
    stars = list->Items;
  }
  size_t i = 0;
  for (auto _ : state) {
    TStarItem s = stars[i++ % stars.size()];
    s.R1 = 7, s.R2 = 1, s.R3 = 10;
    MeasureStar(im, s, true, nullptr, 3.5, 0, true);
    benchmark::DoNotOptimize(s.Flux);
  }
}

BENCHMARK(BM_FindBrightStars)->Name("Stars/FindBrightStars")->ArgName("mt")->Arg(1)->Arg(0)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindCandidates)->Name("Stars/FindCandidates")->ArgName("mt")->Arg(1)->Arg(0)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindImageShift)->Name("Stars/FindImageShift")->ArgName("mt")->Arg(1)->Arg(0)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StarUnderPointer)->Name("Stars/StarUnderPointer")->ArgName("on_star")->Arg(1)->Arg(0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeasureStar)->Name("Stars/MeasureStar")->Unit(benchmark::kMicrosecond);

}  // namespace
