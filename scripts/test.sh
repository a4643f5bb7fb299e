#!/usr/bin/env bash
# Installs everything, builds, and runs every test: C++ (plain, under ASan/UBSan, and the overload
# layer's under ThreadSanitizer), the fuzz smoke run, the page's unit tests and the end-to-end
# tests in the program's window.
# The independent suites run side by side, each into its own log; a suite's log is printed when
# it ends, and the run fails if any suite failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/setup.sh

# From here on, every process the run starts carries this mark in its environment, which each
# process inherits whole, also one that its parent left to init (a bus daemon). None of them may
# outlive the run. (The installs above are left out: a package may start a service of its own.)
export QUENRA_TEST_RUN="$$.$(date +%s%N)"

# Sets REPLY to "<pid>:<start time>", which tells a process from a later one with its pid.
process_id() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  local -a fields
  read -r -a fields <<<"${stat##*) }"
  REPLY="$1:${fields[19]}"
}

declare -A before=()
for dir in /proc/[0-9]*; do
  process_id "${dir#/proc/}" && before[$REPLY]=1
done

# Sets `leftovers` to the live processes that carry this run's mark and were not there before
# it, this shell left out.
run_leftovers() {
  leftovers=()
  local dir pid var
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [ "$pid" != "$$" ] || continue
    process_id "$pid" || continue
    [ -z "${before[$REPLY]+taken}" ] || continue
    local -a vars=()
    mapfile -d '' -t vars 2>/dev/null <"$dir/environ" || continue
    for var in "${vars[@]}"; do
      if [ "$var" = "QUENRA_TEST_RUN=$QUENRA_TEST_RUN" ]; then
        leftovers+=("$pid")
        break
      fi
    done
  done
}

# Waits, at most `bound` seconds in all, for the end of every leftover process: a bus daemon,
# for one, ends once its launcher has seen the display go. Fails naming those still running
# (and stops them, so they burden no later run).
no_leftovers() {
  local bound=120 pid until
  until=$((SECONDS + bound))
  run_leftovers
  while [ ${#leftovers[@]} -gt 0 ] && [ $SECONDS -lt $until ]; do
    timeout $((until - SECONDS)) tail -s 0.2 --pid="${leftovers[0]}" -f /dev/null || true
    run_leftovers
  done
  local count=0
  for dir in /proc/[0-9]*; do count=$((count + 1)); done
  echo "== processes: ${#before[@]} before the run, $count after it"
  [ ${#leftovers[@]} -gt 0 ] || return 0
  echo "== leftover processes: ${#leftovers[@]} that the run started still run ${bound} s after it ended:"
  for pid in "${leftovers[@]}"; do
    local -a command=()
    mapfile -d '' -t command 2>/dev/null <"/proc/$pid/cmdline" || true
    echo "   $pid ${command[*]}"
  done
  kill -KILL "${leftovers[@]}" 2>/dev/null || true
  return 1
}

# The house style: clang-format for the C++, ESLint for the page (scripts/style.sh --fix applies it).
bash scripts/style.sh

# lasted WHAT START: says in the suite's log how long WHAT took since START (a value of $SECONDS).
# A suite's lines that start with "-- " are shown also when it passes (finish).
lasted() { echo "-- $1: $((SECONDS - $2)) s"; }

# The page first: every C++ build packs ui/dist into its executables.
(cd ui && npm run --silent build)

# The plain build is the optimised one (-O3) with warnings as errors, so a warning that only the
# optimiser sees fails the run. scripts/run.sh configures build/ the same way.
plain() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENRA_WERROR=ON >/dev/null
  cmake --build build -j "$jobs"
}
plain_tests() { (cd build && ctest --output-on-failure -j "$jobs"); }
e2e() { bash ui/e2e/run.sh "$root/build"; }

# Built by clang, which compiles this unoptimised tree in under half GCC's time, so the two builds
# also see two compilers' warnings; line tables are all that a sanitizer's report needs.
sanitized() {
  local start=$SECONDS
  CC=clang-14 CXX=clang++-14 cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
    -DQUENRA_SANITIZE=ON -DQUENRA_BENCH=OFF -DQUENRA_WERROR=ON >/dev/null
  cmake --build build-san -j "$jobs"
  lasted "sanitized build" "$start"
  start=$SECONDS
  (cd build-san && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")
  lasted "sanitized tests" "$start"
}

# Only the fuzz targets: the rest of the tree is built and tested by the two builds above.
fuzz() {
  local start=$SECONDS
  CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DQUENRA_FUZZ=ON -DQUENRA_BENCH=OFF -DQUENRA_WERROR=ON >/dev/null
  cmake --build build-fuzz -j "$jobs" --target handler_fuzz records_text_fuzz
  lasted "fuzz build" "$start"
  bash fuzz/smoke.sh "$root/build-fuzz"
}

# The overload layer's parts (the call pool, the memory budget, the connection table, the memory
# reserve's hand-off between threads) under ThreadSanitizer, which reports a data race the first
# time both accesses run; the repetitions give the rarer orders of events their chances.
threads() {
  local start=$SECONDS
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENRA_TSAN=ON -DQUENRA_BENCH=OFF \
    -DQUENRA_WERROR=ON >/dev/null
  cmake --build build-tsan -j "$jobs" --target quenra_devserver_parts_tests
  lasted "threads build" "$start"
  TSAN_OPTIONS=halt_on_error=1 build-tsan/app/shell/devserver/tests/quenra_devserver_parts_tests --gtest_repeat=50 \
    --gtest_brief=1
}

page_tests() { (cd ui && npm run --silent test); }

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
declare -A started=()
failed=()

# start NAME FUNCTION [NICENESS]: runs FUNCTION in the background into $logs/NAME, at NICENESS
# (0 if not given) for it and all it starts.
start() {
  started[$1]=$SECONDS
  ( renice -n "${3:-0}" -p "$BASHPID" >/dev/null; set -euo pipefail; "$2" ) >"$logs/$1" 2>&1 &
  pids[$!]=$1
}

# Waits for every started suite; prints each one's log as it ends, or for a suite that passed, its
# "-- " lines (times) and its last lines.
declare -A pids=()
finish() {
  while [ ${#pids[@]} -gt 0 ]; do
    local pid status=0
    wait -n -p pid "${!pids[@]}" || status=$?
    local name=${pids[$pid]}
    unset "pids[$pid]"
    local took=$((SECONDS - started[$name]))
    if [ "$status" -eq 0 ]; then
      echo "== $name: passed in ${took} s"
      sed -n 's/^-- /   /p' "$logs/$name"
      grep -v '^-- ' "$logs/$name" | tail -n 3 || true
    else
      echo "== $name: FAILED (status $status) after ${took} s"
      cat "$logs/$name"
      failed+=("$name")
    fi
    # The plain build gates the tests that use it.
    if [ "$name" = build ] && [ "$status" -eq 0 ]; then
      start ctest plain_tests
      start e2e e2e
    fi
  done
}

# The plain build goes first, as the end-to-end tests wait for it and then spend much of their
# time waiting on the window; the sanitized suite, with the other long build and tests that wait
# on the server, comes next; the rest take what CPU those leave. So on a machine of few cores the
# waiting tests run beside the rest instead of after it all.
start build plain
start sanitized sanitized 5
start vitest page_tests 5
start fuzz fuzz 10
start threads threads 10
finish
no_leftovers || failed+=("leftover processes")

if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
echo "all tests passed in ${SECONDS} s"
