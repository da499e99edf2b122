#!/usr/bin/env bash
# Times "example hosts" beside "xmllint --noout" on the same profile files, for 1,
# 100 and 4,000 generated ten-host profiles (different hosts in each) and for one
# profile holding as many hosts as the 4,000 together, taking turns, and prints
# for each count both medians, both peak memories, the ratios, the time per file
# and, above one file, the memory each further file adds. Not a test: run it by
# hand.
#
#     bench/hosts_many_profiles.sh [BUILD_DIR] [RUNS] [BASE_BUILD_DIR]    (defaults: build, 9)
#
# With BASE_BUILD_DIR the "example hosts" of that build takes its turns too, so a
# change is measured before and after in the same run.
#
# Runs in a private mount and network namespace (root, or sudo, for unshare);
# nothing on the machine is touched. Needs cc and xmllint.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
build=$(cd "${1:-build}" && pwd)
runs=${2:-9}
base=${3:+$(cd "$3" && pwd)}
bench_enter_namespace "$0" "$build" "$runs" ${base:+"$base"}

hosts_per_file=10
work=$(mktemp -d)
bench_compile_helpers "$work"
profile_dir=/opt/varek/qorvelclient/vpn/profile

# generate FILES HOSTS_PER_FILE: replaces the profiles by FILES generated ones.
generate() {
  rm -rf "$profile_dir"
  mkdir -p "$profile_dir"
  python3 - "$bench_root/bench" "$profile_dir" "$1" "$2" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
import gen_hosts_profile
folder, files, hosts = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
for index in range(files):
    gen_hosts_profile.main([f"{folder}/profile{index:04d}.xml", str(hosts), str(index * hosts)])
EOF
}

# measure LABEL FILES: times both programs on the installed profiles.
measure() {
  local label=$1 files=$2
  local listed
  listed=$("$build/bin/example" hosts | grep -c 'Gateway' || true)
  echo "$label: example hosts lists $listed gateways of $(du -sb "$profile_dir" | cut -f1) bytes of profile"
  "$work/run_timed" -r "$runs" -- "$build/bin/example" hosts -- xmllint --noout "$profile_dir"/*.xml \
    ${base:+-- "$base/bin/example" hosts} >"$work/times"
  bench_report "example hosts" "$work/times" 0
  bench_report "xmllint --noout" "$work/times" 1
  [[ -z "$base" ]] || bench_report "example hosts of $base" "$work/times" 2
  echo "  ratio example/xmllint: time $(bench_ratio "$(bench_ms "$work/times" 0)" "$(bench_ms "$work/times" 1)")," \
    "peak memory $(bench_ratio "$(bench_mib "$work/times" 0)" "$(bench_mib "$work/times" 1)")   (goal: at most 2 each)"
  [[ -z "$base" ]] || echo "  ratio of $base: time" \
    "$(bench_ratio "$(bench_ms "$work/times" 2)" "$(bench_ms "$work/times" 1)")," \
    "peak memory $(bench_ratio "$(bench_mib "$work/times" 2)" "$(bench_mib "$work/times" 1)")"
  echo "  per file: example $(per_file "$(bench_ms "$work/times" 0)" "$files") us," \
    "xmllint $(per_file "$(bench_ms "$work/times" 1)" "$files") us" \
    ${base:+", base $(per_file "$(bench_ms "$work/times" 2)" "$files") us"}
  # Memory per file beyond what one ten-host profile takes.
  if [[ -z "${one_file_mib:-}" ]]; then
    one_file_mib=("$(bench_mib "$work/times" 0)" "$(bench_mib "$work/times" 1)" ${base:+"$(bench_mib "$work/times" 2)"})
  elif ((files > 1)); then
    echo "  memory per further file: example $(kib_per_file "$(bench_mib "$work/times" 0)" "${one_file_mib[0]}" "$files") KiB," \
      "xmllint $(kib_per_file "$(bench_mib "$work/times" 1)" "${one_file_mib[1]}" "$files") KiB" \
      ${base:+", base $(kib_per_file "$(bench_mib "$work/times" 2)" "${one_file_mib[2]}" "$files") KiB"}
  fi
}

per_file() {
  awk -v ms="$1" -v n="$2" 'BEGIN { printf "%.1f", ms * 1000 / n }'
}

kib_per_file() {
  awk -v mib="$1" -v first="$2" -v n="$3" 'BEGIN { printf "%.2f", (mib - first) * 1024 / (n - 1) }'
}

echo "median of $runs runs each, taking turns:"
for files in 1 100 4000; do
  generate "$files" "$hosts_per_file"
  measure "$files profile files of $hosts_per_file hosts" "$files"
done
generate 1 $((4000 * hosts_per_file))
measure "1 profile file of $((4000 * hosts_per_file)) hosts" 1
