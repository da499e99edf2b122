#!/usr/bin/env bash
# Loads the generated 1,000-host profile with the profile reader (bench_profile_load)
# and times "xmllint --noout" on the same file for comparison.
# Usage: bench/profile_load.sh [build directory]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export VQC_BENCH_PROFILE=${VQC_BENCH_PROFILE:-$(mktemp --suffix=.xml)}
trap 'rm -f "$VQC_BENCH_PROFILE"' EXIT

"$build/bin/bench_profile_load"

runs=20
start=$(date +%s%N)
for _ in $(seq "$runs"); do
  xmllint --noout "$VQC_BENCH_PROFILE"
done
end=$(date +%s%N)
echo "xmllint --noout: $(( (end - start) / runs / 1000 )) us per run over $runs runs ($VQC_BENCH_PROFILE)"
