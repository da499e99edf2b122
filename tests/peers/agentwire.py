"""Frames and attribute lists of the local IPC with the agent, from the byte layouts.

A frame is a 38-byte header in host byte order (little-endian on x86-64):
magic "QKRV", header length, payload length, response handle, 8 reserved bytes,
request id, user context, 4 reserved bytes, type (bit 7 set in a reply) and
message id; then the payload. The payload is a list of attributes with big-endian
4-byte heads: a basic attribute is type|0x8000 and a 16-bit value, a byte
attribute is the type, the length and the bytes. Numbers carried in byte
attributes are in host byte order.

Written independently of the client's codec so that each can check the other.
"""

import socket
import struct

MAGIC = b"QKRV"
HEADER = struct.Struct("<4sHHQ8sII4sBB")
HEADER_LEN = HEADER.size  # 38
GENERIC_HANDLE = 0xFFFFFFFFFFFFFFFF
RESPONSE_BIT = 0x80

# Message ids.
MESSAGE_TYPE_BITMAP = 0
STATISTICS = 4
USER_MESSAGE = 5
BAD_VPN_CONFIG = 8
CMD_RESETSTATS = 10
CMD_DISCONNECT = 11
ACK_DEPOT_INCAPABLE = 12
IPC_CLOSING = 13
STATE = 15
SESSION_INFO = 16
KEY_EXCHANGE = 29

# Message types.
TYPE_REGISTRATION = 5


class Attributes:
    """An ordered attribute list of (type, is_basic, value) entries."""

    def __init__(self, items=None):
        self.items = list(items or [])

    def basic(self, attr_type, value):
        self.items.append((attr_type, True, value & 0xFFFF))
        return self

    def raw(self, attr_type, data):
        self.items.append((attr_type, False, bytes(data)))
        return self

    def u32(self, attr_type, value):
        return self.raw(attr_type, struct.pack("<I", value & 0xFFFFFFFF))

    def u64(self, attr_type, value):
        return self.raw(attr_type, struct.pack("<Q", value))

    def string(self, attr_type, text):
        return self.raw(attr_type, text.encode() + b"\0")

    def encode(self):
        out = bytearray()
        for attr_type, is_basic, value in self.items:
            if is_basic:
                out += struct.pack(">HH", attr_type | 0x8000, value)
            else:
                out += struct.pack(">HH", attr_type, len(value)) + value
        return bytes(out)

    @classmethod
    def decode(cls, data):
        """The attributes of a payload; ValueError when one is cut short."""
        items, offset = [], 0
        while offset < len(data):
            if len(data) - offset < 4:
                raise ValueError("attribute head cut short")
            word, second = struct.unpack_from(">HH", data, offset)
            offset += 4
            if word & 0x8000:
                items.append((word & 0x7FFF, True, second))
                continue
            if len(data) - offset < second:
                raise ValueError("attribute value cut short")
            items.append((word, False, bytes(data[offset:offset + second])))
            offset += second
        return cls(items)

    def find(self, attr_type, occurrence=0):
        """(is_basic, value) of the occurrence-th attribute of the type, or None."""
        for found_type, is_basic, value in self.items:
            if found_type == attr_type:
                if occurrence == 0:
                    return is_basic, value
                occurrence -= 1
        return None

    def get_bytes(self, attr_type):
        found = self.find(attr_type)
        return None if found is None or found[0] else found[1]

    def get_basic(self, attr_type):
        found = self.find(attr_type)
        return None if found is None or not found[0] else found[1]

    def get_u32(self, attr_type):
        data = self.get_bytes(attr_type)
        return None if data is None else struct.unpack("<I", data[:4])[0]

    def get_i32(self, attr_type):
        data = self.get_bytes(attr_type)
        return None if data is None else struct.unpack("<i", data[:4])[0]

    def get_string(self, attr_type):
        data = self.get_bytes(attr_type)
        return None if data is None else data.split(b"\0", 1)[0].decode(errors="replace")


class Frame:
    def __init__(self, msg_id, msg_type, attributes=None, handle=0, request_id=0, user_context=0, response=False):
        self.msg_id = msg_id
        self.msg_type = msg_type
        self.attributes = attributes or Attributes()
        self.handle = handle
        self.request_id = request_id
        self.user_context = user_context
        self.response = response

    def encode(self, magic=MAGIC, header_len=HEADER_LEN, payload_len=None):
        """The frame's bytes; the overrides forge a broken header for fault tests."""
        payload = self.attributes.encode()
        type_byte = (self.msg_type & 0x1F) | (RESPONSE_BIT if self.response else 0)
        length = len(payload) if payload_len is None else payload_len
        return HEADER.pack(magic, header_len, length, self.handle, bytes(8), self.request_id,
                           self.user_context, bytes(4), type_byte, self.msg_id) + payload

    def reply(self, attributes=None):
        """The reply to this request: same id and type, its correlation values carried back."""
        return Frame(self.msg_id, self.msg_type, attributes, self.handle, self.request_id, self.user_context, True)


def recv_exact(sock, count):
    data = bytearray()
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise ConnectionError("peer closed")
        data += chunk
    return bytes(data)


def read_frame(sock):
    """The next frame; ConnectionError when the peer closed, ValueError when malformed."""
    header = recv_exact(sock, HEADER_LEN)
    magic, header_len, length, handle, _, request_id, user_context, _, type_byte, msg_id = HEADER.unpack(header)
    if magic != MAGIC or header_len != HEADER_LEN:
        raise ValueError("bad frame header")
    payload = recv_exact(sock, length)
    return Frame(msg_id, type_byte & 0x1F, Attributes.decode(payload), handle, request_id, user_context,
                 bool(type_byte & RESPONSE_BIT))


def write_frame(sock, frame):
    sock.sendall(frame.encode())


def registration(bitmap, name=None, notification=None, policy=None, count=None):
    """The agent's answer to a registration, or its notice of another one."""
    attributes = Attributes().u32(1, bitmap)
    if name is not None:
        attributes.string(2, name)
    if notification is not None:
        attributes.basic(3, 1 if notification else 0)
    if policy is not None:
        attributes.u32(6, policy)
    if count is not None:
        attributes.u32(7, count)
    return Frame(MESSAGE_TYPE_BITMAP, TYPE_REGISTRATION, attributes)


def registration_request(bitmap, name, pid, mode):
    """An application's registration: wanted bitmap, name, process id and mode."""
    attributes = Attributes().u32(1, bitmap).string(2, name).u32(4, pid).u32(5, mode)
    return Frame(MESSAGE_TYPE_BITMAP, TYPE_REGISTRATION, attributes)


def stats_record(counters):
    """The serialized counters of a STATISTICS message: 16 bytes per key in ascending order."""
    return b"".join(struct.pack("<IIQ", key, 0, value) for key, value in sorted(counters.items()))


def stat_key(category, sub_category, stat_type):
    return (category << 24) | (sub_category << 16) | stat_type


def listen(port, backlog=5):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(backlog)
    return server
