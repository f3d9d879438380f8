"""Hex-Unicode text: four upper-case hex digits per UTF-16 unit, the highest nibble first."""


def to_hex_unicode(text):
    units = text.encode("utf-16-be")
    return "".join("%04X" % ((units[i] << 8) | units[i + 1]) for i in range(0, len(units), 2))


def _digit(c):
    # Letters a to f count as A to F; from "A" on a character is its value minus 55, else minus 48.
    if "a" <= c <= "f":
        c = c.upper()
    return ord(c) - 55 if c >= "A" else ord(c) - 48


def from_hex_unicode(text):
    units = bytearray()
    for i in range(0, len(text) - len(text) % 4, 4):
        value = 0
        for c in text[i:i + 4]:
            value = ((value << 4) + _digit(c)) & 0xFFFF
        units += bytes(((value >> 8) & 0xFF, value & 0xFF))
    return units.decode("utf-16-be", errors="surrogatepass")
