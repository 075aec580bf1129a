// Save view and the clipboard copy: the band renderer with annotations feeding every encoder on
// a 4096 x 4096 star field (worker threads on and off), the bands against the whole-bitmap
// render, and the copy of a 48-megapixel image to the clipboard (the picture and ClipImage,
// which must not hold the window for more than 300 ms).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "annot/uAnnotate.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "doc/DocClipboard.h"
#include "doc/DocSaveView.h"
#include "doc/uAstroDoc.h"
#include "visual/SampleField.h"
#include "visual/ImaRender.h"
#include "visual/ViewPicture.h"
#include "visual/Visu.h"

namespace {

std::string OutDir() {
  const char* d = std::getenv("NUBILA_BENCH_DIR");
  std::string dir = d && *d ? d : "/tmp/nubila-bench";
  std::filesystem::create_directories(dir);
  return dir;
}

// A document of the star field with its automatic view and a few annotations without labels
// (labels need the GUI application object, which the benchmark binary does not make).
TAstroDocument& Sky(int width, int height) {
  static std::unique_ptr<TAstroDocument> doc;
  if (!doc || doc->Image->Width() != width || doc->Image->Height() != height) {
    doc = TAstroDocument::NewBlank(width, height, false, true);
    MakeSampleStarField(*doc->Image, width, height, 1);
    doc->RecomputeStatistics();
    AutoViewRange(*doc->Image);
    for (int k = 0; k < 20; ++k) {
      auto a = std::make_unique<TAnnotation>();
      a->Kind = k % 3 == 0 ? akCircle : k % 3 == 1 ? akRectangle : akArrow;
      a->X1 = 100 + 190 * k, a->Y1 = 80 + 170 * k;
      a->X2 = a->X1 + 300, a->Y2 = a->Y1 + 220;
      a->TextPosition = 5;
      a->ShapeColor = 0x40FF40;
      doc->Annotations.Add(std::move(a));
    }
  }
  return *doc;
}

void WithThreads(benchmark::State& state, int64_t pixels, const std::function<void()>& body) {
  const bool was = PermitMT();
  SetPermitMT(state.range(0) != 0);
  for (auto _ : state) body();
  SetPermitMT(was);
  state.SetItemsProcessed(state.iterations() * pixels);
}

void BM_SaveView(benchmark::State& state, const char* file, bool sixteen) {
  TAstroDocument& doc = Sky(4096, 4096);
  const std::string path = OutDir() + "/saveview_" + file;
  TViewSaveOptions o;
  WithThreads(state, 4096LL * 4096, [&] {
    if (!WriteViewFile(doc, path, sixteen, o)) state.SkipWithError("save view failed");
  });
  state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK_CAPTURE(BM_SaveView, png8, "v8.png", false)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveView, tif16, "v16.tif", true)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveView, png16, "v16.png", true)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveView, tif8, "v8.tif", false)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveView, jpeg, "v.jpg", false)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SaveView, bmp, "v.bmp", false)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The picture alone: band by band (render, annotations) against the whole bitmap at once.
void BM_ViewBands(benchmark::State& state) {
  TAstroDocument& doc = Sky(4096, 4096);
  TViewContent content;
  content.Image = doc.Image.get();
  content.Annotations = &doc.Annotations;
  TViewPicture picture(content, nullptr);
  const int rows = BandRowsFor(4096, 0);
  WithThreads(state, 4096LL * 4096, [&] {
    for (int y0 = 0; y0 < 4096; y0 += rows) benchmark::DoNotOptimize(picture.Band(y0, std::min(rows, 4096 - y0)));
  });
}
BENCHMARK(BM_ViewBands)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ViewWhole(benchmark::State& state) {
  TAstroDocument& doc = Sky(4096, 4096);
  TBitmap32 b(4096, 4096);
  WithThreads(state, 4096LL * 4096, [&] {
    RenderTo(*doc.Image, b);
    DrawAll(doc.Annotations, *doc.Image, b);
  });
}
BENCHMARK(BM_ViewWhole)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Edit > Copy of a whole 8000 x 6000 image: ClipImage and the clipboard picture.
void BM_ClipboardCopy48MP(benchmark::State& state) {
  TAstroDocument& doc = Sky(8000, 6000);
  WithThreads(state, 8000LL * 6000, [&] {
    TClipPicture picture;
    CopyWorkArea(doc, picture, TCopyOptions());
    benchmark::DoNotOptimize(picture.Words.data());
  });
  EmptyClipboard();
}
BENCHMARK(BM_ClipboardCopy48MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
