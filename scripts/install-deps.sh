#!/usr/bin/env bash
# Installs what the project needs on a Debian machine: compiler and CMake,
# the Octave host with its MEX headers, ITK 5, Google Benchmark and GNU
# time for the benchmarks, acl for the tests of replaced files' ACLs. Does
# nothing when everything is there already.
set -euo pipefail

packages=(cmake g++ make pkg-config octave liboctave-dev libinsighttoolkit5-dev
          libbenchmark-dev time acl)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

run_as_root=()
if [ "$(id -u)" -ne 0 ]; then
  run_as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${run_as_root[@]}" apt-get update -qq
"${run_as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
