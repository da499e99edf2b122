#!/usr/bin/env python3
"""A minimal agent client: connect, register, answer the key exchange, read one state.

Used to check the agent stand-in on its own and as the baseline of the attach
benchmark. Prints the state number it read, or an error and exits 1.
"""

import argparse
import os
import socket
import struct
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding

import agentwire as wire


def attach_and_read_state(port, bitmap=5405, name="cli", timeout=10.0):
    sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        wire.write_frame(sock, wire.registration_request(bitmap, name, os.getpid(), 0))
        sent_state_request = False
        while True:
            frame = wire.read_frame(sock)
            if frame.msg_id == wire.MESSAGE_TYPE_BITMAP:
                granted = frame.attributes.get_u32(1)
                if granted not in (5405, 7449):
                    wire.write_frame(sock, wire.Frame(wire.STATE, 4, handle=wire.GENERIC_HANDLE, request_id=1))
                    sent_state_request = True
            elif frame.msg_id == wire.KEY_EXCHANGE:
                public_key = serialization.load_der_public_key(frame.attributes.get_bytes(1))
                record = struct.pack("<I", 7) + os.urandom(32)
                encrypted = public_key.encrypt(record, padding.PKCS1v15())
                scope = frame.attributes.get_basic(3) or 0
                wire.write_frame(sock, frame.reply(wire.Attributes().raw(2, encrypted).basic(3, scope)))
                if not sent_state_request:
                    wire.write_frame(sock, wire.Frame(wire.STATE, 4, handle=wire.GENERIC_HANDLE, request_id=1))
                    sent_state_request = True
            elif frame.msg_id == wire.STATE:
                wire.write_frame(sock, wire.Frame(wire.IPC_CLOSING, wire.TYPE_REGISTRATION))
                return frame.attributes.get_u32(1)
    finally:
        sock.close()


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=29754)
    parser.add_argument("--bitmap", type=int, default=5405)
    args = parser.parse_args(argv)
    try:
        print(attach_and_read_state(args.port, args.bitmap))
    except (OSError, ValueError) as error:
        print("error: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
