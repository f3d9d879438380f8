"""The session wire's frames and their filter.

Frame, big-endian: magic 35, payload length (4 bytes), filter flags (1), clear prefix length (2),
then the payload: the prefix in clear and the filtered rest. Flags: 0x80 AES-ECB with the pad
(0 to 15 zero bytes) in the low five bits, 0x40 zlib, 0x20 raw LZO1X before encryption; 0x01-0x1F
without those bits is stored as it is; both compressions at once is refused.
"""

import struct
import zlib

import lzo

from crypto import EcbCipher, aes_decrypt, aes_encrypt

MAGIC = 35
HEADER = 8
AES_BIT = 0x80
ZLIB_BIT = 0x40
LZO_BIT = 0x20
MAX_PAYLOAD = 64 * 1024 * 1024

KINDS = {"none": 0, "zlib": ZLIB_BIT, "lzo": LZO_BIT, "aes": AES_BIT,
         "aes+zlib": AES_BIT | ZLIB_BIT, "aes+lzo": AES_BIT | LZO_BIT}


class FrameError(Exception):
    pass


def compress(kind_bits, data):
    if kind_bits & ZLIB_BIT:
        return zlib.compress(data)
    if kind_bits & LZO_BIT:
        return lzo.compress(data, 1, False)
    return data


def decompress(kind_bits, data, limit=MAX_PAYLOAD):
    """The inflated bytes, never more than limit: a stream that would give more fails while it
    inflates, before the rest is made."""
    try:
        if kind_bits & ZLIB_BIT:
            inflater = zlib.decompressobj()
            out = inflater.decompress(data, limit)
            if inflater.unconsumed_tail:
                raise FrameError("inflates past %d bytes" % limit)
            if not inflater.eof or inflater.unused_data:
                raise FrameError("zlib stream not whole")
            return out
        if kind_bits & LZO_BIT:
            return lzo.decompress(data, False, limit)
    except (zlib.error, lzo.error) as error:
        raise FrameError("corrupt compressed data: %s" % error)
    return data


def _encrypt(key, data):
    """key: the key bytes or a crypto.EcbCipher."""
    return key.encrypt(data) if isinstance(key, EcbCipher) else aes_encrypt(key, data)


def _decrypt(key, data):
    return key.decrypt(data) if isinstance(key, EcbCipher) else aes_decrypt(key, data)


def filter_encode(kind, data, key=None):
    """(flags, bytes) for the filter class named by kind, whether or not compression gains. key:
    the key bytes or a crypto.EcbCipher."""
    bits = KINDS[kind]
    out = compress(bits, data)
    if bits & AES_BIT:
        out, pad = _encrypt(key, out)
        bits |= pad
    return bits, out


class Relayed(bytes):
    """A received payload that remembers its filtered part as it was before encryption
    (compression bits, bytes), so that a relay passes it on without compressing it again."""
    packed = None


def _unencrypt(flags, data, key):
    """The compression class and the data of a filtered part once deciphered."""
    if not data:
        raise FrameError("nothing to unfilter")
    kind = flags & 0xE0
    if kind in (0x60, 0xE0):
        raise FrameError("flags 0x%02X name both compressions" % flags)
    if kind & AES_BIT:
        if key is None:
            raise FrameError("encrypted frame without a key")
        pad = flags & 0x1F
        try:
            plain = _decrypt(key, data)
        except ValueError as error:
            raise FrameError(str(error))
        if pad >= len(plain):
            raise FrameError("pad %d not below %d bytes" % (pad, len(plain)))
        data = plain[:len(plain) - pad]
    return kind & (ZLIB_BIT | LZO_BIT), data


def filter_decode(flags, data, key=None, limit=MAX_PAYLOAD):
    bits, data = _unencrypt(flags, data, key)
    return decompress(bits, data, limit)


def header(length, flags, prefix):
    return struct.pack(">BIBH", MAGIC, length, flags, prefix)


def build_frame(payload, kind="none", key=None, prefix=0, flags=None):
    """A frame of the payload, the part after prefix filtered as kind; flags overrides the byte."""
    if kind == "none":
        bits, rest = 0, payload[prefix:]
    else:
        bits, rest = filter_encode(kind, payload[prefix:], key)
    body = payload[:prefix] + rest
    return header(len(body), bits if flags is None else flags, prefix) + body


def unframe(flags, prefix, body, key=None, limit=MAX_PAYLOAD):
    """The payload of a received frame, a Relayed when it was filtered; limit bounds what the
    filtered part may inflate to."""
    if not body or flags == 0:
        return body
    if prefix > len(body):
        raise FrameError("prefix %d beyond %d bytes" % (prefix, len(body)))
    bits, packed = _unencrypt(flags, body[prefix:], key)
    payload = Relayed(body[:prefix] + decompress(bits, packed, limit))
    payload.packed = (prefix, bits, packed)
    return payload


def build_relayed_frame(payload, key):
    """The frame of a payload that goes on under AES: a Relayed keeps the compression it came
    with (or none), anything else is compressed with zlib."""
    if isinstance(payload, Passed):
        return payload.frame_for(key)
    packed = getattr(payload, "packed", None)
    if packed is None:
        return build_frame(payload, "aes+zlib", key)
    prefix, bits, data = packed
    out, pad = _encrypt(key, data)
    return header(prefix + len(out), AES_BIT | bits | pad, prefix) + payload[:prefix] + out


# Enough of a zlib stream for its first byte: the header and the largest dynamic Huffman tables.
_PEEK_BYTES = 1024


class Passed:
    """An AES frame that only goes on to other connections: deciphered as far as its type byte
    takes, and unfiltered whole only when something asks for the payload (whole())."""

    def __init__(self, flags, prefix, body, cipher, kind, limit=MAX_PAYLOAD):
        self.limit = limit
        self.flags = flags
        self.prefix = prefix
        self.body = body
        self.cipher = cipher
        self.kind = kind
        self._payload = None

    def length(self):
        """The payload's length when the frame tells it without inflating, else None."""
        if self.flags & (ZLIB_BIT | LZO_BIT):
            return None
        return len(self.body) - (self.flags & 0x1F)

    def whole(self):
        if self._payload is None:
            self._payload = unframe(self.flags, self.prefix, self.body, self.cipher, self.limit)
        return self._payload

    def frame_for(self, cipher):
        """The frame under the receiver's cipher: the bytes as they came when both share a key,
        else deciphered and enciphered again, the compression kept."""
        key = cipher.key if isinstance(cipher, EcbCipher) else cipher
        if key == self.cipher.key:
            return header(len(self.body), self.flags, self.prefix) + self.body
        bits, packed = _unencrypt(self.flags, self.body[self.prefix:], self.cipher)
        out, pad = _encrypt(cipher, packed)
        return header(self.prefix + len(out), AES_BIT | bits | pad, self.prefix) + self.body[:self.prefix] + out


def pass_on(flags, prefix, body, cipher, limit=MAX_PAYLOAD):
    """A Passed for an AES frame whose type byte shows without unfiltering it whole; None for
    what must be unfiltered to be judged (LZO, a prefix beyond the body, a pad not below the
    data, a stream whose start does not inflate), so that unframe reports it."""
    if not flags & AES_BIT or (flags & (ZLIB_BIT | LZO_BIT)) in (LZO_BIT, ZLIB_BIT | LZO_BIT):
        return None
    rest = len(body) - prefix
    if rest <= 0 or rest % 16 or (flags & 0x1F) >= rest:
        return None
    if prefix:
        return Passed(flags, prefix, body, cipher, body[0], limit)
    head = cipher.decrypt(body[:min(rest, _PEEK_BYTES)])
    if not flags & ZLIB_BIT:
        return Passed(flags, prefix, body, cipher, head[0], limit)
    try:
        first = zlib.decompressobj().decompress(head, 1)
    except zlib.error:
        return None
    return Passed(flags, prefix, body, cipher, first[0], limit) if first else None


def whole(payload):
    """The payload itself of a Passed; anything else as it is."""
    return payload.whole() if isinstance(payload, Passed) else payload


def recv_exact(sock, n):
    """n bytes, received into one buffer made for them."""
    data = bytearray(n)
    view = memoryview(data)
    got = 0
    while got < n:
        count = sock.recv_into(view[got:], n - got)
        if not count:
            raise EOFError("peer closed after %d of %d bytes" % (got, n))
        got += count
    return bytes(data)


def read_frame(sock, limit=MAX_PAYLOAD):
    """(flags, prefix, body) of the next frame on the socket; a length above limit is refused
    before anything of the body is read."""
    magic, length, flags, prefix = struct.unpack(">BIBH", recv_exact(sock, HEADER))
    if magic != MAGIC:
        raise FrameError("bad magic %d" % magic)
    if length > limit:
        raise FrameError("length %d above %d" % (length, limit))
    return flags, prefix, recv_exact(sock, length)
