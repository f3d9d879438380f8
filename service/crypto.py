"""AES-ECB with zero padding (16- and 32-byte keys), MD5 and Base64, as the service speaks them."""

import base64
import hashlib

from Cryptodome.Cipher import AES

BLOCK = 16


def zero_pad(data):
    """data filled with zero bytes to whole blocks, and the number of bytes added."""
    pad = (-len(data)) % BLOCK
    return data + b"\0" * pad, pad


def aes_encrypt(key, data):
    """ECB under key; a last partial block is zero-filled. Returns (cipher text, pad)."""
    if len(key) not in (16, 32):
        raise ValueError("AES key of %d bytes" % len(key))
    padded, pad = zero_pad(data)
    return AES.new(key, AES.MODE_ECB).encrypt(padded), pad


def aes_decrypt(key, data):
    """ECB under key; the data must be whole blocks."""
    if len(key) not in (16, 32):
        raise ValueError("AES key of %d bytes" % len(key))
    if len(data) % BLOCK:
        raise ValueError("cipher text of %d bytes is not whole blocks" % len(data))
    return AES.new(key, AES.MODE_ECB).decrypt(data)


class EcbCipher:
    """One key's AES-ECB both ways, made once: a connection keeps one for all its frames."""

    def __init__(self, key):
        if len(key) not in (16, 32):
            raise ValueError("AES key of %d bytes" % len(key))
        self.key = key
        self._aes = AES.new(key, AES.MODE_ECB)

    def encrypt(self, data):
        """(cipher text, pad) as aes_encrypt."""
        padded, pad = zero_pad(data)
        return self._aes.encrypt(padded), pad

    def decrypt(self, data):
        if len(data) % BLOCK:
            raise ValueError("cipher text of %d bytes is not whole blocks" % len(data))
        return self._aes.decrypt(data)


def md5(data):
    return hashlib.md5(data).digest()


def b64encode(data):
    return base64.b64encode(data).decode("ascii")


def b64decode(text):
    if isinstance(text, str):
        text = text.encode("ascii")
    return base64.b64decode(text)
