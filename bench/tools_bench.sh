#!/bin/sh
# Times the three field tools on one float volume and reports, per run, the
# wall-clock time and the peak resident memory that /usr/bin/time -v measures;
# then, when the benchmarks are built, the programs' checked read of an input
# against a plain ITK read (tools_readbench), on MetaImage and gzipped NIfTI,
# and the whole programs against their plain pipelines (bench/plain_tools:
# the same readers, filters and writer with no checks around the read and
# the write), in interleaved rounds, with input and output in MetaImage and
# in gzipped NIfTI: per format and program the median over the rounds of
# checked time / plain time, and the medians of the two times.
#
#   bench/tools_bench.sh [BIN_DIR] [SIZE] [RUNS]
#
# BIN_DIR holds the built programs (default: build/bin below the source
# tree), SIZE is the edge of the cubic volume (default 256) and RUNS the
# number of runs of each program (default 3). The volume is random floats
# in a MetaImage file written by Octave; everything lives in a temporary
# folder that is removed at the end.
#
# For comparison, what the pipelines hold by design at SIZE 256 (2^24
# voxels): fieldregularizer five float volumes (320 MiB), blurtobytes nine
# bytes a voxel (144 MiB), bytescale five (80 MiB), plus ITK's buffers.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bin}
size=${2:-256}
runs=${3:-3}

for program in fieldregularizer blurtobytes bytescale; do
  if [ ! -x "$bin/$program" ]; then
    echo "no $program in $bin; build first or give the folder as the first argument" >&2
    exit 1
  fi
done
if [ ! -x /usr/bin/time ]; then
  echo "/usr/bin/time is missing (Debian package 'time')" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

octave-cli --norc --no-history --quiet --path "$here/../octave" --eval "
  rand ('seed', 1);
  volume = single (rand ($size, $size, $size));
  mhawrite ('$work/volume.mha', volume);
  mhawrite ('$work/forces.mha', volume - 0.5);
" 2>/dev/null

# Runs one program under /usr/bin/time -v and prints its figures.
measure() {
  name=$1
  shift
  /usr/bin/time -v -o "$work/time.txt" "$@" 2>"$work/stderr.txt" || {
    echo "$name failed:" >&2
    cat "$work/stderr.txt" >&2
    exit 1
  }
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
  peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  cpu_user=$(sed -n 's/.*User time (seconds): //p' "$work/time.txt")
  cpu_system=$(sed -n 's/.*System time (seconds): //p' "$work/time.txt")
  printf '%-17s wall %8s  peak RSS %5d MiB  cpu user %6ss system %5ss\n' \
    "$name" "$wall" $((peak / 1024)) "$cpu_user" "$cpu_system"
}

echo "volume ${size}^3 float ($(( size * size * size * 4 / 1048576 )) MiB), $(nproc) processors, $runs runs each"
run=1
while [ "$run" -le "$runs" ]; do
  measure fieldregularizer "$bin/fieldregularizer" "$work/forces.mha" "$work/volume.mha" "$work/field.mha" 2 3
  measure blurtobytes "$bin/blurtobytes" "$work/volume.mha" "$work/blurred.mha" 2
  measure bytescale "$bin/bytescale" "$work/volume.mha" "$work/bytes.mha"
  run=$((run + 1))
done

# The programs' checked read against a plain ITK read, on the MetaImage
# volume and on the same field gzipped as NIfTI (built with the benchmarks).
readbench=$bin/../bench/tools_readbench
if [ -x "$readbench" ]; then
  "$bin/fieldregularizer" "$work/forces.mha" "$work/volume.mha" "$work/field.nii.gz" 0.5 0.5
  for input in "$work/volume.mha" "$work/field.nii.gz"; do
    echo "checked read of $(basename "$input"), $runs interleaved rounds:"
    "$readbench" "$input" "$runs" | tail -n 1
  done
fi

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

plain=$bin/../bench/plain_tools
if [ -x "$plain/plain_bytescale" ]; then
  "$plain/plain_fieldregularizer" "$work/forces.mha" "$work/forces.mha" "$work/forces.nii.gz" 0.5 0.5
  "$plain/plain_fieldregularizer" "$work/volume.mha" "$work/volume.mha" "$work/volume.nii.gz" 0.5 0.5
  echo "checked programs against plain pipelines, $runs interleaved rounds:"
  printf '%-8s %-17s %9s %9s %7s\n' format program "plain s" "checked s" ratio
  for format in mha nii.gz; do
    for program in fieldregularizer bytescale; do
      : >"$work/plain.txt"
      : >"$work/checked.txt"
      : >"$work/ratio.txt"
      round=1
      while [ "$round" -le "$runs" ]; do
        if [ "$program" = fieldregularizer ]; then
          arguments="$work/forces.$format $work/volume.$format $work/out.$format 2 3"
        else
          arguments="$work/volume.$format $work/out.$format"
        fi
        # shellcheck disable=SC2086 # the arguments are paths without blanks
        plain_time=$(seconds "$plain/plain_$program" $arguments)
        # shellcheck disable=SC2086
        checked_time=$(seconds "$bin/$program" $arguments)
        echo "$plain_time" >>"$work/plain.txt"
        echo "$checked_time" >>"$work/checked.txt"
        awk -v checked="$checked_time" -v plain="$plain_time" 'BEGIN { print checked / plain }' >>"$work/ratio.txt"
        round=$((round + 1))
      done
      printf '%-8s %-17s %9.3f %9.3f %7.3f\n' "$format" "$program" \
        "$(median <"$work/plain.txt")" "$(median <"$work/checked.txt")" "$(median <"$work/ratio.txt")"
    done
  done
fi
