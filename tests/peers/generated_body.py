"""Reply bodies that the HTTPS test gateway makes while it sends them: replies far
too large (or without end) to be written into a scenario, such as compressed
bombs, endless bodies and element floods.

RESPONSE: {"status": 200, "headers": {"Name": "value"},
           "generate": {"head": TEXT, "repeat": TEXT, "count": N | "endless",
                        "tail": TEXT, "encoding": "identity" | "gzip" | "deflate" | "zstd",
                        "chunk_bytes": N}}

The body is the head, the repeated text count times (or for ever) and the tail,
coded as the encoding says (with the Content-Encoding header to match). An
identity body of a known length goes with its Content-Length, unless
"chunk_bytes" is given; every other body goes in chunks (Transfer-Encoding:
chunked), of at most "chunk_bytes" bytes each when that is given. The sending ends
when the body is complete or the client stops reading.
"""

import zlib

# The repeated text is sent in pieces of about this size.
PIECE_BYTES = 1 << 20
# zstd blocks hold at most 128 KiB, which the frame's window of 128 KiB allows.
ZSTD_BLOCK_BYTES = 128 * 1024
ZSTD_FRAME_HEADER = b"\x28\xb5\x2f\xfd" + b"\x00" + b"\x38"


def _pieces(spec):
    """The body's bytes, in pieces: the head, the repeats, the tail."""
    head = spec.get("head", "").encode("utf-8")
    if head:
        yield head
    repeat = spec.get("repeat", "").encode("utf-8")
    count = spec.get("count", 0)
    if repeat:
        per_piece = max(1, PIECE_BYTES // len(repeat))
        piece = repeat * per_piece
        left = None if count == "endless" else int(count)
        while left is None or left > 0:
            taken = per_piece if left is None else min(per_piece, left)
            yield piece if taken == per_piece else repeat * taken
            if left is not None:
                left -= taken
    tail = spec.get("tail", "").encode("utf-8")
    if tail:
        yield tail


def _zstd_blocks(data):
    """zstd blocks (not the last) for data: a run of one byte value as RLE blocks
    of 4 bytes each, anything else as raw blocks."""
    out = []
    for start in range(0, len(data), ZSTD_BLOCK_BYTES):
        block = data[start:start + ZSTD_BLOCK_BYTES]
        if block.count(block[:1]) == len(block):
            out.append((len(block) << 3 | 1 << 1).to_bytes(3, "little") + block[:1])
        else:
            out.append((len(block) << 3).to_bytes(3, "little") + block)
    return b"".join(out)


def _encoded(spec):
    """The coded body in pieces."""
    encoding = spec.get("encoding", "identity")
    if encoding == "identity":
        yield from _pieces(spec)
    elif encoding in ("gzip", "deflate"):
        coder = zlib.compressobj(9, zlib.DEFLATED, 31 if encoding == "gzip" else 15)
        for piece in _pieces(spec):
            yield coder.compress(piece)
        yield coder.flush()
    elif encoding == "zstd":
        yield ZSTD_FRAME_HEADER
        for piece in _pieces(spec):
            yield _zstd_blocks(piece)
        # An empty raw block that ends the frame.
        yield (1).to_bytes(3, "little")
    else:
        raise ValueError("unknown encoding " + encoding)


def _known_length(spec):
    if spec.get("encoding", "identity") != "identity" or spec.get("count", 0) == "endless" or "chunk_bytes" in spec:
        return None
    return (len(spec.get("head", "").encode("utf-8")) + int(spec.get("count", 0)) *
            len(spec.get("repeat", "").encode("utf-8")) + len(spec.get("tail", "").encode("utf-8")))


def _framed(piece, size):
    """The piece as chunks of the chunked transfer coding, each of at most size bytes."""
    whole = len(piece) - len(piece) % size
    if piece[:whole].count(piece[:size]) * size == whole:
        # Equal chunks are framed once.
        framed = (b"%x\r\n%s\r\n" % (size, piece[:size])) * (whole // size) if whole else b""
    else:
        framed = b"".join(b"%x\r\n%s\r\n" % (size, piece[at:at + size]) for at in range(0, whole, size))
    rest = piece[whole:]
    return framed + (b"%x\r\n%s\r\n" % (len(rest), rest) if rest else b"")


def send(connection, response, reasons):
    """Sends the response's status line (its reason phrase from reasons), its
    headers and its generated body over the connection."""
    status = int(response.get("status", 200))
    lines = ["HTTP/1.1 %d %s" % (status, reasons.get(status, "Status"))]
    for name, value in response.get("headers", {}).items():
        lines.extend("%s: %s" % (name, item) for item in (value if isinstance(value, list) else [value]))
    spec = response["generate"]
    encoding = spec.get("encoding", "identity")
    if encoding != "identity":
        lines.append("Content-Encoding: " + encoding)
    length = _known_length(spec)
    lines.append("Content-Length: %d" % length if length is not None else "Transfer-Encoding: chunked")
    connection.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
    for piece in _encoded(spec):
        if not piece:
            continue
        connection.sendall(piece if length is not None else _framed(piece, spec.get("chunk_bytes", len(piece))))
    if length is None:
        connection.sendall(b"0\r\n\r\n")
