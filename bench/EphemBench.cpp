// The coordinates dialog's computations, which run on every keystroke: the Moon, a star, a
// catalogued body's position (the Earth recomputed for a new date each time), and Kepler's
// equation from the table against the general solver.
#include <benchmark/benchmark.h>

#include <cmath>

#include "astro/EarthVsop87.h"
#include "astro/Moon.h"
#include "astro/Orbit.h"
#include "astro/Resolve.h"

namespace {

void BM_MoonPosition(benchmark::State& state) {
  double jd = 2460384.75, ra, dec;
  for (auto _ : state) {
    MoonPosition(jd, ra, dec);
    benchmark::DoNotOptimize(ra);
    jd += 1e-3;
  }
}
BENCHMARK(BM_MoonPosition);

void BM_EarthVector(benchmark::State& state) {
  double jd = 2460384.75, E[3], R;
  for (auto _ : state) {
    EarthVector(jd, E, R);
    benchmark::DoNotOptimize(E[0]);
    jd += 1e-3;
  }
}
BENCHMARK(BM_EarthVector);

void BM_ResolveStar(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Resolve("zubenelschemali", 2460384.75, nullptr, TFindOptions()));
}
BENCHMARK(BM_ResolveStar);

void BM_ResolveCoordinates(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Resolve("18 53.7  +33 06", 2460384.75, nullptr, TFindOptions()));
}
BENCHMARK(BM_ResolveCoordinates);

void BM_Kepler(benchmark::State& state) {
  const bool table = state.range(0) != 0;
  double M = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table ? SolveKepler(M, 0.45) : SolveKeplerGeneral(M, 0.45));
    M += 0.37;
    if (M > 6.2) M -= 6.2;
  }
}
BENCHMARK(BM_Kepler)->Arg(1)->Arg(0);

}  // namespace
