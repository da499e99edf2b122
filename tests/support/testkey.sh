#!/usr/bin/env bash
# Writes a test key to FILE: an RSA key of 2048 bits or a P-256 key.
#
#   testkey.sh rsa|ec FILE
#
# The key of FILE's name and kind is made once and kept for later runs, beside the
# test peers' keys: in the folder that VQC_TEST_KEY_CACHE names, else
# "vqc-test-keys-UID" in the temporary folder. Making RSA keys is most of the time
# a test PKI takes, and every test process that needs one makes it anew. A folder
# that another user owns, or that others may write to, is not used: the key is then
# made for this run alone. Each kept file is written whole before it gets its name.
set -euo pipefail

kind=${1:?usage: testkey.sh rsa|ec FILE}
file=${2:?usage: testkey.sh rsa|ec FILE}
case $kind in
  rsa) make=(-algorithm RSA -pkeyopt rsa_keygen_bits:2048) ;;
  ec) make=(-algorithm EC -pkeyopt ec_paramgen_curve:P-256) ;;
  *) echo "testkey.sh: unknown kind $kind" >&2; exit 2 ;;
esac

cache=${VQC_TEST_KEY_CACHE:-${TMPDIR:-/tmp}/vqc-test-keys-$(id -u)}
mkdir -p -m 700 "$cache" 2>/dev/null || true
kept=
if [[ -d $cache && ! -L $cache && -O $cache && -z $(find "$cache" -maxdepth 0 -perm /022) ]]; then
  name=$(basename "$file")
  kept=$cache/pki-$kind-${name%.key}.pem
  if openssl pkey -in "$kept" -out "$file" >/dev/null 2>&1; then
    exit 0
  fi
fi

openssl genpkey "${make[@]}" -out "$file" >/dev/null 2>&1 || { echo "testkey.sh: openssl genpkey failed" >&2; exit 1; }
if [[ -n $kept ]]; then
  temporary=$(mktemp "$cache/.pki-XXXXXX") && cp "$file" "$temporary" && mv -f "$temporary" "$kept"
fi
