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
# change is measured before and after in the same run; the two builds go first in
# a round by turns (the first place is slower by a few percent).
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

# timed_rounds OUT LAST -- COMMAND... [-- COMMAND...]: run_timed's RUNS rounds into
# OUT. With a baseline, LAST is the index of the baseline's command (the last one):
# half the rounds run it first in place of this build's (index 0), and their lines
# are renumbered, so that in OUT 0 is always this build and LAST the baseline.
timed_rounds() {
  local out=$1 last=$2
  shift 3
  if [[ -z "$base" ]]; then
    "$work/run_timed" "$runs" -- "$@" >"$out"
    return
  fi
  local commands=("$@") separators=() i
  for i in "${!commands[@]}"; do
    [[ "${commands[$i]}" != "--" ]] || separators+=("$i")
  done
  # The words of the first command and of the last (the baseline's), and those between.
  local first=("${commands[@]:0:${separators[0]}}")
  local middle=("${commands[@]:${separators[0]}:$((separators[-1] - separators[0]))}")
  local final=("${commands[@]:$((separators[-1] + 1))}")
  "$work/run_timed" $(((runs + 1) / 2)) -- "${first[@]}" "${middle[@]}" -- "${final[@]}" >"$out"
  ((runs < 2)) || "$work/run_timed" $((runs / 2)) -- "${final[@]}" "${middle[@]}" -- "${first[@]}" |
    awk -v last="$last" '{ if ($1 == 0) $1 = last; else if ($1 == last) $1 = 0; print }' >>"$out"
}

run_mode() {
  local mode=$1 scenario=$2
  bench_start_standin "$scenario" "$work"
  echo "== $mode: $("${example[@]}" | tr '\n' ' ')/ minimal client reads state $("${minimal[@]}")"

  rm -rf "$profile_dir"
  timed_rounds "$work/plain" 2 -- "${example[@]}" -- "${minimal[@]}" ${base:+-- "$base/bin/example" state}
  echo " without profiles, median of $runs runs each:"
  bench_report "example state" "$work/plain" 0
  bench_report "minimal C client" "$work/plain" 1
  [[ -z "$base" ]] || bench_report "example state of $base" "$work/plain" 2
  echo "  ratio example/minimal: $(bench_ratio "$(bench_ms "$work/plain" 0)" "$(bench_ms "$work/plain" 1)")" \
    "  (goal: at most 3)"

  mkdir -p "$profile_dir"
  python3 "$bench_root/bench/gen_hosts_profile.py" "$profile_dir/hosts1000.xml" 1000
  timed_rounds "$work/profile" 3 -- "${example[@]}" -- "${minimal[@]}" -- \
    xmllint --noout "$profile_dir/hosts1000.xml" ${base:+-- "$base/bin/example" state}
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
