#!/usr/bin/env bash
# Builds and runs the benchmarks: the three sampling computations as ratios
# to their plain versions on 128³ volumes (regratio, after a bit-for-bit
# check; a few minutes), the other plug-in computations with Google
# Benchmark (ns per voxel, sample or element) and the field programs on a
# 256³ volume (wall time and peak memory). Extra arguments go to regratio,
# for instance --only regforces or --budget 2.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
BUILD_DIR="$build_dir" "$root/scripts/build.sh"
"$build_dir/bench/regratio" "$@"
"$build_dir/bench/regbench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
sh "$root/bench/tools_bench.sh" "$build_dir/bin"
