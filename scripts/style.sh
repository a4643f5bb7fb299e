#!/usr/bin/env bash
# The house style of the C++ (.clang-format) and of the page (ui/eslint.config.js).
#   bash scripts/style.sh          check: fails on any file the formatter or the linter would change
#   bash scripts/style.sh --fix    apply both to the tree
set -euo pipefail
cd "$(dirname "$0")/.."
fix=0
case "${1:-}" in
  --fix) fix=1 ;;
  "") ;;
  *) echo "usage: bash scripts/style.sh [--fix]" >&2; exit 2 ;;
esac

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "$fix" -eq 1 ]; then
  clang-format-14 -i "${sources[@]}"
  (cd ui && npm run --silent lint -- --fix)
else
  clang-format-14 --dry-run --Werror "${sources[@]}"
  (cd ui && npm run --silent lint)
fi
