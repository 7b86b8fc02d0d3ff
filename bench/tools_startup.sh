#!/usr/bin/env bash
# Start-up cost of the programs, which the host's scripts start once per
# registration iteration: `bytescale` on a small MetaImage (22 x 22 x 5
# floats, 10 KB), run ROUNDS times from each of two builds in turn (so that
# both see the same machine load); prints the median wall time of each and
# their ratio. Usage: tools_startup.sh NEW_BIN_DIR OLD_BIN_DIR [ROUNDS]
set -euo pipefail
new_bin=$1
old_bin=$2
rounds=${3:-50}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The voxels count up from 0, as little-endian floats (perl is in every
# Debian installation).
printf 'ObjectType = Image\nNDims = 3\nDimSize = 22 22 5\nElementType = MET_FLOAT\nElementDataFile = LOCAL\n' \
  > "$work/small.mha"
perl -e 'print pack("f<*", 0 .. 2419)' >> "$work/small.mha"

# Microseconds of one run of bytescale from the folder $1.
time_one() {
  local start
  start=$(date +%s%N)
  "$1/bytescale" "$work/small.mha" "$work/out.mha"
  echo $((($(date +%s%N) - start) / 1000))
}
for _ in $(seq "$rounds"); do
  time_one "$new_bin" >> "$work/new"
  time_one "$old_bin" >> "$work/old"
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
awk -v n="$(median "$work/new")" -v o="$(median "$work/old")" -v r="$rounds" 'BEGIN {
  printf "bytescale on a 10 KB .mha, median of %d interleaved runs each:\n", r
  printf "  %s: %.1f ms\n  %s: %.1f ms\n  ratio: %.2f\n", "'"$new_bin"'", n / 1000, "'"$old_bin"'", o / 1000, n / o }'
