#!/usr/bin/env bash
# Runs the engine benchmarks (nubila_bench), then astropy on the FITS read benchmark's files.
# The side-by-side comparison with the other programs is bench/compare.
# Usage: bench/run_bench.sh [build-dir] [extra Google Benchmark flags...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
shift || true
if [ ! -x "$build/bench/nubila_bench" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUBILA_BUILD_GUI=OFF \
    -DNUBILA_BUILD_TESTS=OFF -DNUBILA_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target nubila_bench -j2
fi
export NUBILA_BENCH_DIR="${NUBILA_BENCH_DIR:-/tmp/nubila-bench}"
"$build/bench/nubila_bench" "$@"
echo
/usr/bin/python3 "$root/bench/compare_astropy.py" "$NUBILA_BENCH_DIR"
