#!/usr/bin/env bash
# End-to-end tests of the page in the program's own window: starts the real
# quenra under Xvfb with a fresh data home and drives it through WebKitWebDriver;
# then the same page in a plain WebKit browser on quenra-devserver.
#   bash ui/e2e/run.sh <builddir> [<suite>...]
# With no suite named, every e2e/*.e2e.mjs runs; a suite is named by its file or its name
# without .e2e.mjs (`bash ui/e2e/run.sh build library a11y`).
# Every e2e/*.e2e.mjs runs side by side with the others (as many at once as there are cores,
# two at least), each on a display of its own with fresh XDG directories of its own; each
# suite's output is printed whole once all have ended, then a line for each with its time, and
# the run fails if any suite failed.
# Screenshots go to ui/e2e/artifacts/. E2E_VERBOSE=1 shows the driver's output.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ $# -lt 1 ]; then
  echo "usage: bash ui/e2e/run.sh <builddir> [<suite>...]" >&2
  exit 2
fi
builddir="$(cd "$1" && pwd)"
shift
binary="$builddir/app/shell/quenra"
devserver="$builddir/app/shell/quenra-devserver"
for program in "$binary" "$devserver"; do
  [ -x "$program" ] || { echo "e2e: $program not found; build the program first" >&2; exit 1; }
done
for tool in xvfb-run xauth flock sqlite3 node "${WEBKIT_WEBDRIVER:-/usr/bin/WebKitWebDriver}"; do
  command -v "$tool" >/dev/null 2>&1 || { echo "e2e: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done
if [ ! -d "$here/../node_modules/selenium-webdriver" ]; then
  echo "e2e: ui/node_modules is missing (run scripts/setup.sh)" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$here/artifacts"
export NO_AT_BRIDGE=1 GDK_BACKEND=x11

# xvfb-run -a takes the first display number without a lock file, so two starting at the
# same moment pick the same one. Starts are taken one at a time under this lock, which a
# suite lets go once its display is up (the display's own lock file then marks it taken).
display_lock="${TMPDIR:-/tmp}/quenra-e2e-display.lock"

cd "$here/.."
suites=()
for name in "$@"; do
  name="$(basename "$name" .mjs)"
  suite="e2e/${name%.e2e}.e2e.mjs"
  [ -f "$suite" ] || { echo "e2e: no suite $suite" >&2; exit 2; }
  suites+=("$suite")
done
[ ${#suites[@]} -gt 0 ] || suites=(e2e/*.e2e.mjs)
# More windows than cores at once only slow each other down, past the waits of their checks.
at_once=$(nproc)
[ "$at_once" -ge 2 ] || at_once=2
for test in "${suites[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do
    wait -n || true  # a suite's status is read from its own file below
  done
  name="$(basename "$test" .e2e.mjs)"
  home="$work/$name"
  mkdir -p "$home/data" "$home/config" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  (
    # A fresh user for the program: its database, WebKit's caches and settings all live in $home.
    export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
    export XDG_RUNTIME_DIR="$home/runtime"
    exec 9>>"$display_lock"
    flock -w 300 9 || { echo "e2e: no display could be started (the lock $display_lock stayed taken)"; exit 1; }
    start=$SECONDS
    status=0
    xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" \
      bash -c 'flock -u 9; exec 9>&-; exec node "$@"' node "$test" "$binary" "$devserver" || status=$?
    echo "e2e: $test ended with status $status after $((SECONDS - start)) s"
    echo "$((SECONDS - start))" >"$home/seconds"
    echo "$status" >"$home/status"
    exit $status
  ) >"$work/$name.log" 2>&1 &
done

wait || true
failed=()
for test in "${suites[@]}"; do
  [ "$(cat "$work/$(basename "$test" .e2e.mjs)/status" 2>/dev/null)" = 0 ] || failed+=("$test")
done
for test in "${suites[@]}"; do
  echo "=== e2e: $test"
  cat "$work/$(basename "$test" .e2e.mjs).log"
done
# A line for each suite, which scripts/test.sh shows also when all passed: its time, and how
# often driver.mjs had to start WebKitWebDriver again.
for test in "${suites[@]}"; do
  name="$(basename "$test" .e2e.mjs)"
  status="$(cat "$work/$name/status" 2>/dev/null || echo "unknown")"
  [ "$status" = 0 ] && line="passed" || line="FAILED (status $status)"
  line="-- e2e $name: $line in $(cat "$work/$name/seconds" 2>/dev/null || echo "?") s"
  restarts=$(grep -c "starting it again" "$work/$name.log" || true)
  [ "$restarts" -eq 0 ] || line+=", WebKitWebDriver started again $restarts time(s)"
  echo "$line"
done
if [ ${#failed[@]} -gt 0 ]; then
  # Said again at the end, where a reader of a long run's output looks first.
  for test in "${failed[@]}"; do
    log="$work/$(basename "$test" .e2e.mjs).log"
    echo "=== e2e: what failed in $test"
    grep -A 4 -E '^(FAIL|Error|node:)' "$log" || tail -n 8 "$log"
  done
  echo "e2e: failed: ${failed[*]}"
  exit 1
fi
echo "e2e: all ${#suites[@]} suites passed"
