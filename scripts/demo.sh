#!/usr/bin/env bash
# Installs the dependencies, builds the command-line client and its modules, and
# runs it against the HTTPS test gateway and the agent stand-in of tests/peers with
# a bundled demo profile: first with the given arguments (none prints the usage
# line), then "hosts", "connect", "stats" and "disconnect". Everything runs in a
# private mount and network namespace (root, or sudo, for unshare only): the
# stand-ins listen on that namespace's loopback, /opt is private there and holds
# the temporary files and the client's home folder, and nothing is left running or
# written outside it. The checkout may lie anywhere, /tmp included.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
scripts/build.sh default example

echo "== Against the stand-ins (tests/peers/gateway_standin.py, tests/peers/agent_standin.py)"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" unshare --mount --net --propagation private scripts/demo_inside.sh "$@"
