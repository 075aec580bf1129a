#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build-tests" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DNUBILA_BUILD_TESTS=ON -DNUBILA_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build-tests"
cd "$root/build-tests"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)"
