#!/usr/bin/env bash
# Times a headend selection over one gateway and over twenty, each gateway a TLS
# listener of the test gateway that waits DELAY ms before its handshake, and checks
# that twenty take at most 1.5 times as long as one (the gateways are probed in
# parallel). Not a test: run it by hand.
#
#     bench/ahs_selection.sh [BUILD_DIR] [RUNS] [DELAY_MS]      (defaults: build, 5, 200)
#
# Runs in a private mount and network namespace (root, or sudo, for unshare; see
# bench_enter_namespace in bench_common.sh), so the gateways can take 127.0.0.2 to
# 127.0.0.21 on port 443 and the profile can go into the client's fixed folders
# without touching the machine.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
# A relative BUILD_DIR is taken from the checkout's root.
build=$(cd "$bench_root" && cd "${1:-build}" && pwd)
runs=${2:-5}
delay=${3:-200}
bench_enter_namespace "$0" "$build" "$runs" "$delay"

cd "$bench_root"
work=$(mktemp -d)
# Nothing reaches the machine's NetworkManager; without DNS data the cache stays out.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system_bus_socket
profile_dir=/opt/varek/qorvelclient/vpn/profile
mkdir -p "$profile_dir"

mean_ms() {
  awk '/^elapsed_ms/ { sum += $2; n++ } END { if (n) printf "%.1f", sum / n; else print "nan" }'
}

# Mean milliseconds of a selection over COUNT gateways.
time_selection() {
  local count=$1 hosts="" listeners=""
  for ((i = 2; i < count + 2; i++)); do
    hosts+="<HostEntry><HostName>Gate $i</HostName><HostAddress>127.0.0.$i</HostAddress></HostEntry>"
    listeners+="${listeners:+,}{\"name\":\"g$i\",\"address\":\"127.0.0.$i\",\"port\":443,\"delay_ms\":$delay}"
  done
  cat > "$profile_dir/bench.xml" <<PROFILE
<?xml version="1.0" encoding="UTF-8"?>
<KestrelinkProfile><ClientInitialization><EnableAutomaticServerSelection UserControllable="false">true</EnableAutomaticServerSelection></ClientInitialization><ServerList>$hosts</ServerList></KestrelinkProfile>
PROFILE
  python3 tests/peers/gateway_standin.py --scenario "{\"listeners\":[$listeners]}" --workdir "$work/gateway" \
    --max-seconds 600 -- "$build/bin/bench_ahs_selection" "Gate 2" "$runs" | tee "$work/selection.out" >&2
  mean_ms < "$work/selection.out"
}

one=$(time_selection 1)
twenty=$(time_selection 20)
echo "one gateway:     ${one} ms (mean of ${runs})"
echo "twenty gateways: ${twenty} ms (mean of ${runs})"
awk -v a="$twenty" -v b="$one" 'BEGIN {
  ratio = a / b
  printf "ratio twenty/one: %.2f (at most 1.50)\n", ratio
  exit ratio <= 1.5 ? 0 : 1
}'
