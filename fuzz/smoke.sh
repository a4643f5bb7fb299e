#!/usr/bin/env bash
# A short fixed run of each fuzzer (the command handler, the record text readers), for CI:
#   bash fuzz/smoke.sh <fuzz build dir>
# Each fuzzer runs its fixed count of inputs (QUENRA_FUZZ_RUNS). The time bound
# (QUENRA_FUZZ_SECONDS, 1200 s: four times the 300 s that two cores took for the handler's count
# beside the other suites) is only a safety net: a fuzzer that reaches it before its count fails
# the run, saying how many inputs it ran, as a shorter run is not the run that the count stands for.
# The fuzzer's database and the inputs it finds live in a temporary directory that is removed
# afterwards; the seed corpora in fuzz/corpus and fuzz/corpus-records are only read. A longer run, e.g. an hour:
#   QUENRA_FUZZ_RUNS=-1 QUENRA_FUZZ_SECONDS=3600 bash fuzz/smoke.sh build-fuzz
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: smoke.sh <build dir>}
max_seconds=${QUENRA_FUZZ_SECONDS:-1200}
# run_fuzzer NAME RUNS SEED_CORPUS [extra libFuzzer flags...]
run_fuzzer() {
  local name=$1 runs=$2 seeds=$3; shift 3
  local fuzzer="$build/fuzz/$name"
  [ -x "$fuzzer" ] || { echo "smoke.sh: $fuzzer not built (configure with -DQUENRA_FUZZ=ON)" >&2; exit 1; }
  local work
  work=$(mktemp -d)
  mkdir -p "$work/corpus" "$work/tmp"
  # Any crash, sanitizer report (memory or undefined behaviour), failed check (abort) or
  # timeout ends the run with a failure.
  TMPDIR="$work/tmp" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1 \
    "$fuzzer" -seed="${QUENRA_FUZZ_SEED:-1}" -runs="$runs" -max_total_time="$max_seconds" \
    -timeout=60 -max_len=4096 -artifact_prefix="$work/" -print_final_stats=1 "$@" \
    "$work/corpus" "$seeds" 2>"$work/log" || {
      tail -n 60 "$work/log" >&2
      for artifact in "$work"/crash-* "$work"/timeout-* "$work"/leak-* "$work"/oom-*; do
        [ -e "$artifact" ] && { echo "input: $artifact" >&2; head -c 2000 "$artifact" >&2; echo >&2; }
      done
      rm -rf "$work"
      exit 1
    }
  local ran seconds
  ran=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
  seconds=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$work/log")
  rm -rf "$work"
  # A count below zero runs until the time bound, which then ends it as meant.
  if [ "$runs" -ge 0 ] && [ "${ran:-0}" -lt "$runs" ]; then
    echo "fuzz smoke: FAILED: $name ran ${ran:-0} of its $runs inputs in ${seconds:-?} s" \
      "(its time bound, QUENRA_FUZZ_SECONDS, is ${max_seconds} s)" >&2
    exit 1
  fi
  echo "$name: ${ran:-?} inputs in ${seconds:-?} s"
}

run_fuzzer handler_fuzz "${QUENRA_FUZZ_RUNS:-20000}" "$here/corpus" -dict="$here/handler.dict"
run_fuzzer records_text_fuzz "${QUENRA_FUZZ_RUNS:-50000}" "$here/corpus-records" -dict="$here/handler.dict"
echo "fuzz smoke: passed"
