#!/usr/bin/env bash
# Set-up in one command: install what is needed, build everything, and run
# the demonstration in the Octave host.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "$root/examples"
octave-cli --norc --no-history --quiet --path "${BUILD_DIR:-$root/build}/mex" --path "$root/octave" \
  --eval "demo_pairhist"
