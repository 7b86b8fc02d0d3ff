#!/usr/bin/env bash
# Set-up in one command: install what is needed, build everything, and run
# the demonstration in the Octave host: a short registration of a synthetic
# pair through every plug-in and the field programs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
BUILD_DIR="$build_dir" "$root/scripts/build.sh"
mkdir -p "$build_dir/demo"
cd "$build_dir/demo"
REG_BIN_DIR="$build_dir/bin" octave-cli --norc --no-history --quiet \
  --path "$build_dir/mex" --path "$root/octave" --path "$root/examples" \
  --eval "demo_pairhist; demo_registration"
