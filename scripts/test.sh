#!/usr/bin/env bash
# Installs everything, builds, and runs every test: C++ (plain and under ASan/UBSan),
# the fuzz smoke run, the page's unit tests and the end-to-end tests in the program's window.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/setup.sh

# The house style: clang-format for the C++, ESLint for the page (scripts/style.sh --fix applies it).
bash scripts/style.sh

if [ -f ui/package.json ]; then
  (cd ui && npm run --silent build)
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENRA_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUENRA_SANITIZE=ON -DQUENRA_BENCH=OFF \
  -DQUENRA_WERROR=ON >/dev/null
cmake --build build-san -j "$jobs"
(cd build-san && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")

if [ -f fuzz/CMakeLists.txt ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUENRA_FUZZ=ON -DQUENRA_BENCH=OFF -DQUENRA_WERROR=ON >/dev/null
  cmake --build build-fuzz -j "$jobs"
  bash fuzz/smoke.sh "$root/build-fuzz"
fi

if [ -f ui/package.json ]; then
  (cd ui && npm run --silent test)
  if [ -f ui/e2e/run.sh ]; then
    bash ui/e2e/run.sh "$root/build"
  fi
fi
echo "all tests passed"
