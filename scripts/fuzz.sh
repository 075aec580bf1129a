#!/usr/bin/env bash
# Runs the fuzz targets of a NUBILA_BUILD_FUZZ build, each for a while on its seed corpus.
#   scripts/fuzz.sh <build folder> <seconds per target> [target ...]   (default: every target)
# Fails (status 1) when any target reports a crash, a sanitizer report, a leak, a timeout or
# memory beyond the limits; the input that did it is kept in <build folder>/fuzz-findings.
set -uo pipefail
build="$(cd "$1" && pwd)"
seconds="$2"
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_fits fuzz_fits_gz fuzz_fits_tile fuzz_png fuzz_tiff fuzz_jpeg fuzz_bmp fuzz_targa fuzz_camera fuzz_text
           fuzz_raw fuzz_xisf fuzz_ser fuzz_header fuzz_embedded fuzz_annot fuzz_ephem fuzz_inspect fuzz_stars
           fuzz_gunzip fuzz_config)
fi
seeds="$build/fuzz-seeds"
work="$build/fuzz-corpus"
findings="$build/fuzz-findings"
tmp="$build/fuzz-tmp"  # the targets' input files; a crashing target leaves its folder here
mkdir -p "$work" "$findings" "$tmp"
export TMPDIR="$tmp"
if [ ! -d "$seeds" ]; then
  "$build/fuzz/nubila-fuzz-seeds" "$seeds" || exit 1
fi
# A plane larger than 32 MB (8 megapixels) is refused as "Out of memory" instead of being
# allocated: an announced size may be honoured (the tests show sizes up to the limit), but
# filling huge planes would take the fuzzer's time and the machine's memory. A std::vector or
# other operator new beyond it is still a report: no reader may size one by a header alone.
export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=32:detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
# Leaks inside system libraries on damaged input (scripts/lsan.supp says which) are theirs.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp:${LSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
failed=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t" "$seeds/$t"
  log="$findings/$t.log"
  echo "fuzzing $t for ${seconds}s"
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
       -malloc_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$findings/$t-" \
       "$work/$t" "$seeds/$t" >"$log" 2>&1; then
    failed+=("$t")
    echo "FINDING in $t (log: $log)"
    grep -E "ERROR|runtime error|SUMMARY|Test unit written" "$log" | head -20
  else
    grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "$log" | tail -1
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets with findings: ${failed[*]}"
  exit 1
fi
echo "no findings in ${#targets[@]} targets"
