# The demo's set-up inside its private namespace, shared by scripts/demo_inside.sh
# and the benches (bench_enter_demo); sourced from the checkout's root.
#
# demo_private_opt          loopback up, a tmpfs over /opt that also holds the
#                           temporary files (TMPDIR); every entry of the
#                           machine's /opt but the demo's own names stays in sight
#                           through it (the checkout may lie below /opt).
# demo_private_home         a home folder of the client's own below the private
#                           /opt, for the files it keeps per user (~/.vpn,
#                           ~/.varek): the calling user's password-database entry
#                           and HOME point at it. The real home is left alone (the
#                           checkout may lie in it).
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

# The names the demo fills below /opt; the machine's entries of these names stay hidden.
demo_opt_names=" varek .varek gateway tmp home passwd "

demo_private_opt() {
  ip link set lo up
  local machine entry name
  # The machine's /opt, still reachable through this descriptor once it is covered.
  exec {machine}</opt
  mount -t tmpfs tmpfs /opt
  shopt -s dotglob nullglob
  for entry in "/proc/$$/fd/$machine"/*; do
    name=${entry##*/}
    if [[ $demo_opt_names == *" $name "* ]]; then
      continue
    elif [[ -L $entry ]]; then
      cp -P "$entry" "/opt/$name"
    elif [[ -d $entry ]]; then
      # As given: the canonical name of the source would be the covered /opt.
      mkdir "/opt/$name" && mount --no-canonicalize --rbind "$entry" "/opt/$name"
    else
      touch "/opt/$name" && mount --no-canonicalize --bind "$entry" "/opt/$name"
    fi
  done
  shopt -u dotglob nullglob
  exec {machine}<&-
  export TMPDIR=/opt/tmp PYTHONDONTWRITEBYTECODE=1
  mkdir -p "$TMPDIR"
}

demo_private_home() {
  local home=/opt/home uid
  uid=$(id -u)
  mkdir -p "$home"
  awk -F: -v OFS=: -v uid="$uid" -v home="$home" '$3 == uid { $6 = home; found = 1 } { print }
    END { if (!found) print "demo:x:" uid ":" uid "::" home ":/bin/sh" }' /etc/passwd > /opt/passwd
  mount --bind /opt/passwd /etc/passwd
  export HOME=$home
}

demo_install_profile() {
  mkdir -p /opt/varek/qorvelclient/vpn/profile
  cp tests/peers/profiles/demo.xml /opt/varek/qorvelclient/vpn/profile/
  echo '<KestrelinkLocalPolicy><BypassDownloader>true</BypassDownloader></KestrelinkLocalPolicy>' \
    > /opt/varek/qorvelclient/KestrelinkLocalPolicy.xml
}
