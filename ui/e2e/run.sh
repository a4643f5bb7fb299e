#!/usr/bin/env bash
# End-to-end tests of the page in the program's own window: starts the real
# quenra under Xvfb with a fresh data home and drives it through WebKitWebDriver;
# then the same page in a plain WebKit browser on quenra-devserver.
#   bash ui/e2e/run.sh <builddir>
# Screenshots go to ui/e2e/artifacts/. E2E_VERBOSE=1 shows the driver's output.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ $# -ne 1 ]; then
  echo "usage: bash ui/e2e/run.sh <builddir>" >&2
  exit 2
fi
builddir="$(cd "$1" && pwd)"
binary="$builddir/app/shell/quenra"
devserver="$builddir/app/shell/quenra-devserver"
for program in "$binary" "$devserver"; do
  [ -x "$program" ] || { echo "e2e: $program not found; build the program first" >&2; exit 1; }
done
for tool in xvfb-run xauth sqlite3 node "${WEBKIT_WEBDRIVER:-/usr/bin/WebKitWebDriver}"; do
  command -v "$tool" >/dev/null 2>&1 || { echo "e2e: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done
if [ ! -d "$here/../node_modules/selenium-webdriver" ]; then
  echo "e2e: ui/node_modules is missing (run scripts/setup.sh)" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/config" "$work/cache" "$work/runtime" "$here/artifacts"
chmod 700 "$work/runtime"

# A fresh user for the program: its database, WebKit's caches and settings all live in $work.
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
export NO_AT_BRIDGE=1 GDK_BACKEND=x11

cd "$here/.."
# Every e2e/*.e2e.mjs, each with its own display; all run, and the run fails if one did.
status=0
for test in e2e/*.e2e.mjs; do
  echo "e2e: $test"
  xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" node "$test" "$binary" "$devserver" || status=1
done
exit $status
