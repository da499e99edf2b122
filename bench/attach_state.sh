#!/usr/bin/env bash
# Times "example state" against the agent stand-in beside a minimal client that
# connects, registers, answers the key exchange and reads one state frame, and
# prints the mean of each and their ratio. Not a test: run it by hand.
#
#     bench/attach_state.sh [BUILD_DIR] [RUNS]      (defaults: build, 20)
#
# Runs in a private mount and network namespace (root, or sudo, for unshare), so
# the stand-in can take 127.0.0.1:29754 without touching the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-20}

if [[ -z "${VQC_BENCH_INSIDE:-}" ]]; then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  exec "${sudo_cmd[@]}" env VQC_BENCH_INSIDE=1 unshare --mount --net --propagation private "$0" "$build" "$runs"
fi

ip link set lo up
mount -t tmpfs tmpfs /tmp

mean_ms() {
  # Reads "elapsed_ns N" lines and prints their mean in milliseconds.
  awk '/^elapsed_ns/ { sum += $2; n++ } END { if (n) printf "%.2f", sum / n / 1e6; else print "nan" }'
}

scenario='{"states":[{"state":4}]}'
client_ms=$(python3 tests/peers/with_standin.py --set "$scenario" --repeat "$runs" \
  -- "$build/bin/example" state 2>&1 >/dev/null | mean_ms)
minimal_ms=$(python3 tests/peers/with_standin.py --set "$scenario" --repeat "$runs" \
  -- python3 tests/peers/minimal_agent_client.py 2>&1 >/dev/null | mean_ms)

echo "example state:        ${client_ms} ms (mean of ${runs})"
echo "minimal client:       ${minimal_ms} ms (mean of ${runs})"
awk -v a="$client_ms" -v b="$minimal_ms" 'BEGIN { if (b > 0) printf "ratio example/minimal: %.2f\n", a / b }'
