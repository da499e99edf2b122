#!/usr/bin/env python3
"""A scripted application end of the local IPC, for the depot's tests.

Connects to 127.0.0.1:PORT, registers NAME for BITMAP and reports on standard
output, one line each:
  GRANTED <bitmap> <principal name or -> <policy> <same-application count>
  ACK <message id> <acknowledgement value> <request id> <user context>
  NOTIFY <bitmap> <application name or ->
  CLOSED
With --request TYPE it sends one request (id 20, the generic handle, request id
0x42, user context 0x55) of that message type after registering. With --uid it
drops to that user before connecting. With --leave-on-notify it closes (sending
IPC_CLOSING first) once it has reported the first notification. It also stops
when the depot closes the connection or sends IPC_CLOSING, and after --timeout
seconds in any case.
"""

import argparse
import os
import signal
import socket
import sys

import agentwire as wire


def say(text):
    print(text, flush=True)


def text_of(value):
    return "-" if value is None else value


def report(frame):
    attributes = frame.attributes
    if frame.msg_id == wire.MESSAGE_TYPE_BITMAP:
        bitmap = attributes.get_u32(1)
        if attributes.get_basic(3):
            say("NOTIFY %d %s" % (bitmap, text_of(attributes.get_string(2))))
            return True
        say("GRANTED %d %s %d %d" % (bitmap, text_of(attributes.get_string(2)), attributes.get_u32(6) or 0,
                                     attributes.get_u32(7) or 0))
    elif frame.msg_id == wire.ACK_DEPOT_INCAPABLE:
        value = attributes.get_i32(1)
        say("ACK %d %d %d %d" % (frame.msg_id, value, frame.request_id, frame.user_context))
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("name")
    parser.add_argument("bitmap", type=lambda text: int(text, 0))
    parser.add_argument("--request", type=int)
    parser.add_argument("--uid", type=int)
    parser.add_argument("--leave-on-notify", action="store_true")
    parser.add_argument("--timeout", type=int, default=20)
    args = parser.parse_args()

    signal.signal(signal.SIGALRM, lambda *_: sys.exit(3))
    signal.alarm(args.timeout)
    if args.uid is not None:
        os.setuid(args.uid)

    conn = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    conn.connect(("127.0.0.1", args.port))
    wire.write_frame(conn, wire.registration_request(args.bitmap, args.name, os.getpid(), 0x8000))
    report(wire.read_frame(conn))
    if args.request is not None:
        wire.write_frame(conn, wire.Frame(20, args.request, handle=wire.GENERIC_HANDLE, request_id=0x42,
                                          user_context=0x55))

    while True:
        try:
            frame = wire.read_frame(conn)
        except ConnectionError:
            say("CLOSED")
            return 0
        if frame.msg_id == wire.IPC_CLOSING:
            say("CLOSED")
            return 0
        notification = report(frame)
        if notification and args.leave_on_notify:
            wire.write_frame(conn, wire.Frame(wire.IPC_CLOSING, wire.TYPE_REGISTRATION))
            conn.close()
            return 0


if __name__ == "__main__":
    sys.exit(main())
