#!/usr/bin/env python3
"""Writes a client profile with many host entries (about 320 bytes each) for the benchmarks.

    gen_hosts_profile.py OUT [HOSTS [FIRST]]   (default: 1000 hosts numbered from 0, about 320 KB)

FIRST numbers the hosts from there, so that several generated profiles hold
different hosts.
"""

import sys

HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<KestrelinkProfile>
  <ClientInitialization>
    <AutoConnectOnStart UserControllable="true">false</AutoConnectOnStart>
    <LocalLanAccess UserControllable="true">true</LocalLanAccess>
    <CertificateStoreLinux>Machine</CertificateStoreLinux>
  </ClientInitialization>
  <ServerList>
"""

ENTRY = """    <HostEntry>
      <HostName>Gateway {n:04d}</HostName>
      <HostAddress>gw{n:04d}.region{r}.example.net</HostAddress>
      <UserGroup>staff-{r}</UserGroup>
      <BackupServerList>
        <HostAddress>backup{n:04d}.example.net</HostAddress>
      </BackupServerList>
      <PrimaryProtocol>SSL</PrimaryProtocol>
    </HostEntry>
"""

TAIL = """  </ServerList>
</KestrelinkProfile>
"""


def main(argv):
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    hosts = int(argv[1]) if len(argv) > 1 else 1000
    first = int(argv[2]) if len(argv) > 2 else 0
    with open(argv[0], "w", encoding="utf-8") as out:
        out.write(HEAD)
        for n in range(first, first + hosts):
            out.write(ENTRY.format(n=n, r=n % 7))
        out.write(TAIL)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
