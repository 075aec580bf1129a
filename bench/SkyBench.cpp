// Reading the sky position of a pixel, as the pointer readout does on every move: the plain
// gnomonic solution and a third-order SIP solution through wcslib (goal: under 20 us).
#include <benchmark/benchmark.h>

#include <string>

#include "core/ImaColor.h"

namespace {

void Solved(TAImage& im, bool sip) {
  im.Allocate(2048, 1536, false);
  im.SetDefaultHeader(-32);
  TFitsStrings& h = im.Header;
  h.WriteString("CTYPE1", sip ? "RA---TAN-SIP" : "RA---TAN", true);
  h.WriteString("CTYPE2", sip ? "DEC--TAN-SIP" : "DEC--TAN", true);
  h.WriteNumber("CRVAL1", true, 83.8);
  h.WriteNumber("CRVAL2", true, -5.4);
  h.WriteNumber("CRPIX1", true, 1024.5);
  h.WriteNumber("CRPIX2", true, 768.5);
  h.WriteNumber("CD1_1", true, -5e-4);
  h.WriteNumber("CD1_2", true, 1e-5);
  h.WriteNumber("CD2_1", true, 1e-5);
  h.WriteNumber("CD2_2", true, 5e-4);
  if (sip) {
    h.WriteNumber("A_ORDER", true, 3);
    h.WriteNumber("B_ORDER", true, 3);
    const char* terms[] = {"A_2_0", "A_1_1", "A_0_2", "A_3_0", "A_1_2", "B_2_0", "B_1_1", "B_0_2", "B_0_3", "B_2_1"};
    double v = 3e-7;
    for (const char* t : terms) {
      h.WriteNumber(t, true, v);
      v *= -0.5;
    }
  }
  im.ReadCalibration();
}

void BM_PixelToSky(benchmark::State& state) {
  TAImage im;
  Solved(im, state.range(0) != 0);
  double x = 0, y = 0, ra, dec;
  for (auto _ : state) {
    im.PixelToSky(x, y, ra, dec);
    benchmark::DoNotOptimize(ra);
    benchmark::DoNotOptimize(dec);
    x = x < 2047 ? x + 1.25 : 0;
    y = y < 1535 ? y + 0.75 : 0;
  }
  state.SetLabel(im.Sky ? "sip via wcslib" : "plain tan");
}
BENCHMARK(BM_PixelToSky)->Arg(0)->Arg(1);

}  // namespace
