#!/usr/bin/env python3
"""A scripted SCEP certificate authority for the tests of the SCEP client library.

It serves GetCACaps, GetCACert and PKIOperation (GET with a Base64 message, or
POST) over HTTP/1.0 on 127.0.0.1:--port (inside the test's private network
namespace), or over TLS with --tls. It makes its own CA (and TLS server
certificate for --tls-name and 127.0.0.1) in --workdir at start, writes
"ca.pem" there, prints "ready" once it listens and stops after --max-seconds.

It reads requests and writes replies with its own small DER code and the
cryptography package, never with the library under test. The --mode says how
PKIOperation requests are answered:
  success        SUCCESS with a certificate issued from the request's PKCS#10
  pending:N      PENDING to the first N messages of a transaction, then SUCCESS
                 (a message after the first must be a GetCertInitial)
  failure:F      FAILURE with failInfo F
  wrong-nonce    SUCCESS whose recipientNonce is not the request's senderNonce
  wrong-txid     SUCCESS under another transaction id
  prefix-txid    SUCCESS under the first half of the request's transaction id
  empty-txid     SUCCESS under an empty transaction id
  unsigned       a SignedData with the reply as content but no signer
  stranger       SUCCESS signed by a certificate the CA never issued
  silence        no answer at all (the connection stays open)
  endless        an answer whose body never ends
Every PKIOperation request is appended to --log as one JSON line (message type,
transaction id, sender nonce, challenge password).
"""

import argparse
import base64
import datetime
import hashlib
import json
import os
import signal
import ssl
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.ciphers import Cipher, modes
from cryptography.x509.oid import NameOID

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:  # older cryptography
    from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES

import testkeys

# --- DER -------------------------------------------------------------------

SEQUENCE, SET, INTEGER, OCTET, OID, NULL, PRINTABLE, UTF8 = 0x30, 0x31, 0x02, 0x04, 0x06, 0x05, 0x13, 0x0C


def der(tag, content):
    length = len(content)
    if length < 0x80:
        head = bytes([length])
    else:
        size = (length.bit_length() + 7) // 8
        head = bytes([0x80 | size]) + length.to_bytes(size, "big")
    return bytes([tag]) + head + content


def der_oid(dotted):
    parts = [int(p) for p in dotted.split(".")]
    body = bytes([parts[0] * 40 + parts[1]])
    for part in parts[2:]:
        chunk = [part & 0x7F]
        part >>= 7
        while part:
            chunk.insert(0, 0x80 | (part & 0x7F))
            part >>= 7
        body += bytes(chunk)
    return der(OID, body)


def der_int(value):
    return der(INTEGER, value.to_bytes(value.bit_length() // 8 + 1, "big", signed=False))


def read(data, pos=0):
    """(tag, content start, content end) of the element at pos."""
    tag = data[pos]
    length = data[pos + 1]
    pos += 2
    if length & 0x80:
        size = length & 0x7F
        length = int.from_bytes(data[pos:pos + size], "big")
        pos += size
    return tag, pos, pos + length


def children(data, start, end):
    items, pos = [], start
    while pos < end:
        tag, cstart, cend = read(data, pos)
        items.append((tag, cstart, cend, data[pos:cend]))
        pos = cend
    return items


def oid_text(content):
    first = content[0]
    parts, value = [first // 40, first % 40], 0
    for byte in content[1:]:
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            parts.append(value)
            value = 0
    return ".".join(str(p) for p in parts)


# --- Object identifiers ------------------------------------------------------

OID_DATA, OID_SIGNED, OID_ENVELOPED = "1.2.840.113549.1.7.1", "1.2.840.113549.1.7.2", "1.2.840.113549.1.7.3"
OID_RSA, OID_SHA256, OID_DES3 = "1.2.840.113549.1.1.1", "2.16.840.1.101.3.4.2.1", "1.2.840.113549.3.7"
OID_CONTENT_TYPE, OID_DIGEST = "1.2.840.113549.1.9.3", "1.2.840.113549.1.9.4"
OID_CHALLENGE = "1.2.840.113549.1.9.7"
SCEP = "2.16.840.1.113733.1.9."
OID_MSGTYPE, OID_STATUS, OID_FAILINFO = SCEP + "2", SCEP + "3", SCEP + "4"
OID_SENDER_NONCE, OID_RECIPIENT_NONCE, OID_TRANSID = SCEP + "5", SCEP + "6", SCEP + "7"

# --- Reading a request ---------------------------------------------------------


def parse_pki_message(message):
    """Signed attributes, encapsulated content and signer certificate of a request."""
    _, start, end = read(message)
    items = children(message, start, end)
    _, sd_start, sd_end = read(message, items[1][1])  # [0] EXPLICIT SignedData
    fields = children(message, sd_start, sd_end)
    encap = children(message, fields[2][1], fields[2][2])
    _, oct_start, oct_end = read(message, encap[1][1])
    content = message[oct_start:oct_end]
    certs = [f for f in fields if f[0] == 0xA0]
    signer_cert = None
    if certs:
        first = children(message, certs[0][1], certs[0][2])[0][3]
        signer_cert = x509.load_der_x509_certificate(first)
    signer_infos = children(message, fields[-1][1], fields[-1][2])
    attributes = {}
    for part in children(message, signer_infos[0][1], signer_infos[0][2]):
        if part[0] != 0xA0:
            continue
        for attribute in children(message, part[1], part[2]):
            inner = children(message, attribute[1], attribute[2])
            values = children(message, inner[1][1], inner[1][2])
            attributes[oid_text(message[inner[0][1]:inner[0][2]])] = message[values[0][1]:values[0][2]]
    return attributes, content, signer_cert


def decrypt_envelope(envelope, ca_key):
    _, start, end = read(envelope)
    items = children(envelope, start, end)
    _, ed_start, ed_end = read(envelope, items[1][1])
    fields = children(envelope, ed_start, ed_end)
    recipient = children(envelope, fields[1][1], fields[1][2])[0]
    encrypted_key = children(envelope, recipient[1], recipient[2])[-1]
    key = ca_key.decrypt(envelope[encrypted_key[1]:encrypted_key[2]], padding.PKCS1v15())
    eci = children(envelope, fields[2][1], fields[2][2])
    algorithm = children(envelope, eci[1][1], eci[1][2])
    iv = envelope[algorithm[1][1]:algorithm[1][2]]
    tag, cstart, cend, _ = eci[2]
    if tag == 0xA0:  # constructed: OCTET STRING chunks
        ciphertext = b"".join(envelope[c[1]:c[2]] for c in children(envelope, cstart, cend))
    else:
        ciphertext = envelope[cstart:cend]
    decryptor = Cipher(TripleDES(key), modes.CBC(iv)).decryptor()
    plain = decryptor.update(ciphertext) + decryptor.finalize()
    return plain[:-plain[-1]]


# --- Writing a reply -----------------------------------------------------------


def name_and_serial(cert):
    return der(SEQUENCE, cert.issuer.public_bytes() + der_int(cert.serial_number))


def certs_only(certs):
    body = der_int(1) + der(SET, b"") + der(SEQUENCE, der_oid(OID_DATA))
    body += der(0xA0, b"".join(c.public_bytes(serialization.Encoding.DER) for c in certs)) + der(SET, b"")
    return der(SEQUENCE, der_oid(OID_SIGNED) + der(0xA0, der(SEQUENCE, body)))


def envelope_to(cert, data):
    key, iv = os.urandom(24), os.urandom(8)
    pad = 8 - len(data) % 8
    encryptor = Cipher(TripleDES(key), modes.CBC(iv)).encryptor()
    ciphertext = encryptor.update(data + bytes([pad]) * pad) + encryptor.finalize()
    encrypted_key = cert.public_key().encrypt(key, padding.PKCS1v15())
    recipient = der(SEQUENCE, der_int(0) + name_and_serial(cert) + der(SEQUENCE, der_oid(OID_RSA) + der(NULL, b""))
                    + der(OCTET, encrypted_key))
    eci = der(SEQUENCE, der_oid(OID_DATA) + der(SEQUENCE, der_oid(OID_DES3) + der(OCTET, iv)) + der(0x80, ciphertext))
    body = der(SEQUENCE, der_int(0) + der(SET, recipient) + eci)
    return der(SEQUENCE, der_oid(OID_ENVELOPED) + der(0xA0, body))


def attribute(oid, value):
    return der(SEQUENCE, der_oid(oid) + der(SET, value))


def signed_reply(content, attributes, signer_cert, signer_key, with_signer=True):
    """A SignedData over content (None: no content) with the SCEP attributes."""
    digest = hashlib.sha256(content or b"").digest()
    attrs = [attribute(OID_CONTENT_TYPE, der_oid(OID_DATA)), attribute(OID_DIGEST, der(OCTET, digest))]
    attrs += [attribute(oid, value) for oid, value in attributes]
    attrs.sort()
    signature = signer_key.sign(der(SET, b"".join(attrs)), padding.PKCS1v15(), hashes.SHA256())
    algorithm = der(SEQUENCE, der_oid(OID_SHA256) + der(NULL, b""))
    signer_info = der(SEQUENCE, der_int(1) + name_and_serial(signer_cert) + algorithm + der(0xA0, b"".join(attrs))
                      + der(SEQUENCE, der_oid(OID_RSA) + der(NULL, b"")) + der(OCTET, signature))
    encap = der_oid(OID_DATA) + (der(0xA0, der(OCTET, content)) if content is not None else b"")
    body = der_int(1) + der(SET, algorithm) + der(SEQUENCE, encap)
    body += der(0xA0, signer_cert.public_bytes(serialization.Encoding.DER))
    body += der(SET, signer_info if with_signer else b"")
    return der(SEQUENCE, der_oid(OID_SIGNED) + der(0xA0, der(SEQUENCE, body)))


# --- Certificates ------------------------------------------------------------


def make_cert(subject, key, issuer, issuer_key, ca, days=30, dns=None):
    import ipaddress
    now = datetime.datetime.now(datetime.timezone.utc)
    builder = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer).public_key(key.public_key())
               .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(minutes=5))
               .not_valid_after(now + datetime.timedelta(days=days))
               .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    if ca:
        builder = builder.add_extension(x509.KeyUsage(True, False, False, False, False, True, True, False, False), True)
    if dns:
        builder = builder.add_extension(x509.SubjectAlternativeName(
            [x509.DNSName(dns), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), critical=False)
    return builder.sign(issuer_key, hashes.SHA256())


def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])


class Authority:
    def __init__(self, workdir, tls_name):
        self.key = testkeys.rsa_key("scep_ca")
        self.cert = make_cert(name("Scripted SCEP CA"), self.key, name("Scripted SCEP CA"), self.key, True)
        self.stranger_key = testkeys.rsa_key("scep_stranger")
        self.stranger = make_cert(name("Scripted SCEP CA"), self.stranger_key, name("Scripted SCEP CA"),
                                  self.stranger_key, True)
        self.tls_key = testkeys.rsa_key("scep_tls")
        self.tls_cert = make_cert(name(tls_name), self.tls_key, self.cert.subject, self.key, False, dns=tls_name)
        os.makedirs(workdir, exist_ok=True)
        with open(os.path.join(workdir, "ca.pem"), "wb") as out:
            out.write(self.cert.public_bytes(serialization.Encoding.PEM))
        self.tls_files = (os.path.join(workdir, "tls.pem"), os.path.join(workdir, "tls.key"))
        with open(self.tls_files[0], "wb") as out:
            out.write(self.tls_cert.public_bytes(serialization.Encoding.PEM))
        with open(self.tls_files[1], "wb") as out:
            out.write(self.tls_key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                                 serialization.NoEncryption()))

    def issue(self, csr_der):
        csr = x509.load_der_x509_csr(csr_der)
        return make_cert(csr.subject, csr, self.cert.subject, self.key, False)


def challenge_of(csr_der):
    try:
        csr = x509.load_der_x509_csr(csr_der)
        value = csr.attributes.get_attribute_for_oid(x509.oid.AttributeOID.CHALLENGE_PASSWORD).value
        return value.decode() if isinstance(value, bytes) else value
    except Exception:  # noqa: BLE001 - GetCertInitial bodies are no PKCS#10
        return None


# --- Server ------------------------------------------------------------------


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def send(self, content_type, body):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        query = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
        operation = query.get("operation", [""])[0]
        if operation == "GetCACaps":
            self.send("text/plain", b"POSTPKIOperation\nSHA-256\nDES3\n" if self.server.post else b"SHA-256\nDES3\n")
        elif operation == "GetCACert":
            self.send("application/x-x509-ca-cert", self.server.ca.cert.public_bytes(serialization.Encoding.DER))
        elif operation == "PKIOperation":
            self.pki_operation(base64.b64decode(query.get("message", [""])[0]))
        else:
            self.send_error(404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.pki_operation(self.rfile.read(length))

    def pki_operation(self, message):
        server, ca = self.server, self.server.ca
        attributes, envelope, signer_cert = parse_pki_message(message)
        transaction = attributes.get(OID_TRANSID, b"").decode()
        message_type = int(attributes.get(OID_MSGTYPE, b"0"))
        nonce = attributes.get(OID_SENDER_NONCE, b"")
        body = decrypt_envelope(envelope, ca.key)
        with server.lock:
            seen = server.transactions.get(transaction, 0)
            server.transactions[transaction] = seen + 1
            if message_type == 19:
                server.requests[transaction] = body
            csr_der = server.requests.get(transaction)
            with open(server.log, "a") as log:
                log.write(json.dumps({"messageType": message_type, "transId": transaction, "senderNonce": nonce.hex(),
                                      "challenge": challenge_of(body)}) + "\n")
        mode, _, argument = server.mode.partition(":")
        if mode == "silence":
            server.stop.wait()
            return
        if mode == "endless":
            self.send_response(200)
            self.send_header("Content-Type", "application/x-pki-message")
            self.end_headers()
            chunk = b"\0" * 65536
            try:
                for _ in range(1024):  # 64 MiB at most
                    self.wfile.write(chunk)
            except (BrokenPipeError, ConnectionResetError):
                pass
            return
        status, fail_info, content = "0", None, None
        if mode == "pending" and seen < int(argument):
            status = "3"
        elif mode == "failure":
            status, fail_info = "2", argument
        else:
            issued = ca.issue(csr_der)
            content = envelope_to(signer_cert, certs_only([issued, ca.cert]))
        reply_transaction = {"wrong-txid": transaction[::-1] + "0", "prefix-txid": transaction[:len(transaction) // 2],
                             "empty-txid": ""}.get(mode, transaction)
        recipient_nonce = os.urandom(16) if mode == "wrong-nonce" else nonce
        attrs = [(OID_TRANSID, der(PRINTABLE, reply_transaction.encode())), (OID_MSGTYPE, der(PRINTABLE, b"3")),
                 (OID_STATUS, der(PRINTABLE, status.encode())), (OID_SENDER_NONCE, der(OCTET, os.urandom(16))),
                 (OID_RECIPIENT_NONCE, der(OCTET, recipient_nonce))]
        if fail_info is not None:
            attrs.append((OID_FAILINFO, der(PRINTABLE, fail_info.encode())))
        signer, signer_key = (ca.stranger, ca.stranger_key) if mode == "stranger" else (ca.cert, ca.key)
        reply = signed_reply(content, attrs, signer, signer_key, with_signer=(mode != "unsigned"))
        self.send("application/x-pki-message", reply)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--mode", default="success")
    parser.add_argument("--log", required=True)
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--tls-name", default="localhost", help="DNS name of the TLS certificate (beside 127.0.0.1)")
    parser.add_argument("--post", action="store_true", help="offer POSTPKIOperation in GetCACaps")
    parser.add_argument("--max-seconds", type=float, default=60)
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.ca = Authority(args.workdir, args.tls_name)
    server.mode, server.log, server.post = args.mode, args.log, args.post
    server.lock, server.stop = threading.Lock(), threading.Event()
    server.transactions, server.requests = {}, {}
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*server.ca.tls_files)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    open(args.log, "a").close()

    def finish(*_):
        server.stop.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, finish)
    timer = threading.Timer(args.max_seconds, finish)
    timer.daemon = True
    timer.start()
    print("ready", flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
