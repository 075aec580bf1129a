// The histogram window's live loop on an 8000 x 6000 frame, driven through the real windows
// offscreen: the frame with the image window, the histogram window bound to it, and one slider
// step as the user makes it (the slider's value changes, the window sets the view through the
// document, the image window drops its tiles, the plot is drawn again), then both windows
// painted at once, as the screen would show them. Measured beside RenderTo of the whole frame
// in the same run (what a full re-render of the image would cost).
//
// Arguments: zoom: 0 the image window as it opens (the whole frame fitted), 1 at 100 %;
// color: 0 grey, 1 three planes. BM_GuiRecount is a step that changes the plotted range (the
// span button), which counts the histogram again over all pixels.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QSlider>
#include <clocale>
#include <memory>

#include "app/fChild.h"
#include "app/fMain.h"
#include "core/Bitmap32.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "doc/KOMaster.h"
#include "visual/ImaRender.h"
#include "visual/Visu.h"
#include "windows/InspectWindows.h"
#include "windows/fHisto.h"

namespace {

constexpr int kW = 8000, kH = 6000;

// A camera-like 16-bit frame: sky near 1000 with noise, a few stars up to 60000.
std::unique_ptr<TAImage> MakeFrame(bool color) {
  auto img = std::make_unique<TAImage>();
  img->Allocate(kW, kH, color);
  uint32_t h = color ? 977 : 12345;
  for (int p = 0; p < (color ? 3 : 1); ++p) {
    float* d = img->Plane(p)->Data;
    for (int64_t i = 0; i < img->Count(); ++i) {
      h = h * 1664525u + 1013904223u;
      const uint32_t n = (h & 63) + ((h >> 6) & 63) + ((h >> 12) & 63) + ((h >> 18) & 63);
      d[i] = float(900 + n + ((h >> 24) == 0 ? (h >> 8) % 59000 : 0));
    }
  }
  img->Header.SetDefaultHeader(kW, kH, color, 16);
  img->RecomputeMinMax();
  img->RecomputeBackground();
  AutoViewRange(*img);
  return img;
}

// The viewer's frame with one image window and its histogram window.
struct TScene {
  std::unique_ptr<TMainForm> Form;
  TMainChild* Child = nullptr;
  TAstroDocument* Doc = nullptr;
  TFormHisto* Histo = nullptr;
  bool Color = false;

  explicit TScene(bool color) : Color(color) {
    Form = std::make_unique<TMainForm>();
    SetDocumentSet(Form.get());
    SetDocViewFactory(Form.get());
    Form->resize(1600, 1000);
    Form->show();
    Child = Form->AddImage(MakeFrame(color), color ? "colour.fits" : "grey.fits");
    Doc = Child->Document();
    Histo = TFormHisto::ShowHistogram(Doc);
    QApplication::processEvents();
  }
  ~TScene() {
    for (TMainChild* c : Form->Children()) c->CloseDiscarding();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetDocViewFactory(nullptr);
    SetDocumentSet(nullptr);
    Form.reset();
  }
  // Both windows painted now, as the screen shows them after the step.
  void Paint() {
    Child->Panel()->repaint();
    Histo->Plot()->repaint();
  }
};

std::unique_ptr<TScene> gScene;  // one frame in memory at a time

TScene& Scene(bool color) {
  if (!gScene || gScene->Color != color) {
    gScene.reset();
    gScene = std::make_unique<TScene>(color);
  }
  return *gScene;
}

void Fps(benchmark::State& state) {
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_GuiSliderStep(benchmark::State& state) {
  TScene& s = Scene(state.range(1) != 0);
  s.Doc->ApplyZoom(state.range(0) ? 0 : s.Child->Panel()->FitStep());
  s.Paint();
  QSlider* high = s.Histo->SliderHigh();
  const int base = high->value();
  int step = 0;
  for (auto _ : state) {
    // The slider moves back and forth by a few of its steps, as a drag does.
    high->setValue(base - 50 * (1 + (++step & 7)));
    s.Paint();
  }
  high->setValue(base);
  Fps(state);
}

void BM_GuiRecount(benchmark::State& state) {
  TScene& s = Scene(state.range(0) != 0);
  s.Paint();
  bool right = true;
  for (auto _ : state) {
    // The span button: the plotted range changes, the histogram is counted again.
    s.Histo->Model().Press(*s.Doc->Image, THistoButton::Bit, right);
    s.Histo->Refresh();
    s.Histo->Plot()->repaint();
    right = !right;
  }
  Fps(state);
}

void BM_RenderToWhole(benchmark::State& state) {
  TScene& s = Scene(state.range(0) != 0);
  TBitmap32 out(kW, kH);
  for (auto _ : state) {
    RenderTo(*s.Doc->Image, out);
    benchmark::ClobberMemory();
  }
  Fps(state);
}

}  // namespace

BENCHMARK(BM_RenderToWhole)->ArgNames({"color"})->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GuiSliderStep)->ArgNames({"zoom", "color"})->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GuiRecount)->ArgNames({"color"})->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderToWhole)->ArgNames({"color"})->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GuiSliderStep)->ArgNames({"zoom", "color"})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GuiRecount)->ArgNames({"color"})->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The frame reads its settings from a folder of its own, not the user's.
  const QByteArray home = QDir::tempPath().toUtf8() + "/nubila-gui-bench";
  QDir().mkpath(home + "/config");
  QDir().mkpath(home + "/data");
  qputenv("XDG_CONFIG_HOME", home + "/config");
  qputenv("XDG_DATA_HOME", home + "/data");
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
  MarkMainThread();
  RegisterInspectionWindows();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gScene.reset();
  return 0;
}
