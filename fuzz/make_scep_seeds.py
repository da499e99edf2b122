#!/usr/bin/env python3
"""Regenerates the seed corpus of the SCEP reply fuzzer and the request it answers.

The fuzzer reads its request from fuzz/fixtures/scep_reply: the CA's certificate
("ca.pem"), the requester's self-signed certificate and key ("client.pem",
"client.key") and "transaction.txt" (the transaction id, then the sender nonce in
hexadecimal). The seeds in fuzz/corpus/scep_reply are CertRep messages for that
request, written with the test SCEP responder's own code
(tests/peers/scep_responder.py): SUCCESS with the issued certificate enveloped to
the requester, PENDING, FAILURE with each failInfo, and the faulty replies the
responder's modes make (another transaction id or nonce, no signer, a stranger's
signature), plus a few the reader must refuse on the way (a wrong message type, a
missing transaction id, content not enveloped or enveloped for someone else).

Certificates are valid for a hundred years, so the seeds keep verifying.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "peers"))

import scep_responder as scep  # noqa: E402
from cryptography.hazmat.primitives import serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import rsa  # noqa: E402

CENTURY = 36500
TRANSACTION_ID = "FUZZ0123456789ABCDEF0123456789AB"


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def main():
    fixture = os.path.join(HERE, "fixtures", "scep_reply")
    corpus = os.path.join(HERE, "corpus", "scep_reply")
    os.makedirs(fixture, exist_ok=True)
    os.makedirs(corpus, exist_ok=True)
    for name in os.listdir(corpus):
        os.remove(os.path.join(corpus, name))

    ca_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    ca = scep.make_cert(scep.name("Fuzz SCEP CA"), ca_key, scep.name("Fuzz SCEP CA"), ca_key, True, days=CENTURY)
    stranger_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    stranger = scep.make_cert(scep.name("Fuzz SCEP CA"), stranger_key, scep.name("Fuzz SCEP CA"), stranger_key, True,
                              days=CENTURY)
    # The requester's key is small: the fuzzer deciphers with it on every run.
    client_key = rsa.generate_private_key(public_exponent=65537, key_size=1024)
    client = scep.make_cert(scep.name("fuzz client"), client_key, scep.name("fuzz client"), client_key, False,
                            days=CENTURY)
    other_key = rsa.generate_private_key(public_exponent=65537, key_size=1024)
    other = scep.make_cert(scep.name("someone else"), other_key, scep.name("someone else"), other_key, False,
                           days=CENTURY)
    issued = scep.make_cert(scep.name("fuzz client"), client_key, ca.subject, ca_key, False, days=CENTURY)
    nonce = os.urandom(16)

    write(os.path.join(fixture, "ca.pem"), ca.public_bytes(serialization.Encoding.PEM))
    write(os.path.join(fixture, "client.pem"), client.public_bytes(serialization.Encoding.PEM))
    write(os.path.join(fixture, "client.key"),
          client_key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                   serialization.NoEncryption()))
    write(os.path.join(fixture, "transaction.txt"), (TRANSACTION_ID + "\n" + nonce.hex() + "\n").encode())

    def attributes(status, fail_info=None, transaction=TRANSACTION_ID, recipient_nonce=nonce, message_type=b"3"):
        attrs = [(scep.OID_MSGTYPE, scep.der(scep.PRINTABLE, message_type)),
                 (scep.OID_STATUS, scep.der(scep.PRINTABLE, status.encode())),
                 (scep.OID_SENDER_NONCE, scep.der(scep.OCTET, os.urandom(16))),
                 (scep.OID_RECIPIENT_NONCE, scep.der(scep.OCTET, recipient_nonce))]
        if transaction is not None:
            attrs.append((scep.OID_TRANSID, scep.der(scep.PRINTABLE, transaction.encode())))
        if fail_info is not None:
            attrs.append((scep.OID_FAILINFO, scep.der(scep.PRINTABLE, fail_info.encode())))
        return attrs

    issued_and_ca = scep.envelope_to(client, scep.certs_only([issued, ca]))
    seeds = {
        "success": scep.signed_reply(issued_and_ca, attributes("0"), ca, ca_key),
        "success-issued-only": scep.signed_reply(scep.envelope_to(client, scep.certs_only([issued])),
                                                 attributes("0"), ca, ca_key),
        "success-for-someone-else": scep.signed_reply(scep.envelope_to(other, scep.certs_only([issued])),
                                                      attributes("0"), ca, ca_key),
        "success-not-enveloped": scep.signed_reply(scep.certs_only([issued, ca]), attributes("0"), ca, ca_key),
        "pending": scep.signed_reply(None, attributes("3"), ca, ca_key),
        "failure-bad-info": scep.signed_reply(None, attributes("2", "7"), ca, ca_key),
        "wrong-nonce": scep.signed_reply(issued_and_ca, attributes("0", recipient_nonce=os.urandom(16)), ca, ca_key),
        "wrong-txid": scep.signed_reply(issued_and_ca, attributes("0", transaction=TRANSACTION_ID[::-1]), ca, ca_key),
        "no-txid": scep.signed_reply(issued_and_ca, attributes("0", transaction=None), ca, ca_key),
        "wrong-message-type": scep.signed_reply(issued_and_ca, attributes("0", message_type=b"19"), ca, ca_key),
        "unsigned": scep.signed_reply(issued_and_ca, attributes("0"), ca, ca_key, with_signer=False),
        "stranger": scep.signed_reply(issued_and_ca, attributes("0"), stranger, stranger_key),
        "certs-only": scep.certs_only([ca]),
    }
    for fail_info in range(5):
        seeds["failure-%d" % fail_info] = scep.signed_reply(None, attributes("2", str(fail_info)), ca, ca_key)
    for name, data in seeds.items():
        write(os.path.join(corpus, name), data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
