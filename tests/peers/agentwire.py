"""Frames and attribute lists of the local IPC with the agent, from the byte layouts.

A frame is a 38-byte header in host byte order (little-endian on x86-64):
magic "QKRV", header length, payload length, response handle, 8 reserved bytes,
request id, user context, 4 reserved bytes, type (bit 7 set in a reply) and
message id; then the payload. The payload is a list of attributes with big-endian
4-byte heads: a basic attribute is type|0x8000 and a 16-bit value, a byte
attribute is the type, the length and the bytes.

Written independently of the client's codec so that each can check the other.
"""

import socket
import struct

MAGIC = b"QKRV"
HEADER = struct.Struct("<4sHHQ8sII4sBB")
HEADER_LEN = HEADER.size
GENERIC_HANDLE = 0xFFFFFFFFFFFFFFFF
RESPONSE_BIT = 0x80

MESSAGE_TYPE_BITMAP = 0
ACK_DEPOT_INCAPABLE = 12
IPC_CLOSING = 13
STATE = 15
TYPE_REGISTRATION = 5


class Frame:
    def __init__(self, msg_id, msg_type, payload=b"", handle=0, request_id=0, context=0, response=False):
        self.msg_id = msg_id
        self.msg_type = msg_type
        self.payload = bytes(payload)
        self.handle = handle
        self.request_id = request_id
        self.context = context
        self.response = response

    def encode(self, magic=MAGIC, header_len=HEADER_LEN, payload_len=None):
        type_byte = self.msg_type | (RESPONSE_BIT if self.response else 0)
        length = len(self.payload) if payload_len is None else payload_len
        return HEADER.pack(magic, header_len, length, self.handle, bytes(8), self.request_id,
                           self.context, bytes(4), type_byte, self.msg_id) + self.payload

    def reply(self, payload=b""):
        """The reply to this request, carrying its correlation fields back."""
        return Frame(self.msg_id, self.msg_type, payload, self.handle, self.request_id, self.context, True)


def encode_attributes(items):
    """items: (type, int) for a basic attribute, (type, bytes) for a byte attribute."""
    out = bytearray()
    for attr_type, value in items:
        if isinstance(value, int):
            out += struct.pack(">HH", attr_type | 0x8000, value)
        else:
            out += struct.pack(">HH", attr_type, len(value)) + bytes(value)
    return bytes(out)


def decode_attributes(data):
    """The attributes as a list of (type, int or bytes); ValueError when malformed."""
    items, offset = [], 0
    while offset < len(data):
        if len(data) - offset < 4:
            raise ValueError("attribute head cut short")
        first, second = struct.unpack_from(">HH", data, offset)
        offset += 4
        if first & 0x8000:
            items.append((first & 0x7FFF, second))
            continue
        if len(data) - offset < second:
            raise ValueError("attribute value cut short")
        items.append((first, data[offset:offset + second]))
        offset += second
    return items


def u32(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def cstring(text):
    return text.encode() + b"\0"


def first(items, attr_type):
    return next((value for t, value in items if t == attr_type), None)


def recv_exact(sock, count):
    data = bytearray()
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise EOFError("peer closed")
        data += chunk
    return bytes(data)


def read_frame(sock):
    header = recv_exact(sock, HEADER_LEN)
    magic, header_len, length, handle, _, request_id, context, _, type_byte, msg_id = HEADER.unpack(header)
    if magic != MAGIC or header_len != HEADER_LEN:
        raise ValueError("bad frame header")
    payload = recv_exact(sock, length)
    return Frame(msg_id, type_byte & 0x1F, payload, handle, request_id, context, bool(type_byte & RESPONSE_BIT))


def send_frame(sock, frame):
    sock.sendall(frame.encode())


def registration(bitmap, name=None, notification=None, policy=None, count=None):
    items = [(1, u32(bitmap))]
    if name is not None:
        items.append((2, cstring(name)))
    if notification is not None:
        items.append((3, 1 if notification else 0))
    if policy is not None:
        items.append((6, u32(policy)))
    if count is not None:
        items.append((7, u32(count)))
    return Frame(MESSAGE_TYPE_BITMAP, TYPE_REGISTRATION, encode_attributes(items))


def listen(port):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(5)
    return server
