#!/usr/bin/env bash
# Installs the dependencies, builds, and runs every test: all tests of the default
# build, the unit tests under AddressSanitizer/UndefinedBehaviorSanitizer, and a
# short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
jobs=$(nproc)

scripts/build.sh default
ctest --preset default -j "$jobs"

scripts/build.sh asan
ctest --preset asan -j "$jobs" -L unit

if [[ -x scripts/fuzz.sh ]]; then
  scripts/fuzz.sh
fi
