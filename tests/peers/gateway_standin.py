#!/usr/bin/env python3
"""HTTPS test gateway: answers an HTTP client's requests from a scenario.

    gateway_standin.py --scenario JSON|FILE --workdir DIR [--events FILE]
                       [--trust-dir DIR] [--client-store DIR] [--announce]
                       [--max-seconds N] [--announce-port] [-- COMMAND [ARGS...]]

At start it makes a test PKI in DIR with the cryptography package: a CA
("ca.pem") and, for the scenario's host name, server certificates "good",
"expired", "wrong_name" and "self_signed", and client certificates with their
keys ("client_rsa", "client_ecdsa": .pem and .key; "client_other_ca" is issued
by a second CA the gateway does not trust; "client_locked" has its key
enciphered with the password "locked-key-password"). Then it starts the scenario's
listeners on loopback, and its tinyproxy when the scenario has a "proxy", and
writes DIR/ready.json with the ports. --trust-dir gets a copy of the CA
("gateway-test-ca.pem"); --client-store gets the client certificates as a PEM
file store: "client/NAME.pem" and "client/private/NAME.key". With a COMMAND it
runs it once everything listens (in its words "{port:NAME}", "{proxy_port}",
"{sha1:CERT}" and "{pin:CERT}" become the port, the certificate's SHA-1
fingerprint and its SHA-512 public-key pin, upper-case hexadecimal), then
stops and exits with the command's status; without one it serves until
--max-seconds have passed. It always stops by itself after --max-seconds.
With --announce it also prints one line "ready {ports}" to its standard output
once everything listens; with --announce-port it prints "PORT N" (the first
listener's port) as its first line then.

Scenario:
  {"host": "gateway.test", "names": ["other-gateway.test"],
   "listeners": [{"name": "main", "address": "127.0.0.1",
                  "tls": {"min": "1.2", "max": "1.3", "cert": "good",
                          "client_cert": "none" | "optional" | "required"},
                  "responses": [RESPONSE, ...]}],
   "proxy": {"user": "u", "password": "p", "allow": ["main"]}}
"names" are further host names the "good" certificate is valid for (the
gateway answering under several names, as after a redirect or for a backup
host).
A listener's "tls" may also name "ciphers" (OpenSSL's cipher list for TLS 1.2 and
below, "@SECLEVEL=0" included where an old protocol needs it); "min" and "max"
take "1.0" to "1.3".
A listener with "plain": true serves plain HTTP instead of TLS; one with
"delay_ms": N waits N milliseconds after accepting a connection before it
reads or handshakes; one with "connections": N stops listening as it accepts
its Nth connection, before it reads from it, so that every later connection to
its address is refused (an address that goes away during a conversation).
Requests take the responses in turn; after the last, the last repeats, or,
with "cycle": true, the list starts over (a benchmark repeating one exchange). A
listener's "routes": {"/path": RESPONSE} answer requests for that path (the
query left out) instead, every time.
RESPONSE: {"status": 200, "headers": {"Name": "value"}, "body": "text"}
          (in a body or a header's value, "{sha1:CERT}" becomes the
          certificate's SHA-1 fingerprint; a list of values repeats the header)
          {"status": 200, "body_file": "FILE"}   the file's bytes as the body
          {"pkcs12": {"file": "FILE", "password": "PASSWORD"}}
                a PKCS#12 file (as tests/support/testpki.sh makes them) as the
                body with the Content-Type "application/x-pkcs12"; the
                listener also trusts the CA certificates the file carries for
                client certificates, so the certificate it delivers is accepted
                in a later handshake
          {"status": 200, "generate": {...}}   a body made while it is sent (a
                compressed bomb, an endless body, an element flood: see
                generated_body.py)
          {"action": "stall"}   read the request, never answer (the connection
                stays open until the stand-in stops)
          {"action": "reset"}   read the request, close with a reset
          {"action": "close"}   read the request, close without a reply (an empty reply)
          a RESPONSE with "hold_until": "FIFO" is sent only once a writer has
                opened the named pipe FIFO and closed it again: a test's gate that
                holds the reply while the client waits for it
          a RESPONSE with "delay_ms": N is sent N milliseconds after the request
                was read (after a "hold_until"): a slow gateway
          a RESPONSE with "release": "FIFO" opens the named pipe FIFO for writing
                and closes it again once the request is recorded (before a
                "hold_until"): a peer held at FIFO (the agent stand-in's
                "hold_until") goes on once the gateway has the request, say while
                it holds the reply ("stall", or "hold_until")
          {"check_multi_cert": {"pass": RESPONSE, "fail": RESPONSE}}
                the request must answer a multiple-certificate request: its
                "client-cert" (PKCS#7, issued by the test CA) must have signed the
                exact body of this listener's previous response with the
                "hash-algorithm-chosen" (RSA PKCS#1 v1.5); the verdict is written
                to --events ("multi_cert", "verified", "subject") and picks the reply
Each request is written to --events as one JSON line: listener, method, path,
headers (by lower-cased name, the last of a repeated name), header_lines (every
header line as sent, in order), body, the TLS server name, version and client
certificate subject, the local address the client reached, and the number of the
listener's connection it came on (from 1, in order of acceptance). Handshake
failures are written too.
"""

import argparse
import base64
import datetime
import json
import os
import re
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import warnings
import xml.etree.ElementTree as ElementTree

from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.serialization import pkcs7, pkcs12
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

import generated_body
import testkeys

CLIENT_CERTS = ("client_rsa", "client_ecdsa", "client_other_ca", "client_locked")
LOCKED_KEY_PASSWORD = b"locked-key-password"
TLS_VERSIONS = {"1.0": ssl.TLSVersion.TLSv1, "1.1": ssl.TLSVersion.TLSv1_1, "1.2": ssl.TLSVersion.TLSv1_2,
                "1.3": ssl.TLSVersion.TLSv1_3}
REASONS = {200: "OK", 302: "Found", 400: "Bad Request", 403: "Forbidden", 404: "Not Found",
           500: "Internal Server Error", 502: "Bad Gateway", 503: "Service Unavailable",
           504: "Gateway Timeout"}


class Pki:
    """The test certificates, written as PEM files into a directory."""

    def __init__(self, directory, host, names=()):
        self.directory = directory
        now = datetime.datetime.now(datetime.timezone.utc)
        self.ca_key, self.ca = self._ca("Gateway Test CA", testkeys.rsa_key("gateway_ca"), now)
        self.other_key, self.other_ca = self._ca("Untrusted Test CA", testkeys.rsa_key("gateway_other_ca"), now)
        self._write_cert("ca", self.ca, None)
        day = datetime.timedelta(days=1)
        server_key = testkeys.rsa_key("gateway_server")
        self._leaf("good", server_key, host, [host] + list(names), now - day, now + 30 * day, self.ca, self.ca_key,
                   True)
        self._leaf("expired", server_key, host, [host], now - 30 * day, now - day, self.ca, self.ca_key, True)
        self._leaf("wrong_name", server_key, "other.test", ["other.test"], now - day, now + 30 * day,
                   self.ca, self.ca_key, True)
        self._leaf("self_signed", server_key, host, [host], now - day, now + 30 * day, None, server_key, True)
        rsa_key = testkeys.rsa_key("gateway_client_rsa")
        ecdsa_key = testkeys.ec_key("gateway_client_ecdsa")
        # The client certificates end an hour short of 30 days, so the whole days
        # they have left read 29 at any moment of a test run, also in the second
        # they were made.
        client_end = now + 30 * day - datetime.timedelta(hours=1)
        self._leaf("client_rsa", rsa_key, "client-rsa", [], now - day, client_end, self.ca, self.ca_key, False)
        self._leaf("client_ecdsa", ecdsa_key, "client-ecdsa", [], now - day, client_end, self.ca, self.ca_key,
                   False)
        self._leaf("client_other_ca", rsa_key, "client-other", [], now - day, client_end, self.other_ca,
                   self.other_key, False)
        self._leaf("client_locked", rsa_key, "client-locked", [], now - day, client_end, self.ca, self.ca_key,
                   False, LOCKED_KEY_PASSWORD)

    def path(self, name, suffix=".pem"):
        return os.path.join(self.directory, name + suffix)

    def certificate(self, name):
        with open(self.path(name), "rb") as source:
            return x509.load_pem_x509_certificate(source.read())

    def sha1(self, name):
        return self.certificate(name).fingerprint(hashes.SHA1()).hex().upper()

    def pin(self, name):
        spki = self.certificate(name).public_key().public_bytes(serialization.Encoding.DER,
                                                               serialization.PublicFormat.SubjectPublicKeyInfo)
        digest = hashes.Hash(hashes.SHA512())
        digest.update(spki)
        return digest.finalize().hex().upper()

    def install(self, trust_dir, client_store):
        if trust_dir:
            os.makedirs(trust_dir, exist_ok=True)
            shutil.copyfile(self.path("ca"), os.path.join(trust_dir, "gateway-test-ca.pem"))
        if client_store:
            os.makedirs(os.path.join(client_store, "client", "private"), exist_ok=True)
            for name in CLIENT_CERTS:
                shutil.copyfile(self.path(name), os.path.join(client_store, "client", name + ".pem"))
                key = os.path.join(client_store, "client", "private", name + ".key")
                shutil.copyfile(self.path(name, ".key"), key)
                os.chmod(key, 0o600)

    def _ca(self, name, key, now):
        subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
        cert = (x509.CertificateBuilder().subject_name(subject).issuer_name(subject).public_key(key.public_key())
                .serial_number(x509.random_serial_number())
                .not_valid_before(now - datetime.timedelta(days=1))
                .not_valid_after(now + datetime.timedelta(days=365))
                .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
                .add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False),
                               critical=True)
                .sign(key, hashes.SHA256()))
        return key, cert

    def _leaf(self, name, key, common_name, dns_names, not_before, not_after, issuer, issuer_key, server,
              key_password=None):
        subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common_name)])
        builder = (x509.CertificateBuilder().subject_name(subject)
                   .issuer_name(issuer.subject if issuer is not None else subject)
                   .public_key(key.public_key()).serial_number(x509.random_serial_number())
                   .not_valid_before(not_before).not_valid_after(not_after)
                   .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
                   .add_extension(x509.ExtendedKeyUsage(
                       [ExtendedKeyUsageOID.SERVER_AUTH if server else ExtendedKeyUsageOID.CLIENT_AUTH]),
                       critical=False))
        if dns_names:
            builder = builder.add_extension(x509.SubjectAlternativeName([x509.DNSName(n) for n in dns_names]),
                                            critical=False)
        cert = builder.sign(issuer_key, hashes.SHA256())
        self._write_cert(name, cert, key, key_password)

    def _write_cert(self, name, cert, key, key_password=None):
        with open(self.path(name), "wb") as out:
            out.write(cert.public_bytes(serialization.Encoding.PEM))
        if key is not None:
            encryption = (serialization.BestAvailableEncryption(key_password) if key_password
                          else serialization.NoEncryption())
            with open(self.path(name, ".key"), "wb") as out:
                out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                            encryption))


class Events:
    """One JSON object per line, written under a lock."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def write(self, record):
        if self.path is None:
            return
        with self.lock, open(self.path, "a", encoding="utf-8") as out:
            out.write(json.dumps(record, sort_keys=True) + "\n")


class Listener:
    """One TLS listener playing its list of responses."""

    def __init__(self, spec, pki, events, stop):
        self.name = spec.get("name", "main")
        self.responses = spec.get("responses", [{"status": 200}])
        self.routes = spec.get("routes", {})
        self.events = events
        self.stop = stop
        self.lock = threading.Lock()
        self.served = 0
        self.cycle = spec.get("cycle", False)
        self.accepted = 0
        self.pki = pki
        self.last_body = ""
        self.plain = spec.get("plain", False)
        self.delay = spec.get("delay_ms", 0) / 1000.0
        self.connections = spec.get("connections", 0)
        self.context = None if self.plain else self._context(spec.get("tls", {}), pki)
        if self.context is not None:
            for response in list(self.responses) + list(self.routes.values()):
                if "pkcs12" in response:
                    self._trust_issuers(response["pkcs12"])
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((spec.get("address", "127.0.0.1"), spec.get("port", 0)))
        self.sock.listen(16)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]

    def _context(self, tls, pki):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        with warnings.catch_warnings():
            # A listener of a deprecated protocol version is asked for on purpose.
            warnings.simplefilter("ignore", DeprecationWarning)
            context.minimum_version = TLS_VERSIONS[tls.get("min", "1.2")]
            context.maximum_version = TLS_VERSIONS[tls.get("max", "1.3")]
        if "ciphers" in tls:
            context.set_ciphers(tls["ciphers"])
        cert = tls.get("cert", "good")
        context.load_cert_chain(pki.path(cert), pki.path("self_signed" if cert == "self_signed" else "good", ".key"))
        mode = tls.get("client_cert", "none")
        if mode != "none":
            context.load_verify_locations(pki.path("ca"))
            context.verify_mode = ssl.CERT_REQUIRED if mode == "required" else ssl.CERT_OPTIONAL

        def remember_name(connection, name, _context):
            connection.server_name_seen = name

        context.sni_callback = remember_name
        return context

    def _trust_issuers(self, spec):
        with open(spec["file"], "rb") as source:
            _, _, chain = pkcs12.load_key_and_certificates(source.read(), spec.get("password", "").encode())
        for certificate in chain:
            self.context.load_verify_locations(
                cadata=certificate.public_bytes(serialization.Encoding.PEM).decode("ascii"))

    def serve(self):
        while not self.stop.is_set():
            try:
                connection, peer = self.sock.accept()
            except socket.timeout:
                continue
            self.accepted += 1
            last = self.accepted == self.connections
            if last:
                self.sock.close()
            threading.Thread(target=self._connection, args=(connection, self.accepted), daemon=True).start()
            if last:
                return

    def _next_response(self, path):
        route = self.routes.get(path.split("?", 1)[0])
        if route is not None:
            return route
        with self.lock:
            count = len(self.responses)
            response = self.responses[self.served % count if self.cycle else min(self.served, count - 1)]
            self.served += 1
            return response

    def _check_multi_cert(self, body, check):
        with self.lock:
            signed_text = self.last_body
        try:
            verified, subject = verify_multi_cert(body, signed_text, self.pki.ca)
        except (ElementTree.ParseError, ValueError, IndexError) as error:
            verified, subject = False, "unreadable: %s" % error
        self.events.write({"listener": self.name, "event": "multi_cert", "verified": verified, "subject": subject})
        return check["pass" if verified else "fail"]

    def _connection(self, raw, number):
        local = raw.getsockname()[0]
        raw.settimeout(30)
        # Replies leave at once, as a gateway's do: otherwise a small write (a TLS
        # 1.3 session ticket, a short reply) waits for the client's delayed ACK.
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.delay and self.stop.wait(self.delay):
            raw.close()
            return
        try:
            tls = raw if self.plain else self.context.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.events.write({"listener": self.name, "event": "handshake_failed", "error": str(error)})
            raw.close()
            return
        try:
            while not self.stop.is_set():
                request = read_request(tls)
                if request is None:
                    return
                peer_cert = None if self.plain else tls.getpeercert()
                subject = ""
                if peer_cert:
                    subject = ",".join("%s=%s" % pair for rdn in peer_cert.get("subject", ()) for pair in rdn)
                request.update({"listener": self.name, "event": "request", "local": local, "connection": number,
                                "server_name": getattr(tls, "server_name_seen", None),
                                "tls": None if self.plain else tls.version(), "client_cert": subject})
                self.events.write(request)
                response = self._next_response(request["path"])
                if "release" in response:
                    with open(response["release"], "wb"):
                        pass
                if "hold_until" in response:
                    with open(response["hold_until"], "rb") as gate:
                        gate.read()
                if self.stop.wait(response.get("delay_ms", 0) / 1000.0):
                    return
                if "check_multi_cert" in response:
                    response = self._check_multi_cert(request["body"], response["check_multi_cert"])
                action = response.get("action")
                if action == "stall":
                    self.stop.wait()
                    return
                if action == "reset":
                    tls.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    return
                if action == "close":
                    if not self.plain:
                        tls = tls.unwrap()
                    return
                with self.lock:
                    self.last_body = response.get("body", "")
                if "generate" in response:
                    generated_body.send(tls, response, REASONS)
                else:
                    tls.sendall(render(response))
        except (ssl.SSLError, OSError, ValueError) as error:
            self.events.write({"listener": self.name, "event": "connection_error", "error": str(error)})
        finally:
            try:
                tls.close()
            except OSError:
                pass


HASHES = {"sha256": hashes.SHA256, "sha384": hashes.SHA384, "sha512": hashes.SHA512}


def verify_multi_cert(body, signed_text, ca):
    """(verified, subject) of an auth-reply's second certificate and its signature."""
    root = ElementTree.fromstring(body)
    cert_element = root.find(".//client-cert")
    signature_element = root.find(".//client-cert-auth-signature")
    if cert_element is None or signature_element is None:
        return False, ""
    der = base64.b64decode("".join(cert_element.text.split()))
    certificate = pkcs7.load_der_pkcs7_certificates(der)[0]
    subject = certificate.subject.rfc4514_string()
    algorithm = HASHES.get(signature_element.get("hash-algorithm-chosen", "").lower())
    if algorithm is None or certificate.issuer != ca.subject:
        return False, subject
    signature = base64.b64decode("".join(signature_element.text.split()))
    try:
        ca.public_key().verify(certificate.signature, certificate.tbs_certificate_bytes, padding.PKCS1v15(),
                               certificate.signature_hash_algorithm)
        certificate.public_key().verify(signature, signed_text.encode("utf-8"), padding.PKCS1v15(), algorithm())
    except (InvalidSignature, TypeError, ValueError):
        return False, subject
    return True, subject


def read_request(connection):
    """One HTTP request (line, headers, Content-Length body); None at end of stream."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = connection.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    method, path, _ = (lines[0].split(" ", 2) + ["", ""])[:3]
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    header_lines = lines[1:]
    length = int(headers.get("content-length", "0"))
    while len(body) < length:
        chunk = connection.recv(65536)
        if not chunk:
            break
        body += chunk
    return {"method": method, "path": path, "headers": headers, "header_lines": header_lines,
            "body": body.decode("utf-8", "replace")}


def render(response):
    status = int(response.get("status", 200))
    headers = dict(response.get("headers", {}))
    if "pkcs12" in response:
        with open(response["pkcs12"]["file"], "rb") as source:
            body = source.read()
        headers.setdefault("Content-Type", "application/x-pkcs12")
    elif "body_file" in response:
        with open(response["body_file"], "rb") as source:
            body = source.read()
    else:
        body = response.get("body", "").encode("utf-8")
    lines = ["HTTP/1.1 %d %s" % (status, REASONS.get(status, "Status"))]
    for name, value in headers.items():
        values = value if isinstance(value, list) else [value]
        lines.extend("%s: %s" % (name, item) for item in values)
    lines.append("Content-Length: %d" % len(body))
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body


def start_proxy(spec, listeners, workdir):
    """tinyproxy on loopback, tunnelling only to the listed listeners' ports."""
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    config = ["Port %d" % port, "Listen 127.0.0.1", "Timeout 30", "MaxClients 20", "Allow 127.0.0.1",
              "LogLevel Info", "LogFile \"%s\"" % os.path.join(workdir, "tinyproxy.log"),
              "PidFile \"%s\"" % os.path.join(workdir, "tinyproxy.pid")]
    config.extend("ConnectPort %d" % listeners[name].port for name in spec.get("allow", []))
    if not spec.get("allow"):
        config.append("ConnectPort 1")
    if spec.get("user"):
        config.append("BasicAuth %s %s" % (spec["user"], spec["password"]))
    path = os.path.join(workdir, "tinyproxy.conf")
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(config) + "\n")
    process = subprocess.Popen(["tinyproxy", "-d", "-c", path], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return process, port
        except OSError:
            if process.poll() is not None:
                break
            time.sleep(0.01)
    process.kill()
    raise RuntimeError("tinyproxy did not start")


def main(argv):
    command = []
    if "--" in argv:
        split = argv.index("--")
        argv, command = argv[:split], argv[split + 1:]
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--events")
    parser.add_argument("--trust-dir")
    parser.add_argument("--client-store")
    parser.add_argument("--max-seconds", type=float, default=60)
    parser.add_argument("--announce", action="store_true")
    parser.add_argument("--announce-port", action="store_true")
    args = parser.parse_args(argv)
    # A terminated gateway still stops its tinyproxy (the finally below).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    text = args.scenario
    if os.path.isfile(text):
        with open(text, encoding="utf-8") as source:
            text = source.read()
    scenario = json.loads(text)
    os.makedirs(args.workdir, exist_ok=True)

    stop = threading.Event()
    timer = threading.Timer(args.max_seconds, lambda: os._exit(124))
    timer.daemon = True
    timer.start()

    pki = Pki(args.workdir, scenario.get("host", "gateway.test"), scenario.get("names", []))
    pki.install(args.trust_dir, args.client_store)
    events = Events(args.events)
    listeners = {}
    def with_sha1(text):
        return re.sub(r"\{sha1:(\w+)\}", lambda match: pki.sha1(match.group(1)), text)

    for spec in scenario.get("listeners", [{}]):
        for response in spec.get("responses", []):
            check = response.get("check_multi_cert", {})
            for each in [response] + [check[k] for k in ("pass", "fail") if k in check]:
                if "body" in each:
                    each["body"] = with_sha1(each["body"])
                for name, value in each.get("headers", {}).items():
                    each["headers"][name] = ([with_sha1(item) for item in value] if isinstance(value, list)
                                             else with_sha1(value))
        listener = Listener(spec, pki, events, stop)
        listeners[listener.name] = listener
        threading.Thread(target=listener.serve, daemon=True).start()
    proxy, proxy_port = (None, 0)
    if "proxy" in scenario:
        proxy, proxy_port = start_proxy(scenario["proxy"], listeners, args.workdir)
    ready = {"ports": {name: listener.port for name, listener in listeners.items()}, "proxy_port": proxy_port}
    with open(os.path.join(args.workdir, "ready.json"), "w", encoding="utf-8") as out:
        json.dump(ready, out)
    if args.announce_port:
        print("PORT %d" % next(iter(listeners.values())).port, flush=True)
    if args.announce:
        print("ready " + json.dumps(ready), flush=True)
    try:
        if not command:
            stop.wait(args.max_seconds)
            return 0
        words = []
        for word in command:
            for name, listener in listeners.items():
                word = word.replace("{port:%s}" % name, str(listener.port))
            word = word.replace("{proxy_port}", str(proxy_port))
            word = re.sub(r"\{sha1:(\w+)\}", lambda match: pki.sha1(match.group(1)), word)
            words.append(re.sub(r"\{pin:(\w+)\}", lambda match: pki.pin(match.group(1)), word))
        return subprocess.call(words)
    finally:
        stop.set()
        if proxy is not None:
            proxy.terminate()
            proxy.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
