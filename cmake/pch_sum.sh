#!/usr/bin/env bash
# The compiler launcher of the targets that make clang's precompiled headers (cmake/quenra.cmake):
#   bash cmake/pch_sum.sh <source dir> <build dir> <compiler> <arguments>...
# Runs the compiler, and once it has written a precompiled header X.pch, writes X.pch.sum, which
# ccache hashes in its place (pch_external_checksum) for the files built on it.
# clang writes the absolute paths of a header's inputs into it, so two checkouts of one tree make
# two headers with different bytes, and a header made in one checkout fails in another once the
# first is gone. So each build folder makes its own (this command does not go through ccache),
# and the sum holds only what the header is made from, with the checkout's paths left out: the
# compiler's arguments and the content of each file it read.
set -euo pipefail
source_dir=$1 build_dir=$2
shift 2

pch="" deps="" emits=0 previous=""
for arg in "$@"; do
  case $previous in
    -o) pch=$arg ;;
    -MF) deps=$arg ;;
  esac
  [ "$arg" != -emit-pch ] || emits=1
  previous=$arg
done
if [ "$emits" = 0 ] || [ -z "$pch" ]; then
  exec "$@"
fi
# A sum left from an earlier header must not stand for one that failed. With no dependency file
# (a generator that asks for none) there is no sum, and ccache hashes the header itself.
rm -f "$pch.sum"
"$@"
[ -n "$deps" ] || exit 0

# The same text in any checkout: the build folder and the source tree by name, not by path.
relative() {
  local line
  while IFS= read -r line; do
    line=${line//"$build_dir"/<build>}
    printf '%s\n' "${line//"$source_dir"/<source>}"
  done
}
# The dependency file: "target: input input \" lines, a space in a path written "\ ".
mapfile -t inputs < <(sed -e '1s/^[^:]*://' -e 's/\\$//' -e 's/\\ /\x01/g' "$deps" | tr -s ' \t' '\n\n' |
  sed '/^$/d' | tr '\001' ' ')
for input in "${inputs[@]}"; do
  [ -f "$input" ] || exit 0 # read wrongly: no sum, rather than a wrong one
done
{
  printf '%s\n' "$@"
  sha256sum -- "${inputs[@]}"
} | relative | sha256sum >"$pch.sum.new"
mv "$pch.sum.new" "$pch.sum"
