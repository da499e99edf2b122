#!/usr/bin/env bash
# Decodes IPC frames of 16 and 60 KiB (bench_ipc's BM_Decode: strings and byte
# vectors of 512 bytes, every value read back) and prints the CPU time per byte of
# each and their ratio: a decode linear in the attribute count costs the same per
# byte at both sizes. Not a test: run it by hand.
#
#     bench/ipc_decode_scaling.sh [BUILD_DIR] [REPETITIONS] [BASE_BUILD_DIR]   (defaults: build, 15)
#
# The repetitions of both sizes run interleaved in random order and the medians
# are compared. With BASE_BUILD_DIR the same is printed for that build.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
repetitions=${2:-15}
base=${3:+$(cd "$3" && pwd)}

# report BUILD: medians of both sizes, per byte, and the ratio.
report() {
  "$1/bin/bench_ipc" --benchmark_filter='BM_Decode/(16384|61440)$' --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null |
    awk -F, -v label="$1" '
      $1 ~ /_median"$/ { size = $1; gsub(/[^0-9]/, "", size); unit = $5
        scale = unit == "us" ? 1000 : unit == "ms" ? 1000000 : 1
        perByte[size] = $4 * scale / size }
      END {
        printf "%s\n", label
        printf "  decode 16 KiB: %.3f ns per byte\n", perByte[16384]
        printf "  decode 60 KiB: %.3f ns per byte\n", perByte[61440]
        printf "  ratio 60 KiB / 16 KiB per byte: %.2f   (goal: at most 1.30)\n", perByte[61440] / perByte[16384]
      }'
}

echo "median CPU time of $repetitions repetitions each, sizes interleaved:"
report "$build"
[[ -z "$base" ]] || report "$base"
