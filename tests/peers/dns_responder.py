#!/usr/bin/env python3
"""A scripted DNS responder over UDP for the tests of the own DNS client.

It listens on port 53 of each --listen address (inside the test's private
network namespace), answers every query as the script says for that address and
name, and appends one JSON line per received query to the --log file. It prints
"ready" once every socket is bound and runs until SIGTERM; before it ends, it
reads and answers every query that reached it, so the log of a stopped responder
holds every query sent to it.

The script is a JSON object: {"ADDRESS or *": {"NAME or *": BEHAVIOUR}}; the
most specific entry wins. A behaviour is an object with an "action":
  answer      records of the asked type: "a", "aaaa" (lists of addresses), "ptr"
              (a name); "ttl" (default 300) for every record
  silent      no reply at all
  rcode       no records, the reply code "rcode"
  cname       RCODE 0 with only a CNAME record pointing at "target"
  truncated   an answer cut off inside its record
  tc          RCODE 0, the TC bit set and no records
  malformed   an answer whose owner name has the invalid label length 0x50
  wrong_id    an answer under another identifier (and nothing else)
  wrong_id_then_answer, wrong_question_then_answer
              first a reply that does not match the query, then the "answer"
"""

import argparse
import ipaddress
import json
import os
import select
import signal
import socket
import struct

TYPE_A, TYPE_CNAME, TYPE_PTR, TYPE_AAAA = 1, 5, 12, 28


def encode_name(name):
    out = b""
    for label in name.rstrip(".").split("."):
        if label:
            out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def parse_query(data):
    ident, flags, qdcount = struct.unpack("!HHH", data[:6])
    pos, labels = 12, []
    while data[pos] != 0:
        length = data[pos]
        labels.append(data[pos + 1:pos + 1 + length].decode(errors="replace"))
        pos += 1 + length
    qtype, qclass = struct.unpack("!HH", data[pos + 1:pos + 5])
    return ident, flags, ".".join(labels), qtype, data[12:pos + 5]


def header(ident, rcode=0, answers=0, tc=False):
    flags = 0x8180 | rcode | (0x0200 if tc else 0)
    return struct.pack("!HHHHHH", ident, flags, 1, answers, 0, 0)


def record(rtype, ttl, rdata):
    # The owner name is a pointer to the question's name at offset 12.
    return b"\xc0\x0c" + struct.pack("!HHIH", rtype, 1, ttl, len(rdata)) + rdata


def answer_records(behaviour, qtype):
    ttl = behaviour.get("ttl", 300)
    if qtype == TYPE_A:
        return [record(TYPE_A, ttl, ipaddress.IPv4Address(a).packed) for a in behaviour.get("a", [])]
    if qtype == TYPE_AAAA:
        return [record(TYPE_AAAA, ttl, ipaddress.IPv6Address(a).packed) for a in behaviour.get("aaaa", [])]
    if qtype == TYPE_PTR and "ptr" in behaviour:
        return [record(TYPE_PTR, ttl, encode_name(behaviour["ptr"]))]
    return []


def replies(behaviour, ident, question, qtype):
    action = behaviour.get("action", "answer")
    if action == "silent":
        return []
    if action == "rcode":
        return [header(ident, behaviour["rcode"]) + question]
    if action == "cname":
        rdata = encode_name(behaviour["target"])
        return [header(ident, 0, 1) + question + record(TYPE_CNAME, 300, rdata)]
    if action == "tc":
        return [header(ident, 0, 0, tc=True) + question]
    records = answer_records(behaviour, qtype) or [record(TYPE_A, 300, bytes(4))]
    good = header(ident, 0, len(records)) + question + b"".join(records)
    if action == "truncated":
        return [good[:len(good) - 3]]
    if action == "malformed":
        return [header(ident, 0, 1) + question + b"\x50" + good[len(header(0)) + len(question) + 2:]]
    if action == "wrong_id":
        return [header(ident ^ 0x5A5A, 0, len(records)) + good[12:]]
    if action == "wrong_id_then_answer":
        return [header(ident ^ 0x5A5A, 0, len(records)) + good[12:], good]
    if action == "wrong_question_then_answer":
        other = encode_name("other.invalid") + question[-4:]
        return [header(ident, 0, 1) + other + record(TYPE_A, 300, bytes([192, 0, 2, 99])), good]
    return [good]


def behaviour_for(script, address, name):
    for scope in (script.get(address, {}), script.get("*", {})):
        if name.lower() in scope:
            return scope[name.lower()]
        if "*" in scope:
            return scope["*"]
    return {"action": "rcode", "rcode": 3}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", action="append", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    script = json.loads(args.script)

    sockets = {}
    for address in args.listen:
        family = socket.AF_INET6 if ":" in address else socket.AF_INET
        sock = socket.socket(family, socket.SOCK_DGRAM)
        sock.bind((address, 53))
        sockets[sock] = address
    # SIGTERM only wakes the loop (through the pipe), which then reads what is
    # left and ends.
    stop_read, stop_write = os.pipe2(os.O_NONBLOCK)
    signal.set_wakeup_fd(stop_write)
    signal.signal(signal.SIGTERM, lambda *_: None)
    log = open(args.log, "a", buffering=1)
    print("ready", flush=True)

    stopping = False
    while True:
        readable, _, _ = select.select(list(sockets) + [stop_read], [], [], 0 if stopping else None)
        if stop_read in readable:
            os.read(stop_read, 64)
            stopping = True
            readable.remove(stop_read)
        if stopping and not readable:
            return
        for sock in readable:
            data, peer = sock.recvfrom(4096)
            try:
                ident, _, name, qtype, question = parse_query(data)
            except (IndexError, struct.error):
                continue
            address = sockets[sock]
            log.write(json.dumps({"server": address, "name": name, "type": qtype}) + "\n")
            for reply in replies(behaviour_for(script, address, name), ident, question, qtype):
                sock.sendto(reply, peer)


if __name__ == "__main__":
    main()
