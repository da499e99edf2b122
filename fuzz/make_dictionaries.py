#!/usr/bin/env python3
"""Writes the libFuzzer dictionaries of the DER formats (fuzz/NAME.dict).

Each entry is a whole DER element a mutation can splice in: the object
identifiers of the format (tag, length and content) and a few headers and small
values. scripts/fuzz.sh passes fuzz/NAME.dict to the target NAME. The SCEP
dictionary also holds the transaction id of the fuzzer's request
(fuzz/fixtures/scep_reply/transaction.txt, from fuzz/make_scep_seeds.py).
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "peers"))

from scep_responder import OCTET, PRINTABLE, der, der_oid  # noqa: E402

PKCS7 = [
    ("pkcs7_data", "1.2.840.113549.1.7.1"),
    ("pkcs7_signed", "1.2.840.113549.1.7.2"),
    ("pkcs7_enveloped", "1.2.840.113549.1.7.3"),
    ("pkcs7_signed_and_enveloped", "1.2.840.113549.1.7.4"),
    ("pkcs7_digested", "1.2.840.113549.1.7.5"),
    ("pkcs7_encrypted", "1.2.840.113549.1.7.6"),
]
SIGNED_ATTRIBUTES = [
    ("content_type", "1.2.840.113549.1.9.3"),
    ("message_digest", "1.2.840.113549.1.9.4"),
    ("signing_time", "1.2.840.113549.1.9.5"),
]
ALGORITHMS = [
    ("rsa_encryption", "1.2.840.113549.1.1.1"),
    ("sha256_with_rsa", "1.2.840.113549.1.1.11"),
    ("ec_public_key", "1.2.840.10045.2.1"),
    ("prime256v1", "1.2.840.10045.3.1.7"),
    ("ecdsa_with_sha256", "1.2.840.10045.4.3.2"),
    ("sha1", "1.3.14.3.2.26"),
    ("sha256", "2.16.840.1.101.3.4.2.1"),
    ("aes_128_cbc", "2.16.840.1.101.3.4.1.2"),
    ("aes_256_cbc", "2.16.840.1.101.3.4.1.42"),
    ("des_ede3_cbc", "1.2.840.113549.3.7"),
    ("des_cbc", "1.3.14.3.2.7"),
    ("rc2_cbc", "1.2.840.113549.3.2"),
]
NAMES = [
    ("common_name", "2.5.4.3"),
    ("organization", "2.5.4.10"),
    ("basic_constraints", "2.5.29.19"),
    ("key_usage", "2.5.29.15"),
    ("subject_alt_name", "2.5.29.17"),
    ("crl_number", "2.5.29.20"),
]
PKCS12 = [
    ("key_bag", "1.2.840.113549.1.12.10.1.1"),
    ("shrouded_key_bag", "1.2.840.113549.1.12.10.1.2"),
    ("cert_bag", "1.2.840.113549.1.12.10.1.3"),
    ("crl_bag", "1.2.840.113549.1.12.10.1.4"),
    ("secret_bag", "1.2.840.113549.1.12.10.1.5"),
    ("safe_contents_bag", "1.2.840.113549.1.12.10.1.6"),
    ("x509_certificate", "1.2.840.113549.1.9.22.1"),
    ("sdsi_certificate", "1.2.840.113549.1.9.22.2"),
    ("x509_crl", "1.2.840.113549.1.9.23.1"),
    ("friendly_name", "1.2.840.113549.1.9.20"),
    ("local_key_id", "1.2.840.113549.1.9.21"),
    ("ms_csp_name", "1.3.6.1.4.1.311.17.1"),
    ("pbe_sha1_rc4_128", "1.2.840.113549.1.12.1.1"),
    ("pbe_sha1_rc4_40", "1.2.840.113549.1.12.1.2"),
    ("pbe_sha1_3des", "1.2.840.113549.1.12.1.3"),
    ("pbe_sha1_2des", "1.2.840.113549.1.12.1.4"),
    ("pbe_sha1_rc2_128", "1.2.840.113549.1.12.1.5"),
    ("pbe_sha1_rc2_40", "1.2.840.113549.1.12.1.6"),
    ("pbe_md5_des", "1.2.840.113549.1.5.3"),
    ("pbe_sha1_des", "1.2.840.113549.1.5.10"),
    ("pbe_sha1_rc2_64", "1.2.840.113549.1.5.11"),
    ("pbkdf2", "1.2.840.113549.1.5.12"),
    ("pbes2", "1.2.840.113549.1.5.13"),
    ("hmac_sha1", "1.2.840.113549.2.7"),
    ("hmac_sha256", "1.2.840.113549.2.9"),
]
SCEP = [
    ("scep_message_type", "2.16.840.1.113733.1.9.2"),
    ("scep_pki_status", "2.16.840.1.113733.1.9.3"),
    ("scep_fail_info", "2.16.840.1.113733.1.9.4"),
    ("scep_sender_nonce", "2.16.840.1.113733.1.9.5"),
    ("scep_recipient_nonce", "2.16.840.1.113733.1.9.6"),
    ("scep_transaction_id", "2.16.840.1.113733.1.9.7"),
]
DER = [
    ("sequence_long", b"\x30\x82"),
    ("sequence_indefinite", b"\x30\x80"),
    ("context0_indefinite", b"\xa0\x80"),
    ("context0_long", b"\xa0\x82"),
    ("end_of_contents", b"\x00\x00"),
    ("octets_long", b"\x04\x82"),
    ("null", b"\x05\x00"),
    ("empty_set", b"\x31\x00"),
    ("version_0", b"\x02\x01\x00"),
    ("version_1", b"\x02\x01\x01"),
    ("version_3", b"\x02\x01\x03"),
    ("x509_version_3", b"\xa0\x03\x02\x01\x02"),
    ("utc_time", b"\x17\x0d"),
    ("generalized_time", b"\x18\x0f"),
]
PKCS12_VALUES = [
    ("salt_8", b"\x04\x08"),
    ("iterations_1", b"\x02\x01\x01"),
    ("iterations_2048", b"\x02\x02\x08\x00"),
    ("bmp_string", b"\x1e"),
]
SCEP_VALUES = [
    ("message_type_certrep", der(PRINTABLE, b"3")),
    ("message_type_pkcsreq", der(PRINTABLE, b"19")),
    ("message_type_getcertinitial", der(PRINTABLE, b"20")),
    ("status_success", der(PRINTABLE, b"0")),
    ("status_failure", der(PRINTABLE, b"2")),
    ("status_pending", der(PRINTABLE, b"3")),
    ("fail_info_4", der(PRINTABLE, b"4")),
    ("fail_info_out_of_range", der(PRINTABLE, b"7")),
    ("nonce_header", bytes([OCTET, 16])),
]


def entries(oids, values):
    lines = ['oid_%s="%s"' % (name, escape(der_oid(dotted))) for name, dotted in oids]
    lines += ['%s="%s"' % (name, escape(value)) for name, value in values]
    return lines


def escape(data):
    return "".join("\\x%02x" % byte for byte in data)


def write(name, what, lines):
    with open(os.path.join(HERE, name + ".dict"), "w") as out:
        out.write("# Generated by fuzz/make_dictionaries.py: DER tokens of %s.\n" % what)
        out.write("\n".join(lines) + "\n")


def main():
    pkcs12 = entries(PKCS7 + PKCS12 + ALGORITHMS, DER + PKCS12_VALUES)
    write("cert_pkcs12", "PKCS#12 containers", pkcs12)
    write("pkcs12_ciphers", "PKCS#12 containers", pkcs12)
    write("cert_pkcs7", "PKCS#7 bundles and signed messages", entries(PKCS7 + SIGNED_ATTRIBUTES + ALGORITHMS + NAMES,
                                                                       DER))
    with open(os.path.join(HERE, "fixtures", "scep_reply", "transaction.txt")) as fixture:
        transaction = fixture.readline().strip()
    write("scep_reply", "SCEP replies",
          entries(SCEP + PKCS7 + SIGNED_ATTRIBUTES + ALGORITHMS,
                  DER + SCEP_VALUES + [("transaction_id", der(PRINTABLE, transaction.encode()))]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
