// Writing 16-bit PNG: the data save of a 4096 x 4096 sky image (conversion, Paeth filtering,
// deflate, safe file replacement), and the codec alone at a few zlib levels to show what the
// chosen level buys. Reading the written file back is measured too.
//
// The image is also saved as FITS in $NUBILA_BENCH_DIR (default /tmp/nubila-bench) so that
// ImageMagick can be timed on the same data:  time /usr/bin/convert <dir>/sky16_4096.fits out.png
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/ImaColor.h"
#include "files/ImaFiles.h"
#include "files/ImaFits.h"
#include "files/uPng.h"
#include "files/uPngCodec.h"

namespace {

constexpr int kSide = 4096;

std::string BenchDir() {
  const char* d = std::getenv("NUBILA_BENCH_DIR");
  std::string dir = d && *d ? d : "/tmp/nubila-bench";
  std::filesystem::create_directories(dir);
  return dir;
}

// Sky-like 16-bit content: a sloping background near 1000 with noise of about 20 counts and
// a few thousand stars, some saturated.
TAImage& SkyImage() {
  static std::unique_ptr<TAImage> image;
  if (image) return *image;
  image = std::make_unique<TAImage>();
  image->Allocate(kSide, kSide, false);
  uint32_t s = 12345;
  auto uniform = [&]() {
    s = s * 1664525u + 1013904223u;
    return (s >> 8) * (1.0f / 16777216.0f);
  };
  for (int y = 0; y < kSide; ++y) {
    float* row = image->MainPlane.Row(y);
    for (int x = 0; x < kSide; ++x) {
      const float noise = (uniform() + uniform() + uniform() + uniform() - 2.0f) * 35.0f;
      row[x] = std::round(1000.0f + 0.05f * x + 0.03f * y + noise);
    }
  }
  for (int k = 0; k < 3000; ++k) {
    const float cx = uniform() * kSide, cy = uniform() * kSide, a = 100.0f + uniform() * 70000.0f;
    for (int dy = -8; dy <= 8; ++dy)
      for (int dx = -8; dx <= 8; ++dx) {
        const int x = int(cx) + dx, y = int(cy) + dy;
        if (x < 0 || y < 0 || x >= kSide || y >= kSide) continue;
        const float r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        float& v = image->MainPlane.Row(y)[x];
        v = std::min(65535.0f, std::round(v + a * std::exp(-r2 / 4.0f)));
      }
  }
  image->Header.SetDefaultHeader(kSide, kSide, false, 16);
  image->Header.WriteString("OBJECT", "bench sky", true);
  const std::string fits = BenchDir() + "/sky16_4096.fits";
  if (!std::filesystem::exists(fits)) WriteFits(*image, fits);
  return *image;
}

void BM_PngWrite16(benchmark::State& state) {
  TAImage& image = SkyImage();
  const std::string path = BenchDir() + "/sky16_4096.png";
  const std::string header = image.Header.ToEmbeddedText();
  for (auto _ : state) {
    if (!WritePngFits(image, path, header, false)) state.SkipWithError("write failed");
  }
  state.counters["MB/s"] = benchmark::Counter(double(kSide) * kSide * 2 / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_PngWrite16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The codec alone (raw lines already filled) at zlib level state.range(0) and strategy
// state.range(1).
void BM_PngCodecLevel(benchmark::State& state) {
  TAImage& image = SkyImage();
  TPNGManager png;
  png.Width = png.Height = kSide;
  png.BitDepth = 16;
  png.CompressionLevel = static_cast<int>(state.range(0));
  png.CompressionStrategy = static_cast<int>(state.range(1));
  if (!png.AllocateData()) {
    state.SkipWithError("no memory");
    return;
  }
  for (int y = 0; y < kSide; ++y) {
    const float* row = image.MainPlane.Row(kSide - 1 - y);
    uint8_t* out = png.Line(y);
    for (int x = 0; x < kSide; ++x) {
      const int v = static_cast<int>(row[x]);
      out[2 * x] = static_cast<uint8_t>(v >> 8);
      out[2 * x + 1] = static_cast<uint8_t>(v);
    }
  }
  const std::string path = BenchDir() + "/sky16_level.png";
  for (auto _ : state) {
    if (!png.Write(path)) state.SkipWithError("write failed");
  }
  state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_PngCodecLevel)
    ->Args({1, 0})
    ->Args({3, 0})
    ->Args({6, 0})
    ->Args({1, 1})
    ->Args({1, 3})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PngRead16(benchmark::State& state) {
  TAImage& image = SkyImage();
  const std::string path = BenchDir() + "/sky16_read.png";
  if (!WritePngFits(image, path, image.Header.ToEmbeddedText(), false)) {
    state.SkipWithError("write failed");
    return;
  }
  for (auto _ : state) {
    TAImage back;
    ReadPngFits(path, nullptr, back, TLoadOptions{});
    if (!(back.LoadFlags & LoadFlag::Loaded)) state.SkipWithError("read failed");
  }
}
BENCHMARK(BM_PngRead16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
