#!/usr/bin/env bash
# Times "example hosts" beside "xmllint --noout" on the same generated 1,000-host
# profile (about 320 KB, installed in the profile directory), taking turns, and
# prints both medians, both peak memories and the ratios. The programs go first in
# a round by turns (the first place is slower by a few percent). Not a test: run it
# by hand.
#
#     bench/hosts_vs_xmllint.sh [BUILD_DIR] [RUNS] [BASE_BUILD_DIR]    (defaults: build, 15)
#
# With BASE_BUILD_DIR the "example hosts" of that build takes its turns too, so a
# change is measured before and after in the same run.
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
mkdir -p "$profile_dir"
profile=$profile_dir/hosts1000.xml
python3 "$bench_root/bench/gen_hosts_profile.py" "$profile" 1000

listed=$("$build/bin/example" hosts | grep -c 'Gateway' || true)
echo "example hosts lists $listed gateways of $(stat -c %s "$profile") bytes of profile"

"$work/run_timed" -r "$runs" -- "$build/bin/example" hosts -- xmllint --noout "$profile" \
  ${base:+-- "$base/bin/example" hosts} >"$work/times"

echo "median of $runs runs each, taking turns:"
bench_report "example hosts" "$work/times" 0
bench_report "xmllint --noout" "$work/times" 1
[[ -z "$base" ]] || bench_report "example hosts of $base" "$work/times" 2
echo "  ratio example/xmllint: time $(bench_ratio "$(bench_ms "$work/times" 0)" "$(bench_ms "$work/times" 1)")," \
  "peak memory $(bench_ratio "$(bench_mib "$work/times" 0)" "$(bench_mib "$work/times" 1)")   (goal: at most 1.20 each)"
[[ -z "$base" ]] || echo "  ratio of $base: time $(bench_ratio "$(bench_ms "$work/times" 2)" "$(bench_ms "$work/times" 1)")," \
  "peak memory $(bench_ratio "$(bench_mib "$work/times" 2)" "$(bench_mib "$work/times" 1)")"
