#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest; then builds
# the engine and its tests again with AddressSanitizer and UndefinedBehaviorSanitizer (clang),
# runs them, and runs every fuzz target for a short time on its seed corpus. Any sanitizer
# report fails the run.
#   NUBILA_SANITIZE_RUN=0      skips the sanitizer build, its tests and the fuzz runs
#   NUBILA_FUZZ_SECONDS=<n>    time per fuzz target (20 by default)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
passed=0
failed=0
# Runs ctest in the current folder and adds its counts to the totals printed at the end.
run_ctest() {
  local log
  log=$(mktemp)
  local status=0
  ctest "$@" 2>&1 | tee "$log" || status=$?
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  rm -f "$log"
  if [ -n "$line" ]; then
    local f t
    f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + t - f))
    failed=$((failed + f))
  fi
  return "$status"
}
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build-tests" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DNUBILA_BUILD_TESTS=ON -DNUBILA_BUILD_BENCH=ON >/dev/null
cmake --build "$root/build-tests"
cd "$root/build-tests"
QT_QPA_PLATFORM=offscreen run_ctest --output-on-failure -j "$(nproc)"

if [ "${NUBILA_SANITIZE_RUN:-1}" = 0 ]; then
  echo "$passed passed, $failed failed"
  exit 0
fi
san="$root/build-sanitize"
start=$SECONDS
CC=clang CXX=clang++ cmake -S "$root" -B "$san" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DNUBILA_BUILD_GUI=OFF -DNUBILA_BUILD_TESTS=ON -DNUBILA_BUILD_FUZZ=ON >/dev/null
cmake --build "$san"
echo "sanitizer build: $((SECONDS - start)) s"
# Huge requests must come back as a failed allocation (the tests of "Out of memory" make them),
# not as a report; everything else the sanitizers see ends the test with an error.
start=$SECONDS
cd "$san"
QT_QPA_PLATFORM=offscreen \
  ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:strict_string_checks=1" \
  LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  run_ctest --output-on-failure --timeout 900 -j "$(nproc)"
echo "sanitizer tests: $((SECONDS - start)) s"
start=$SECONDS
bash "$root/scripts/fuzz.sh" "$san" "${NUBILA_FUZZ_SECONDS:-20}"
echo "fuzz runs: $((SECONDS - start)) s"
echo "$passed passed, $failed failed"
