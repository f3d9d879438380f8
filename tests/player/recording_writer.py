#!/usr/bin/python3
"""Writes recorded-session files from the format alone, for the player's tests and benchmarks.

The file header, the 24-byte records (kinds 1, 2, 3, with or without zlib), cursor messages,
mouse positions, screen headers and update chunks are packed with struct; the updates are box
streams that this writer codes itself (one-colour boxes and runs, raw boxes), so it knows the
picture after every record and writes it to a truth file:

  truth record: offset u64, time i64, width u16, height u16, then width*height RGB bytes,
                all little-endian; one per record in file order.

It can also wrap box-stream chunks made elsewhere (--wrap): a file of [time u64][length u32]
[bytes] items, each written as one final chunk after a screen header from --width/--height/--code.
"""
import argparse
import random
import struct
import sys
import zlib

MAGIC = 0x77ABCDEF


class Writer:
    def __init__(self, args):
        self.args = args
        self.records = []  # (kind, time, payload, compress)

    def add(self, kind, time, payload, compress=None):
        self.records.append((kind, time, payload, compress))

    def write(self, path, truth_path, pictures):
        duration = self.args.duration
        if duration < 0:
            duration = self.records[-1][1] if self.records else 0
        sid = self.args.session.encode()[:15]
        out = bytearray(struct.pack('<IIQ16s', self.args.magic, 0, duration, sid))
        truth = bytearray()
        for i, (kind, time, payload, compress) in enumerate(self.records):
            offset = len(out)
            data = payload
            mode = compress if compress is not None else self.args.compress
            if mode == 'always' or (mode == 'recorder' and len(payload) >= 100):
                packed = zlib.compress(payload)
                if mode == 'always' or len(packed) < len(payload):
                    data = packed
                    kind |= 0x10
            out += struct.pack('<B3xH2xQq', kind, 0, time, len(data)) + data
            if pictures is not None:
                w, h, pix = pictures[i]
                truth += struct.pack('<QqHH', offset, time, w, h) + bytes(pix)
        if self.args.cut:
            out = out[:len(out) - self.args.cut]
        with open(path, 'wb') as f:
            f.write(out)
        if truth_path:
            with open(truth_path, 'wb') as f:
                f.write(truth)


def screen_header(width, height, code):
    return bytes([0xE9, 0]) + struct.pack('>HHBB', width, height, code, 100)


def cursor_message(cursor_id, size, colour):
    pixels = b''.join(struct.pack('<I', 0xFF000000 | colour) for _ in range(size * size))
    image = struct.pack('>BHHHHH', 2, size, size, 1, 1, (size * size * 4) & 0xFFFF) + pixels
    return bytes([0x28, 0xE1]) + b'1\0' + b'\0' + struct.pack('>I', cursor_id) + image


def mouse_message(x, y, cursor_id):
    return struct.pack('>BHHI', 0x0B, x, y, cursor_id)


class Screen:
    """The picture as RGB triples and a coder of box-stream updates for it."""

    def __init__(self, width, height, rng):
        self.w, self.h, self.rng = width, height, rng
        self.cols = (width + 15) // 16
        self.rows = (height + 15) // 16
        self.pix = bytearray(width * height * 3)

    def snapshot(self):
        return (self.w, self.h, bytes(self.pix))

    def box_rect(self, k):
        x, y = 16 * (k % self.cols), 16 * (k // self.cols)
        return x, y, min(16, self.w - x), min(16, self.h - y)

    def paint(self, k, colours):
        """colours: 256 RGB tuples of the box in pixel order; only the visible part lands."""
        x, y, bw, bh = self.box_rect(k)
        for r in range(bh):
            p = ((y + r) * self.w + x) * 3
            self.pix[p:p + 3 * bw] = b''.join(bytes(colours[r * 16 + c]) for c in range(bw))

    def random_box(self, kind):
        rng = self.rng
        if kind == 'raw-few':
            palette = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(rng.choice([2, 3, 4, 8, 16]))]
            return [palette[(i // 16 + (i % 16) // 4) % len(palette)] for i in range(256)]
        base = [rng.randrange(128) for _ in range(3)]
        return [(base[0] + (i % 16) * 4, base[1] + (i // 16) * 4, base[2] + (i % 16 + i // 16) * 2) for i in range(256)]

    def update(self, changes):
        """changes: sorted list of (box, ('solid', rgb) or ('raw', colours)); returns the stream
        codes as (position, boxes, bytes, paints) with one-colour runs merged; the picture changes
        only when the piece holding a code is painted (paint_piece)."""
        codes = []
        i = 0
        while i < len(changes):
            k, (what, value) = changes[i]
            if what == 'solid':
                n = 1
                while (i + n < len(changes) and changes[i + n][0] == k + n and changes[i + n][1] == ('solid', value)
                       and n < 65535):
                    n += 1
                rgb = bytes(value)
                if n == 1:
                    code = bytes([1]) + rgb
                elif n < 256:
                    code = bytes([41]) + rgb + bytes([n])
                else:
                    code = bytes([43]) + rgb + struct.pack('>H', n)
                codes.append((k, n, code, [(k + j, [value] * 256) for j in range(n)]))
                i += n
            else:
                codes.append((k, 1, bytes([7]) + b''.join(bytes(c) for c in value), [(k, value)]))
                i += 1
        return codes


def skip_code(n):
    out = b''
    while n > 65535:
        out += bytes([40]) + struct.pack('>H', 65535)
        n -= 65535
    if n == 1:
        out += bytes([0])
    elif 1 < n < 256:
        out += bytes([20, n])
    elif n >= 256:
        out += bytes([40]) + struct.pack('>H', n)
    return out


def pieces(codes, parts):
    """Splits the codes into box-stream pieces, each decodable from position 0."""
    per = max(1, (len(codes) + parts - 1) // parts)
    result = []
    for start in range(0, max(1, len(codes)), per):
        group = codes[start:start + per]
        # Joined once: adding to bytes copies them, which a picture of thousands of boxes pays.
        body = [bytes([201, 0, 200]) if start == 0 else b'']
        pos = 0
        paints = []
        for k, n, code, boxes in group:
            body += [skip_code(k - pos), code]
            pos = k + n
            paints += boxes
        result.append((b''.join(body), paints))
    return result


def generated(args):
    rng = random.Random(args.seed)
    wr = Writer(args)
    screen = Screen(args.width, args.height, rng)
    pictures = []

    def add(kind, time, payload, compress=None):
        wr.add(kind, time, payload, compress)
        # The picture is kept (painted, and copied at each record) for the truth alone.
        if args.truth:
            pictures.append(screen.snapshot())

    for c in range(args.cursors):
        add(1, 0, cursor_message(c + 1, 8 + 4 * c, 0x102030 * (c + 1)))
    add(2, 0, screen_header(args.width, args.height, args.code))
    total = screen.cols * screen.rows
    for u in range(args.updates):
        t = args.start + u * args.step
        if args.mouse_all:
            # The update's number as its position, so a test can tell which record it sees; first
            # of its time, so that it is the record awaited.
            add(1, t, mouse_message(u % args.width, u // args.width, 1))
        add(2, t, bytes([0xE3, u & 0xFF]))
        if args.mouse_all:
            pass
        elif u % 3 == 1:
            add(1, t, mouse_message(rng.randrange(args.width), rng.randrange(args.height), 1 + u % max(1, args.cursors)))
        if u % 7 == 3:
            add(3, t, b'')
        # A header of the same size clears nothing; the whole screen follows it.
        resent = u and args.resend and u % args.resend == 0
        if resent:
            add(2, t, screen_header(args.width, args.height, args.code))
        count = total if u == 0 or resent else rng.randrange(1, max(2, total // 3))
        boxes = sorted(rng.sample(range(total), min(count, total)))
        changes = []
        for k in boxes:
            roll = rng.random()
            if roll < 0.6:
                colour = (rng.choice([0, 40, 200]), rng.choice([0, 90]), rng.choice([10, 250]))
                changes.append((k, ('solid', colour)))
            else:
                changes.append((k, ('raw', screen.random_box('raw-few' if roll < 0.9 or not args.smooth else 'smooth'))))
        parts = pieces(screen.update(changes), args.chunks if u % 2 else 1)
        for p, (body, paints) in enumerate(parts):
            if len(parts) == 1:
                kind_byte = 0xEB
            else:
                kind_byte = 0xEA if p == 0 else (0xED if p == len(parts) - 1 else 0xEC)
            if args.truth:
                for k, colours in paints:
                    screen.paint(k, colours)
            add(2, t + p * args.piece_gap, bytes([kind_byte, u & 0xFF]) + body)
    wr.write(args.out, args.truth, pictures if args.truth else None)


def wrapped(args):
    wr = Writer(args)
    wr.add(2, 0, screen_header(args.width, args.height, args.code))
    with open(args.wrap, 'rb') as f:
        data = f.read()
    pos = 0
    while pos < len(data):
        time, length = struct.unpack_from('<QI', data, pos)
        pos += 12
        wr.add(2, time, bytes([0xEB, 0]) + data[pos:pos + length])
        pos += length
    wr.write(args.out, None, None)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('out')
    ap.add_argument('--truth')
    ap.add_argument('--wrap')
    ap.add_argument('--width', type=int, default=72)
    ap.add_argument('--height', type=int, default=40)
    ap.add_argument('--code', type=int, default=26)
    ap.add_argument('--updates', type=int, default=30)
    ap.add_argument('--start', type=int, default=0)
    ap.add_argument('--step', type=int, default=1000)
    ap.add_argument('--chunks', type=int, default=3)
    ap.add_argument('--piece-gap', type=int, default=0, help='ms from one piece of an update to the next')
    ap.add_argument('--cursors', type=int, default=2)
    ap.add_argument('--resend', type=int, default=0)
    ap.add_argument('--smooth', action='store_true')
    ap.add_argument('--mouse-all', action='store_true', help='a mouse record in every update')
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--duration', type=int, default=-1)
    ap.add_argument('--magic', type=lambda s: int(s, 0), default=MAGIC)
    ap.add_argument('--session', default='123456789')
    ap.add_argument('--compress', choices=['never', 'always', 'recorder'], default='recorder')
    ap.add_argument('--cut', type=int, default=0, help='drop this many bytes from the end')
    args = ap.parse_args()
    if args.wrap:
        wrapped(args)
    else:
        generated(args)


if __name__ == '__main__':
    sys.exit(main())
