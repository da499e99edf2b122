#!/usr/bin/env bash
# Times "example connect" through the whole road (the agent stand-in and the HTTPS
# test gateway of scripts/demo.sh, with its demo profile and user) beside one curl
# process making the same HTTPS requests: the same TLS version, the same requests
# with their headers and bodies, over as many connections. The requests are taken
# from the gateway stand-in's record of a first connect, and curl's own record is
# checked against them. Each round runs connect, curl, then "example disconnect"
# (untimed for the comparison) so that the next connect starts disconnected.
# Prints the medians of wall and CPU time, the peak memories and their ratios,
# and, from one traced run of each, the shared objects loaded, the files opened
# (and of them those in /etc/ssl/certs) and the system calls. Not a test: run it
# by hand.
#
#     bench/connect_vs_curl.sh [BUILD_DIR] [RUNS] [BASE_BUILD_DIR]    (defaults: build, 15)
#
# With BASE_BUILD_DIR the "example connect" of that build takes its turns too (each
# followed by its own untimed disconnect), so a change is measured before and after
# in the same run; the two builds go first in a round by turns (the first place is
# slower by a few percent).
#
# The user has no NSS database, and what a connect makes of one is removed by the
# disconnect that follows, so that every connect is a user's first; with
# VQC_BENCH_NSSDB=empty an empty database (made with certutil, which that case
# needs) is there from the start instead, as after a client that made one.
#
# Runs in a private mount and network namespace (root, or sudo, for unshare);
# nothing on the machine is touched. Needs cc and curl, and strace for the counts.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
build=$(cd "${1:-build}" && pwd)
runs=${2:-15}
base=${3:+$(cd "$3" && pwd)}
bench_enter_namespace "$0" "$build" "$runs" ${base:+"$base"}

bench_enter_demo
mkdir -p "$work/bodies"

# The demo gateway's exchange, served again for every client.
scenario=$(python3 -c 'import json, sys
s = json.load(open(sys.argv[1]))
for listener in s["listeners"]:
    listener["cycle"] = True
print(json.dumps(s))' "$demo_gateway_scenario")
events=$work/gateway-events
exec 3< <(exec python3 tests/peers/gateway_standin.py --scenario "$scenario" --workdir "$work/gateway" \
  --events "$events" --trust-dir "$demo_trust_dir" --max-seconds 3600 --announce)
gateway_pid=$!
stop_all() {
  bench_stop_standin
  kill "$gateway_pid" 2>/dev/null || true
}
trap stop_all EXIT
read -r _ <&3
bench_start_standin "$demo_agent_scenario" "$work"

# disconnect_of BUILD: the command that disconnects a build's connect; unless an
# empty database is asked for, it also removes the database the connect made.
nssdb=$(getent passwd "$(id -u)" | cut -d: -f6)/.varek/certificates/nssdb
disconnect_of() {
  if [[ "${VQC_BENCH_NSSDB:-}" == empty ]]; then
    printf '%s\n' "$1/bin/example" disconnect
  else
    printf '%s\n' sh -c '"$0" disconnect && rm -rf "$1"' "$1/bin/example" "$nssdb"
  fi
}
if [[ "${VQC_BENCH_NSSDB:-}" == empty ]]; then
  mkdir -p "$nssdb"
  certutil -N -d "sql:$nssdb" --empty-password
fi
connect=("$build/bin/example" connect "$demo_host" "$demo_user" "$demo_password")
mapfile -t disconnect < <(disconnect_of "$build")
"${connect[@]}" >/dev/null
"${disconnect[@]}" >/dev/null
count=$(grep -c '"event": "request"' "$events")
mapfile -t curl_args < <(python3 bench/curl_from_requests.py "$events" 0 "$count" "$work/bodies" \
  "$demo_trust_dir/gateway-test-ca.pem" "$demo_host" 127.0.0.1)
curl=(curl "${curl_args[@]}")
"${curl[@]}"
connect_pattern=$(python3 bench/curl_from_requests.py --pattern "$events" 0 "$count")
curl_pattern=$(python3 bench/curl_from_requests.py --pattern "$events" "$count" "$count")
tls=$(python3 -c 'import json, sys
print(" ".join(sorted({json.loads(l).get("tls") or "" for l in open(sys.argv[1]) if "\"request\"" in l})))' "$events")
echo "== connect makes $count HTTPS requests on connections [$connect_pattern] with $tls;" \
  "curl [$curl_pattern]"
if [[ "$connect_pattern" != "$curl_pattern" ]]; then
  echo "curl does not make the same connections as connect" >&2
  exit 1
fi

if [[ -z "$base" ]]; then
  "$work/run_timed" "$runs" -- "${connect[@]}" -- "${curl[@]}" -- "${disconnect[@]}" >"$work/times"
else
  # The first connect of a round runs a little slower than the second whatever
  # the build (about 2 ms here), so the two builds take the first place in turn:
  # half the rounds each. Lines of the swapped half are renumbered, so that in
  # "times" 0 is this build's connect, 1 curl and 3 the baseline's connect.
  base_connect=("$base/bin/example" connect "$demo_host" "$demo_user" "$demo_password")
  mapfile -t base_disconnect < <(disconnect_of "$base")
  "$work/run_timed" $(((runs + 1) / 2)) -- "${connect[@]}" -- "${curl[@]}" -- "${disconnect[@]}" \
    -- "${base_connect[@]}" -- "${base_disconnect[@]}" >"$work/times"
  ((runs < 2)) || "$work/run_timed" $((runs / 2)) -- "${base_connect[@]}" -- "${curl[@]}" -- "${base_disconnect[@]}" \
    -- "${connect[@]}" -- "${disconnect[@]}" |
    awk '{ if ($1 == 0) $1 = 3; else if ($1 == 3) $1 = 0; else if ($1 == 2) $1 = 4; else if ($1 == 4) $1 = 2; print }' \
      >>"$work/times"
fi
echo " median of $runs runs each:"
report() {
  bench_report "$1" "$work/times" "$2"
  printf '  %-44s CPU    %8s ms\n' "" "$(bench_cpu_ms "$work/times" "$2")"
}
ratios() {
  echo "  ratio $1: time $(bench_ratio "$(bench_ms "$work/times" "$2")" "$(bench_ms "$work/times" 1)")" \
    "(goal: at most 1.5), CPU $(bench_ratio "$(bench_cpu_ms "$work/times" "$2")" "$(bench_cpu_ms "$work/times" 1)")" \
    "(goal: at most 1.5), peak memory" \
    "$(bench_ratio "$(bench_median "$work/times" "$2" maxrss_kib)" "$(bench_median "$work/times" 1 maxrss_kib)")" \
    "(goal: at most 1.3)"
}
report "example connect (agent + gateway)" 0
report "curl, the same HTTPS requests" 1
[[ -z "$base" ]] || report "example connect of $base" 3
ratios connect/curl 0
[[ -z "$base" ]] || ratios "of $base" 3

if ! command -v strace >/dev/null; then
  echo " (no strace: shared objects, files opened and system calls not counted)"
  exit 0
fi
echo " one traced run each:             shared objects   files opened (in /etc/ssl/certs)   system calls"
counts() {
  local label=$1
  shift
  read -r objects opened certs calls < <(bench_trace_counts "$@")
  printf '  %-32s %14s   %12s %-21s   %12s\n' "$label" "$objects" "$opened" "($certs)" "$calls"
}
counts "example connect" "$work/trace-connect" "${connect[@]}" -- "${disconnect[@]}"
counts "curl" "$work/trace-curl" "${curl[@]}"
[[ -z "$base" ]] || counts "example connect (base build)" "$work/trace-base" "${base_connect[@]}" -- "${base_disconnect[@]}"

# The floor: the libraries alone. A program that only loads the shared objects the
# traced connect loaded (its own code and the HTTP module left out) beside one that
# loads curl's: what connect pays for its libraries before any work of its own,
# added to curl's figures, gives the least its ratios can be.
mapfile -t connect_libraries < <(bench_libraries "$work/trace-connect")
mapfile -t curl_libraries < <(bench_libraries "$work/trace-curl")
"$work/run_timed" -r "$runs" -- "$work/load_only" "${connect_libraries[@]}" \
  -- "$work/load_only" "${curl_libraries[@]}" >"$work/floor"
echo " the libraries alone (loaded, no work), median of $runs runs each:"
bench_report "connect's ${#connect_libraries[@]} shared objects" "$work/floor" 0
printf '  %-44s CPU    %8s ms\n' "" "$(bench_cpu_ms "$work/floor" 0)"
bench_report "curl's ${#curl_libraries[@]} shared objects" "$work/floor" 1
printf '  %-44s CPU    %8s ms\n' "" "$(bench_cpu_ms "$work/floor" 1)"
floor() {
  awk -v curl="$(bench_median "$work/times" 1 "$1")" -v mine="$(bench_median "$work/floor" 0 "$1")" \
    -v theirs="$(bench_median "$work/floor" 1 "$1")" 'BEGIN { printf "%.2f", (curl + mine - theirs) / curl }'
}
echo "  floor of the ratio connect/curl from the libraries alone: time $(floor elapsed_ns)," \
  "CPU $(floor cpu_ns), peak memory $(floor maxrss_kib)"
