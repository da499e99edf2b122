#!/usr/bin/env bash
# The namespace half of scripts/demo.sh: loopback up, a private /opt that also
# holds the temporary files, the demo profile in place, then the client's commands
# against the stand-ins: the HTTPS test gateway on 127.0.0.1:443 (its test CA
# trusted inside the namespace only) and the agent stand-in. /tmp is left as it
# is: the checkout may lie below it.
set -euo pipefail
cd "$(dirname "$0")/.."

ip link set lo up
mount -t tmpfs tmpfs /opt
export TMPDIR=/opt/tmp PYTHONDONTWRITEBYTECODE=1
mkdir -p "$TMPDIR" /opt/varek/qorvelclient/vpn/profile
cp tests/peers/profiles/demo.xml /opt/varek/qorvelclient/vpn/profile/

python3 tests/peers/gateway_standin.py --scenario tests/peers/profiles/demo_gateway.json --workdir /opt/gateway \
  --trust-dir /opt/.varek/certificates/ca --max-seconds 60 -- \
  python3 tests/peers/with_standin.py --set '{"connect_host":[{"answer":"continue","primary":"127.0.0.1"}]}' \
  --max-seconds 60 \
  -- sh -c 'echo "\$ example hosts"' -- build/bin/example hosts \
  -- sh -c 'echo; echo "\$ example connect vpn.example.test demo demo-password"' \
  -- build/bin/example connect vpn.example.test demo demo-password \
  -- sh -c 'echo; echo "\$ example stats"' -- build/bin/example stats \
  -- sh -c 'echo; echo "\$ example disconnect"' -- build/bin/example disconnect
