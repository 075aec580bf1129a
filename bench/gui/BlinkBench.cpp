// The blink window's frame switch on four 24-megapixel frames (6000 x 4000), driven offscreen
// through the real window: once every frame has been shown, a switch is the panel taking the
// next frame's tile cache and the event loop painting what that marked (what the timer does 20
// times a second at 0.05 s).
// Arguments: zoom: 0 the whole frame fitted in a 1600 x 1000 window, 1 at 100 %.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>
#include <memory>
#include <vector>

#include "core/ImaColor.h"
#include "doc/uAstroDoc.h"
#include "visual/Visu.h"
#include "widgets/ImaPanelWidget.h"
#include "windows/fBlink.h"

namespace {

constexpr int kW = 6000, kH = 4000, kFrames = 4;

// Sky near 1000 with noise and 3000 stars, the field moved by (dx, dy).
std::unique_ptr<TAImage> MakeFrame(int index, double dx, double dy) {
  auto img = std::make_unique<TAImage>();
  img->Allocate(kW, kH, false);
  float* d = img->MainPlane.Data;
  uint32_t h = 777u + 1000u * uint32_t(index);
  for (int64_t i = 0; i < int64_t(kW) * kH; ++i) {
    h = h * 1664525u + 1013904223u;
    d[i] = float(990 + (h >> 27));
  }
  uint32_t s = 4242;
  for (int k = 0; k < 3000; ++k) {
    s = s * 1664525u + 1013904223u;
    const double x = 20 + (s >> 8) % (kW - 40) + dx;
    s = s * 1664525u + 1013904223u;
    const double y = 20 + (s >> 8) % (kH - 40) + dy;
    s = s * 1664525u + 1013904223u;
    const double peak = 500 + (s >> 16) % 30000;
    for (int v = int(y) - 5; v <= int(y) + 5; ++v)
      for (int u = int(x) - 5; u <= int(x) + 5; ++u) {
        const double r2 = (u - x) * (u - x) + (v - y) * (v - y);
        d[int64_t(v) * kW + u] += float(peak * std::exp(-r2 / 3.0));
      }
  }
  img->Header.SetDefaultHeader(kW, kH, false, -32);
  char date[32];
  std::snprintf(date, sizeof date, "2024-03-15T01:%02d:00", 10 + index);
  img->Header.WriteString("DATE-OBS", date, true);
  img->RecomputeMinMax();
  img->RecomputeBackground();
  AutoViewRange(*img);
  return img;
}

struct TBlinkScene {
  std::vector<std::unique_ptr<TAstroDocument>> Docs;
  std::unique_ptr<TFormBlink> Form;
  TBlinkScene() {
    std::vector<TAstroDocument*> docs;
    for (int i = 0; i < kFrames; ++i) {
      Docs.push_back(TAstroDocument::FromImage(MakeFrame(i, 2.5 * i, -1.5 * i)));
      Docs.back()->FileName = "frame" + std::to_string(i) + ".fits";
      docs.push_back(Docs.back().get());
    }
    Form = std::make_unique<TFormBlink>(docs);
    Form->setAttribute(Qt::WA_DeleteOnClose, false);
    Form->resize(1600, 1000);
    Form->show();
    QApplication::processEvents();
  }
};

// Kept to the end of the process (after the application object, where nothing is deleted).
TBlinkScene* gBlink = nullptr;

void BM_BlinkSwitch(benchmark::State& state) {
  if (!gBlink) gBlink = new TBlinkScene;
  TFormBlink& f = *gBlink->Form;
  TImaPanel* p = f.Panel();
  p->SetZoom(state.range(0) ? 0 : p->FitStep());
  // Every frame shown once, finished: the caches hold what the window shows.
  for (int i = 0; i < kFrames; ++i) {
    f.ShowFrame(i);
    p->FinishRendering();
  }
  f.SetPlaying(false);  // the bench steps, not the timer
  for (auto _ : state) {
    f.Step(1);
    QApplication::processEvents();
  }
  state.counters["aligned"] = double(f.Frame(kFrames - 1).Aligned);
}

}  // namespace

BENCHMARK(BM_BlinkSwitch)->ArgNames({"zoom"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
