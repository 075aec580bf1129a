// How long Edit > Copy holds the viewer's window on a 48-megapixel image (8000 x 6000, grey and
// colour, worker threads on and off). The menu item is triggered in a real frame with the
// system clipboard (QClipboard) installed. Two times count: the whole copy (real time), and
// the longest stretch during it in which the window's event loop did not run (a 1 ms timer
// ticks through it: "longest_stall_ms", the goal being at most 300 ms). The first copy of a
// size, which also pays for fresh memory, is timed apart ("first_copy_ms", "first_stall_ms").
// Other programs get the picture converted only when they ask for it, so no encoder runs here.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise (xcb under Xvfb
// measures the X11 clipboard).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "app/fMain.h"
#include "core/ImaColor.h"
#include "core/LibThreads.h"
#include "doc/DocClipboard.h"
#include "doc/uAstroDoc.h"
#include "visual/SampleField.h"
#include "ops/IPFormat.h"
#include "visual/Visu.h"
#include "windows/OutputWindows.h"

namespace {

TMainForm& Frame() {
  static TMainForm* frame = [] {
    auto* f = new TMainForm;
    SetDocumentSet(f);
    SetDocViewFactory(f);
    RegisterOutputWindows(*f);
    f->resize(1000, 760);
    f->show();
    QApplication::processEvents();
    return f;
  }();
  return *frame;
}

// The star field, shown in its window (grey, or the same field as colour).
TAstroDocument& Sky(bool color) {
  static TAstroDocument* docs[2] = {nullptr, nullptr};
  TAstroDocument*& d = docs[color ? 1 : 0];
  if (!d) {
    auto doc = TAstroDocument::NewBlank(8000, 6000, false, true);
    MakeSampleStarField(*doc->Image, 8000, 6000, 1);
    if (color) ConvertDataFormat(*doc->Image, TDataFormat::Color);
    doc->RecomputeStatistics();
    AutoViewRange(*doc->Image);
    d = doc.get();
    Frame().ShowDocument(std::move(doc));
    QApplication::processEvents();
  }
  Frame().BringToFront(*d);
  QApplication::processEvents();
  return *d;
}

// Triggers Copy and returns the longest gap between ticks of a 1 ms timer meanwhile (ms).
double CopyStall(QAction* copy) {
  QElapsedTimer clock;
  double last = 0, longest = 0;
  QTimer tick;
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const double now = double(clock.nsecsElapsed()) / 1e6;
    longest = std::max(longest, now - last);
    last = now;
  });
  tick.start();
  clock.start();
  copy->trigger();
  const double end = double(clock.nsecsElapsed()) / 1e6;
  longest = std::max(longest, end - last);
  tick.stop();
  QApplication::processEvents();
  return longest;
}

void BM_MenuCopy48MP(benchmark::State& state) {
  TAstroDocument& doc = Sky(state.range(0) != 0);
  const bool was = PermitMT();
  SetPermitMT(state.range(1) != 0);
  QAction* copy = Frame().Action("copy");
  // The processor time of all threads: on a loaded machine the wall time says more about the
  // other processes; this over the worker count is what an idle machine would take.
  auto cpu = [] {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
  };
  // The first copy is measured apart: it also pays for the first touch of the worker's and the
  // renderer's memory.
  static bool warm[2] = {false, false};
  if (!warm[state.range(0)]) {
    warm[state.range(0)] = true;
    EmptyClipboard();
    ClipImage().Allocate(16, 16, false);
    QElapsedTimer first;
    first.start();
    state.counters["first_stall_ms"] = CopyStall(copy);
    state.counters["first_copy_ms"] = double(first.nsecsElapsed()) / 1e6;
  }
  const double cpu0 = cpu();
  double stall = 0;
  for (auto _ : state) {
    stall = std::max(stall, CopyStall(copy));
    if (ClipImage().Serial != 1 || ClipImage().Width() != doc.Image->Width()) state.SkipWithError("nothing copied");
  }
  state.counters["longest_stall_ms"] = stall;
  state.counters["cpu_ms_all_threads"] = (cpu() - cpu0) / double(state.iterations());
  state.counters["workers"] = WorkerCount();
  SetPermitMT(was);
  state.SetLabel(state.range(0) ? "colour" : "grey");
  state.SetItemsProcessed(state.iterations() * 8000LL * 6000);
}
BENCHMARK(BM_MenuCopy48MP)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"colour", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  MarkMainThread();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
