#!/usr/bin/env bash
# Adds the code-signing cases to a test PKI that tests/support/testpki.sh made,
# in its folder (which already holds codesign.pem/.key, a code signer under the
# intermediate):
#
#   codesignpki.sh PKI_DIR
#
#   codesign-nopurpose.pem/.key   CN "Test Code Signer", clientAuth only, under inter
#   codesign-noeku.pem/.key       CN "Test Code Signer", no extended key usage, under inter
#   other-root.pem/.key           a second self-signed root CA
#   other-signer.pem/.key         CN "Test Code Signer", codeSigning, under other-root
set -euo pipefail
testkeys=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../../peers/testkeys.py
cd "${1:?usage: codesignpki.sh PKI_DIR}"

cat > codesign-ext.cnf <<'CONF'
[ nopurpose_ext ]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth
[ noeku_ext ]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
[ codesign_ext ]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
[ root_ext ]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
CONF

quiet() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; "$@"; exit 1; }; }
# The keys are kept for later runs, beside the test peers' keys.
quiet /usr/bin/python3 "$testkeys" rsa:codesign-nopurpose.key rsa:codesign-noeku.key rsa:other-root.key \
  rsa:other-signer.key

# issue NAME CN EXT CA
issue() {
  quiet openssl req -new -key "$1.key" -out "$1.csr" -subj "/O=Test PKI/CN=$2"
  quiet openssl x509 -req -in "$1.csr" -CA "$4.pem" -CAkey "$4.key" -CAcreateserial -out "$1.pem" -days 825 \
    -sha256 -extfile codesign-ext.cnf -extensions "$3"
  rm -f "$1.csr"
}

issue codesign-nopurpose "Test Code Signer" nopurpose_ext inter
issue codesign-noeku "Test Code Signer" noeku_ext inter
quiet openssl req -new -x509 -key other-root.key -out other-root.pem -subj "/O=Other PKI/CN=Other Root CA" \
  -days 3650 -sha256 -config codesign-ext.cnf -extensions root_ext
issue other-signer "Test Code Signer" codesign_ext other-root
