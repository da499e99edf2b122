#!/usr/bin/env bash
# Regenerates the seed corpora of the certificate fuzzers from a fresh test PKI
# (tests/support/testpki.sh) with the openssl command. Every PKCS#12 container
# has the password the fuzzers use ("secret") unless its name says otherwise.
#
#   cert_x509       a few certificates as DER
#   cert_pkcs7      certificate bundles (with and without a CRL, BER and DER), a
#                   signed message, an enveloped one (a type the bundle refuses)
#   cert_pkcs12     containers as exported by default and with -legacy, and the
#                   forms mutations get further in: nothing encrypted (the
#                   fuzzer makes the MAC anew), no key, a key with a friendly
#                   name; and no MAC, another password
#   pkcs12_ciphers  containers under each cipher the check tells apart
#
# Most containers use one iteration, so that the fuzzers spend their time in the
# parsers rather than in key derivation ("-iter" also sets the MAC's count, so it
# comes before "-nomac").
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
../tests/support/testpki.sh "$work" >/dev/null
corpus=$PWD/corpus
rm -rf "$corpus/cert_x509" "$corpus/cert_pkcs7" "$corpus/cert_pkcs12" "$corpus/pkcs12_ciphers"
mkdir -p "$corpus/cert_x509" "$corpus/cert_pkcs7" "$corpus/cert_pkcs12" "$corpus/pkcs12_ciphers"
cd "$work"

for name in server-valid client-ec inter; do
  openssl x509 -in "$name.pem" -outform DER -out "$corpus/cert_x509/$name.der"
done

p7=$corpus/cert_pkcs7
openssl crl2pkcs7 -nocrl -certfile server-valid.pem -certfile chain.pem -outform DER -out "$p7/chain.p7b"
openssl crl2pkcs7 -nocrl -certfile client-ec.pem -outform DER -out "$p7/one.p7b"
openssl ca -batch -config ca.cnf -name inter -cert inter.pem -keyfile inter.key -gencrl -crldays 30 \
  -out inter.crl 2>/dev/null
openssl crl2pkcs7 -in inter.crl -certfile chain.pem -outform DER -out "$p7/chain-and-crl.p7b"
openssl crl2pkcs7 -in inter.crl -outform DER -out "$p7/crl-only.p7b"
printf 'signed content' > content.txt
openssl cms -sign -binary -nodetach -in content.txt -signer server-valid.pem -inkey server-valid.key \
  -certfile inter.pem -outform DER -out "$p7/signed.p7"
openssl cms -sign -binary -nodetach -stream -in content.txt -signer client-ec.pem -inkey client-ec.key \
  -outform DER -out "$p7/signed-ber.p7"
openssl cms -encrypt -binary -aes256 -in content.txt -outform DER -out "$p7/enveloped.p7" client-rsa.pem

# export OUT [openssl pkcs12 -export options...]
export_p12() {
  local out=$1
  shift
  openssl pkcs12 -export "$@" -out "$out"
}
p12=$corpus/cert_pkcs12
export_p12 "$p12/client-ec.p12" -in client-ec.pem -inkey client-ec.key -certfile chain.pem -passout pass:secret
export_p12 "$p12/legacy.p12" -legacy -iter 1 -in client-rsa.pem -inkey client-rsa.key -certfile chain.pem \
  -passout pass:secret
export_p12 "$p12/nomac.p12" -iter 1 -nomac -in client-ec.pem -inkey client-ec.key -certfile chain.pem \
  -passout pass:secret
export_p12 "$p12/plain.p12" -keypbe NONE -certpbe NONE -iter 1 -in client-ec.pem -inkey client-ec.key \
  -certfile chain.pem -passout pass:secret
export_p12 "$p12/plain-rsa-named.p12" -keypbe NONE -certpbe NONE -iter 1 -name "fuzz client" -caname inter \
  -in client-rsa.pem -inkey client-rsa.key -certfile inter.pem -passout pass:secret
export_p12 "$p12/no-key.p12" -nokeys -certpbe NONE -iter 1 -in client-ec.pem -certfile chain.pem -passout pass:secret
export_p12 "$p12/3des.p12" -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1 -iter 1 -in client-ec.pem \
  -inkey client-ec.key -passout pass:secret
export_p12 "$p12/other-password.p12" -iter 1 -in client-ec.pem -inkey client-ec.key -passout pass:other

ciphers=$corpus/pkcs12_ciphers
export_p12 "$ciphers/aes.p12" -iter 1 -in client-ec.pem -inkey client-ec.key -passout pass:secret
export_p12 "$ciphers/des-certs.p12" -legacy -certpbe DES-CBC -keypbe PBE-SHA1-3DES -iter 1 -in client-ec.pem \
  -inkey client-ec.key -passout pass:secret
export_p12 "$ciphers/rc2-40-key.p12" -legacy -certpbe AES-256-CBC -keypbe PBE-SHA1-RC2-40 -iter 1 \
  -in client-ec.pem -inkey client-ec.key -passout pass:secret
export_p12 "$ciphers/rc4-40-key.p12" -legacy -certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-RC4-40 -iter 1 \
  -in client-ec.pem -inkey client-ec.key -passout pass:secret
export_p12 "$ciphers/legacy.p12" -legacy -iter 1 -in client-ec.pem -inkey client-ec.key -passout pass:secret
export_p12 "$ciphers/rc2-128-certs.p12" -legacy -certpbe PBE-SHA1-RC2-128 -keypbe AES-128-CBC -iter 1 \
  -in client-ec.pem -inkey client-ec.key -passout pass:secret
export_p12 "$ciphers/plain.p12" -nomac -keypbe NONE -certpbe NONE -in client-ec.pem -inkey client-ec.key \
  -passout pass:secret
