#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the test peers need.
# Idempotent: it refreshes the package lists and installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build clang lld libclang-rt-14-dev clang-format
  libssl-dev openssl libcurl4-openssl-dev libxml2-dev libxml2-utils
  libboost-dev libboost-regex-dev libglib2.0-dev libsystemd-dev libnss3-dev libnss3-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  gettext python3 python3-cryptography iproute2 util-linux procps dnsmasq-base
  tinyproxy scep zlib1g-dev
  dbus-daemon python3-gi gdb
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
