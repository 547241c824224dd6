#!/usr/bin/env bash
# Runs every fuzz target of a TVN_FUZZ build for a bounded time on its
# corpus (fuzz/corpus/<target>: seeds and the inputs of past findings) plus
# the inputs it finds itself (kept in <build>/fuzz/work/<target>, not in the
# repository). Fails when any target finds a crash, a leak, undefined
# behaviour, a failed check or a timeout; the input is left as
# <build>/fuzz/findings/<target>-crash-... and should join the corpus once
# the fault is mended.
#
# usage: run_fuzzers.sh <build dir> <seconds per target> [target ...]
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:?build dir}
SECONDS_EACH=${2:?seconds per target}
shift 2
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  TARGETS=(rle layer_compressed image_decoder texture_script lua_filter effect_dispatcher paint_script entry_points)
fi

ROOT=$(pwd)
case "$BUILD" in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
BIN=$BUILD/fuzz
mkdir -p "$BIN/findings" "$BIN/work"
# Seeds are written fresh each run so that they follow the engine's formats.
"$BIN/tolvane_fuzz_seeds" fuzz/corpus || exit 1
mkdir -p fuzz/corpus/paint_script
for f in examples/strokes/*.srp; do cp -f "$f" "fuzz/corpus/paint_script/seed-$(basename "$f")"; done

# Caches that font and device libraries keep for the life of the process
# are theirs, not leaks of the engine.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/fuzz/lsan.supp}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
# FUZZ_SEED and FUZZ_RUNS make a run repeatable (CI uses both, so that what
# passed here passes there); unset, every run explores afresh for the time.
EXTRA=()
[ -n "${FUZZ_SEED:-}" ] && EXTRA+=("-seed=$FUZZ_SEED")
[ -n "${FUZZ_RUNS:-}" ] && EXTRA+=("-runs=$FUZZ_RUNS")
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
summary=$BIN/summary.txt
: > "$summary"
for t in "${TARGETS[@]}"; do
  mkdir -p "$BIN/work/$t" "fuzz/corpus/$t"
  log=$BIN/work/$t.log
  echo "== fuzz $t: ${SECONDS_EACH}s =="
  # Run inside its work directory: files the engine is told to write under
  # relative names land there.
  mkdir -p "$BIN/cwd/$t"
  (cd "$BIN/cwd/$t" && "$BIN/tolvane_fuzz_$t" "${EXTRA[@]}" -max_total_time="$SECONDS_EACH" -timeout=25 -rss_limit_mb=3000 \
    -malloc_limit_mb=2600 -max_len=4096 -print_final_stats=1 -artifact_prefix="$BIN/findings/$t-" \
    "$BIN/work/$t" "$ROOT/fuzz/corpus/$t") > "$log" 2>&1
  rc=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*')
  echo "$t executions=${execs:-0} coverage=${cov:-0} exit=$rc" | tee -a "$summary"
  if [ $rc -ne 0 ]; then
    failed+=("$t")
    grep -E "ERROR|runtime error|fuzz check failed|SUMMARY|Test unit written" "$log" | head -20
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $BIN/findings)"
  exit 1
fi
echo "fuzzing: no findings"
