#!/usr/bin/env bash
# The namespace half of scripts/demo.sh: loopback up, a private /opt that also
# holds the temporary files and the client's home folder, the demo profile in
# place, then the client's commands against the stand-ins: the HTTPS test gateway
# on 127.0.0.1:443 (its test CA trusted inside the namespace only) and the agent
# stand-in. First "example" with this script's arguments (whatever its exit
# status, the demo goes on), then "hosts", "connect", "stats" and "disconnect".
# /tmp is left as it is and the machine's entries of /opt stay in sight: the
# checkout may lie below either.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/demo_env.sh

demo_private_opt
demo_private_home
demo_install_profile

python3 tests/peers/gateway_standin.py --scenario "$demo_gateway_scenario" --workdir /opt/gateway \
  --trust-dir "$demo_trust_dir" --max-seconds 60 -- \
  python3 tests/peers/with_standin.py --set "$demo_agent_scenario" \
  --max-seconds 60 \
  -- sh -c 'echo "\$ example $*"' sh "$@" -- build/bin/example "$@" \
  -- sh -c 'echo; echo "\$ example hosts"' -- build/bin/example hosts \
  -- sh -c "echo; echo '\$ example connect $demo_host $demo_user $demo_password'" \
  -- build/bin/example connect "$demo_host" "$demo_user" "$demo_password" \
  -- sh -c 'echo; echo "\$ example stats"' -- build/bin/example stats \
  -- sh -c 'echo; echo "\$ example disconnect"' -- build/bin/example disconnect
