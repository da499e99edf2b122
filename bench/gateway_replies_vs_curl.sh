#!/usr/bin/env bash
# Times "example connect" against large gateway replies beside one curl process
# making the same HTTPS requests (as bench/connect_vs_curl.sh does for the demo's
# exchange). Two cases, each a first reply of the demo gateway made large:
#   form      a login form whose group list holds 10,000 groups;
#   message   a login form whose message is 1 MiB of text.
# The second reply ("complete") stays the demo's. Each round runs connect, curl,
# then "example disconnect" (untimed) so that the next connect starts disconnected.
# Prints per case the medians of wall time, CPU time and peak memory of both, and
# the ratios. Not a test: run it by hand.
#
#     bench/gateway_replies_vs_curl.sh [BUILD_DIR] [RUNS] [BASE_BUILD_DIR]   (defaults: build, 11)
#
# With BASE_BUILD_DIR the "example connect" of that build takes its turns too (each
# followed by its own untimed disconnect), so a change is measured before and after
# in the same run.
#
# Runs in a private mount and network namespace (root, or sudo, for unshare);
# nothing on the machine is touched. Needs cc and curl.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
build=$(cd "${1:-build}" && pwd)
runs=${2:-11}
base=${3:+$(cd "$3" && pwd)}
bench_enter_namespace "$0" "$build" "$runs" ${base:+"$base"}

bench_enter_demo
gateway_pid=
stop_all() {
  bench_stop_standin
  [[ -z "$gateway_pid" ]] || kill "$gateway_pid" 2>/dev/null || true
}
trap stop_all EXIT
bench_start_standin "$demo_agent_scenario" "$work"

# Writes the case's first reply to DIR/reply.xml and prints the demo gateway's
# scenario with that reply first, served again for every client.
large_reply_scenario() {
  python3 - "$demo_gateway_scenario" "$1" "$2" <<'EOF'
import json, os, sys
scenario_file, case, case_dir = sys.argv[1:]
if case == "form":
    groups = "".join("<option>group-%05d</option>" % n for n in range(10000))
    form = ('<form><select name="group_list" label="GROUP:">%s</select>'
            '<input type="text" name="username" label="Username:"/>'
            '<input type="password" name="password" label="Password:"/></form>' % groups)
    message = "Please enter your username and password."
else:
    form = ('<form><input type="text" name="username" label="Username:"/>'
            '<input type="password" name="password" label="Password:"/></form>')
    line = "This gateway's message of the day is long. "
    message = (line * (1024 * 1024 // len(line) + 1))[:1024 * 1024]
reply = ('<config-auth client="vpn" type="auth-request"><auth id="main"><message>%s</message>%s</auth>'
         '</config-auth>' % (message, form))
path = os.path.join(case_dir, "reply.xml")
with open(path, "w", encoding="utf-8") as out:
    out.write(reply)
scenario = json.load(open(scenario_file))
listener = scenario["listeners"][0]
listener["cycle"] = True
first = listener["responses"][0]
listener["responses"][0] = {"status": first["status"], "headers": first["headers"], "body_file": path}
print(json.dumps(scenario))
EOF
}

connect=("$build/bin/example" connect "$demo_host" "$demo_user" "$demo_password")
disconnect=("$build/bin/example" disconnect)
base_connect=("${base:-$build}/bin/example" connect "$demo_host" "$demo_user" "$demo_password")
base_disconnect=("${base:-$build}/bin/example" disconnect)
for case in form message; do
  dir=$work/$case
  mkdir -p "$dir/bodies"
  scenario=$(large_reply_scenario "$case" "$dir")
  events=$dir/gateway-events
  exec 3< <(exec python3 tests/peers/gateway_standin.py --scenario "$scenario" --workdir "$dir/gateway" \
    --events "$events" --trust-dir "$demo_trust_dir" --max-seconds 3600 --announce)
  gateway_pid=$!
  read -r _ <&3

  "${connect[@]}" >/dev/null
  "${disconnect[@]}" >/dev/null
  count=$(grep -c '"event": "request"' "$events")
  mapfile -t curl_args < <(python3 bench/curl_from_requests.py "$events" 0 "$count" "$dir/bodies" \
    "$demo_trust_dir/gateway-test-ca.pem" "$demo_host" 127.0.0.1)
  curl=(curl "${curl_args[@]}")
  "${curl[@]}"
  connect_pattern=$(python3 bench/curl_from_requests.py --pattern "$events" 0 "$count")
  curl_pattern=$(python3 bench/curl_from_requests.py --pattern "$events" "$count" "$count")
  echo "== $case: a first reply of $(stat -c %s "$dir/reply.xml") bytes; connect makes $count HTTPS requests" \
    "on connections [$connect_pattern], curl [$curl_pattern]"
  if [[ "$connect_pattern" != "$curl_pattern" ]]; then
    echo "curl does not make the same connections as connect" >&2
    exit 1
  fi

  # Lines: 0 this build's connect, 1 curl, 2 its disconnect, 3 the baseline's
  # connect, 4 its disconnect (the baseline's turns only with BASE_BUILD_DIR).
  commands=(-- "${connect[@]}" -- "${curl[@]}" -- "${disconnect[@]}")
  [[ -z "$base" ]] || commands+=(-- "${base_connect[@]}" -- "${base_disconnect[@]}")
  "$work/run_timed" "$runs" "${commands[@]}" >"$dir/times"
  echo " median of $runs runs each:"
  for k in 0 1 ${base:+3}; do
    label=$([[ $k == 0 ]] && echo "example connect" || { [[ $k == 1 ]] && echo "curl, the same requests"; } ||
      echo "example connect of $base")
    printf '  %-40s wall %8s ms   CPU %8s ms   peak memory %6s MiB\n' "$label" "$(bench_ms "$dir/times" "$k")" \
      "$(bench_cpu_ms "$dir/times" "$k")" "$(bench_mib "$dir/times" "$k")"
  done
  for k in 0 ${base:+3}; do
    echo "  ratio $([[ $k == 0 ]] && echo "connect/curl" || echo "baseline/curl"):" \
      "wall $(bench_ratio "$(bench_ms "$dir/times" "$k")" "$(bench_ms "$dir/times" 1)")," \
      "CPU $(bench_ratio "$(bench_cpu_ms "$dir/times" "$k")" "$(bench_cpu_ms "$dir/times" 1)")" \
      "(goal: at most 2), peak memory" \
      "$(bench_ratio "$(bench_median "$dir/times" "$k" maxrss_kib)" "$(bench_median "$dir/times" 1 maxrss_kib)")" \
      "(goal: at most 1.5)"
  done
  kill "$gateway_pid" 2>/dev/null || true
  wait "$gateway_pid" 2>/dev/null || true
  gateway_pid=
  exec 3<&-
done
