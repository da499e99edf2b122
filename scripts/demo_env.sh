# The demo's set-up inside its private namespace, shared by scripts/demo_inside.sh
# and bench/connect_vs_curl.sh; sourced from the checkout's root.
#
# demo_private_opt          loopback up, a tmpfs over /opt that also holds the
#                           temporary files (TMPDIR).
# demo_install_profile      the demo profile in the client's profile folder, and a
#                           local policy that skips the downloader (the demo has
#                           none: the client hands the session to the agent itself).
# The gateway stand-in's scenario, the agent stand-in's answer to the connect
# notice, the CA folder the client trusts, and the demo user are the variables below.

demo_gateway_scenario=tests/peers/profiles/demo_gateway.json
demo_trust_dir=/opt/.varek/certificates/ca
demo_agent_scenario='{"connect_host":[{"answer":"continue","primary":"127.0.0.1"}]}'
demo_host=vpn.example.test
demo_user=demo
demo_password=demo-password

demo_private_opt() {
  ip link set lo up
  mount -t tmpfs tmpfs /opt
  export TMPDIR=/opt/tmp PYTHONDONTWRITEBYTECODE=1
  mkdir -p "$TMPDIR"
}

demo_install_profile() {
  mkdir -p /opt/varek/qorvelclient/vpn/profile
  cp tests/peers/profiles/demo.xml /opt/varek/qorvelclient/vpn/profile/
  echo '<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>' \
    > /opt/varek/qorvelclient/KestrelinkLocalPolicy.xml
}
