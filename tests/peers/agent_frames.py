"""Frames and attribute lists of the local agent IPC, written from the byte layouts.

A frame is a 38-byte header in host byte order (little-endian here) followed by a
payload of attributes whose 4-byte heads are big-endian. Kept independent of the
client's own codec so that the two can check each other.
"""

import struct

MAGIC = 0x56524B51
HEADER = struct.Struct("<IHHQQIIIBB")
HEADER_LEN = HEADER.size  # 38
GENERIC_HANDLE = 0xFFFFFFFFFFFFFFFF
RESPONSE_BIT = 0x80

# Message ids used by the stand-in.
MESSAGE_TYPE_BITMAP = 0
STATISTICS = 4
USER_MESSAGE = 5
BAD_VPN_CONFIG = 8
CMD_RESETSTATS = 10
CMD_DISCONNECT = 11
IPC_CLOSING = 13
STATE = 15
SESSION_INFO = 16
KEY_EXCHANGE = 29


class Attributes:
    """An ordered attribute list: (type, basic value) or (type, bytes)."""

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
        for found_type, is_basic, value in self.items:
            if found_type == attr_type:
                if occurrence == 0:
                    return is_basic, value
                occurrence -= 1
        return None

    def get_u32(self, attr_type):
        found = self.find(attr_type)
        return None if found is None or found[0] else struct.unpack("<I", found[1][:4])[0]

    def get_string(self, attr_type):
        found = self.find(attr_type)
        if found is None or found[0]:
            return None
        return found[1].split(b"\0", 1)[0].decode(errors="replace")

    def get_bytes(self, attr_type):
        found = self.find(attr_type)
        return None if found is None or found[0] else found[1]

    def get_basic(self, attr_type):
        found = self.find(attr_type)
        return None if found is None or not found[0] else found[1]


class Frame:
    def __init__(self, msg_id, msg_type, attributes=None, handle=0, request_id=0, user_context=0, response=False):
        self.msg_id = msg_id
        self.msg_type = msg_type
        self.attributes = attributes or Attributes()
        self.handle = handle
        self.request_id = request_id
        self.user_context = user_context
        self.response = response

    def reply(self, msg_id, msg_type, attributes=None):
        """A reply that carries this request's correlation values."""
        return Frame(msg_id, msg_type, attributes, self.handle, self.request_id, self.user_context, True)

    def encode(self):
        payload = self.attributes.encode()
        type_byte = (self.msg_type & 0x1F) | (RESPONSE_BIT if self.response else 0)
        header = HEADER.pack(MAGIC, HEADER_LEN, len(payload), self.handle, 0, self.request_id,
                             self.user_context, 0, type_byte, self.msg_id)
        return header + payload


def recv_exact(sock, count):
    data = bytearray()
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            raise ConnectionError("peer closed")
        data += chunk
    return bytes(data)


def read_frame(sock):
    header = recv_exact(sock, HEADER_LEN)
    magic, header_len, payload_len, handle, _, request_id, user_context, _, type_byte, msg_id = HEADER.unpack(header)
    if magic != MAGIC or header_len != HEADER_LEN:
        raise ValueError("bad frame header")
    payload = recv_exact(sock, payload_len)
    return Frame(msg_id, type_byte & 0x1F, Attributes.decode(payload), handle, request_id, user_context,
                 bool(type_byte & RESPONSE_BIT))


def write_frame(sock, frame):
    sock.sendall(frame.encode())


def stats_record(counters):
    """The serialized counters of a STATISTICS message: 16 bytes per key in ascending order."""
    return b"".join(struct.pack("<IIQ", key, 0, value) for key, value in sorted(counters.items()))


def stat_key(category, sub_category, stat_type):
    return (category << 24) | (sub_category << 16) | stat_type
