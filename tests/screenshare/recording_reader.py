#!/usr/bin/python3
"""Reads a recorded-session file from the format tables alone and dumps it, for the recorder's tests.

File header, 32 bytes little-endian: magic u32 (0x77ABCDEF finished, 0 while written), 4 zero bytes,
duration u64 ms, session id 16 bytes ending in a zero byte. Records to the end of the file: kind u8
(1, 2 or 3; bit 0x10: zlib data), 3 zero bytes, tag u16, 2 zero bytes, time u64 ms, length i64,
then the data.

Refused, with exit status 2 and the reason on standard error: a short header, a magic other than
the finished one (unless --unfinished), non-zero padding, an id field without its zero byte, a
length that is negative or runs past the file, an unknown kind, data that does not inflate, a time
going back, and a duration other than the last record's time (0 without records).

Printed on success:
  header magic=0x77abcdef duration=<ms> id=<text>
  record offset=<n> kind=<1..3> zlib=<0|1> tag=<n> time=<ms> stored=<bytes> data=<hex of the packet>
"""
import argparse
import struct
import sys
import zlib

MAGIC = 0x77ABCDEF


class Refused(Exception):
    pass


def read(data, unfinished):
    if len(data) < 32:
        raise Refused("header of %d bytes" % len(data))
    magic, pad, duration, sid = struct.unpack_from('<IIQ16s', data, 0)
    if magic != MAGIC and not (unfinished and magic == 0):
        raise Refused("magic 0x%08x" % magic)
    if pad != 0:
        raise Refused("header padding 0x%08x" % pad)
    if sid[15] != 0:
        raise Refused("id field without its zero byte")
    lines = ["header magic=0x%08x duration=%d id=%s" % (magic, duration, sid.split(b'\0')[0].decode('latin-1'))]
    pos = 32
    last = None
    while pos < len(data):
        if len(data) - pos < 24:
            raise Refused("record header of %d bytes at %d" % (len(data) - pos, pos))
        kind, p1, p2, p3, tag, p4, time, length = struct.unpack_from('<BBBBHHQq', data, pos)
        if (p1, p2, p3, p4) != (0, 0, 0, 0):
            raise Refused("record padding at %d" % pos)
        if kind & ~0x10 not in (1, 2, 3):
            raise Refused("kind 0x%02x at %d" % (kind, pos))
        if length < 0 or length > len(data) - pos - 24:
            raise Refused("length %d at %d" % (length, pos))
        if last is not None and time < last:
            raise Refused("time %d after %d at %d" % (time, last, pos))
        stored = data[pos + 24:pos + 24 + length]
        packet = stored
        if kind & 0x10:
            try:
                packet = zlib.decompress(stored)
            except zlib.error as e:
                raise Refused("zlib at %d: %s" % (pos, e))
        lines.append("record offset=%d kind=%d zlib=%d tag=%d time=%d stored=%d data=%s" % (
            pos, kind & 0x0F, 1 if kind & 0x10 else 0, tag, time, length, packet.hex()))
        last = time
        pos += 24 + length
    if not (unfinished and magic == 0) and duration != (last if last is not None else 0):
        raise Refused("duration %d, last record at %s" % (duration, last))
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('path')
    ap.add_argument('--unfinished', action='store_true', help='also take a file still being written')
    args = ap.parse_args()
    with open(args.path, 'rb') as f:
        data = f.read()
    try:
        lines = read(data, args.unfinished)
    except Refused as e:
        sys.stderr.write("refused: %s\n" % e)
        return 2
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


if __name__ == '__main__':
    sys.exit(main())
