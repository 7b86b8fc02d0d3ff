#!/usr/bin/env bash
# Builds everything and runs every test (plug-ins in the Octave host,
# programs on real image files). Installs missing packages first, so it
# also works on a fresh machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"
BUILD_DIR="$build_dir" "$root/scripts/build.sh"
cd "$build_dir"
ctest --output-on-failure -j "$(nproc)"
