#!/bin/sh
# Times the checked programs against their plain pipelines (bench/plain_tools:
# the same ITK readers, filters and writer with no checks around the read
# and the write) on one random float volume, in interleaved rounds, for
# input and output in MetaImage (.mha) and in compressed NIfTI (.nii.gz).
# Prints per format and program the median over the rounds of checked time
# / plain time, and the medians of the two times.
#
#   bench/tools_ratio.sh [BUILD_DIR] [SIZE] [ROUNDS]
#
# BUILD_DIR is the build folder (default: build below the source tree),
# SIZE the edge of the cubic volume (default 256), ROUNDS the number of
# rounds (default 7). Everything lives in a temporary folder that is
# removed at the end.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
size=${2:-256}
rounds=${3:-7}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

octave-cli --norc --no-history --quiet --path "$here/../octave" --eval "
  rand ('seed', 1);
  volume = single (rand ($size, $size, $size));
  mhawrite ('$work/volume.mha', volume);
  mhawrite ('$work/forces.mha', volume - 0.5);
" 2>/dev/null
# The compressed inputs are written by the plain pipeline itself.
"$build/bench/plain_tools/plain_fieldregularizer" "$work/forces.mha" "$work/forces.mha" \
  "$work/forces.nii.gz" 0.5 0.5
"$build/bench/plain_tools/plain_fieldregularizer" "$work/volume.mha" "$work/volume.mha" \
  "$work/volume.nii.gz" 0.5 0.5

# Wall time of one run in seconds; a failed run ends the benchmark.
seconds() {
  start=$(date +%s.%N)
  "$@" 2>"$work/stderr.txt" || {
    echo "failed: $*" >&2
    cat "$work/stderr.txt" >&2
    exit 1
  }
  end=$(date +%s.%N)
  awk -v start="$start" -v end="$end" 'BEGIN { print end - start }'
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "volume ${size}^3 float, $(nproc) processors, $rounds interleaved rounds"
printf '%-8s %-17s %9s %9s %7s\n' format program "plain s" "checked s" ratio
for format in mha nii.gz; do
  for program in fieldregularizer bytescale; do
    : >"$work/plain.txt"
    : >"$work/checked.txt"
    : >"$work/ratio.txt"
    round=1
    while [ "$round" -le "$rounds" ]; do
      if [ "$program" = fieldregularizer ]; then
        arguments="$work/forces.$format $work/volume.$format $work/out.$format 2 3"
      else
        arguments="$work/volume.$format $work/out.$format"
      fi
      # shellcheck disable=SC2086 # the arguments are paths without blanks
      plain=$(seconds "$build/bench/plain_tools/plain_$program" $arguments)
      # shellcheck disable=SC2086
      checked=$(seconds "$build/bin/$program" $arguments)
      echo "$plain" >>"$work/plain.txt"
      echo "$checked" >>"$work/checked.txt"
      awk -v checked="$checked" -v plain="$plain" 'BEGIN { print checked / plain }' >>"$work/ratio.txt"
      round=$((round + 1))
    done
    printf '%-8s %-17s %9.3f %9.3f %7.3f\n' "$format" "$program" \
      "$(median <"$work/plain.txt")" "$(median <"$work/checked.txt")" "$(median <"$work/ratio.txt")"
  done
done
