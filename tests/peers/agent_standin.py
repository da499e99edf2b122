#!/usr/bin/env python3
"""A stand-in for the local VPN agent daemon, for tests and the demo.

Listens on 127.0.0.1 (port 29754 unless told otherwise), answers the client's
registration, performs the key exchange with an RSA key pair made at start,
answers STATE and SESSION_INFO requests, sends STATISTICS, takes CMD_DISCONNECT
and CMD_RESETSTATS, acknowledges PREFERENCE_UPDATE, takes the start parameters of
an authenticated attempt and reports the tunnel coming up (or not, as the
scenario's "tunnel" says), and closes on IPC_CLOSING. A scenario (JSON file and/or
options) chooses the states to report and the faults to inject. It always stops
by itself: after --max-seconds, or once --exit-after-clients connections ended.
SIGUSR1 says that its clients have ended: it stops listening, reads and records
what each connection still holds, and ends (tests/peers/with_standin.py stops it
so, and its events then hold everything the clients sent).

Each notable event is appended as one JSON line to --events, so that a test can
check what the client sent without timing guesses; --ready-file is written once
the stand-in listens (or, for the "absent" fault, once it has decided not to).
"""

import argparse
import base64
import json
import os
import select
import signal
import socket
import struct
import sys
import threading
import time
import xml.etree.ElementTree as ElementTree

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives import padding as block_padding
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding
from cryptography.hazmat.primitives.serialization import pkcs7
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

import agentwire as wire
import testkeys

FULL_BITMAP = 5405
MGMT_BITMAP = 7449
UI_BITMAP = 1305
# A message id no client knows, for the flood fault.
UNKNOWN_MESSAGE_ID = 250

DEFAULT_SCENARIO = {
    "port": 29754,
    "max_seconds": 30,
    # "requested" grants what the client asked for; "full", "ui", "mgmt" force a grant;
    # a number is sent as the granted bitmap as it is.
    "grant": "requested",
    "policy": {"tnd": False, "fips": False, "always_on": False},
    "same_app_registrations": 0,
    # The first entry answers STATE requests; the rest follow every state_interval_ms,
    # an entry with "hold_until": FIFO only once a writer has opened the named pipe and
    # closed it again (a test's gate: the agent reports the state when the test says).
    # An entry {"terminate": REASON} reports no state: the agent asks the client to
    # end there (its termination request with that reason, as the "terminate" fault
    # sends it), as a service that stops does.
    "states": [{"state": 4, "sub": 0, "netenv": 32, "netctrl": 2, "nettype": 1}],
    "state_interval_ms": 200,
    "session_info": {
        "client_ipv4": "192.0.2.10",
        "sg_addr": "198.51.100.1",
        "sg_host": "vpn.example.test",
        "friendly_host": "Example Gateway",
        "tunneling_mode": 0,
        "protocol": 1,
        "operating_mode": 0,
        "always_on": 0,
        "quarantine": 0,
    },
    "statistics": {"bytes_sent": 12345, "bytes_received": 67890, "packets_sent": 12, "packets_received": 34,
                   "time_connected": 75},
    "stats_interval_ms": 500,
    # The value of the acknowledgement of a preference update (0: written).
    "preference_update_ack": 0,
    # Message ids after whose handling the stand-in closes the connection.
    "close_after": [],
    "faults": {},
    # What follows the start parameters: "up" reports CONNECTING then CONNECTED (and
    # the tunnel stays up for later clients until a disconnect command), "down"
    # CONNECTING then DISCONNECTED, "connecting" CONNECTING only (the tunnel comes up
    # no further; a disconnect command ends it), "silent" nothing.
    "tunnel": "up",
    # A named pipe: after the start parameters the tunnel is reported (on the IPsec
    # path: its AUTHENTICATING state and dialogue begin) only once a writer has
    # opened it and closed it again (a test's gate holding the agent while the
    # client waits for the tunnel); what the client sends meanwhile is read
    # afterwards, in order.
    "hold_tunnel_until": None,
    # After the start parameters (and the gate above) the tunnel is reported only
    # once the client's notice of the cancelled attempt came; a disconnect command
    # that comes before it takes the tunnel down unreported.
    "tunnel_after_cancel": False,
    # A named pipe: a disconnect command is recorded at once, but the tunnel is taken
    # down (DISCONNECTING, DISCONNECTED) only once a writer has opened it and closed it
    # again.
    "hold_disconnect_until": None,
}

# Pre-tunnel notifications (message type 1) and their attributes.
NOTIFY_TYPE = 1
NAPT_CONNECT_FAILURE = 21
NAPT_CONNECT_HOST = 23
NAPT_CONNECT_CANCELED = 32
PRETUNNEL_IDS = (NAPT_CONNECT_FAILURE, NAPT_CONNECT_HOST, NAPT_CONNECT_CANCELED)
PT_HOST_ADDRESS = 1
PT_HOST_PROTOCOL = 2
PT_CONNECT_CONTINUE = 4
PT_PROFILE_NAME = 5
PT_PRIMARY_ADDRESS = 6
PT_SECONDARY_ADDRESS = 7
PT_STOP_REASON = 8
PT_PROXY_STRING = 13
PT_REQUIRES_PROXY = 14
PT_MIGHT_REQUIRE_PROXY = 15
PT_TUNNEL_SCOPE = 22

# The single-sign-on token request (pre-tunnel notification 43), answered with the
# same id as the scenario's "sso_token" says: "base64" (the default: the reply holds
# the Base64 decoding of the encoded token, empty when it is not Base64 text),
# "empty" (an empty token), "missing" (a reply without the token) or "silent" (no
# reply). Each request is recorded as an "sso_token" event.
NAPT_EXTERNAL_SSO_TOKEN = 43
PT_ENCODED_SSO_TOKEN = 25
PT_DECODED_SSO_TOKEN = 26

# The start parameters (message type 1, id 1) and the attributes recorded.
START_PARAMETERS = 1
SP_SG_URL = 1
SP_SG_COOKIE = 2
SP_SERVER_CERT_TP = 11
SP_PROFILE_NAME = 13
SP_INVOKED_BY_CODE = 15
SP_PRIMARY_ADDRESS = 7
SP_FRIENDLY_HOST = 37

# The preference update and its acknowledgement (message type 0).
PREFERENCE_UPDATE = 17
ACK_PREFERENCE_UPDATE = 18
PU_PREFERENCE_ID = 2
PU_PREFERENCE_VALUE = 3
PU_AUTO_PREFERENCE_COUNT = 4
PU_AUTO_PREFERENCE_VALUE = 6
PU_PROFILE_NAME = 7
ACK_VALUE = 1
# Requests of the agent that the client answers (type 12), sent after the first state
# as the scenario's "requests" list says: {"kind": "proxyauth", "server", "realm",
# "scheme", "error", "domain"}, {"kind": "local_lan"}, {"kind": "host_selection"},
# {"kind": "initiate_connect"}, certificate enrollment's {"kind": "scep_info",
# "host", "profile", "info"}, {"kind": "scep_status", "id"} and {"kind":
# "scep_import", "data" (hex) or "data_file" (a PKCS#12 file), "access"};
# "after": "connect_host" holds a request back until the client's first
# connect-host notice, "after": "preference_update" until a preference update,
# "after": "start_params" until start parameters came (it goes before the tunnel's
# states, as a tunnel through a proxy needs the proxy's credentials first). Each
# reply is recorded as a "reply" event; with
# "stop_after_answers" the stand-in stops once that many replies and connect-host
# notices (the answer to initiate_connect) came.
REQUEST_TYPE = 12
PROXYAUTH = 6
LOCALLAN = 7
API_CMD_INITIATE_CONNECT = 20
API_CMD_HOST_SELECTION = 22
SCEP = 27
REQUEST_IDS = {"proxyauth": PROXYAUTH, "local_lan": LOCALLAN, "host_selection": API_CMD_HOST_SELECTION,
               "initiate_connect": API_CMD_INITIATE_CONNECT, "scep_info": SCEP, "scep_status": SCEP,
               "scep_import": SCEP}
# The first request id; lower ones belong to the key exchange.
FIRST_REQUEST_ID = 100

# The IPsec dialogue. Once start parameters of an IPsec attempt (VPN type 2) came,
# the stand-in reports the state AUTHENTICATING (7) and plays the scenario's
# "user_auth" list: USER_AUTHENTICATION requests (id 24, type 12) whose every value
# is enciphered under the session key of the key exchange. An entry is sent once
# the reply to the one before it came, or at once when the one before says
# "reply": false (it expects none). Kinds and their fields:
# {"kind": "agg_auth", "xml"}, {"kind": "eap", "message", "identity", "password",
# "verify"}, {"kind": "cert_thumbprint"}, {"kind": "agg_auth_cert_thumbprint"},
# {"kind": "cert_signing", "thumbprint", "data" (hex), "hash_alg"}, {"kind":
# "auth_complete", "primary", "secondary"} (with "token", "auth_id", "profile_uri",
# "profile_hash", "banner" for the EAP form), {"kind": "server_cert", "address",
# "chain" (hex)} and {"kind": "unknown"}. An entry {"kind": "state", "state", "sub",
# "connect_failure"} is no request: the agent reports that state there (after its
# CONNECT_FAILURE with that reason, when given) and goes on with the next entry at
# once, so the client reads the report after what the dialogue sent before it.
# Each reply is recorded as a "user_auth_reply" event with its deciphered values;
# after the last one the tunnel goes as "tunnel" says. An entry with "hold_until":
# FIFO is sent only once a writer has opened the named pipe and closed it again (a
# test's gate holding the dialogue); what the client sends meanwhile is read
# afterwards, in order. The start parameters' "vpn_type", "auth_method" and
# "ike_identity" are recorded with the other fields. An "agg_auth" entry with
# "check_multi_cert": true expects a multiple-certificate reply: its event also
# tells whether the second certificate's signature of the entry's "xml" holds
# ("multi_cert": {"verified", "subject"}).
USER_AUTHENTICATION = 24
SP_VPN_TYPE = 17
SP_AUTH_METHOD = 18
SP_IKE_IDENTITY = 19
FIRST_USER_AUTH_ID = 200
UA_KINDS = {"agg_auth": 1, "eap": 2, "cert_thumbprint": 3, "cert_signing": 4, "auth_complete": 5, "server_cert": 6,
            "agg_auth_cert_thumbprint": 7, "unknown": 99}
UA_TYPE = 0
UA_XML = 1
UA_CREDENTIALS = {"message": 2, "identity": 3, "password": 4, "verify": 5}
UA_STORE_TYPE = 7
UA_HASH_ALG = 8
UA_HASH_DATA = 9
UA_AUTH_FIELDS = {"token": 10, "auth_id": 11, "profile_uri": 13, "profile_hash": 14}
UA_STATUS = 17
UA_BANNER_ACCEPTED = 18
UA_PRIMARY = 19
UA_SECONDARY = 20
UA_SERVER_ADDRESS = 21
UA_CERT_INFO = 22
UA_BANNER = 23
UA_AGG_AUTH_CERT_INFO = 25
# The agent's report of a failed connection (message type 3) and its reason.
CONNECT_FAILURE = 30
USER_NOTICE_TYPE = 3
CF_REASON = 1
# The agent's texts for the user (message type 3), sent with the requests as the
# scenario's "user_messages" list says: {"kind": N (a message without a kind when
# left out), "text", "after"} with "after" as for the requests. Each is recorded as
# a "user_message_sent" event.
USER_MESSAGE = 5
UM_KIND = 1
UM_TEXT = 2
# The record of an enciphered value: key reference, buffer size, data length, IV.
CRYPT_HEADER = struct.Struct("<III16s")
# The hash algorithms a multiple-certificate reply may name.
MULTI_CERT_HASHES = {"sha256": hashes.SHA256, "sha384": hashes.SHA384, "sha512": hashes.SHA512}


def encipher(key_ref, key, plain):
    padder = block_padding.PKCS7(128).padder()
    encryptor = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    data = encryptor.update(padder.update(plain) + padder.finalize()) + encryptor.finalize()
    size = len(plain) + 16
    return CRYPT_HEADER.pack(key_ref, size, len(data), os.urandom(16)) + data + bytes(size - len(data))


def check_multi_cert(reply, signed_text):
    """Whether the second certificate of a multiple-certificate reply signed the
    request text, and that certificate's subject."""
    try:
        root = ElementTree.fromstring(reply)
        cert_element = root.find(".//client-cert")
        signature_element = root.find(".//client-cert-auth-signature")
        if cert_element is None or signature_element is None:
            return {"verified": False, "subject": ""}
        der = base64.b64decode("".join(cert_element.text.split()))
        certificate = pkcs7.load_der_pkcs7_certificates(der)[0]
    except (ElementTree.ParseError, ValueError, IndexError) as error:
        return {"verified": False, "subject": "unreadable: %s" % error}
    subject = certificate.subject.rfc4514_string()
    algorithm = MULTI_CERT_HASHES.get(signature_element.get("hash-algorithm-chosen", "").lower())
    signature = base64.b64decode("".join(signature_element.text.split()))
    key = certificate.public_key()
    try:
        if algorithm is None:
            raise ValueError("no hash algorithm")
        if isinstance(key, ec.EllipticCurvePublicKey):
            key.verify(signature, signed_text.encode("utf-8"), ec.ECDSA(algorithm()))
        else:
            key.verify(signature, signed_text.encode("utf-8"), padding.PKCS1v15(), algorithm())
    except (InvalidSignature, TypeError, ValueError):
        return {"verified": False, "subject": subject}
    return {"verified": True, "subject": subject}


def decipher(key, record):
    _, _, length, _ = CRYPT_HEADER.unpack_from(record)
    data = record[CRYPT_HEADER.size:CRYPT_HEADER.size + length]
    decryptor = Cipher(algorithms.AES(key), modes.ECB()).decryptor()
    unpadder = block_padding.PKCS7(128).unpadder()
    return unpadder.update(decryptor.update(data) + decryptor.finalize()) + unpadder.finalize()

# The downloader's request for its arguments, which the agent passes on to the
# client (message type 9), and the client's answer. With the scenario's
# "downloader_fifo" PATH the stand-in makes the FIFOs PATH and PATH.reply: each
# line a process writes to PATH ("dnldr_args", or "dnldr_args_mgmt" for id 38)
# sends the request to the newest client; the answer is recorded as a
# "dnldr_args" event, "ok" is written to PATH.reply, and once the downloader
# writes a line to PATH.done (at most 5 s) the tunnel comes up as after start
# parameters (the downloader carries the session on), and "up" is written to
# PATH.up. The waits keep the client from ending before the downloader has
# recorded the answer, and the downloader from ending before the agent has taken
# the session over (a downloader that hands the session on ends after that).
DOWNLOADER_TYPE = 9
REQUEST_DNLDR_ARGS = 25
DOWNLOADER_ARGS = 26
REQUEST_DNLDR_ARGS_MGMT = 38
DA_STRINGS = {1: "config_xml", 2: "session_token", 3: "session_id", 4: "gateway_url", 5: "base_uri",
              6: "server_cert_hash", 8: "optional_modules", 9: "profile_uri", 10: "profile_hash", 11: "l10n_uri",
              18: "proxy_string", 28: "primary_address", 29: "secondary_address", 32: "friendly_host",
              33: "sso_logout_url", 34: "alternative_profile"}
DA_NUMBERS = {13: "connection_type", 14: "tunnel_state", 15: "operating_mode", 17: "determine_proxy"}

STAT_KEYS = {
    "bytes_sent": wire.stat_key(2, 7, 5),
    "bytes_received": wire.stat_key(2, 7, 6),
    "packets_sent": wire.stat_key(2, 7, 7),
    "packets_received": wire.stat_key(2, 7, 8),
    "time_connected": wire.stat_key(1, 7, 21),
}


class Events:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def add(self, event, **fields):
        fields["event"] = event
        fields["time"] = round(time.time(), 3)
        line = json.dumps(fields)
        with self.lock:
            if self.path:
                with open(self.path, "a", encoding="utf-8") as out:
                    out.write(line + "\n")
            else:
                print(line, flush=True)


class Session(threading.Thread):
    """One client connection."""

    def __init__(self, agent, sock, number):
        super().__init__(daemon=True)
        self.agent = agent
        self.sock = sock
        self.number = number
        self.scenario = agent.scenario
        self.faults = agent.scenario.get("faults", {})
        self.write_lock = threading.Lock()
        self.state_index = 0
        self.closed = threading.Event()
        self.counters = dict(self.scenario["statistics"])
        self.connect_host_count = 0
        self.connect_failures_sent = 0
        self.requests_sent = False
        self.answers = 0
        # The session key of the key exchange (reference, key), and the IPsec
        # dialogue's next entry.
        self.session_key = None
        self.user_auth_next = 0
        # Whether the stand-in has held at a gate, and whether a send found the
        # client gone since.
        self.held = False
        self.client_gone = False
        # The tunnel's report waits for the client's notice of the cancel
        # ("tunnel_after_cancel").
        self.tunnel_pending = False

    # -- helpers -------------------------------------------------------------------
    def send(self, frame):
        """Sends the frame. Once the stand-in has held at a gate, its client may have
        gone: a failed send is then recorded ("held_send_failed") and nothing more is
        sent, so that what the client sent before it ended is still read."""
        with self.write_lock:
            if self.client_gone:
                return
            try:
                wire.write_frame(self.sock, frame)
            except OSError as error:
                if not self.held:
                    raise
                self.client_gone = True
                self.agent.events.add("held_send_failed", connection=self.number, reason=str(error))

    def pause(self):
        delay = self.faults.get("slow_ms", 0)
        if delay:
            time.sleep(delay / 1000.0)

    def current_state(self):
        if self.agent.tunnel_up:
            return {"state": 1, "sub": 0}
        states = self.scenario["states"]
        return states[min(self.state_index, len(states) - 1)]

    def state_attributes(self, entry):
        return (wire.Attributes().u32(1, entry["state"]).u32(14, entry.get("sub", 0))
                .u32(9, entry.get("netenv", 32)).u32(10, entry.get("netctrl", 2))
                .u32(11, entry.get("nettype", 1)).u32(15, 9))

    def push_state(self, entry):
        self.send(wire.Frame(wire.STATE, 4, self.state_attributes(entry)))
        self.agent.events.add("state_sent", connection=self.number, state=entry["state"], sub=entry.get("sub", 0))

    def dropping(self):
        return self.number <= self.faults.get("drop_connections", 0)

    # -- conversation --------------------------------------------------------------
    def run(self):
        try:
            self.converse()
        except (ConnectionError, OSError, ValueError) as error:
            self.agent.events.add("connection_ended", connection=self.number, reason=str(error))
        finally:
            self.closed.set()
            try:
                self.sock.close()
            except OSError:
                pass
            self.agent.session_ended()

    def converse(self):
        if self.faults.get("refuse"):
            self.agent.events.add("refused", connection=self.number)
            return
        registration = wire.read_frame(self.sock)
        if registration.msg_id != wire.MESSAGE_TYPE_BITMAP:
            raise ValueError("expected a registration, got id %d" % registration.msg_id)
        requested = registration.attributes.get_u32(1)
        name = registration.attributes.get_string(2)
        self.agent.events.add("registration", connection=self.number, name=name, bitmap=requested,
                              pid=registration.attributes.get_u32(4), mode=registration.attributes.get_u32(5))
        self.pause()
        granted = self.grant(requested)
        self.send(wire.registration(granted, name or "", False, self.policy_bits(),
                                    self.scenario.get("same_app_registrations", 0)))
        if self.faults.get("bad_frame"):
            self.send_bad_frame(self.faults["bad_frame"])
            return
        if self.faults.get("flood_unknown") and not self.send_unknown_frames(self.faults["flood_unknown"]):
            return
        if granted in (FULL_BITMAP, MGMT_BITMAP) and not self.faults.get("no_key_exchange"):
            self.send_key_request(1 if self.faults.get("wrong_scope") else (1 if granted == MGMT_BITMAP else 0))
        threading.Thread(target=self.background, daemon=True).start()
        while True:
            frame = wire.read_frame(self.sock)
            if not self.handle(frame):
                return

    def grant(self, requested):
        grant = self.scenario.get("grant", "requested")
        if isinstance(grant, int):
            return grant
        return {"full": FULL_BITMAP, "ui": UI_BITMAP, "mgmt": MGMT_BITMAP}.get(grant, requested or 0)

    def policy_bits(self):
        policy = self.scenario.get("policy", {})
        fips = policy.get("fips") or self.faults.get("fips_mismatch")
        return (1 if policy.get("tnd") else 0) | (2 if fips else 0) | (4 if policy.get("always_on") else 0)

    def send_key_request(self, scope):
        public_der = self.agent.key.public_key().public_bytes(serialization.Encoding.DER,
                                                              serialization.PublicFormat.PKCS1)
        self.send(wire.Frame(wire.KEY_EXCHANGE, 12, wire.Attributes().raw(1, public_der).basic(3, scope),
                             handle=1, request_id=self.number))
        self.agent.events.add("key_request_sent", connection=self.number, scope=scope)

    def send_bad_frame(self, kind):
        if kind == "magic":
            data = wire.Frame(wire.STATE, 4).encode(magic=b"XXXX")
        elif kind == "truncated_attr":
            # A 4-byte attribute of which only 2 value bytes arrive, in a frame whose length fits them.
            frame = wire.Frame(wire.STATE, 4, wire.Attributes().u32(1, 1))
            data = frame.encode(payload_len=len(frame.attributes.encode()) - 2)[:-2]
        else:  # "oversize": a header announcing a frame of 65536 bytes
            data = wire.Frame(wire.STATE, 4).encode(payload_len=65536 - wire.HEADER_LEN)
        with self.write_lock:
            self.sock.sendall(data)
        self.agent.events.add("bad_frame_sent", connection=self.number, kind=kind)
        self.sock.settimeout(5)
        try:
            while self.sock.recv(4096):
                pass
        except OSError:
            pass

    def send_unknown_frames(self, count):
        """Frames of a message id the client does not know, as fast as the socket
        takes them; then the conversation goes on as usual (True). A client that
        stops reading cuts the flood short at the stand-in's deadline: the event
        says so with the frames sent whole, and the connection ends (False)."""
        data = wire.Frame(UNKNOWN_MESSAGE_ID, 4, wire.Attributes().u32(1, 1)).encode()
        sent = 0
        with self.write_lock:
            timeout = self.sock.gettimeout()
            try:
                while sent < count:
                    left = self.agent.deadline - time.monotonic()
                    if left <= 0:
                        break
                    self.sock.settimeout(left)
                    self.sock.sendall(data)
                    sent += 1
            except socket.timeout:
                pass
            except OSError:
                # The stand-in closing its connections at the deadline; before it, the
                # client's end of the connection.
                if time.monotonic() < self.agent.deadline:
                    raise
            self.sock.settimeout(timeout)
        if sent < count:
            self.agent.events.add("unknown_frames_cut_short", connection=self.number, count=sent)
            return False
        self.agent.events.add("unknown_frames_sent", connection=self.number, count=sent)
        return True

    def handle(self, frame):
        attrs = frame.attributes
        if frame.msg_id == wire.KEY_EXCHANGE and frame.response:
            self.check_session_key(attrs)
            if self.faults.get("garbage_after_key_exchange"):
                self.send_bad_frame("magic")
                return False
        elif frame.msg_id == wire.STATE:
            self.agent.events.add("request", connection=self.number, id=frame.msg_id)
            if self.faults.get("no_state"):
                return True
            self.pause()
            entry = self.current_state()
            terminate = self.faults.get("terminate")
            if terminate and terminate.get("before_state"):
                self.send_terminate(terminate)
            if entry["state"] == 1:
                # A connected agent has the session's data ready: it sends them
                # before the state, so the client holds them once it is attached.
                self.send_statistics()
                self.send(wire.Frame(wire.SESSION_INFO, 8, self.session_info()))
            self.send(frame.reply(self.state_attributes(entry)))
            self.agent.events.add("state_sent", connection=self.number, state=entry["state"], sub=entry.get("sub", 0))
            return self.after_first_state()
        elif frame.msg_id == wire.SESSION_INFO:
            self.agent.events.add("request", connection=self.number, id=frame.msg_id)
            self.send(frame.reply(self.session_info()))
            self.send_statistics()
        elif frame.msg_id in (wire.CMD_DISCONNECT, wire.CMD_RESETSTATS):
            self.agent.events.add("command", connection=self.number, id=frame.msg_id)
            if frame.msg_id == wire.CMD_RESETSTATS:
                self.counters = {key: 0 for key in self.counters}
            else:
                self.tunnel_pending = False
                if self.scenario.get("hold_disconnect_until"):
                    with open(self.scenario["hold_disconnect_until"], "rb") as gate:
                        gate.read()
                self.agent.tunnel_up = False
                self.state_index = len(self.scenario["states"])
                self.push_state({"state": 3, "sub": 0})
                self.push_state({"state": 4, "sub": 0})
        elif frame.msg_id == PREFERENCE_UPDATE:
            self.preference_update(frame)
        elif frame.msg_id == USER_AUTHENTICATION and frame.response:
            self.user_auth_reply(frame)
        elif frame.response and frame.msg_id in REQUEST_IDS.values():
            self.record_reply(frame)
        elif frame.msg_type == NOTIFY_TYPE and frame.msg_id == START_PARAMETERS:
            self.start_parameters(frame)
        elif frame.msg_id == DOWNLOADER_ARGS:
            self.downloader_args(frame)
        elif frame.msg_type == NOTIFY_TYPE and frame.msg_id == NAPT_EXTERNAL_SSO_TOKEN:
            self.sso_token(frame)
        elif frame.msg_type == NOTIFY_TYPE and frame.msg_id in PRETUNNEL_IDS:
            self.pre_tunnel_notice(frame)
        elif frame.msg_id == wire.IPC_CLOSING:
            self.agent.events.add("closing", connection=self.number)
            return False
        else:
            self.agent.events.add("message", connection=self.number, id=frame.msg_id, type=frame.msg_type)
        # Lets a test wait until a message was handled by waiting for the stand-in to end.
        return frame.msg_id not in self.scenario.get("close_after", [])

    def preference_update(self, frame):
        """Records the preferences the client sends for the global file (id to
        value) and acknowledges them with the scenario's value."""
        attrs = frame.attributes
        preferences = {}
        n = 0
        while True:
            found_id, found_value = attrs.find(PU_PREFERENCE_ID, n), attrs.find(PU_PREFERENCE_VALUE, n)
            if found_id is None or found_value is None:
                break
            value = found_value[1].split(b"\0", 1)[0].decode(errors="replace")
            preferences[str(struct.unpack("<I", found_id[1][:4])[0])] = value
            n += 1
        self.agent.events.add("preference_update", connection=self.number, profile=attrs.get_string(PU_PROFILE_NAME),
                              preferences=preferences, auto_count=attrs.get_u32(PU_AUTO_PREFERENCE_COUNT),
                              cache=(attrs.get_bytes(PU_AUTO_PREFERENCE_VALUE) or b"").decode(errors="replace"))
        ack = wire.Attributes().u32(ACK_VALUE, self.scenario.get("preference_update_ack", 0))
        self.send(wire.Frame(ACK_PREFERENCE_UPDATE, 0, ack))
        self.send_requests("preference_update")
        terminate = self.faults.get("terminate")
        if terminate and terminate.get("after") == "preference_update":
            self.send_terminate(terminate)

    # -- pre-tunnel notifications (connect-host notice and its answers) ------------
    def pre_tunnel_notice(self, frame):
        """Records a pre-tunnel notice; answers a connect-host notice as the scenario's
        "connect_host" list says: one entry per notice in order, the last one repeated.
        An entry is {"answer": "continue", "primary": ..., "secondary": ...,
        "proxy": "HOST:PORT"} (the proxy list the attempt goes through, none when
        absent), {"answer": "stop", "reason": N}, {"answer": "silent"} or
        {"answer": "other_host"} (an answer naming another host). With "hold_until":
        FIFO the answer is sent only once a writer has opened the named pipe and
        closed it again (a test's gate holding the agent while the client waits for
        the answer); what the client sends meanwhile is read afterwards, in order."""
        attrs = frame.attributes
        host = attrs.get_string(PT_HOST_ADDRESS)
        self.agent.events.add("pre_tunnel", connection=self.number, id=frame.msg_id, host=host,
                              protocol=attrs.get_string(PT_HOST_PROTOCOL), profile=attrs.get_string(PT_PROFILE_NAME),
                              scope=attrs.get_u32(PT_TUNNEL_SCOPE))
        if frame.msg_id == NAPT_CONNECT_CANCELED and self.tunnel_pending:
            self.tunnel_pending = False
            self.report_tunnel()
        if frame.msg_id != NAPT_CONNECT_HOST:
            return
        self.count_answer()
        if self.connect_host_count == 0:
            self.send_requests("connect_host")
        answers = self.scenario.get("connect_host") or [{"answer": "silent"}]
        index = min(self.connect_host_count, len(answers) - 1)
        self.connect_host_count += 1
        entry = answers[index]
        answer = entry.get("answer", "silent")
        if entry.get("hold_until"):
            self.hold(entry["hold_until"])
        self.agent.events.add("connect_host_answer", connection=self.number, answer=answer,
                              reason=entry.get("reason"))
        if answer == "silent":
            return
        reply = wire.Attributes().string(PT_HOST_ADDRESS, "other.example.test" if answer == "other_host" else host)
        reply.string(PT_PROXY_STRING, entry.get("proxy", ""))
        reply.raw(PT_REQUIRES_PROXY, b"\0").raw(PT_MIGHT_REQUIRE_PROXY, b"\0")
        reply.raw(PT_CONNECT_CONTINUE, b"\1" if answer in ("continue", "other_host") else b"\0")
        if answer == "stop":
            reply.u32(PT_STOP_REASON, entry.get("reason", 9))
        else:
            reply.string(PT_PRIMARY_ADDRESS, entry.get("primary", "198.51.100.1"))
            if entry.get("secondary"):
                reply.string(PT_SECONDARY_ADDRESS, entry["secondary"])
        self.send(frame.reply(reply))

    def hold(self, gate):
        """Waits until a writer has opened the named pipe gate and closed it again."""
        with open(gate, "rb") as source:
            source.read()
        self.held = True

    def sso_token(self, frame):
        """Records a single-sign-on token request and answers it as the scenario's
        "sso_token" says."""
        attrs = frame.attributes
        encoded = attrs.get_string(PT_ENCODED_SSO_TOKEN)
        answer = self.scenario.get("sso_token", "base64")
        self.agent.events.add("sso_token", connection=self.number, encoded=encoded,
                              scope=attrs.get_u32(PT_TUNNEL_SCOPE), answer=answer)
        if answer == "silent":
            return
        reply = wire.Attributes()
        if answer == "base64":
            try:
                decoded = base64.b64decode(encoded or "", validate=True).decode()
            except ValueError:
                decoded = ""
            reply.string(PT_DECODED_SSO_TOKEN, decoded)
        elif answer == "empty":
            reply.string(PT_DECODED_SSO_TOKEN, "")
        self.send(frame.reply(reply))

    # -- the agent's requests and the client's replies ----------------------------
    def send_requests(self, after=None):
        """The scenario's user messages and requests whose "after" is the given event
        ("connect_host": once the client's connect-host notice came,
        "preference_update", "start_params"), or those without one."""
        self.send_user_messages(after)
        for number, entry in enumerate(self.scenario.get("requests", [])):
            if entry.get("after") != after:
                continue
            kind = entry["kind"]
            attrs = wire.Attributes()
            if kind == "proxyauth":
                for attr_type, key in ((1, "server"), (2, "realm"), (3, "scheme"), (7, "error"), (8, "domain")):
                    if key in entry:
                        attrs.string(attr_type, entry[key])
            elif kind == "scep_info":
                attrs.basic(1, 2).basic(3, entry.get("info", 1)).string(5, entry.get("host", ""))
                if "profile" in entry:
                    attrs.string(4, entry["profile"])
                if "thumbprint" in entry:
                    attrs.string(11, entry["thumbprint"])
            elif kind == "scep_status":
                attrs.basic(1, 1).basic(6, entry["id"])
            elif kind == "scep_import":
                if "data_file" in entry:
                    with open(entry["data_file"], "rb") as source:
                        data = source.read()
                else:
                    data = bytes.fromhex(entry.get("data", "00"))
                attrs.basic(1, 3).raw(9, data).u32(13, entry.get("access", 0))
            self.send(wire.Frame(REQUEST_IDS[kind], REQUEST_TYPE, attrs, handle=2,
                                 request_id=FIRST_REQUEST_ID + number))
            self.agent.events.add("request_sent", connection=self.number, kind=kind,
                                  request_id=FIRST_REQUEST_ID + number)

    def send_user_messages(self, after):
        for entry in self.scenario.get("user_messages", []):
            if entry.get("after") != after:
                continue
            attrs = wire.Attributes()
            if "kind" in entry:
                attrs.basic(UM_KIND, entry["kind"])
            attrs.string(UM_TEXT, entry["text"])
            self.send(wire.Frame(USER_MESSAGE, USER_NOTICE_TYPE, attrs))
            self.agent.events.add("user_message_sent", connection=self.number, kind=entry.get("kind"))

    def record_reply(self, frame):
        attrs = frame.attributes
        fields = {"connection": self.number, "id": frame.msg_id, "request_id": frame.request_id}
        if frame.msg_id == PROXYAUTH:
            # The credentials travel enciphered: only their presence and size are told.
            fields["credentials"] = [len(attrs.get_bytes(t) or b"") for t in (4, 5, 6)]
        elif frame.msg_id == LOCALLAN:
            fields["local_lan"] = attrs.get_basic(1)
        elif frame.msg_id == SCEP:
            status = attrs.get_bytes(2)
            fields["scep_type"] = attrs.get_basic(1)
            fields["status"] = None if status is None else struct.unpack("<q", status[:8])[0]
            fields["dist_name"] = (attrs.get_bytes(7) or b"").hex()
            fields["ca_pass"] = attrs.get_string(8)
        else:
            fields["host"] = attrs.get_string(1)
        self.agent.events.add("reply", **fields)
        self.count_answer()

    def count_answer(self):
        self.answers += 1
        if self.answers == self.scenario.get("stop_after_answers"):
            self.agent.done.set()

    def start_parameters(self, frame):
        """Records the start parameters and reports the tunnel as the scenario's
        "tunnel" says."""
        attrs = frame.attributes
        self.agent.events.add("start_params", connection=self.number, url=attrs.get_string(SP_SG_URL),
                              cookie=attrs.get_string(SP_SG_COOKIE),
                              server_cert_hash=attrs.get_string(SP_SERVER_CERT_TP),
                              profile=attrs.get_string(SP_PROFILE_NAME),
                              invoked_by=attrs.get_string(SP_INVOKED_BY_CODE),
                              primary=attrs.get_string(SP_PRIMARY_ADDRESS),
                              friendly_host=attrs.get_string(SP_FRIENDLY_HOST),
                              vpn_type=attrs.get_basic(SP_VPN_TYPE), auth_method=attrs.get_basic(SP_AUTH_METHOD),
                              ike_identity=attrs.get_string(SP_IKE_IDENTITY))
        # The session the start parameters begin carries the client's invoked-by code.
        self.agent.invoked_by = attrs.get_string(SP_INVOKED_BY_CODE)
        self.send_requests("start_params")
        if self.scenario.get("hold_tunnel_until"):
            self.hold(self.scenario["hold_tunnel_until"])
        if attrs.get_basic(SP_VPN_TYPE) == 2 and self.scenario.get("user_auth"):
            if self.session_key is not None:
                # The agent authenticates (the IKE exchange) while the dialogue runs.
                self.push_state({"state": 7, "sub": 0})
                self.send_user_auth()
                return
            # Without the key exchange nothing can be enciphered.
            self.agent.events.add("user_auth_skipped", connection=self.number)
        if self.scenario.get("tunnel_after_cancel"):
            self.tunnel_pending = True
            return
        self.report_tunnel()

    def report_tunnel(self):
        if self.report_connect_failure():
            return
        tunnel = self.scenario.get("tunnel", "up")
        if tunnel == "silent":
            return
        self.push_state({"state": 0, "sub": 0})
        if tunnel == "connecting":
            return
        if tunnel == "up":
            self.agent.tunnel_up = True
            self.send_statistics()
            self.send(wire.Frame(wire.SESSION_INFO, 8, self.session_info()))
            self.push_state({"state": 1, "sub": 0})
        else:
            self.push_state({"state": 4, "sub": 0})

    # -- a failed connection -----------------------------------------------------
    def report_connect_failure(self):
        """With the scenario's "connect_failure" ({"reason": N, "attempts": K,
        "netenv": E}, reason 1, one attempt and network 32 unless given), the first K
        tunnels fail whatever "tunnel" says: CONNECT_FAILURE with the reason, then
        CONNECTING and DISCONNECTED on network E. True when this one failed."""
        failure = self.scenario.get("connect_failure")
        if not failure or self.connect_failures_sent >= failure.get("attempts", 1):
            return False
        self.connect_failures_sent += 1
        self.send_connect_failure(failure.get("reason", 1))
        netenv = failure.get("netenv", 32)
        self.push_state({"state": 0, "sub": 0, "netenv": netenv})
        self.push_state({"state": 4, "sub": 0, "netenv": netenv})
        return True

    def send_connect_failure(self, reason):
        self.send(wire.Frame(CONNECT_FAILURE, USER_NOTICE_TYPE, wire.Attributes().u32(CF_REASON, reason)))
        self.agent.events.add("connect_failure_sent", connection=self.number, reason=reason)

    # -- the IPsec dialogue ------------------------------------------------------
    def enciphered(self, attrs):
        """The attribute list with every value enciphered under the session key."""
        key_ref, key = self.session_key
        out = wire.Attributes()
        for attr_type, is_basic, value in attrs.items:
            plain = struct.pack("<H", value) if is_basic else value
            out.raw(attr_type, encipher(key_ref, key, plain))
        return out

    def user_auth_request(self, entry):
        kind = entry["kind"]
        attrs = wire.Attributes().basic(UA_TYPE, UA_KINDS[kind])
        if kind == "agg_auth":
            attrs.string(UA_XML, entry["xml"])
        elif kind == "eap":
            for key, attr_type in UA_CREDENTIALS.items():
                attrs.string(attr_type, entry.get(key, ""))
        elif kind == "cert_signing":
            record = wire.Attributes().raw(1, entry.get("thumbprint", "").encode()).encode()
            attrs.raw(UA_CERT_INFO, record).u32(UA_STORE_TYPE, entry.get("store", 0))
            attrs.raw(UA_HASH_DATA, bytes.fromhex(entry.get("data", "00"))).u32(UA_HASH_ALG, entry.get("hash_alg", 0))
        elif kind == "auth_complete":
            if "token" in entry:
                for key, attr_type in UA_AUTH_FIELDS.items():
                    attrs.string(attr_type, entry.get(key, ""))
            attrs.string(UA_PRIMARY, entry.get("primary", "")).string(UA_SECONDARY, entry.get("secondary", ""))
            if "token" in entry:
                attrs.string(UA_BANNER, entry.get("banner", ""))
        elif kind == "server_cert":
            attrs.string(UA_SERVER_ADDRESS, entry.get("address", ""))
            attrs.raw(UA_CERT_INFO, wire.Attributes().raw(3, bytes.fromhex(entry.get("chain", "00"))).encode())
        return attrs

    def send_user_auth(self):
        """Sends the dialogue's next entries: the next one, and those after entries
        that expect no reply."""
        entries = self.scenario.get("user_auth", [])
        while self.user_auth_next < len(entries):
            number = self.user_auth_next
            entry = entries[number]
            self.user_auth_next += 1
            request_id = FIRST_USER_AUTH_ID + number
            if entry.get("hold_until"):
                self.hold(entry["hold_until"])
            if entry["kind"] == "state":
                if "connect_failure" in entry:
                    self.send_connect_failure(entry["connect_failure"])
                self.push_state(entry)
                continue
            self.send(wire.Frame(USER_AUTHENTICATION, REQUEST_TYPE, self.enciphered(self.user_auth_request(entry)),
                                 handle=2, request_id=request_id))
            if self.client_gone:
                return
            self.agent.events.add("user_auth_sent", connection=self.number, kind=entry["kind"],
                                  request_id=request_id)
            if entry.get("reply", True):
                return
        self.report_tunnel()

    def user_auth_reply(self, frame):
        """Records the deciphered reply and goes on with the dialogue."""
        _, key = self.session_key
        values = {}
        for attr_type, is_basic, value in frame.attributes.items:
            if not is_basic and attr_type not in values:
                values[attr_type] = decipher(key, value)

        def text(attr_type):
            value = values.get(attr_type)
            return None if value is None else value.split(b"\0", 1)[0].decode(errors="replace")

        def thumbprint(attr_type):
            value = values.get(attr_type)
            return None if value is None else wire.Attributes.decode(value).get_string(1)

        status = values.get(UA_STATUS)
        kind = values.get(UA_TYPE)
        extra = {}
        entries = self.scenario.get("user_auth", [])
        number = frame.request_id - FIRST_USER_AUTH_ID
        if 0 <= number < len(entries) and entries[number].get("check_multi_cert"):
            extra["multi_cert"] = check_multi_cert(text(UA_XML) or "", entries[number]["xml"])
        self.agent.events.add("user_auth_reply", connection=self.number, request_id=frame.request_id,
                              kind=None if kind is None else struct.unpack("<H", kind[:2])[0],
                              xml=text(UA_XML), identity=text(UA_CREDENTIALS["identity"]),
                              password=text(UA_CREDENTIALS["password"]),
                              status=None if status is None else struct.unpack("<q", status[:8])[0],
                              banner_accepted=None if UA_BANNER_ACCEPTED not in values
                              else values[UA_BANNER_ACCEPTED][0],
                              thumbprint=thumbprint(UA_CERT_INFO), agg_thumbprint=thumbprint(UA_AGG_AUTH_CERT_INFO),
                              signature=len(values.get(UA_HASH_DATA, b"")) or None,
                              attributes=sorted(values), **extra)
        self.count_answer()
        self.send_user_auth()

    def request_downloader_args(self, msg_id):
        self.send(wire.Frame(msg_id, DOWNLOADER_TYPE, wire.Attributes(), handle=2, request_id=FIRST_REQUEST_ID))
        self.agent.events.add("request_sent", connection=self.number, kind="dnldr_args", id=msg_id)

    def downloader_args(self, frame):
        """Records the downloader's arguments (the strings and numbers the test reads)
        and lets the waiting downloader go on; then the tunnel comes up."""
        attrs = frame.attributes
        fields = {name: attrs.get_string(number) for number, name in DA_STRINGS.items()
                  if attrs.get_bytes(number) is not None}
        fields.update({name: attrs.get_u32(number) for number, name in DA_NUMBERS.items()
                       if attrs.get_bytes(number) is not None})
        self.agent.events.add("dnldr_args", connection=self.number, **fields)
        fifo = self.scenario.get("downloader_fifo")
        if fifo:
            done = os.open(fifo + ".done", os.O_RDONLY | os.O_NONBLOCK)
            try:
                with open(fifo + ".reply", "w", encoding="utf-8") as out:
                    out.write("ok\n")
                if select.select([done], [], [], 5.0)[0]:
                    os.read(done, 64)
            finally:
                os.close(done)
        self.push_state({"state": 0, "sub": 0})
        self.agent.tunnel_up = True
        self.send_statistics()
        self.send(wire.Frame(wire.SESSION_INFO, 8, self.session_info()))
        self.push_state({"state": 1, "sub": 0})
        if fifo:
            # Opening a FIFO to write waits for its reader: a thread of its own, so
            # a downloader that gave up waiting holds nothing up.
            threading.Thread(target=write_line, args=(fifo + ".up", "up"), daemon=True).start()

    def after_first_state(self):
        if not self.requests_sent:
            self.requests_sent = True
            self.send_requests()
        terminate = self.faults.get("terminate")
        if terminate and not terminate.get("before_state") and not terminate.get("after"):
            self.send_terminate(terminate)
        if self.dropping():
            self.agent.events.add("dropping", connection=self.number)
            return False
        return True

    def send_terminate(self, terminate):
        """The fault "terminate" ({"reason", "delay_ms", "connections"}): the agent's
        termination request, on the first "connections" connections (1 unless
        given), after the first state, before it ("before_state": true) or once the
        client sent a preference update ("after": "preference_update")."""
        if self.number > terminate.get("connections", 1):
            return
        attrs = wire.Attributes().basic(1, terminate.get("reason", 0)).u64(2, terminate.get("delay_ms", 0))
        self.send(wire.Frame(wire.BAD_VPN_CONFIG, 3, attrs))
        self.agent.events.add("terminate_sent", connection=self.number, reason=terminate.get("reason", 0))

    def check_session_key(self, attrs):
        encrypted = attrs.get_bytes(2)
        try:
            record = self.agent.key.decrypt(encrypted or b"", padding.PKCS1v15())
            ok = len(record) == 36
            if ok:
                self.session_key = (struct.unpack("<I", record[:4])[0], record[4:])
        except ValueError:
            ok = False
        self.agent.events.add("key_exchange", connection=self.number, ok=ok, scope=attrs.get_basic(3))

    def session_info(self):
        info = dict(self.scenario["session_info"])
        if self.agent.invoked_by and not info.get("invoked_by"):
            info["invoked_by"] = self.agent.invoked_by
        attrs = (wire.Attributes().string(1, info["client_ipv4"]).string(3, info["sg_addr"])
                 .string(4, info["sg_host"]).basic(8, info["tunneling_mode"]).u32(24, info["operating_mode"])
                 .basic(26, info["quarantine"]).basic(27, info["always_on"]).basic(30, info["protocol"])
                 .string(36, info["friendly_host"]))
        # Optional: the invoked-by code and the gateway's script names.
        for key, attr_type in (("invoked_by", 25), ("on_connect_script", 33), ("on_disconnect_script", 34)):
            if info.get(key):
                attrs.string(attr_type, info[key])
        return attrs

    def send_statistics(self):
        counters = {STAT_KEYS[name]: value for name, value in self.counters.items() if name in STAT_KEYS}
        self.send(wire.Frame(wire.STATISTICS, 8, wire.Attributes().raw(1, wire.stats_record(counters))))
        self.agent.events.add("statistics_sent", connection=self.number)

    def background(self):
        """Later states of the scenario, then periodic statistics while connected."""
        interval = self.scenario.get("state_interval_ms", 200) / 1000.0
        while not self.closed.wait(interval):
            if self.state_index + 1 < len(self.scenario["states"]):
                entry = self.scenario["states"][self.state_index + 1]
                if entry.get("hold_until"):
                    self.hold(entry["hold_until"])
                self.state_index += 1
                if "terminate" in entry:
                    self.send_terminate({"reason": entry["terminate"]})
                    continue
                self.push_state(self.current_state())
                continue
            if self.current_state()["state"] == 1:
                self.closed.wait(self.scenario.get("stats_interval_ms", 500) / 1000.0)
                if not self.closed.is_set():
                    self.send_statistics()


class Agent:
    def __init__(self, scenario, events, exit_after_clients):
        self.scenario = scenario
        self.events = events
        self.key = testkeys.rsa_key("agent")
        self.exit_after_clients = exit_after_clients
        # Past it the stand-in stops, whatever its clients do.
        self.deadline = time.monotonic() + scenario["max_seconds"]
        self.ended = 0
        self.lock = threading.Lock()
        self.done = threading.Event()
        self.clients_gone = threading.Event()
        # Set by start parameters with the "up" tunnel, cleared by a disconnect command.
        self.tunnel_up = False
        # The invoked-by code of the last start parameters.
        self.invoked_by = None
        self.newest_session = None
        self.sessions = []

    def relay_downloader_requests(self, fifo):
        """Passes each line written to the FIFO on to the newest client as the
        downloader's request for its arguments."""
        while not self.done.is_set():
            with open(fifo, encoding="utf-8") as source:
                for line in source:
                    kind = line.strip()
                    session = self.newest_session
                    if session is None or kind not in ("dnldr_args", "dnldr_args_mgmt"):
                        self.events.add("downloader_request_dropped", kind=kind)
                        continue
                    session.request_downloader_args(
                        REQUEST_DNLDR_ARGS if kind == "dnldr_args" else REQUEST_DNLDR_ARGS_MGMT)

    def clients_ended(self):
        self.clients_gone.set()
        self.done.set()

    def session_ended(self):
        with self.lock:
            self.ended += 1
            if self.exit_after_clients and self.ended >= self.exit_after_clients:
                self.clients_ended()

    def serve(self, ready_file):
        deadline = self.deadline
        if self.scenario.get("faults", {}).get("absent"):
            write_ready(ready_file)
            self.events.add("absent")
            self.done.wait(max(0.0, deadline - time.monotonic()))
            return
        fifo = self.scenario.get("downloader_fifo")
        if fifo:
            for path in (fifo, fifo + ".reply", fifo + ".done", fifo + ".up"):
                if not os.path.exists(path):
                    os.mkfifo(path)
            threading.Thread(target=self.relay_downloader_requests, args=(fifo,), daemon=True).start()
        listener = wire.listen(self.scenario["port"], backlog=8)
        listener.settimeout(0.1)
        write_ready(ready_file)
        self.events.add("listening", port=self.scenario["port"])
        number = 0
        while not self.done.is_set() and time.monotonic() < deadline:
            try:
                sock, _ = listener.accept()
            except socket.timeout:
                continue
            number += 1
            sock.settimeout(max(1.0, deadline - time.monotonic()))
            self.events.add("connection", connection=number)
            session = Session(self, sock, number)
            self.newest_session = session
            self.sessions.append(session)
            session.start()
        listener.close()
        # A session ends when its client's connection does, after what the client
        # sent before it ended has been handled. A stand-in that stops by its own
        # scenario ("stop_after_answers") while its clients are still attached
        # closes their connections instead of waiting for them until its deadline.
        if not self.clients_gone.is_set():
            for session in self.sessions:
                try:
                    session.sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
        for session in self.sessions:
            session.join(max(0.0, deadline - time.monotonic()))
        self.events.add("stopped")


def write_line(path, line):
    with open(path, "w", encoding="utf-8") as out:
        out.write(line + "\n")


def write_ready(path):
    if path:
        with open(path + ".tmp", "w", encoding="utf-8") as out:
            out.write(str(os.getpid()))
        os.replace(path + ".tmp", path)


def merge(base, extra):
    for key, value in extra.items():
        if isinstance(value, dict) and isinstance(base.get(key), dict):
            merge(base[key], value)
        else:
            base[key] = value
    return base


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scenario", help="JSON file with scenario settings")
    parser.add_argument("--set", default="{}", help="JSON object merged over the scenario")
    parser.add_argument("--port", type=int)
    parser.add_argument("--max-seconds", type=float)
    parser.add_argument("--exit-after-clients", type=int, default=0)
    parser.add_argument("--events", help="file that receives one JSON line per event")
    parser.add_argument("--ready-file", help="file written once the stand-in listens")
    args = parser.parse_args(argv)

    scenario = json.loads(json.dumps(DEFAULT_SCENARIO))
    if args.scenario:
        with open(args.scenario, encoding="utf-8") as source:
            merge(scenario, json.load(source))
    merge(scenario, json.loads(args.set))
    if args.port is not None:
        scenario["port"] = args.port
    if args.max_seconds is not None:
        scenario["max_seconds"] = args.max_seconds
    agent = Agent(scenario, Events(args.events), args.exit_after_clients)
    signal.signal(signal.SIGUSR1, lambda *_: agent.clients_ended())
    agent.serve(args.ready_file)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
