#!/usr/bin/env bash
# Times "example state" against the agent stand-in beside a minimal C client of the
# same exchange (bench/minimal_agent_client.c, built now: connect, register, ask
# for the state, read frames until it arrives, close), taking turns, and prints
# both medians, both peak memories and the ratio. Not a test: run it by hand.
#
#     bench/attach_state.sh [BUILD_DIR] [RUNS] [BASE_BUILD_DIR]      (defaults: build, 15)
#
# The stand-in grants the UI-only registration, in two modes:
#   plain    - it answers the state request with Disconnected;
#   pushing  - it is Connected, so it sends statistics and session information
#              before the state: frames in a row, where a delayed acknowledgement
#              of the client would stall the exchange by 40 ms.
# Each mode runs without profiles and again with a generated 1,000-host profile
# (about 320 KB) installed; there "xmllint --noout" on that profile runs beside
# them, and the goal compares example with the sum of the two.
#
# With BASE_BUILD_DIR the "example state" of that build takes its turns too, so a
# change is measured before and after in the same run. The programs go first in a
# round by turns (the first place is slower by a few percent).
#
# Runs in a private mount and network namespace (root, or sudo, for unshare);
# nothing on the machine is touched. Needs cc and xmllint.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
build=$(cd "${1:-build}" && pwd)
runs=${2:-15}
base=${3:+$(cd "$3" && pwd)}
bench_enter_namespace "$0" "$build" "$runs" ${base:+"$base"}

work=$(mktemp -d)
bench_compile_helpers "$work"
profile_dir=/opt/varek/qorvelclient/vpn/profile
example=("$build/bin/example" state)
minimal=("$work/minimal_agent_client")
trap bench_stop_standin EXIT

run_mode() {
  local mode=$1 scenario=$2
  bench_start_standin "$scenario" "$work"
  echo "== $mode: $("${example[@]}" | tr '\n' ' ')/ minimal client reads state $("${minimal[@]}")"

  rm -rf "$profile_dir"
  "$work/run_timed" -r "$runs" -- "${example[@]}" -- "${minimal[@]}" ${base:+-- "$base/bin/example" state} \
    >"$work/plain"
  echo " without profiles, median of $runs runs each:"
  bench_report "example state" "$work/plain" 0
  bench_report "minimal C client" "$work/plain" 1
  [[ -z "$base" ]] || bench_report "example state of $base" "$work/plain" 2
  echo "  ratio example/minimal: $(bench_ratio "$(bench_ms "$work/plain" 0)" "$(bench_ms "$work/plain" 1)")" \
    "  (goal: at most 3)"

  mkdir -p "$profile_dir"
  python3 "$bench_root/bench/gen_hosts_profile.py" "$profile_dir/hosts1000.xml" 1000
  "$work/run_timed" -r "$runs" -- "${example[@]}" -- "${minimal[@]}" -- \
    xmllint --noout "$profile_dir/hosts1000.xml" ${base:+-- "$base/bin/example" state} >"$work/profile"
  echo " with the 1,000-host profile, median of $runs runs each:"
  bench_report "example state" "$work/profile" 0
  bench_report "minimal C client" "$work/profile" 1
  bench_report "xmllint --noout" "$work/profile" 2
  [[ -z "$base" ]] || bench_report "example state of $base" "$work/profile" 3
  local sum
  sum=$(awk -v a="$(bench_ms "$work/profile" 1)" -v b="$(bench_ms "$work/profile" 2)" 'BEGIN { print a + b }')
  echo "  ratio example/(minimal + xmllint): $(bench_ratio "$(bench_ms "$work/profile" 0)" "$sum")" \
    "  (goal: at most 1.5)"
  [[ -z "$base" ]] || echo "  ratio of $base: $(bench_ratio "$(bench_ms "$work/profile" 3)" "$sum")"
  bench_stop_standin
}

run_mode "plain" '{"grant": "ui", "states": [{"state": 4}]}'
run_mode "pushing" '{"grant": "ui", "states": [{"state": 1}], "stats_interval_ms": 60000}'
