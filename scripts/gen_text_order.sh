#!/usr/bin/env bash
# Writes the linker scripts that place the code the everyday runs of "example"
# execute together at the front of its text (start-up, attach, state, stats,
# hosts, defaultHost, exit, and the program's side of connect and disconnect),
# and likewise in the HTTP module that connect loads, so that a run maps and
# faults in a few hundred kilobytes of code instead of the whole program and
# module. Run it on an optimised build after changes that move much code, and
# check the results in:
#
#     scripts/gen_text_order.sh [BUILD_DIR] [OUT] [MODULE_OUT]
#         (defaults: build, vpn/Api/apiDoc/examples/CLI/example-text-order.ld,
#          vpn/Common/Http/Module/http-module-text-order.ld; none below /tmp,
#          /opt or the home folder, which the namespace hides)
#
# Each run goes under callgrind against the test peers (the agent stand-in, and
# for connect the demo's HTTPS test gateway) in a private mount and network
# namespace, as the benchmarks do (root, or sudo, for unshare). The functions of
# the smallest run come first, then those the next smallest adds, and so on, so
# that each run's code lies in one stretch as far as the runs nest. The script
# names the functions' sections (each function has its own in an optimised
# build): a name the program no longer has matches nothing, and a function it
# does not name lies after the listed ones. Needs valgrind, objdump and ninja.
set -euo pipefail
source "$(dirname "$0")/../bench/bench_common.sh"
build=$(cd "${1:-build}" && pwd)
out=$(realpath -m "${2:-$bench_root/vpn/Api/apiDoc/examples/CLI/example-text-order.ld}")
module_out=$(realpath -m "${3:-$bench_root/vpn/Common/Http/Module/http-module-text-order.ld}")
bench_enter_namespace "$0" "$build" "$out" "$module_out"

cd "$bench_root"
source scripts/demo_env.sh
export PYTHONDONTWRITEBYTECODE=1
work=$(mktemp -d)
example=$build/bin/example
module=$build/bin/libvqc_http_module.so
profile_dir=/opt/varek/qorvelclient/vpn/profile
run=0

# traced ARGS...: one run of example under callgrind, into $work/callgrind.N.
traced() {
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/callgrind.$((run++))" \
    "$example" "$@" >/dev/null 2>"$work/valgrind.log" || {
    echo "example $* failed under callgrind:" >&2
    cat "$work/valgrind.log" >&2
    return 1
  }
}

trap bench_stop_standin EXIT
for scenario in '{"grant": "ui", "states": [{"state": 4}]}' \
  '{"grant": "ui", "states": [{"state": 1}], "stats_interval_ms": 60000}'; do
  rm -rf "$profile_dir"
  bench_start_standin "$scenario" "$work"
  traced state
  traced stats
  mkdir -p "$profile_dir"
  python3 bench/gen_hosts_profile.py "$profile_dir/hosts1000.xml" 1000
  traced state
  traced hosts
  traced defaultHost
  bench_stop_standin
done

# connect and disconnect against the demo's gateway and agent.
rm -rf "$profile_dir"
demo_install_profile
exec 3< <(exec python3 tests/peers/gateway_standin.py --scenario "$demo_gateway_scenario" \
  --workdir "$work/gateway" --trust-dir "$demo_trust_dir" --max-seconds 600 --announce)
gateway_pid=$!
trap 'bench_stop_standin; kill "$gateway_pid" 2>/dev/null || true' EXIT
read -r _ <&3
bench_start_standin "$demo_agent_scenario" "$work"
traced connect "$demo_host" "$demo_user" "$demo_password"
traced disconnect

python3 - "$build" "$example" "$out" "$module" "$module_out" "$work"/callgrind.* <<'EOF'
import collections, os, re, subprocess, sys

build, profiles = sys.argv[1], sys.argv[6:]
targets = [(os.path.realpath(sys.argv[2]), sys.argv[3]), (os.path.realpath(sys.argv[4]), sys.argv[5])]

# The functions of each object that each run executed. Callgrind names an object
# or a function once, in whichever line comes first, and then by its number.
runs = {program: [] for program, _ in targets}
for path in profiles:
    objects, functions, current = {}, {}, None
    executed = {program: set() for program in runs}
    for line in open(path, errors="replace"):
        match = re.match(r"(c?ob|c?fn)=(?:\((\d+)\))? ?(.*)", line.rstrip("\n"))
        if not match:
            continue
        kind, number, text = match.groups()
        table = objects if kind.endswith("ob") else functions
        if number is not None and text:
            table[number] = text
        name = table.get(number, "") if number is not None else text
        if kind == "ob":
            current = os.path.realpath(name) if name.startswith("/") else name
        elif kind == "fn" and current in executed and re.fullmatch(r"[A-Za-z_][\w.$]*", name):
            executed[current].add(name)
    for program in runs:
        runs[program].append(executed[program])


def sections_of(program):
    """The text sections of each function, from the objects and archives that
    link the program. A local function's name may be in several objects: all
    their sections are listed."""
    target = os.path.relpath(program, build)
    link = subprocess.run(["ninja", "-C", build, "-t", "commands", target], capture_output=True, text=True,
                          check=True).stdout.splitlines()[-1]
    inputs = sorted({os.path.join(build, word) for word in link.split() if word.endswith((".a", ".o"))})
    sections = collections.defaultdict(set)
    for line in subprocess.run(["objdump", "-t", *inputs], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        match = re.match(r"[0-9a-f]+ .{6}F (\.text\S*)\t[0-9a-f]+ (?:\.\w+ )?(\S+)$", line)
        if match:
            sections[match.group(2)].add(match.group(1))
    return sections


for program, out in targets:
    program_runs = sorted(runs[program], key=len)
    executed = set().union(*program_runs)
    sections = sections_of(program)
    order, placed = [], set()
    for name in sorted(executed, key=lambda name: ([name not in run for run in program_runs], name)):
        # Plain .text (a library built without a section per function) cannot be
        # placed, the static initialisers are placed together below, and the cold
        # parts of functions (a path a run rarely takes) stay with the cold code.
        for section in sorted(sections[name] - placed):
            if not re.match(r"\.text(\.startup.*|\.unlikely.*)?$", section):
                placed.add(section)
                order.append(section)
    if not order:
        sys.exit(f"no function sections found for {program}: an optimised build is needed")

    with open(out, "w") as stream:
        stream.write("/* Generated by scripts/gen_text_order.sh: the code that the everyday runs of example\n"
                     f"   execute in {os.path.basename(program)}, placed together at the front of its text. */\n"
                     "SECTIONS\n{\n"
                     # The code run at exit goes with the start-up code, before the
                     # text instead of after it.
                     "  .fini :\n  {\n    KEEP (*(SORT_NONE(.fini)))\n  }\n"
                     "  .text :\n  {\n"
                     # Every run executes the start-up files' code and the static
                     # initialisers, those of libraries built without a section per
                     # function too.
                     "    *crt1.o(.text)\n    *crtbegin*.o(.text)\n    *(.text.startup .text.startup.*)\n")
        stream.writelines(f"    *({section})\n" for section in order)
        # The rest as the linker's own script places it: the object keeps a single
        # .text section (valgrind, for one, names only the functions in it).
        stream.write("    *(.text.unlikely .text.*_unlikely .text.unlikely.*)\n"
                     "    *(.text.exit .text.exit.*)\n"
                     "    *(.text.startup .text.startup.*)\n"
                     "    *(.text.hot .text.hot.*)\n"
                     "    *(SORT(.text.sorted.*))\n"
                     "    *(.text .stub .text.* .gnu.linkonce.t.*)\n"
                     "    *(.gnu.warning)\n"
                     "  }\n}\nINSERT BEFORE .text;\n")
    print(f"{len(order)} sections of {len(executed)} functions from {len(program_runs)} runs in {out}")
EOF
