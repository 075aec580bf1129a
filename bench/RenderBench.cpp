// Rendering against the floor of any table renderer: a plain loop that maps floats through a
// 4096-entry table into 32-bit pixels, measured in the same run on the same data.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "visual/ImaRender.h"
#include "visual/Visu.h"

namespace {

constexpr int kSide = 4096;

// A camera-like 16-bit frame: sky with noise and some bright pixels.
void FillFrame(TAImage& img, bool color) {
  img.Allocate(kSide, kSide, color);
  // Each value comes from one linear congruential sequence that runs on through all planes, so the
  // three colour planes hold different data. The top byte (h >> 24) adds 0..255 to 1000, and about
  // one pixel in 499 gets 30000 more as a bright pixel.
  uint32_t h = 12345;
  for (int p = 0; p < (color ? 3 : 1); ++p) {
    float* d = img.Plane(p)->Data;
    for (int i = 0; i < img.Count(); ++i) {
      h = h * 1664525u + 1013904223u;
      d[i] = float(1000 + (h >> 24) + ((h >> 8) % 499 == 0 ? 30000 : 0));
    }
  }
  img.RecomputeMinMax();
  AutoViewRange(img);
}

TAImage& Frame(bool color) {
  // Each frame is built once, on first use, and shared by every benchmark after that; grey and
  // colour are cached separately.
  static std::unique_ptr<TAImage> grey, rgb;
  std::unique_ptr<TAImage>& f = color ? rgb : grey;
  if (!f) {
    f = std::make_unique<TAImage>();
    FillFrame(*f, color);
  }
  return *f;
}

struct TPlainLut {
  uint32_t Words[4096];
  float Low, Scale;
  explicit TPlainLut(const TAImage& img) {
    // The grey byte is copied into the three low bytes, so 0x80 becomes 0x808080.
    for (int i = 0; i < 4096; ++i) Words[i] = uint32_t(img.Visu.ByteTable[i]) * 0x010101u;
    Low = img.ViewLow;
    // Scale maps the view range onto the table indices. For example, with ViewLow 1000 and
    // ViewHigh 1255, a value of 1127.5 gives 127.5 * 4095 / 255 = 2047.5, which truncates to index
    // 2047.
    Scale = 4095.0f / (img.ViewHigh - img.ViewLow);
  }
  uint32_t operator()(float v) const {
    int k = static_cast<int>((v - Low) * Scale);
    // Values below ViewLow clamp to entry 0 and values above ViewHigh clamp to entry 4095.
    k = k < 0 ? 0 : k > 4095 ? 4095 : k;
    return Words[k];
  }
};

void BM_PlainLoopGrey(benchmark::State& state) {
  const TAImage& img = Frame(false);
  const TPlainLut lut(img);
  TBitmap32 out(kSide, kSide);
  for (auto _ : state) {
    const float* s = img.MainPlane.Data;
    uint32_t* d = out.Bits();
    for (int i = 0, n = img.Count(); i < n; ++i) d[i] = lut(s[i]);
    // Makes the stores to the output bitmap count as observed, so the loop cannot be dropped.
    benchmark::ClobberMemory();
  }
  // One item per pixel, so the reported rate is pixels per second.
  state.SetItemsProcessed(state.iterations() * img.Count());
}

void BM_PlainLoopColour(benchmark::State& state) {
  const TAImage& img = Frame(true);
  const TPlainLut lut(img);
  TBitmap32 out(kSide, kSide);
  for (auto _ : state) {
    const float *g = img.MainPlane.Data, *r = img.RedPlane->Data, *b = img.BluePlane->Data;
    uint32_t* d = out.Bits();
    for (int i = 0, n = img.Count(); i < n; ++i)
      d[i] = (lut(r[i]) & 0xFF0000u) | (lut(g[i]) & 0xFF00u) | (lut(b[i]) & 0xFFu);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * img.Count());
}

// range(0): 0 plain path, 1 RenderTo single thread, 2 RenderTo with threads permitted.
void BM_Render(benchmark::State& state, bool color) {
  const TAImage& img = Frame(color);
  // The caller's thread permission is saved here and restored after the loop, so later benchmarks
  // are not affected.
  const bool mt = PermitMT();
  SetPermitMT(state.range(0) == 2);
  TBitmap32 out(kSide, kSide);
  for (auto _ : state) {
    if (state.range(0) == 0)
      RenderToPlain(img, out);
    else
      RenderTo(img, out);
    benchmark::ClobberMemory();
  }
  SetPermitMT(mt);
  state.SetItemsProcessed(state.iterations() * img.Count());
}

void BM_RenderGrey(benchmark::State& state) { BM_Render(state, false); }
void BM_RenderColour(benchmark::State& state) { BM_Render(state, true); }

void BM_ComputeAutoView(benchmark::State& state) {
  const TAImage& img = Frame(false);
  for (auto _ : state) benchmark::DoNotOptimize(ComputeAutoView(img.MainPlane, nullptr, nullptr));
}

void BM_BuildTables(benchmark::State& state) {
  TAImage& img = Frame(false);
  const int32_t code = int32_t(state.range(0));
  TVisu v;
  for (auto _ : state) {
    // The same TVisu is rebuilt on every iteration.
    BuildViewTables(v, img.MainPlane, code, img.ViewHigh, img.ViewLow);
    benchmark::DoNotOptimize(v.ByteTable);
  }
}

}  // namespace

BENCHMARK(BM_PlainLoopGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderGrey)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoopColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderColour)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeAutoView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildTables)->Arg(0)->Arg(-15)->Arg(15)->Arg(1000)->Arg(1001)->Arg(1002)
    ->Unit(benchmark::kMicrosecond);
