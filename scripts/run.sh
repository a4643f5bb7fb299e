#!/usr/bin/env bash
# Installs everything, builds the page and the program, and starts Quenra.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -f ui/package.json ]; then
  (cd ui && npm run --silent build)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
exec build/app/shell/quenra "$@"
