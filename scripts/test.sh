#!/usr/bin/env bash
# Installs the dependencies, checks the formatting and the generated status codes, builds, checks that no library
# uses one above it, and runs every test: all tests of the default
# build, the unit tests under AddressSanitizer/UndefinedBehaviorSanitizer, and a
# short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
jobs=$(nproc)

scripts/check_format.sh
scripts/gen_status_codes.py --check
scripts/build.sh default
scripts/check_layers.py build
ctest --preset default -j "$jobs"

scripts/build.sh asan
ctest --preset asan -j "$jobs" -L unit

if [[ -x scripts/fuzz.sh ]]; then
  scripts/fuzz.sh
fi
