#!/usr/bin/env bash
# Builds everything and runs every test (plug-ins in the Octave host,
# programs on real image files), first in the release build and then once
# more with AddressSanitizer and UndefinedBehaviorSanitizer, where any report
# fails the run. Installs missing packages first, so it also works on a
# fresh machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
"$root/scripts/install-deps.sh"

echo "== release build"
BUILD_DIR="$build_dir" "$root/scripts/build.sh"
(cd "$build_dir" && ctest --output-on-failure -j "$(nproc)")

echo "== sanitizer build"
BUILD_DIR="$build_dir-sanitize" "$root/scripts/build.sh" -DREG_SANITIZE=ON -DREG_BUILD_BENCH=OFF
(cd "$build_dir-sanitize" && ctest --output-on-failure -j "$(nproc)")
