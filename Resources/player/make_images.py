#!/usr/bin/python3
"""Draws Tapeloom's cursor and control-bar images as simple shapes and writes them as PNG files
into images/ (run from this folder; the output is committed)."""
import struct
import zlib

WHITE = (235, 235, 235, 255)
CLEAR = (0, 0, 0, 0)


class Image:
    def __init__(self, w, h, fill=CLEAR):
        self.w, self.h = w, h
        self.px = [list(fill) for _ in range(w * h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = list(c)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.set(x, y, c)

    def polygon(self, points, c):
        """Fills the polygon by the even-odd rule at pixel centres."""
        for y in range(self.h):
            for x in range(self.w):
                px, py, inside = x + 0.5, y + 0.5, False
                for i in range(len(points)):
                    (ax, ay), (bx, by) = points[i], points[i - 1]
                    if (ay > py) != (by > py) and px < (bx - ax) * (py - ay) / (by - ay) + ax:
                        inside = not inside
                if inside:
                    self.set(x, y, c)

    def save(self, path):
        raw = b''.join(b'\0' + bytes(v for p in self.px[y * self.w:(y + 1) * self.w] for v in p)
                       for y in range(self.h))

        def chunk(kind, data):
            return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

        with open(path, 'wb') as f:
            f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', self.w, self.h, 8, 6, 0, 0, 0))
                    + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def icon(name, draw, size=16):
    img = Image(size, size)
    draw(img)
    img.save('images/%s.png' % name)


def frame(img, inset, c):
    s = img.w
    img.rect(inset, inset, s - inset, inset + 2, c)
    img.rect(inset, s - inset - 2, s - inset, s - inset, c)
    img.rect(inset, inset, inset + 2, s - inset, c)
    img.rect(s - inset - 2, inset, s - inset, s - inset, c)


def corners(img, c):
    s = img.w
    for (x, y, dx, dy) in ((1, 1, 1, 1), (s - 2, 1, -1, 1), (1, s - 2, 1, -1), (s - 2, s - 2, -1, -1)):
        for i in range(5):
            img.set(x + dx * i, y, c)
            img.set(x, y + dy * i, c)
            img.set(x + dx * i, y + dy, c)
            img.set(x + dx, y + dy * i, c)


ACCENT = (120, 200, 255, 255)

icon('btn_file', lambda i: (i.polygon([(1, 4), (6, 4), (8, 6), (15, 6), (15, 14), (1, 14)], WHITE)))
icon('btn_stop', lambda i: i.rect(3, 3, 13, 13, WHITE))
icon('btn_play', lambda i: i.polygon([(4, 2), (14, 8), (4, 14)], WHITE))
icon('btn_pause', lambda i: (i.rect(3, 2, 7, 14, WHITE), i.rect(9, 2, 13, 14, WHITE)))
icon('btn_slowdown', lambda i: (i.polygon([(8, 3), (1, 8), (8, 13)], WHITE), i.polygon([(15, 3), (8, 8), (15, 13)], WHITE)))
icon('btn_speedup', lambda i: (i.polygon([(1, 3), (8, 8), (1, 13)], WHITE), i.polygon([(8, 3), (15, 8), (8, 13)], WHITE)))
icon('btn_stepback', lambda i: (i.rect(2, 3, 4, 13, WHITE), i.polygon([(14, 3), (5, 8), (14, 13)], WHITE)))
icon('btn_stepforward', lambda i: (i.rect(12, 3, 14, 13, WHITE), i.polygon([(2, 3), (11, 8), (2, 13)], WHITE)))
icon('btn_zoom', lambda i: (frame(i, 2, WHITE), i.rect(6, 6, 12, 12, WHITE)), 18)
icon('btn_zoom_a', lambda i: (frame(i, 2, ACCENT), i.rect(6, 6, 12, 12, ACCENT)), 18)
icon('btn_fullscreen', lambda i: corners(i, WHITE), 18)
icon('btn_fullscreen_a', lambda i: corners(i, ACCENT), 18)

# The played part stands out from the unplayed one by at least 3:1, both readable on the dark bar.
for name, colour in (('green_inactive', (70, 90, 70, 255)), ('green_active', (80, 220, 80, 255)),
                     ('red_inactive', (95, 70, 70, 255)), ('red_active', (255, 140, 140, 255))):
    Image(3, 13, colour).save('images/%s.png' % name)

# The default pointer: a white arrow with a black rim, hot spot near its tip at (2, 2).
cursor = Image(16, 16)
cursor.polygon([(1, 1), (1, 14), (5, 10.5), (8, 15), (10, 14), (7, 9.5), (12, 9.5)], (0, 0, 0, 255))
cursor.polygon([(2, 3), (2, 12), (5, 9), (8, 13.5), (9, 13), (6, 8.5), (10, 8.5)], (255, 255, 255, 255))
cursor.save('images/cursor_pointer.png')


def disc(img, cx, cy, r, c):
    for y in range(img.h):
        for x in range(img.w):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                img.set(x, y, c)


def program_icon(size):
    """The window and desktop icon: a tape with two reels and a play mark, drawn in units of size/16."""
    u = size / 16.0
    img = Image(size, size)
    dark, reel = (40, 52, 70, 255), (235, 235, 235, 255)
    img.rect(int(u), int(3 * u), size - int(u), size - int(3 * u), dark)
    for cx in (5 * u, 11 * u):
        disc(img, cx, 7 * u, 2.4 * u, reel)
        disc(img, cx, 7 * u, 0.9 * u, dark)
    img.rect(int(3 * u), int(11 * u), size - int(3 * u), int(12 * u), reel)
    img.polygon([(7 * u, 4.6 * u), (9.4 * u, 7 * u), (7 * u, 9.4 * u)], ACCENT)
    img.save('images/tapeloom_%dx%d.png' % (size, size))


for size in (16, 48, 128):
    program_icon(size)
