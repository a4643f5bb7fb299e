#!/usr/bin/env bash
# Installs everything, builds the page and the program, and starts Quenra.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ -f ui/package.json ]; then
  (cd ui && npm run --silent build)
fi
# The test command's plain build, configured alike (scripts/test.sh), so that running both
# compiles each file once; of it only the program is built here, not the tests and benchmarks.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENRA_WERROR=ON >/dev/null
cmake --build build -j "$(nproc)" --target quenra
exec build/app/shell/quenra "$@"
