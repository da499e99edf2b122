# Helpers of the command benchmarks (attach_state.sh, hosts_vs_xmllint.sh); sourced.
#
# bench_enter_namespace SCRIPT ARGS...  re-runs SCRIPT inside a private mount and
#     network namespace (root, or sudo, for unshare) with loopback up, a private
#     /opt that holds the temporary files (TMPDIR) and a home folder of the
#     client's own (demo_private_opt and demo_private_home of
#     scripts/demo_env.sh), so the fixed install paths and the agent port are used
#     without touching the machine. Only what a bench fills is covered: /tmp, the
#     real home and the machine's entries of /opt stay in sight, and the checkout
#     and the builds may lie below any of them.
# bench_compile_helpers DIR   builds run_timed and minimal_agent_client into DIR.
# bench_median FILE K FIELD   median of FIELD ("elapsed_ns", "cpu_ns" or
#     "maxrss_kib") of command K's lines in run_timed's output FILE.
# bench_report LABEL FILE K   prints LABEL's median time (ms) and peak memory (MiB).
# bench_ratio A B             A / B with two decimals.
# bench_cpu_ms FILE K         command K's median CPU time (ms).
# bench_trace_counts DIR COMMAND... [-- AFTER...]   runs COMMAND once with
#     LD_DEBUG=files and twice under strace (each run followed by AFTER, untraced),
#     and prints "OBJECTS OPENED CERTS SYSCALLS": the shared objects loaded, the
#     files opened, those of them in /etc/ssl/certs, and the system calls made
#     (child processes and threads included).

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$bench_root/scripts/demo_env.sh"

bench_enter_namespace() {
  local script=$1
  shift
  if [[ -n "${VQC_BENCH_INSIDE:-}" ]]; then
    demo_private_opt
    demo_private_home
    return 0
  fi
  local sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  exec "${sudo_cmd[@]}" env VQC_BENCH_INSIDE=1 unshare --mount --net --propagation private "$script" "$@"
}

bench_compile_helpers() {
  local dir=$1
  cc -O2 -Wall -Wextra -o "$dir/run_timed" "$bench_root/bench/run_timed.c"
  cc -O2 -Wall -Wextra -o "$dir/minimal_agent_client" "$bench_root/bench/minimal_agent_client.c"
  cc -O2 -Wall -Wextra -o "$dir/load_only" "$bench_root/bench/load_only.c"
}

# bench_enter_demo   inside the namespace: goes to the checkout's root, installs the
#     demo's profile and local policy (scripts/demo_env.sh), and sets work to a new
#     scratch folder holding the compiled helpers.
bench_enter_demo() {
  cd "$bench_root"
  demo_install_profile
  work=$(mktemp -d)
  bench_compile_helpers "$work"
}

# bench_libraries DIR   the shared objects a traced run of bench_trace_counts DIR
#     loaded, one per line, without the project's own (libvqc_*) and the C
#     library and loader every program has.
bench_libraries() {
  cat "$1"/ld.* | sed -n 's/.*file=\([^ ]*\) \[0\];  generating link map/\1/p' |
    grep -vE '(^|/)(libvqc_[^/]*|libc\.so\.6|ld-linux[^/]*)$' | sort -u
}

bench_median() {
  local file=$1 k=$2 field=$3
  awk -v k="$k" -v f="$field" '$1 == k { for (i = 2; i < NF; i++) if ($i == f) print $(i + 1) }' "$file" |
    sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) { print "nan"; exit }
      if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

bench_ms() {
  awk -v ns="$(bench_median "$1" "$2" elapsed_ns)" 'BEGIN { printf "%.2f", ns / 1e6 }'
}

bench_cpu_ms() {
  awk -v ns="$(bench_median "$1" "$2" cpu_ns)" 'BEGIN { printf "%.2f", ns / 1e6 }'
}

bench_mib() {
  awk -v kib="$(bench_median "$1" "$2" maxrss_kib)" 'BEGIN { printf "%.1f", kib / 1024 }'
}

bench_report() {
  local label=$1 file=$2 k=$3
  printf '  %-44s median %8s ms   peak memory %6s MiB\n' "$label" "$(bench_ms "$file" "$k")" "$(bench_mib "$file" "$k")"
}

bench_ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "nan" }'
}

# Starts the agent stand-in with the scenario JSON and waits for its ready file.
# Sets bench_standin_pid.
bench_start_standin() {
  local scenario=$1 dir=$2
  rm -f "$dir/ready"
  python3 "$bench_root/tests/peers/agent_standin.py" --set "$scenario" --max-seconds 900 \
    --ready-file "$dir/ready" --events "$dir/events" >/dev/null &
  bench_standin_pid=$!
  local waited=0
  until [[ -e "$dir/ready" ]]; do
    if ! kill -0 "$bench_standin_pid" 2>/dev/null || ((waited++ > 3000)); then
      echo "agent stand-in did not start" >&2
      return 1
    fi
    sleep 0.01
  done
}

bench_stop_standin() {
  kill "$bench_standin_pid" 2>/dev/null || true
  wait "$bench_standin_pid" 2>/dev/null || true
}

bench_trace_counts() {
  local dir=$1
  shift
  local command=() after=()
  while (($#)) && [[ $1 != -- ]]; do
    command+=("$1")
    shift
  done
  (($# == 0)) || { shift; after=("$@"); }
  mkdir -p "$dir"
  LD_DEBUG=files LD_DEBUG_OUTPUT="$dir/ld" "${command[@]}" >/dev/null
  ((${#after[@]} == 0)) || "${after[@]}" >/dev/null
  strace -f -qq -z -o "$dir/opens" -e trace=open,openat,openat2 "${command[@]}" >/dev/null
  ((${#after[@]} == 0)) || "${after[@]}" >/dev/null
  strace -f -c -o "$dir/calls" "${command[@]}" >/dev/null
  ((${#after[@]} == 0)) || "${after[@]}" >/dev/null
  echo "$(cat "$dir"/ld.* | grep -c 'generating link map')" \
    "$(grep -cE 'open(at2?)?\(' "$dir/opens")" \
    "$(grep -E 'open(at2?)?\(' "$dir/opens" | grep -c '"/etc/ssl/certs')" \
    "$(awk '$NF == "total" { print $4 }' "$dir/calls")"
}
