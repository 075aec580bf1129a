// The engine on a 4096 x 4096 frame made here: loading every main format through the loader,
// the statistics, the automatic view, rendering and thumbnails, the data writers and the image
// operations. Every case runs with worker threads permitted (/mt) and forbidden (/st).
//
// The files to load are written once into $NUBILA_BENCH_DIR (default /tmp/nubila-bench) by our
// own writers and stay in the page cache, so the figures measure the code, not the disk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "doc/DocOpen.h"
#include "files/ImaFiles.h"
#include "files/ImaFits.h"
#include "visual/SampleField.h"
#include "files/uBmpMng.h"
#include "files/uPng.h"
#include "ops/IPTransform.h"
#include "visual/ImaRender.h"
#include "visual/Visu.h"

namespace {

constexpr int kSide = 4096;

std::string Dir() {
  const char* d = std::getenv("NUBILA_BENCH_DIR");
  std::string dir = d && *d ? d : "/tmp/nubila-bench";
  std::filesystem::create_directories(dir);
  return dir;
}

// The star field in 0..65535 (grey or colour: the red and blue planes are the same field with
// other seeds), loaded statistics and automatic view as after a load.
const TAImage& Field(bool color) {
  static std::unique_ptr<TAImage> grey, rgb;
  std::unique_ptr<TAImage>& f = color ? rgb : grey;
  if (!f) {
    f = std::make_unique<TAImage>();
    MakeSampleStarField(*f, kSide, kSide, 1);
    if (color) {
      TAImage r, b;
      MakeSampleStarField(r, kSide, kSide, 2);
      MakeSampleStarField(b, kSide, kSide, 3);
      f->SetColor(true);
      std::copy(r.MainPlane.Data, r.MainPlane.Data + r.Count(), f->RedPlane->Data);
      std::copy(b.MainPlane.Data, b.MainPlane.Data + b.Count(), f->BluePlane->Data);
    }
    f->RecomputeMinMax();
    f->RecomputeBackground();
    AutoViewRange(*f);
  }
  return *f;
}

// Runs body with the thread permission of the case, restoring the previous one after.
void WithThreads(benchmark::State& state, const std::function<void()>& body) {
  const bool was = PermitMT();
  SetPermitMT(state.range(0) != 0);
  for (auto _ : state) body();
  SetPermitMT(was);
  state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

// --- Files ----------------------------------------------------------------------------------

struct TFormat {
  const char* Name;
  const char* Ext;
  bool Color;
  // Turns the 0..65535 field into the data this format stores.
  std::function<float(float)> Map;
  std::function<bool(TAImage&, const std::string&)> Write;
};

bool WriteFitsFile(TAImage& img, const std::string& path) { return WriteFits(img, path); }
bool WritePng(TAImage& img, const std::string& path) {
  return WritePngFits(img, path, img.Header.ToEmbeddedText(), false);
}
bool WriteTiff(TAImage& img, const std::string& path) { return WriteTiff16(img, false, path); }
bool WriteJpegFile(TAImage& img, const std::string& path) {
  TBitmap32 bitmap(img.Width(), img.Height());
  RenderTo(img, bitmap);
  return WriteJpeg(bitmap, path, 90);
}

// The data ranges steer the writers to the sample size wanted: 0..255 integers give 8 bits,
// signed 16-bit integers BITPIX 16, integers beyond 16 bits BITPIX 32, fractions BITPIX -32.
const TFormat kFormats[] = {
    {"fits8", ".fits", false, [](float v) { return std::floor(v / 257.0f); }, WriteFitsFile},
    {"fits16", ".fits", false, [](float v) { return v - 32768.0f; }, WriteFitsFile},
    {"fits32", ".fits", false, [](float v) { return v * 8.0f + 1.0f; }, WriteFitsFile},
    {"fits-32", ".fits", false, [](float v) { return v * 0.001f + 0.25f; }, WriteFitsFile},
    {"fits8_colour", ".fits", true, [](float v) { return std::floor(v / 257.0f); }, WriteFitsFile},
    {"fits16_colour", ".fits", true, [](float v) { return v - 32768.0f; }, WriteFitsFile},
    {"fits32_colour", ".fits", true, [](float v) { return v * 8.0f + 1.0f; }, WriteFitsFile},
    {"fits-32_colour", ".fits", true, [](float v) { return v * 0.001f + 0.25f; }, WriteFitsFile},
    {"png8", ".png", false, [](float v) { return std::floor(v / 257.0f); }, WritePng},
    {"png16", ".png", false, [](float v) { return v; }, WritePng},
    {"tiff16", ".tif", false, [](float v) { return v; }, WriteTiff},
    {"jpeg", ".jpg", false, [](float v) { return v; }, WriteJpegFile},
};

// The field as the format stores it.
void FormatImage(const TFormat& f, TAImage& img) {
  Field(f.Color).CloneInto(img);
  for (int p = 0; p < (f.Color ? 3 : 1); ++p) {
    TBWImage* plane = img.Plane(p);
    for (int i = 0; i < plane->Count; ++i) plane->Data[i] = f.Map(plane->Data[i]);
  }
  img.IsFloat = std::string(f.Name).find("-32") != std::string::npos;
  img.RecomputeMinMax();
  AutoViewRange(img);
}

// Writes the format's file once; empty when our writer cannot produce it (yet).
std::string EnsureFile(const TFormat& f) {
  const std::string path = Dir() + "/engine_" + f.Name + f.Ext;
  if (std::filesystem::exists(path)) return path;
  TAImage img;
  FormatImage(f, img);
  if (!f.Write(img, path)) return std::string();
  return path;
}

void BM_Load(benchmark::State& state, const TFormat& f) {
  const std::string path = EnsureFile(f);
  if (path.empty()) {
    state.SkipWithError("our writer could not make the file");
    return;
  }
  WithThreads(state, [&] {
    TAImage img;
    LoadImage(path, nullptr, img);
    if (!(img.LoadFlags & LoadFlag::Loaded)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(img.MainPlane.Data);
  });
}

void BM_Write(benchmark::State& state, const TFormat& f) {
  TAImage img;
  FormatImage(f, img);
  const std::string path = Dir() + "/engine_written" + f.Ext;
  WithThreads(state, [&] {
    if (!f.Write(img, path)) state.SkipWithError("write failed");
  });
  std::filesystem::remove(path);
}

// --- Statistics, view and rendering ---------------------------------------------------------

void BM_RecomputeMinMax(benchmark::State& state) {
  TAImage img;
  Field(false).CloneInto(img);
  WithThreads(state, [&] { img.RecomputeMinMax(); });
}

void BM_RecomputeBackground(benchmark::State& state) {
  TAImage img;
  Field(false).CloneInto(img);
  WithThreads(state, [&] { img.RecomputeBackground(); });
}

void BM_ComputeAutoViewField(benchmark::State& state) {
  const TAImage& img = Field(false);
  WithThreads(state, [&] {
    benchmark::DoNotOptimize(ComputeAutoView(img.MainPlane, nullptr, nullptr));
  });
}

void BM_RenderField(benchmark::State& state, bool color) {
  const TAImage& img = Field(color);
  TBitmap32 bitmap(kSide, kSide);
  WithThreads(state, [&] {
    RenderTo(img, bitmap);
    benchmark::ClobberMemory();
  });
}

void BM_Thumbnail(benchmark::State& state) {
  const TAImage& img = Field(false);
  TBitmap32 bitmap;
  WithThreads(state, [&] {
    ThumbnailTo(img, bitmap, 160);
    benchmark::ClobberMemory();
  });
}

// --- Operations -----------------------------------------------------------------------------

struct TOp {
  const char* Name;
  std::function<void(TAImage& work, TAImage& dst)> Run;
};

const TOp kOps[] = {
    {"FlipX", [](TAImage& w, TAImage&) { FlipImage(w, true); }},
    {"FlipY", [](TAImage& w, TAImage&) { FlipImage(w, false); }},
    {"Rotate90", [](TAImage& w, TAImage& d) { Rotate90(d, w, true, true); }},
    {"Rotate17deg", [](TAImage& w, TAImage& d) { RotateImage(d, w, 17.0, true); }},
    {"ResizeBilinear3000",
     [](TAImage& w, TAImage& d) { ResizeImage(d, w, 3000, 3000, TResizeMethod::Bilinear); }},
    {"ResizeBicubic3000",
     [](TAImage& w, TAImage& d) { ResizeImage(d, w, 3000, 3000, TResizeMethod::Bicubic); }},
    {"Bin2", [](TAImage& w, TAImage& d) { BinPixels(d, w, 2); }},
};

void BM_Op(benchmark::State& state, const TOp& op) {
  TAImage work, dst;
  Field(false).CloneInto(work);
  WithThreads(state, [&] {
    op.Run(work, dst);
    benchmark::ClobberMemory();
  });
}

benchmark::internal::Benchmark* Both(benchmark::internal::Benchmark* b) {
  return b->ArgName("mt")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
}

int Register() {
  for (const TFormat& f : kFormats)
    Both(benchmark::RegisterBenchmark((std::string("Load/") + f.Name).c_str(), BM_Load, f));
  Both(benchmark::RegisterBenchmark("RecomputeMinMax", BM_RecomputeMinMax));
  Both(benchmark::RegisterBenchmark("RecomputeBackground", BM_RecomputeBackground));
  Both(benchmark::RegisterBenchmark("ComputeAutoView", BM_ComputeAutoViewField));
  Both(benchmark::RegisterBenchmark("RenderTo/grey", BM_RenderField, false));
  Both(benchmark::RegisterBenchmark("RenderTo/colour", BM_RenderField, true));
  Both(benchmark::RegisterBenchmark("ThumbnailTo/160", BM_Thumbnail));
  for (const TFormat& f : kFormats) {
    const std::string n = f.Name;
    if (n == "fits16" || n == "fits-32" || n == "fits16_colour" || n == "png16" || n == "tiff16")
      Both(benchmark::RegisterBenchmark(("Write/" + n).c_str(), BM_Write, f));
  }
  for (const TOp& op : kOps)
    Both(benchmark::RegisterBenchmark((std::string("Op/") + op.Name).c_str(), BM_Op, op));
  return 0;
}

const int kRegistered = Register();

}  // namespace
