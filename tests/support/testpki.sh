#!/usr/bin/env bash
# Makes a small test PKI with the openssl command, for the certificate, TLS and
# code-signing tests. Everything but the keys is generated anew into the given folder:
#
#   testpki.sh OUTDIR [OCSP_URL [SECOND_OCSP_URL]]
#
#   root.pem / root.key            self-signed root CA
#   inter.pem / inter.key          intermediate CA under the root (issues everything below)
#   server-valid.pem/.key          serverAuth, DNS gw.corp.example, *.corp.example, IP 10.1.2.3
#   server-expired, server-notyet, server-wrongname (DNS other.example),
#   server-wrongpurpose (clientAuth only), server-selfsigned (its own issuer),
#   server-tworesponders (names OCSP_URL, then SECOND_OCSP_URL)
#   client-rsa.pem/.key            clientAuth, RSA 2048
#   client-ec.pem/.key             clientAuth, EC P-256
#   client-rsa.p12                 client-rsa + inter + root, password "p12-secret"
#   client-rsa-legacy.p12          the same written with -legacy (certificates under 40-bit RC2, key under 3DES)
#   client-noku.pem/.key, .p12     clientAuth without a key-usage extension, EC P-256; .p12 password "p12-secret"
#   server-nul.pem/.key            serverAuth, its DNS name "gw.corp.example" hides a NUL and ".rogue.example"
#   codesign.pem/.key              codeSigning
#   ocsp-signer.pem/.key           OCSPSigning, delegated responder of inter
#   rogue-ca.pem, rogue-signer.pem/.key   an untrusted CA and an OCSPSigning responder under it
#   index.txt                      the intermediate's database (for openssl ocsp -index)
# Every other leaf names OCSP_URL (default http://127.0.0.1:8931/) as its responder;
# SECOND_OCSP_URL defaults to http://127.0.0.1:8932/.
set -euo pipefail
testkeys=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../peers/testkeys.py

out=${1:?usage: testpki.sh OUTDIR [OCSP_URL]}
ocsp_url=${2:-http://127.0.0.1:8931/}
second_ocsp_url=${3:-http://127.0.0.1:8932/}
mkdir -p "$out"
cd "$out"
mkdir -p newcerts
: > index.txt
echo 1000 > serial
echo 'unique_subject = no' > index.txt.attr

cat > ca.cnf <<CONF
[ ca ]
default_ca = inter
[ inter ]
dir = .
database = ./index.txt
new_certs_dir = ./newcerts
serial = ./serial
default_md = sha256
policy = any
copy_extensions = none
unique_subject = no
[ any ]
commonName = supplied
organizationName = optional
[ root_ext ]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ inter_ext ]
basicConstraints = critical, CA:true, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ server_ext ]
basicConstraints = CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:gw.corp.example, DNS:*.corp.example, IP:10.1.2.3
authorityInfoAccess = OCSP;URI:$ocsp_url
[ tworesponders_ext ]
basicConstraints = CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:gw.corp.example
authorityInfoAccess = OCSP;URI:$ocsp_url, OCSP;URI:$second_ocsp_url
[ wrongname_ext ]
basicConstraints = CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:other.example
authorityInfoAccess = OCSP;URI:$ocsp_url
[ wrongpurpose_ext ]
basicConstraints = CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = clientAuth
subjectAltName = DNS:gw.corp.example
authorityInfoAccess = OCSP;URI:$ocsp_url
[ client_ext ]
basicConstraints = CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = clientAuth
authorityInfoAccess = OCSP;URI:$ocsp_url
[ client_noku_ext ]
basicConstraints = CA:false
extendedKeyUsage = clientAuth
[ nulname_ext ]
basicConstraints = CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
# A DNS name of 30 bytes: "gw.corp.example", a NUL, ".rogue.example".
subjectAltName = DER:3020821e67772e636f72702e6578616d706c65002e726f6775652e6578616d706c65
[ codesign_ext ]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
[ ocsp_ext ]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = OCSPSigning
CONF

quiet() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; "$@"; exit 1; }; }

# The keys are kept for later runs, beside the test peers' keys; one call writes them all.
keys=()
for name in root inter server-valid server-expired server-notyet server-wrongname server-wrongpurpose \
  server-tworesponders server-nul server-selfsigned client-rsa codesign ocsp-signer rogue-ca rogue-signer; do
  keys+=("rsa:$name.key")
done
quiet /usr/bin/python3 "$testkeys" "${keys[@]}" ec:client-ec.key ec:client-noku.key

# self_signed NAME CN EXT
self_signed() {
  quiet openssl req -new -x509 -key "$1.key" -out "$1.pem" -subj "/O=Test PKI/CN=$2" -days 3650 \
    -config ca.cnf -extensions "$3" -sha256
}

# issue NAME CN EXT CA [START END]  (CA: the issuing pair's base name)
issue() {
  local name=$1 cn=$2 ext=$3 ca=$4
  quiet openssl req -new -key "$name.key" -out "$name.csr" -subj "/O=Test PKI/CN=$cn"
  local dates=(-days 825)
  if [[ $# -ge 6 ]]; then dates=(-startdate "$5" -enddate "$6"); fi
  quiet openssl ca -batch -config ca.cnf -name inter -cert "$ca.pem" -keyfile "$ca.key" -in "$name.csr" \
    -out "$name.pem" -extensions "$ext" -notext "${dates[@]}"
  rm -f "$name.csr"
}

self_signed root "Test Root CA" root_ext
issue inter "Test Intermediate CA" inter_ext root

issue server-valid gw.corp.example server_ext inter
issue server-expired gw.corp.example server_ext inter 20200101000000Z 20210101000000Z
issue server-notyet gw.corp.example server_ext inter 20900101000000Z 20910101000000Z
issue server-wrongname other.example wrongname_ext inter
issue server-wrongpurpose gw.corp.example wrongpurpose_ext inter
issue server-tworesponders gw.corp.example tworesponders_ext inter
issue server-nul gw.corp.example nulname_ext inter
quiet openssl req -new -x509 -key server-selfsigned.key -out server-selfsigned.pem -days 825 -sha256 \
  -subj "/O=Test PKI/CN=gw.corp.example" -addext "subjectAltName=DNS:gw.corp.example" \
  -addext "extendedKeyUsage=serverAuth" -addext "keyUsage=critical,digitalSignature,keyEncipherment"

issue client-rsa "Client RSA" client_ext inter
issue client-ec "Client EC" client_ext inter
cat inter.pem root.pem > chain.pem
quiet openssl pkcs12 -export -in client-rsa.pem -inkey client-rsa.key -certfile chain.pem \
  -passout pass:p12-secret -out client-rsa.p12
quiet openssl pkcs12 -export -legacy -in client-rsa.pem -inkey client-rsa.key -certfile chain.pem \
  -passout pass:p12-secret -out client-rsa-legacy.p12
issue client-noku "Client NoKU" client_noku_ext inter
quiet openssl pkcs12 -export -in client-noku.pem -inkey client-noku.key -certfile chain.pem \
  -passout pass:p12-secret -out client-noku.p12

issue codesign "Test Code Signer" codesign_ext inter
issue ocsp-signer "Test OCSP Responder" ocsp_ext inter

self_signed rogue-ca "Rogue CA" root_ext
quiet openssl req -new -key rogue-signer.key -out rogue-signer.csr -subj "/O=Rogue/CN=Rogue OCSP Responder"
quiet openssl x509 -req -in rogue-signer.csr -CA rogue-ca.pem -CAkey rogue-ca.key -CAcreateserial \
  -out rogue-signer.pem -days 825 -extfile ca.cnf -extensions ocsp_ext -sha256
rm -f rogue-signer.csr
