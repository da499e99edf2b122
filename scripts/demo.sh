#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the command-line client.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
scripts/build.sh default
build/bin/example "$@"
