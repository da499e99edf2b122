#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the command-line client: first with
# the given arguments (none prints the usage line), then "hosts", "connect",
# "stats" and "disconnect" against the HTTPS test gateway and the agent stand-in
# of tests/peers with a bundled demo profile. The stand-ins run in a private mount
# and network namespace (root, or sudo, for unshare only): they listen on that
# namespace's loopback, /opt is private there and holds the temporary files, and
# nothing is left running or written outside it. The checkout may lie anywhere, /tmp included.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
scripts/build.sh default
build/bin/example "$@"

echo
echo "== Against the stand-ins (tests/peers/gateway_standin.py, tests/peers/agent_standin.py)"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" unshare --mount --net --propagation private scripts/demo_inside.sh
