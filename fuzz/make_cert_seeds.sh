#!/usr/bin/env bash
# Regenerates the seed corpora of the certificate fuzzers from a fresh test PKI
# (tests/support/testpki.sh): a few certificates as DER, a PKCS#7 chain and a
# PKCS#12 container with the password the fuzzer uses ("secret").
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
../tests/support/testpki.sh "$work" >/dev/null
mkdir -p corpus/cert_x509 corpus/cert_pkcs7 corpus/cert_pkcs12
for name in server-valid client-ec inter; do
  openssl x509 -in "$work/$name.pem" -outform DER -out "corpus/cert_x509/$name.der"
done
openssl crl2pkcs7 -nocrl -certfile "$work/server-valid.pem" -certfile "$work/chain.pem" -outform DER \
  -out corpus/cert_pkcs7/chain.p7b
openssl pkcs12 -export -in "$work/client-ec.pem" -inkey "$work/client-ec.key" -certfile "$work/chain.pem" \
  -passout pass:secret -out corpus/cert_pkcs12/client-ec.p12
