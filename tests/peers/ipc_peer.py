#!/usr/bin/env python3
"""A scripted agent end of the local IPC, for the client's connection tests.

Listens on 127.0.0.1 (port 0 picks a free one), prints "PORT <n>" on its first
output line, serves one client with the chosen scenario and stops: when the client
closes, after the scenario ends, or after --timeout seconds in any case.

Scenarios (all begin by answering the client's registration with --grant, except
bare-reply and drop):
  drop        read the registration and close without answering
  serve       answer every request (reply attribute 1: "reply", 2: the request id)
  reversed    hold two requests and answer the second one first
  bare-reply  answer the registration with the bitmap only
  notify      also announce another application's registration
  bad-magic   send a frame whose magic is not "QKRV"
  oversize    send a header announcing 38 + 65498 bytes
  max-frame   send a whole 65535-byte frame, then serve
  unmatched   send a reply nobody asked for, then a state message, then serve
  peer-closing  send IPC_CLOSING, then wait for the client to close
Whatever the scenario, IPC_CLOSING from the client makes the peer close.
"""

import argparse
import signal
import sys

import agentwire as wire


def log(text):
    print(text, file=sys.stderr, flush=True)


def register(conn, grant, bare=False):
    request = wire.read_frame(conn)
    if request.msg_id != wire.MESSAGE_TYPE_BITMAP:
        raise ValueError("expected a registration, got id %d" % request.msg_id)
    attributes = request.attributes
    log("registration bitmap=%#x name=%r" % (attributes.get_u32(1), attributes.get_string(2)))
    reply = wire.registration(grant) if bare else wire.registration(grant, "agent", False, 7, 1)
    wire.write_frame(conn, reply)


def answer(conn, request):
    wire.write_frame(conn, request.reply(wire.Attributes().string(1, "reply").u32(2, request.request_id)))


def serve(conn, reorder=False):
    """Answers requests until the client closes or sends IPC_CLOSING."""
    held = []
    while True:
        try:
            frame = wire.read_frame(conn)
        except ConnectionError:
            log("client closed")
            return
        if frame.msg_id == wire.IPC_CLOSING:
            log("client closing")
            return
        if frame.response or frame.handle == 0:
            continue
        if reorder and len(held) < 2:
            held.append(frame)
            if len(held) == 2:
                answer(conn, held[1])
                answer(conn, held[0])
            continue
        answer(conn, frame)


def wait_for_close(conn):
    try:
        while conn.recv(4096):
            pass
    except OSError:
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--grant", type=lambda text: int(text, 0), default=0x1519)
    parser.add_argument("--timeout", type=int, default=20)
    args = parser.parse_args()

    signal.signal(signal.SIGALRM, lambda *_: sys.exit(3))
    signal.alarm(args.timeout)

    server = wire.listen(args.port)
    print("PORT %d" % server.getsockname()[1], flush=True)
    conn, _ = server.accept()
    server.close()

    if args.scenario == "drop":
        wire.read_frame(conn)
        conn.close()
        return 0
    register(conn, args.grant, bare=args.scenario == "bare-reply")
    scenario = args.scenario
    if scenario == "notify":
        wire.write_frame(conn, wire.registration(0x519, "other", True))
    elif scenario == "bad-magic":
        conn.sendall(wire.Frame(wire.STATE, 4).encode(magic=b"XXXX"))
        wait_for_close(conn)
        return 0
    elif scenario == "oversize":
        conn.sendall(wire.Frame(wire.STATE, 4).encode(payload_len=65498))
        wait_for_close(conn)
        return 0
    elif scenario == "max-frame":
        filler = wire.Attributes().raw(1, bytes(65497 - 4))
        wire.write_frame(conn, wire.Frame(wire.STATE, 4, filler))
    elif scenario == "unmatched":
        stray = wire.Frame(wire.STATE, 4, handle=wire.GENERIC_HANDLE, request_id=0xDEAD, response=True)
        wire.write_frame(conn, stray)
        wire.write_frame(conn, wire.Frame(wire.STATE, 4, wire.Attributes().string(1, "after")))
    elif scenario == "peer-closing":
        wire.write_frame(conn, wire.Frame(wire.IPC_CLOSING, wire.TYPE_REGISTRATION))
        wait_for_close(conn)
        return 0
    serve(conn, reorder=scenario == "reversed")
    conn.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
